#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ModuleFolder.h"
#include "platform/Utf8Path.h"

namespace vantor {

// The module that holds this function's code (vantor.exe, or a DLL the library was linked into),
// asked by address, and its file's folder: the folder a technician unzipped Vantor into.
std::string ModuleFolder() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModuleFolder), &module))
        return {};
    // Paths may be longer than MAX_PATH; the buffer grows until the name fits.
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return Utf8FromPath(std::filesystem::path(std::wstring(name.data(), n)).parent_path());
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

}  // namespace vantor
