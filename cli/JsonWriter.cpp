/*
 * Writes one JSON object per line. write puts "type" and the elapsed time "t" first, then appends
 * the fields. field has already rendered each field with a leading comma, which is why the pieces
 * can simply be concatenated. Each line is flushed so a reading process sees it at once.
 */
#include "cli/JsonWriter.h"

#include <chrono>
#include <cmath>

#include "platform/JsonText.h"

namespace vantor::cli {

namespace {
// The clock starts at the first call, which is the first written line, so that line's "t" is 0.
double secondsSinceStart() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Non-finite values print as null. Others print with six significant digits, e.g. 1234.5678 gives
// 1234.57.
std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}
}  // namespace

std::string JsonWriter::quote(const std::string& text) { return JsonQuoted(text); }

std::string JsonWriter::field(const std::string& key, const Value& value) {
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict) for literal + temporary.
    std::string text(",");
    text += quote(key);
    text += ':';
    if (auto s = std::get_if<std::string>(&value)) text += quote(*s);
    else if (auto d = std::get_if<double>(&value)) text += number(*d);
    else if (auto i = std::get_if<long long>(&value)) text += std::to_string(*i);
    else text += std::get<bool>(value) ? "true" : "false";
    return text;
}

void JsonWriter::emit(const std::string& type, std::initializer_list<std::pair<const char*, Value>> fields) {
    std::string text;
    for (auto& [key, value] : fields) text += field(key, value);
    write(type, text);
}

void JsonWriter::emit(const std::string& type, const std::vector<std::pair<std::string, Value>>& fields) {
    std::string text;
    for (auto& [key, value] : fields) text += field(key, value);
    write(type, text);
}

void JsonWriter::write(const std::string& type, const std::string& fields) {
    // "t" is rounded to milliseconds before formatting, e.g. 1.23456 seconds becomes 1.235.
    std::string line = "{\"type\":" + quote(type) + ",\"t\":" + number(std::round(secondsSinceStart() * 1000) / 1000);
    line += fields;
    line += "}\n";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

}  // namespace vantor::cli
