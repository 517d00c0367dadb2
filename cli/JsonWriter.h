#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

namespace vantor::cli {

// One JSON object per line, for programs that drive the tool. Every object has "type" and "t"
// (seconds since the run started).
class JsonWriter {
public:
    using Value = std::variant<std::string, double, long long, bool>;

    explicit JsonWriter(std::FILE* out) : out_(out) {}
    void emit(const std::string& type, std::initializer_list<std::pair<const char*, Value>> fields);
    static std::string quote(const std::string& text);

private:
    std::FILE* out_;
};

}  // namespace vantor::cli
