#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// What each error number the library can report means and what the user can do about it: the one
// table behind `vantor explain`, the hint after a failed command, docs/errors.md, the C interface's
// vantor_error_help() and Python's vantor.explain(). The control's own error texts stay as they are;
// this only adds the explanation beside them.
class ErrorHelp {
public:
    struct Entry {
        int32_t number;
        // Who raises it: "control", "serial port", "platform", "signature check", "record", ...
        std::string_view area;
        // One line: what happened.
        std::string_view meaning;
        // What to check or do next.
        std::string_view action;
    };

    // Every entry, in ascending order of number (the negative ones first).
    static const std::vector<Entry>& All();
    // The entry of a number, or nullptr when the library never reports it.
    static const Entry* Find(int32_t number);

    // The number as people see it: decimal, and for the 0x8004xxxx ones also the hexadecimal form.
    static std::string NumberText(int32_t number);
    // "NUMBER: meaning\nWhat to do: action" for one entry, as `vantor explain NUMBER` prints it.
    static std::string Text(const Entry& entry);
    // The same text for a number, kept for the life of the process (nullptr for an unknown number).
    // Safe to call from any thread.
    static const char* StaticText(int32_t number);
    // The whole table as the Markdown page docs/errors.md.
    static std::string Markdown();
    // A number as a user types it: decimal (signed) or 0x followed by up to 8 hexadecimal digits.
    static bool ParseNumber(const std::string& text, int32_t& number);
};

}  // namespace vantor
