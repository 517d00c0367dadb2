/*
 * Implements the setting checks: each string is first screened byte by byte for control
 * characters, then folder and file turn it into a path that must be absolute and must exist,
 * raising invalid-property-value errors that name source.
 */
#include "SettingCheck.h"

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "platform/WinText.h"

namespace vantor::activex {

namespace {

std::filesystem::path absolutePath(const std::string& value, const std::string& source) {
    std::filesystem::path p(wideFromUtf8(value));
    // Relative paths would follow whatever the host's current folder happens to be.
    if (!p.is_absolute()) raise(kInvalidPropertyValue, source, "The path must be absolute: " + value);
    return p;
}

}  // namespace

void SettingCheck::text(const std::string& value, const std::string& source) {
    // Bytes are read as unsigned, so a UTF-8 lead byte such as 0xC3 counts as 195 and passes.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) raise(kInvalidPropertyValue, source, "The value holds a control character.");
}

void SettingCheck::folder(const std::string& value, const std::string& source) {
    text(value, source);
    // Empty means the default folder and skips the path checks; file has no such exemption.
    if (value.empty()) return;
    // With an error code, a folder that cannot be queried counts as missing instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(absolutePath(value, source), ec))
        raise(kInvalidPropertyValue, source, "No such folder: " + value);
}

void SettingCheck::file(const std::string& value, const std::string& source) {
    text(value, source);
    std::error_code ec;
    if (!std::filesystem::exists(absolutePath(value, source), ec))
        raise(kInvalidPropertyValue, source, "No such file: " + value);
}

}  // namespace vantor::activex
