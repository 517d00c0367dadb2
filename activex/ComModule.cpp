#include "ComModule.h"

#include <vector>

namespace vantor::activex {

std::wstring ComModule::path() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(instance_, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return std::wstring(name.data(), n);
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

HRESULT ComModule::typeLib(ITypeLib** lib) {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    // The library is read from the module's own resource every time it is first needed by an object;
    // oleaut32 keeps a loaded library cached by path, so this costs little after the first.
    return LoadTypeLibEx(path().c_str(), REGKIND_NONE, lib);
}

HRESULT ComModule::typeInfo(REFGUID guid, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    ITypeLib* lib = nullptr;
    HRESULT hr = typeLib(&lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(guid, info);
    lib->Release();
    return hr;
}

}  // namespace vantor::activex
