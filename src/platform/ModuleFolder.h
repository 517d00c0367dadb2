#pragma once
#include <string>

namespace vantor {

// The folder of the file that holds the library's code: the shared library when a host loaded it as
// one, else the program it is linked into. Found from the running code's own address, so a moved
// install answers with its new place. Empty when the system cannot tell.
//
// One implementation per platform sits beside this header (ModuleFolderPosix.cpp, ...).
std::string ModuleFolder();

}  // namespace vantor
