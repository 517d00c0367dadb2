#include "platform/Utf8Path.h"

#include <cstdlib>

#include "platform/WinText.h"

namespace vantor {

// The wide name is the file system's own; the conversion never throws (a byte that is not UTF-8
// becomes a replacement character, and such a name is simply not found).
std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::path(wideFromUtf8(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return utf8FromWide(path.native()); }

std::FILE* OpenUtf8File(const std::string& utf8, const char* mode) {
    return _wfopen(wideFromUtf8(utf8).c_str(), wideFromUtf8(mode).c_str());
}

// The narrow environment is the ANSI one; the wide one holds the name as it was set.
std::string EnvironmentUtf8(const char* name) {
    const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
    return value ? utf8FromWide(value) : "";
}

}  // namespace vantor
