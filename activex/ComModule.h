#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

namespace vantor::activex {

// The control module itself: its handle, the count of live objects and server locks that
// DllCanUnloadNow answers from, and the type library carried in its resources.
class ComModule {
public:
    static void attach(HINSTANCE module) { instance_ = module; }
    static HINSTANCE instance() { return instance_; }
    // The module's own file, as Windows loaded it.
    static std::wstring path();

    static void objectMade() { InterlockedIncrement(&objects_); }
    static void objectGone() { InterlockedDecrement(&objects_); }
    static void lock(bool on) { on ? InterlockedIncrement(&locks_) : InterlockedDecrement(&locks_); }
    static bool unloadable() { return objects_ == 0 && locks_ == 0; }

    // The type library embedded in this module (loaded once per process, never registered here).
    static HRESULT typeLib(ITypeLib** lib);
    // The type information of one interface or class of that library.
    static HRESULT typeInfo(REFGUID guid, ITypeInfo** info);

private:
    static inline HINSTANCE instance_ = nullptr;
    static inline LONG objects_ = 0;
    static inline LONG locks_ = 0;
};

}  // namespace vantor::activex
