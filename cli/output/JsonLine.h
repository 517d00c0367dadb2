#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/output/JsonWriter.h"

namespace vantor::cli {

// One line of the --json stream read back: a flat object of strings, numbers and Booleans, as
// JsonWriter writes them. The station reads its children's lines with it; anything else (nested
// values, null, a broken line) is refused rather than guessed at.
class JsonLine {
public:
    using Value = JsonWriter::Value;
    using Fields = std::vector<std::pair<std::string, Value>>;

    static std::optional<JsonLine> parse(const std::string& line);

    const Fields& fields() const { return fields_; }
    const Value* find(const std::string& key) const;
    // The field as text or number; the fallback when it is missing or of another kind.
    std::string text(const std::string& key, const std::string& fallback = "") const;
    double number(const std::string& key, double fallback = 0) const;
    bool flag(const std::string& key, bool fallback = false) const;
    std::string type() const { return text("type"); }

private:
    Fields fields_;
};

}  // namespace vantor::cli
