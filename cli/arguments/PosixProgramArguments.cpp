/*
 * Gives back argv unchanged, one string per argument, the program name first.
 */
#include "cli/arguments/ProgramArguments.h"

namespace vantor::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace vantor::cli
