#pragma once
#include <string>

namespace vantor {

// Port names as a Windows station takes them: COM ports named any of the ways a technician writes
// them, and wildcards matched against the names of the ports that exist (Windows has no glob of
// its own for devices).

// Whether a name matches a pattern of '*' (any run), '?' (any one character) and '[...]' (one of
// a set, '!' or '^' first for none of it), case-insensitively as Windows compares port names.
bool MatchesPortPattern(const std::string& pattern, const std::string& name);
// "3", "com3", "COM3" and "\\.\COM3" all name COM3; anything else is returned as given.
std::string ComPortName(const std::string& entry);

}  // namespace vantor
