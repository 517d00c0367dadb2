#pragma once
#include <string>

namespace vantor::cli {

// A failure report keeps the system's own text. Where that text cannot tell a user what is wrong,
// because the scanner never answered the flash-mode handshake at all, the command adds one line of
// what to check.

// The value of a "Name: value" line of a report ("Error Number", ...), or "" when it has none.
std::string ReportField(const std::string& report, const std::string& name);
// True for a report of the control's own (number, source, description) whose error is a flash-mode
// entry that got no answer: 8006, or a read that timed out while entering (7005, "did not respond",
// "did not reply").
bool NeverAnsweredHandshake(const std::string& report);
// The line of what to check: the port, the cable, the scanner's power, and the model (a clause such
// as "its model is Kestrel (-m)").
std::string WhatToCheck(const std::string& port, const std::string& model);

}  // namespace vantor::cli
