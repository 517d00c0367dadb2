#pragma once
#include <windows.h>

namespace vantor::activex {

// The registry entries that let COM find the controls by class, ProgID and type library: under
// HKEY_LOCAL_MACHINE\Software\Classes for every user (regsvr32, needs an administrator), or under
// HKEY_CURRENT_USER\Software\Classes for the one user (regsvr32 /n /i:user). Removing them takes out
// exactly the keys that registering wrote, and of those only the ones that still belong to this
// version: another version's type library and ProgIDs stay.
class Registration {
public:
    enum class Scope { Machine, User };
    static HRESULT install(Scope scope);
    static HRESULT remove(Scope scope);
    // The scope a DllInstall command line names: "user" or "machine" (empty: machine).
    static bool scopeOf(LPCWSTR command, Scope& scope);
};

}  // namespace vantor::activex
