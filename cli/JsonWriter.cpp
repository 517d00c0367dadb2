#include "cli/JsonWriter.h"

#include <chrono>
#include <cmath>

namespace vantor::cli {

namespace {
double secondsSinceStart() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}
}  // namespace

std::string JsonWriter::quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void JsonWriter::emit(const std::string& type, std::initializer_list<std::pair<const char*, Value>> fields) {
    std::string line = "{\"type\":" + quote(type) + ",\"t\":" + number(std::round(secondsSinceStart() * 1000) / 1000);
    for (auto& [key, value] : fields) {
        line += ",";
        line += quote(key) + ":";
        if (auto s = std::get_if<std::string>(&value)) line += quote(*s);
        else if (auto d = std::get_if<double>(&value)) line += number(*d);
        else if (auto i = std::get_if<long long>(&value)) line += std::to_string(*i);
        else line += std::get<bool>(value) ? "true" : "false";
    }
    line += "}\n";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

}  // namespace vantor::cli
