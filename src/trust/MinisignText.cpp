/*
 * Splits minisign key and signature text into a fixed number of bounded lines. It refuses any
 * layout it cannot read unambiguously and puts the reason into the caller's string.
 */
#include "trust/MinisignText.h"

namespace vantor {

bool MinisignText::SplitLines(std::string_view text, size_t count, size_t maxLength,
                              std::vector<std::string_view>& lines, std::string& why) {
    lines.clear();
    // A NUL anywhere refuses the whole text before any line is looked at.
    if (text.find('\0') != std::string_view::npos) {
        why = "it contains a NUL byte";
        return false;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // Only a single CR right before the LF counts as part of a line ending. "a\r\n" gives "a",
        // while "a\rb\n" fails on the next check.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) {
            why = "a line holds a carriage return";
            return false;
        }
        // Once count lines are taken, further lines must be empty. A trailing newline or blank
        // lines pass; any more text is refused.
        if (lines.size() == count) {
            if (!line.empty()) {
                why = "it has more than " + std::to_string(count) + " lines";
                return false;
            }
            continue;
        }
        if (line.size() > maxLength) {
            why = "line " + std::to_string(lines.size() + 1) + " is longer than " + std::to_string(maxLength) + " bytes";
            return false;
        }
        lines.push_back(line);
    }
    // A last line without a newline still counts. Empty text yields zero lines and fails here.
    if (lines.size() < count) {
        why = "it ends after " + std::to_string(lines.size()) + " of its " + std::to_string(count) + " lines";
        return false;
    }
    return true;
}

}  // namespace vantor
