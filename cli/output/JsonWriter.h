#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantor::cli {

// One JSON object per line, for programs that drive the tool. Every object has "type" and "t"
// (seconds since the run started), then the fields in the order given. Written by nlohmann::json;
// a byte of text that is not part of a UTF-8 character is written as \xNN, as in the reports.
class JsonWriter {
public:
    using Value = std::variant<std::string, double, long long, bool>;

    explicit JsonWriter(std::FILE* out) : out_(out) {}
    void emit(const std::string& type, std::initializer_list<std::pair<const char*, Value>> fields);
    // The same for fields known only at run time (a station passing on its children's lines).
    void emit(const std::string& type, const std::vector<std::pair<std::string, Value>>& fields);
    // One line as emit writes it, with `t` seconds since the start (rounded to the millisecond) and
    // no line end. Numbers keep 6 significant digits.
    static std::string line(const std::string& type, double t, const std::vector<std::pair<std::string, Value>>& fields);

private:
    std::FILE* out_;
};

}  // namespace vantor::cli
