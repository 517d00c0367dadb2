/*
 * Helpers every test host shares: a COM object created by ProgID, its members called by name
 * through IDispatch, the argument VARIANTs built, and each check printed as a flushed line that
 * also bumps the global failures count. EventConnection holds the connection-point container, the
 * point and the Advise cookie between connect and disconnect.
 */
#include "HostSupport.h"

#include <cstdio>

namespace testhost {

int failures = 0;

CLSID clsidOf(const wchar_t* progId) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return GUID_NULL;
    return clsid;
}

IDispatch* create(const wchar_t* progId) {
    CLSID clsid{};
    IDispatch* d = nullptr;
    // Either step failing gives nullptr; only an in-process server is asked for.
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d))))
        return nullptr;
    return d;
}

HRESULT invoke(IDispatch* d, const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
               EXCEPINFO* info) {
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    // An unknown name returns its error without calling Invoke.
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // DISPPARAMS holds the arguments last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property put must pass its value as the named argument DISPID_PROPERTYPUT: for ComPort
    // with i4(7), rgvarg holds the 7 and cNamedArgs is 1.
    DISPID named = DISPID_PROPERTYPUT;
    bool put = flags == DISPATCH_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    EXCEPINFO local{};
    hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, info ? info : &local, nullptr);
    // Without a caller's EXCEPINFO, the strings the control filled in are freed here.
    if (!info) clear(local);
    return hr;
}

void clear(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    // Nulling the pointers lets the same EXCEPINFO be cleared again or reused.
    info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;
}

LONG longOf(IDispatch* d, const wchar_t* name) {
    VARIANT r;
    VariantInit(&r);
    invoke(d, name, DISPATCH_PROPERTYGET, {}, &r);
    // A failed call leaves r VT_EMPTY, so it reads as -12345 too.
    LONG v = V_VT(&r) == VT_I4 ? V_I4(&r) : V_VT(&r) == VT_BOOL ? (V_BOOL(&r) ? 1 : 0) : -12345;
    VariantClear(&r);
    return v;
}

std::wstring textOf(IDispatch* d, const wchar_t* name) {
    VARIANT r;
    VariantInit(&r);
    invoke(d, name, DISPATCH_PROPERTYGET, {}, &r);
    std::wstring v = V_VT(&r) == VT_BSTR && V_BSTR(&r) ? V_BSTR(&r) : L"";
    VariantClear(&r);
    return v;
}

VARIANT i4(LONG v) {
    VARIANT x;
    V_VT(&x) = VT_I4;
    V_I4(&x) = v;
    return x;
}

VARIANT flag(bool b) {
    VARIANT x;
    V_VT(&x) = VT_BOOL;
    V_BOOL(&x) = b ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}

VARIANT text(const std::wstring& s) {
    VARIANT x;
    V_VT(&x) = VT_BSTR;
    V_BSTR(&x) = SysAllocString(s.c_str());
    return x;
}

std::string hex(HRESULT hr) {
    char h[16];
    // 16 bytes hold "0x" plus eight hex digits and the terminator, e.g. 0x800A0005.
    std::snprintf(h, sizeof h, "0x%08lX", static_cast<unsigned long>(hr));
    return h;
}

std::string narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; ++w) s += static_cast<char>(*w);
    return s;
}

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    // Flushed at once so the driving script sees the line before a box blocks the host.
    std::fflush(stdout);
    if (!ok) ++failures;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

bool EventConnection::connect(IUnknown* control, IUnknown* sink, const IID* events) {
    IID source{};
    // Without an interface given, the control's default source dispinterface is asked for through
    // IProvideClassInfo2.
    if (!events) {
        IProvideClassInfo2* classInfo = nullptr;
        bool found = SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&classInfo))) &&
                     SUCCEEDED(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
        if (classInfo) classInfo->Release();
        if (!found) return false;
        events = &source;
    }
    // The chain stops at the first failure; whatever it already holds is let go by disconnect.
    return SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container_))) &&
           SUCCEEDED(container_->FindConnectionPoint(*events, &point_)) && SUCCEEDED(point_->Advise(sink, &cookie_));
}

void EventConnection::disconnect() {
    if (point_) {
        if (cookie_) point_->Unadvise(cookie_);
        point_->Release();
    }
    if (container_) container_->Release();
    // Reset so the destructor's second disconnect does nothing.
    point_ = nullptr;
    container_ = nullptr;
    cookie_ = 0;
}

}  // namespace testhost
