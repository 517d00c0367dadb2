#include "cli/arguments/CommandLine.h"

namespace vantor::cli {

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each stands for half of what is written,
        // and one more makes the quote itself literal.
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Before the closing quote they are doubled, so that it still closes.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& a : arguments) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(a);
    }
    return line;
}

}  // namespace vantor::cli
