#pragma once
#include <string>
#include <vector>

namespace vantor::cli {

// The command's arguments in UTF-8, the library's encoding for every name. Windows hands main its
// arguments in the ANSI code page, where a letter outside that page has become '?' or a look-alike,
// so there they are taken again from the wide command line.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace vantor::cli
