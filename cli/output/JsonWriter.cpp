#include "cli/output/JsonWriter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/Utf8Text.h"

namespace vantor::cli {

namespace {

using Json = nlohmann::ordered_json;

double secondsSinceStart() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Numbers keep the 6 significant digits they always had: the value is rounded so, and a whole number
// is written without a fraction (100, not 100.0). Infinity and NaN, which JSON cannot hold, are null.
Json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    const double rounded = std::strtod(buf, nullptr);
    if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) return static_cast<long long>(rounded);
    return rounded;
}

Json value(const JsonWriter::Value& v) {
    if (auto s = std::get_if<std::string>(&v)) return ValidUtf8(*s);
    if (auto d = std::get_if<double>(&v)) return number(*d);
    if (auto i = std::get_if<long long>(&v)) return *i;
    return std::get<bool>(v);
}

}  // namespace

std::string JsonWriter::line(const std::string& type, double t, const std::vector<std::pair<std::string, Value>>& fields) {
    Json object = {{"type", ValidUtf8(type)}, {"t", number(std::round(t * 1000) / 1000)}};
    // A key given twice keeps its first place and takes the later value: a JSON object has each key once.
    for (const auto& [key, v] : fields) object[ValidUtf8(key)] = value(v);
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JsonWriter::emit(const std::string& type, std::initializer_list<std::pair<const char*, Value>> fields) {
    std::vector<std::pair<std::string, Value>> list;
    list.reserve(fields.size());
    for (const auto& [key, v] : fields) list.emplace_back(key, v);
    emit(type, list);
}

void JsonWriter::emit(const std::string& type, const std::vector<std::pair<std::string, Value>>& fields) {
    const std::string text = line(type, secondsSinceStart(), fields) + "\n";
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace vantor::cli
