#include "Registration.h"

#include <oaidl.h>

#include <string>

#include "ComModule.h"
#include "VantorTypeLib.h"

namespace vantor::activex {

namespace {

std::wstring text(REFGUID g) {
    wchar_t buffer[40] = {};
    StringFromGUID2(g, buffer, 40);
    return buffer;
}

struct Control {
    const CLSID& clsid;
    const wchar_t* name;
    const wchar_t* progId;
    const wchar_t* versionedProgId;
};

const Control kControls[] = {
    {CLSID_PylonX, L"Vantor PylonX control", L"Vantor.PylonX", L"Vantor.PylonX.1"},
    {CLSID_QuvexSiLabs, L"Vantor QuvexSiLabs control", L"Vantor.QuvexSiLabs", L"Vantor.QuvexSiLabs.1"},
};

// oleaut32's marshallers, as RegisterTypeLib chooses them: dual interfaces go through the one for
// interfaces described by a type library (PSOAInterface), dispinterfaces through the one for
// IDispatch itself (PSDispatch).
const wchar_t kTypeLibMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";
const wchar_t kDispatchMarshaler[] = L"{00020420-0000-0000-C000-000000000046}";

struct Interface {
    const IID& iid;
    const wchar_t* name;
    const wchar_t* proxyStub;
};

const Interface kInterfaces[] = {
    {IID_IPylonX, L"IPylonX", kTypeLibMarshaler},
    {DIID_IPylonXEvents, L"IPylonXEvents", kDispatchMarshaler},
    {IID_IQuvexSiLabs, L"IQuvexSiLabs", kTypeLibMarshaler},
    {DIID_IQuvexSiLabsEvents, L"IQuvexSiLabsEvents", kDispatchMarshaler},
};

// The type library's version as this module registers it.
const wchar_t kLibVersion[] = L"1.0";
// What containers read from MiscStatus: recompose on resize, no links inside, inside-out, active when
// visible, client site first.
const wchar_t kMiscStatus[] = L"131473";

class Writer {
public:
    explicit Writer(HKEY root) : root_(root) {}
    // Sets the default value (or the named one) of a key under Software\Classes, making the key.
    LONG set(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        HKEY k = nullptr;
        LONG r = RegCreateKeyExW(root_, (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 &k, nullptr);
        if (r != ERROR_SUCCESS) return r;
        r = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
        return r;
    }
    LONG make(const std::wstring& key) {
        HKEY k = nullptr;
        LONG r = RegCreateKeyExW(root_, (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 &k, nullptr);
        if (r == ERROR_SUCCESS) RegCloseKey(k);
        return r;
    }
    // Removes a key with everything below it; a key that is not there is not an error.
    LONG drop(const std::wstring& key) {
        LONG r = RegDeleteTreeW(root_, (L"Software\\Classes\\" + key).c_str());
        if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) {
            // RegDeleteTree empties the key; the key itself goes too.
            RegDeleteKeyW(root_, (L"Software\\Classes\\" + key).c_str());
            return ERROR_SUCCESS;
        }
        return r;
    }

    // A key's value (the default one when name is null); empty when there is none.
    std::wstring read(const std::wstring& key, const wchar_t* name) {
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer - sizeof(wchar_t);
        if (RegGetValueW(root_, (L"Software\\Classes\\" + key).c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
            ERROR_SUCCESS)
            return {};
        return buffer;
    }

    void dropIfEmpty(const std::wstring& key) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root_, (L"Software\\Classes\\" + key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
        DWORD subkeys = 0, values = 0;
        LONG q = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                  nullptr, nullptr);
        RegCloseKey(k);
        if (q == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(root_, (L"Software\\Classes\\" + key).c_str());
    }

private:
    HKEY root_;
};

HKEY rootOf(Registration::Scope scope) {
    return scope == Registration::Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

HRESULT result(LONG r) { return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(r); }

}  // namespace

HRESULT Registration::install(Scope scope) {
    const std::wstring path = ComModule::path();
    if (path.empty()) return E_UNEXPECTED;
    // The module must carry a readable type library before anything points at it.
    ITypeLib* lib = nullptr;
    HRESULT hr = ComModule::typeLib(&lib);
    if (FAILED(hr)) return hr;
    lib->Release();
    const std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
    const std::wstring libid = text(LIBID_Vantor);
    Writer w(rootOf(scope));
    LONG r = ERROR_SUCCESS;
    auto set = [&](const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        if (r == ERROR_SUCCESS) r = w.set(key, name, value);
    };
    for (const Control& c : kControls) {
        const std::wstring clsid = L"CLSID\\" + text(c.clsid);
        set(clsid, nullptr, c.name);
        set(clsid + L"\\InprocServer32", nullptr, path);
        set(clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        set(clsid + L"\\ProgID", nullptr, c.versionedProgId);
        set(clsid + L"\\VersionIndependentProgID", nullptr, c.progId);
        set(clsid + L"\\TypeLib", nullptr, libid);
        set(clsid + L"\\Version", nullptr, L"1.0");
        set(clsid + L"\\MiscStatus", nullptr, L"0");
        set(clsid + L"\\MiscStatus\\1", nullptr, kMiscStatus);
        if (r == ERROR_SUCCESS) r = w.make(clsid + L"\\Control");
        set(c.progId, nullptr, c.name);
        set(std::wstring(c.progId) + L"\\CLSID", nullptr, text(c.clsid));
        set(std::wstring(c.progId) + L"\\CurVer", nullptr, c.versionedProgId);
        set(c.versionedProgId, nullptr, c.name);
        set(std::wstring(c.versionedProgId) + L"\\CLSID", nullptr, text(c.clsid));
    }
    const std::wstring tl = L"TypeLib\\" + libid + L"\\" + kLibVersion;
    set(tl, nullptr, L"Vantor");
    set(tl + L"\\0\\win64", nullptr, path);
    set(tl + L"\\FLAGS", nullptr, L"0");
    set(tl + L"\\HELPDIR", nullptr, folder);
    for (const Interface& i : kInterfaces) {
        const std::wstring key = L"Interface\\" + text(i.iid);
        set(key, nullptr, i.name);
        set(key + L"\\ProxyStubClsid32", nullptr, i.proxyStub);
        set(key + L"\\TypeLib", nullptr, libid);
        set(key + L"\\TypeLib", L"Version", kLibVersion);
    }
    if (r != ERROR_SUCCESS) {
        // Half an entry is worse than none.
        remove(scope);
        return result(r);
    }
    return S_OK;
}

HRESULT Registration::remove(Scope scope) {
    Writer w(rootOf(scope));
    LONG r = ERROR_SUCCESS;
    auto drop = [&](const std::wstring& key) {
        LONG d = w.drop(key);
        if (r == ERROR_SUCCESS) r = d;
    };
    // Only what this version wrote: another version's type library, ProgIDs and the entries that
    // now point at them stay, so removing this one does not break the other.
    const std::wstring libid = text(LIBID_Vantor);
    for (const Control& c : kControls) {
        const std::wstring clsid = L"CLSID\\" + text(c.clsid);
        const std::wstring progId = w.read(clsid + L"\\ProgID", nullptr);
        if (progId.empty() || progId == c.versionedProgId) drop(clsid);
        if (w.read(std::wstring(c.progId) + L"\\CurVer", nullptr) == c.versionedProgId) drop(c.progId);
        drop(c.versionedProgId);
    }
    drop(L"TypeLib\\" + libid + L"\\" + kLibVersion);
    w.dropIfEmpty(L"TypeLib\\" + libid);
    for (const Interface& i : kInterfaces) {
        const std::wstring key = L"Interface\\" + text(i.iid);
        const std::wstring version = w.read(key + L"\\TypeLib", L"Version");
        if (version.empty() || version == kLibVersion) drop(key);
    }
    // The folders that registering had to make (a user's classes may have had none): removed when
    // nothing is left in them; a folder with anything in it stays.
    if (scope == Scope::User)
        for (const wchar_t* folder : {L"CLSID", L"Interface", L"TypeLib"}) w.dropIfEmpty(folder);
    return result(r);
}

bool Registration::scopeOf(LPCWSTR command, Scope& scope) {
    std::wstring c = command ? command : L"";
    if (c.empty() || _wcsicmp(c.c_str(), L"machine") == 0) {
        scope = Scope::Machine;
        return true;
    }
    if (_wcsicmp(c.c_str(), L"user") == 0) {
        scope = Scope::User;
        return true;
    }
    return false;
}

}  // namespace vantor::activex
