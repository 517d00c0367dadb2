#pragma once
#include <string>

namespace vantor::cli {

// What `vantor` alone and `vantor --help` print: every command on one line with what it does, as
// the README lists them, and a few examples.
std::string UsageText();
// The one-line description of a command in that overview ("" for a name it does not list).
std::string CommandSummary(const std::string& command);

}  // namespace vantor::cli
