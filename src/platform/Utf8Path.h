#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantor {

// Every file name travels through the library as UTF-8: from the command line, from a window, from
// the C interface and from COM. Windows reads a narrow name in its ANSI code page, where a letter
// outside that page has no place, so a name never reaches the file system as narrow text there:
// it is made a path here (wide on Windows, the same bytes on POSIX) and read back as UTF-8.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);
// std::fopen for a UTF-8 name.
std::FILE* OpenUtf8File(const std::string& utf8, const char* mode);
// Whether a regular file (or a link to one) is at a UTF-8 name; false for anything else or nothing.
inline bool IsRegularFileAt(const std::string& utf8) {
    std::error_code ec;
    return std::filesystem::is_regular_file(PathFromUtf8(utf8), ec);
}
// An environment variable that names a file or folder, in UTF-8; empty when it is not set.
std::string EnvironmentUtf8(const char* name);

}  // namespace vantor
