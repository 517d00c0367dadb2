// What every test host of the controls does the same way: COM for its thread, a control made by its
// ProgID, members called by name through IDispatch, the VARIANTs they take, the sink objects a host
// hands to the control, and the "ok:"/"FAILED:" lines the driving script reads.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace testhost {

// COM initialised on the host's thread for as long as this lives.
class Apartment {
public:
    Apartment() { CoInitialize(nullptr); }
    ~Apartment() { CoUninitialize(); }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
};

// The class a ProgID names (GUID_NULL when it names none).
CLSID clsidOf(const wchar_t* progId);
// The control made by its ProgID as CreateObject makes it, through its IDispatch (the caller's to
// release); nullptr when it cannot be made.
IDispatch* create(const wchar_t* progId);

// A member called by name, as a late-bound host calls it: args in the order the member declares them
// (they stay the caller's), a property put passing its value as the named DISPID_PROPERTYPUT. The
// exception, when there is one, goes to info when given (the caller's to clear), and is freed otherwise.
HRESULT invoke(IDispatch* d, const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
               EXCEPINFO* info = nullptr);
// Frees the strings an exception came with.
void clear(EXCEPINFO& info);
// A property read by name: a Long (a Boolean as 1 or 0, anything else -12345), or a String ("" if none).
LONG longOf(IDispatch* d, const wchar_t* name);
std::wstring textOf(IDispatch* d, const wchar_t* name);

// Arguments: a Long, a Boolean, a String (a new BSTR, the caller's to clear).
VARIANT i4(LONG v);
VARIANT flag(bool b);
VARIANT text(const std::wstring& s);

// An HRESULT as the lines print it (0x800A0005).
std::string hex(HRESULT hr);
// A wide string narrowed character by character (the type library's names are ASCII).
std::string narrow(const wchar_t* w);

// The checks failed so far.
extern int failures;
// One check's line, "ok: what" or "FAILED: what", flushed at once for the driving script to follow.
void check(bool ok, const std::string& what);
// A line of its own for the driving script, flushed at once.
void say(const char* line);

// A host's object handed to the control that lives on the host's stack: the references the control
// takes and lets go never free it. It answers for IUnknown and its one interface I.
template <class I, const IID& Iid>
class HostObject : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = (iid == IID_IUnknown || iid == Iid) ? static_cast<I*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// A sink for the control's events as Visual Basic's are: a plain IDispatch called by dispatch
// identifier, with no type information of its own. A host's sink handles the events in Invoke.
class EventSink : public HostObject<IDispatch, IID_IDispatch> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// A sink connected to the control's events through the connection point of an event interface.
class EventConnection {
public:
    EventConnection() = default;
    ~EventConnection() { disconnect(); }
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

    // Connects sink to events, or, without it, to the control's default source interface as a
    // container finds it (IProvideClassInfo2).
    bool connect(IUnknown* control, IUnknown* sink, const IID* events = nullptr);
    // Undoes the connection and lets go of what it held; nothing when it was never made.
    void disconnect();

private:
    IConnectionPointContainer* container_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace testhost
