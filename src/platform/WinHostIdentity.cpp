/*
 * Reads the computer and user names through the wide Windows calls and converts them to UTF-8; a
 * failed call gives an empty name.
 */
#include <windows.h>

#include "platform/HostIdentity.h"

namespace vantor {

namespace {
std::string utf8(const wchar_t* text, int length) {
    // The first call only measures the result; a length of 0 or less yields an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}
}  // namespace

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return "";
    return utf8(name, static_cast<int>(size));
}

std::string UserName() {
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return "";
    return utf8(name, static_cast<int>(size - 1));  // the count includes the terminating zero
}

}  // namespace vantor
