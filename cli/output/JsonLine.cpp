/*
 * Reads one `--json` line back into a flat list of key and value pairs, keeping the order in which
 * they were written. Lookups scan that list and return a caller's fallback when the key is missing
 * or holds another kind of value.
 */
#include "cli/output/JsonLine.h"

#include <nlohmann/json.hpp>

namespace vantor::cli {

std::optional<JsonLine> JsonLine::parse(const std::string& line) {
    // Parsed without exceptions: a broken line is a discarded value. ordered_json keeps the writer's order.
    const auto object = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    JsonLine out;
    for (const auto& [key, v] : object.items()) {
        if (v.is_string()) out.fields_.emplace_back(key, v.get<std::string>());
        else if (v.is_boolean()) out.fields_.emplace_back(key, v.get<bool>());
        else if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<unsigned long long>() > 0x7FFFFFFFFFFFFFFFull))
            out.fields_.emplace_back(key, v.get<long long>());
        else if (v.is_number()) out.fields_.emplace_back(key, v.get<double>());
        else return std::nullopt;  // null, arrays and nested objects are not ours
    }
    return out;
}

const JsonLine::Value* JsonLine::find(const std::string& key) const {
    // A linear scan returning the first field with the key. The pointer stays valid while this
    // `JsonLine` is unchanged.
    for (auto& [k, v] : fields_)
        if (k == key) return &v;
    return nullptr;
}

std::string JsonLine::text(const std::string& key, const std::string& fallback) const {
    auto v = find(key);
    if (auto s = v ? std::get_if<std::string>(v) : nullptr) return *s;
    return fallback;
}

double JsonLine::number(const std::string& key, double fallback) const {
    auto v = find(key);
    if (!v) return fallback;
    if (auto d = std::get_if<double>(v)) return *d;
    // Integers are widened to `double`, so `number` reads both kinds; a Boolean gives the
    // fallback.
    if (auto i = std::get_if<long long>(v)) return static_cast<double>(*i);
    return fallback;
}

bool JsonLine::flag(const std::string& key, bool fallback) const {
    auto v = find(key);
    if (auto b = v ? std::get_if<bool>(v) : nullptr) return *b;
    return fallback;
}

}  // namespace vantor::cli
