#include "platform/Utf8Path.h"

#include <cstdlib>

namespace vantor {

// The file system takes names as bytes: they pass unchanged, UTF-8 or not.
std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenUtf8File(const std::string& utf8, const char* mode) { return std::fopen(utf8.c_str(), mode); }

std::string EnvironmentUtf8(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace vantor
