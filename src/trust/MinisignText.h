#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The line structure shared by minisign's key and signature files, read as hostile input: a bounded
// number of lines of bounded length, LF or CRLF endings, no NUL, and nothing but empty lines after
// the last line that means something. Returns false (with the reason) instead of guessing.
class MinisignText {
public:
    static constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
    static constexpr std::string_view kTrustedPrefix = "trusted comment: ";

    // Splits `text` into exactly `count` lines, each at most `maxLength` bytes.
    static bool SplitLines(std::string_view text, size_t count, size_t maxLength, std::vector<std::string_view>& lines,
                           std::string& why);
    static bool StartsWith(std::string_view line, std::string_view prefix) {
        return line.substr(0, prefix.size()) == prefix;
    }
};

}  // namespace vantor
