/*
 * Reads "Name: value" fields out of a failure report and decides from them whether the scanner
 * never answered the flash-mode handshake; WhatToCheck builds the hint line for that case.
 */
#include "cli/commands/HandshakeHint.h"

#include <cstdlib>

namespace vantor::cli {

std::string ReportField(const std::string& report, const std::string& name) {
    const std::string key = name + ": ";
    size_t at = 0;
    while ((at = report.find(key, at)) != std::string::npos) {
        // Only a match at the start of a line counts, so the same words inside another line's text
        // are skipped; the value runs to the next CR or LF, or to the end.
        if (at == 0 || report[at - 1] == '\n') {
            size_t from = at + key.size();
            size_t end = report.find_first_of("\r\n", from);
            return report.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
        // Continues the search past this mid-line match.
        at += key.size();
    }
    return "";
}

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}  // namespace

bool NeverAnsweredHandshake(const std::string& report) {
    const std::string number = ReportField(report, "Error Number");
    const std::string source = ReportField(report, "Error Source");
    const std::string description = ReportField(report, "Error Description");
    // Only an error whose source ends in ".EnterProgramMode" qualifies. There, 8006 and 7005
    // qualify as they are, and 8000 only with a description saying the scanner did not respond or
    // reply; a non-decimal number parses as 0 and fails.
    if (number.empty() || !endsWith(source, ".EnterProgramMode")) return false;
    long n = std::strtol(number.c_str(), nullptr, 10);
    if (n == 8006 || n == 7005) return true;
    return n == 8000 && (contains(description, "did not respond") || contains(description, "did not reply"));
}

std::string WhatToCheck(const std::string& port, const std::string& model) {
    return "Hint: check that the scanner is on " + port + ", its cable is plugged in at both ends, it is powered "
           "on, and " + model + ".";
}

}  // namespace vantor::cli
