/*
 * Implements `vantor explain` and the "Try:" hint line other commands print after a failure
 * report. RunExplain picks one of three outputs: the whole table as Markdown, one line per known
 * number, or one entry's text, depending on --markdown and whether NUMBER was given.
 * ExplainedNumber reads a report's "Error Number" field and keeps it only when the table has an
 * entry for it. ExplainHint and ExplainHintFor turn such a number into the hint line.
 */
#include "cli/commands/Explain.h"

#include <cstdio>
#include <iostream>

#include "cli/commands/HandshakeHint.h"
#include "platform/ErrorHelp.h"

namespace vantor::cli {

int RunExplain(const ExplainOptions& options) {
    // Giving NUMBER with --markdown is a usage error (exit 2), and it is checked before anything
    // is printed.
    if (options.markdown) {
        if (!options.number.empty()) {
            std::cerr << "vantor: explain --markdown prints the whole table; give no NUMBER\n";
            return 2;
        }
        std::fputs(ErrorHelp::Markdown().c_str(), stdout);
        return 0;
    }
    if (options.number.empty()) {
        for (const ErrorHelp::Entry& e : ErrorHelp::All())
            std::printf("%-26s %s\n", ErrorHelp::NumberText(e.number).c_str(), std::string(e.meaning).c_str());
        std::printf("\n'vantor explain NUMBER' says what to do about one of them.\n");
        return 0;
    }
    int32_t number = 0;
    // Text that does not parse as a number exits 2; a parsed number the table does not hold exits
    // 1 below.
    if (!ErrorHelp::ParseNumber(options.number, number)) {
        std::cerr << "vantor: explain takes an error number (such as 8008 or 0x80040002), not '" << options.number
                  << "'\n";
        return 2;
    }
    const ErrorHelp::Entry* entry = ErrorHelp::Find(number);
    if (!entry) {
        std::cerr << "vantor: " << number << " is not an error number that vantor reports ('vantor explain' lists them)\n";
        return 1;
    }
    std::printf("%s\n", ErrorHelp::Text(*entry).c_str());
    return 0;
}

std::optional<int> ExplainedNumber(const std::string& report) {
    int32_t number = 0;
    // A report without the field hands "" to ParseNumber; a failed parse or a number the table
    // lacks both give nullopt.
    if (!ErrorHelp::ParseNumber(ReportField(report, "Error Number"), number) || !ErrorHelp::Find(number))
        return std::nullopt;
    return number;
}

std::string ExplainHint(const std::string& report) {
    auto number = ExplainedNumber(report);
    return number ? ExplainHintFor(*number) : std::string();
}

std::string ExplainHintFor(int number) {
    // For example, a number with an entry gives "Try: vantor explain 8006", and one without an
    // entry gives "".
    return ErrorHelp::Find(number) ? "Try: vantor explain " + std::to_string(number) : std::string();
}

}  // namespace vantor::cli
