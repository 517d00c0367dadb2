// The five functions a COM server module exports: the class objects, whether it may be unloaded, and
// its registration (regsvr32 per machine; regsvr32 /n /i:user per user through DllInstall).
#include <windows.h>

#include "ClassFactory.h"
#include "ComModule.h"
#include "Registration.h"

using vantor::activex::ClassFactory;
using vantor::activex::ComModule;
using vantor::activex::Registration;

extern "C" {

// Thread notifications stay on: the runtime is linked in statically, and it frees each thread's own
// state (the library's module variables, host and clock of a host's thread) when it hears
// DLL_THREAD_DETACH; without them every thread that used a control would leave its state behind.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ComModule::attach(instance);
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return ClassFactory::get(clsid, iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return ComModule::unloadable() ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
    return Registration::install(Registration::Scope::Machine);
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return Registration::remove(Registration::Scope::Machine);
}

HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command) {
    Registration::Scope scope;
    if (!Registration::scopeOf(command, scope)) return E_INVALIDARG;
    return install ? Registration::install(scope) : Registration::remove(scope);
}

}  // extern "C"
