#pragma once
#include <string>
#include <vector>

namespace vantor::cli {

// A Windows program receives one command line, not a list of arguments; its runtime splits it
// again by the rules of CommandLineToArgvW. These build a line that splits back into exactly the
// arguments given, whatever spaces, quotes and backslashes they hold, so that no file or port name
// can become two arguments or an option. Nothing here goes through a shell.

// One argument, quoted only where it needs to be.
std::string QuoteArgument(const std::string& argument);
// The program and its arguments, each quoted, separated by single spaces.
std::string CommandLine(const std::vector<std::string>& arguments);

}  // namespace vantor::cli
