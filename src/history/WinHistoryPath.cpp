/*
 * Builds the default record path under LOCALAPPDATA, or under the current folder when that
 * variable is unset or empty, and converts it from UTF-16 to UTF-8.
 */
#include <windows.h>

#include <cwchar>

#include "history/HistoryLocation.h"

namespace vantor {

std::string HistoryLocation::defaultPath() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    std::wstring base = local && local[0] ? local : L".";
    std::wstring path = base + L"\\Vantor\\history.db";
    int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // n counts the terminating NUL, hence n - 1.
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace vantor
