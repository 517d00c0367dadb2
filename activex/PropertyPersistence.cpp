/*
 * Saves the control's properties to a stream or property bag and restores them. Each property
 * named by core_.savedProperties() goes through the control's IDispatch: get and put look up the
 * dispatch identifier by name and invoke a property get or put, so restored values pass the same
 * setters as program calls. A stream save writes a fixed header and then one record per name. A
 * stream load checks the header and every length before reading, and applies only names in the
 * list. The dirty flag is raised by changed() and cleared by InitNew, each Load and each Save
 * asked to clear it.
 */
#include "PropertyPersistence.h"

#include <vector>

namespace vantor::activex {

namespace {

// A short write becomes STG_E_WRITEFAULT, so a partly written record never counts as saved.
HRESULT writeAll(IStream* s, const void* data, ULONG n) {
    ULONG done = 0;
    HRESULT hr = s->Write(data, n, &done);
    return FAILED(hr) ? hr : (done == n ? S_OK : STG_E_WRITEFAULT);
}

// A short read becomes STG_E_READFAULT, so a truncated stream stops Load instead of yielding
// half-filled values.
HRESULT readAll(IStream* s, void* data, ULONG n) {
    ULONG done = 0;
    HRESULT hr = s->Read(data, n, &done);
    return FAILED(hr) ? hr : (done == n ? S_OK : STG_E_READFAULT);
}

// The longest text a saved property may hold (a path or an address), so that a damaged stream
// cannot ask for an absurd allocation.
constexpr DWORD kMaxText = 32768;

}  // namespace

HRESULT PropertyPersistence::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// Takes no arguments; v must be initialised by the caller and receives the getter's value, which
// the caller clears.
HRESULT PropertyPersistence::get(const wchar_t* name, VARIANT* v) {
    IDispatch* d = core_.automation();
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{};
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, v, nullptr, nullptr);
}

HRESULT PropertyPersistence::put(const wchar_t* name, VARIANT* v, EXCEPINFO* refusal) {
    IDispatch* d = core_.automation();
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // A property put must name its one argument DISPID_PROPERTYPUT, as IDispatch requires.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{v, &named, 1, 1};
    EXCEPINFO info{};
    hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, &info, nullptr);
    // A setter's refusal comes back as DISP_E_EXCEPTION. Its scode becomes the result, or E_FAIL
    // when the setter left scode zero.
    if (hr == DISP_E_EXCEPTION) hr = info.scode ? info.scode : E_FAIL;
    // When refusal is given, the strings in info pass to the caller, which must free them.
    // Otherwise they are freed below.
    if (FAILED(hr) && refusal) {
        if (!info.scode) info.scode = hr;
        *refusal = info;
        return hr;
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

HRESULT PropertyPersistence::InitNew() {
    dirty_ = false;
    return S_OK;
}

// The stream: magic, version, count, then per property its name and a value of one of three kinds
// (Boolean, 32-bit integer, text). Properties are matched by name, so a form saved by an older
// control loads into a newer one.
HRESULT PropertyPersistence::Save(LPSTREAM s, BOOL clearDirty) {
    if (!s) return E_POINTER;
    const auto& names = core_.savedProperties();
    // A 12-byte header: magic, layout version, property count.
    DWORD head[3] = {kMagic, kVersion, static_cast<DWORD>(names.size())};
    HRESULT hr = writeAll(s, head, sizeof head);
    for (const wchar_t* name : names) {
        // Checked at the top so a failed header write, or a failure in the previous record, ends
        // the save.
        if (FAILED(hr)) return hr;
        VARIANT v;
        VariantInit(&v);
        if (FAILED(hr = get(name, &v))) return hr;
        DWORD nameLen = static_cast<DWORD>(wcslen(name));
        DWORD kind = V_VT(&v);
        hr = writeAll(s, &nameLen, sizeof nameLen);
        if (SUCCEEDED(hr)) hr = writeAll(s, name, nameLen * sizeof(wchar_t));
        // Anything not Boolean or text is converted in place to a 32-bit integer, for example an
        // enum or LONG property. A failed conversion stops the save. Example record for ComPort =
        // 3: name length 7, 14 bytes of name, kind 3 (VT_I4), then the value 3, 26 bytes in all.
        if (SUCCEEDED(hr) && V_VT(&v) != VT_BOOL && V_VT(&v) != VT_BSTR) {
            hr = VariantChangeType(&v, &v, 0, VT_I4);
            kind = VT_I4;
        }
        if (SUCCEEDED(hr)) hr = writeAll(s, &kind, sizeof kind);
        if (SUCCEEDED(hr)) {
            if (kind == VT_BOOL) {
                // Booleans are written as a DWORD of 0 or 1, not as VARIANT_BOOL.
                DWORD b = V_BOOL(&v) ? 1 : 0;
                hr = writeAll(s, &b, sizeof b);
            } else if (kind == VT_I4) {
                hr = writeAll(s, &V_I4(&v), sizeof(LONG));
            } else {
                // Text is written as its length and then its characters without a terminator. An
                // empty or null string writes only a length of 0.
                DWORD len = SysStringLen(V_BSTR(&v));
                hr = writeAll(s, &len, sizeof len);
                if (SUCCEEDED(hr) && len) hr = writeAll(s, V_BSTR(&v), len * sizeof(wchar_t));
            }
        }
        VariantClear(&v);
    }
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}

HRESULT PropertyPersistence::Load(LPSTREAM s) {
    if (!s) return E_POINTER;
    DWORD head[3] = {};
    HRESULT hr = readAll(s, head, sizeof head);
    if (FAILED(hr)) return hr;
    // Magic and version must match exactly, and at most 64 records are accepted; otherwise nothing
    // is applied and E_FAIL is returned.
    if (head[0] != kMagic || head[1] != kVersion || head[2] > 64) return E_FAIL;
    for (DWORD i = 0; i < head[2]; ++i) {
        DWORD nameLen = 0, kind = 0;
        if (FAILED(hr = readAll(s, &nameLen, sizeof nameLen))) return hr;
        // A name must be 1 to 64 characters, which bounds the allocation below.
        if (nameLen == 0 || nameLen > 64) return E_FAIL;
        std::wstring name(nameLen, L'\0');
        if (FAILED(hr = readAll(s, name.data(), nameLen * sizeof(wchar_t)))) return hr;
        if (FAILED(hr = readAll(s, &kind, sizeof kind))) return hr;
        VARIANT v;
        VariantInit(&v);
        // A kind other than the three written by Save stops the load: the record's length is
        // unknown, so the rest cannot be parsed.
        if (kind == VT_BOOL) {
            DWORD b = 0;
            if (FAILED(hr = readAll(s, &b, sizeof b))) return hr;
            V_VT(&v) = VT_BOOL;
            V_BOOL(&v) = b ? VARIANT_TRUE : VARIANT_FALSE;
        } else if (kind == VT_I4) {
            V_VT(&v) = VT_I4;
            if (FAILED(hr = readAll(s, &V_I4(&v), sizeof(LONG)))) return hr;
        } else if (kind == VT_BSTR) {
            DWORD len = 0;
            if (FAILED(hr = readAll(s, &len, sizeof len))) return hr;
            if (len > kMaxText) return E_FAIL;
            std::wstring text(len, L'\0');
            if (len && FAILED(hr = readAll(s, text.data(), len * sizeof(wchar_t)))) return hr;
            V_VT(&v) = VT_BSTR;
            V_BSTR(&v) = SysAllocStringLen(text.data(), len);
        } else {
            return E_FAIL;
        }
        // Only the properties this control saves; anything else in a stream is not applied. A value
        // refused here keeps the property as it was (a stream has nobody to tell).
        bool known = false;
        // A straight name comparison against each saved property; an unknown name is read past and
        // skipped.
        for (const wchar_t* n : core_.savedProperties()) known = known || name == n;
        if (known) put(name.c_str(), &v);
        VariantClear(&v);
    }
    // Cleared even when some values were refused, since the form then matches what was applied.
    dirty_ = false;
    return S_OK;
}

HRESULT PropertyPersistence::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    // Worst case per property: 4 bytes of name length, 128 bytes of name (Load's 64-character
    // limit), 4 of kind, 4 of text length and 65536 of text, 65676 in all. One property gives 12 +
    // 65676 = 65688 bytes.
    size->QuadPart = 12 + core_.savedProperties().size() * (4 + 128 + 4 + 4 + kMaxText * sizeof(wchar_t));
    return S_OK;
}

HRESULT PropertyPersistence::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) return E_POINTER;
    for (const wchar_t* name : core_.savedProperties()) {
        VARIANT v;
        VariantInit(&v);
        // A property the bag lacks keeps its value.
        if (FAILED(bag->Read(name, &v, log))) continue;
        // A refused value keeps the property as it was; the container's log, when it passes one,
        // hears why.
        EXCEPINFO refusal{};
        if (HRESULT r = put(name, &v, &refusal); FAILED(r)) {
            // A refusal with no scode gets the put's result, so the log never records success for
            // a failed value.
            if (!refusal.scode) refusal.scode = r;
            if (log) log->AddError(name, &refusal);
            SysFreeString(refusal.bstrSource);
            SysFreeString(refusal.bstrDescription);
            SysFreeString(refusal.bstrHelpFile);
        }
        VariantClear(&v);
    }
    dirty_ = false;
    return S_OK;
}

// The last flag (save all) is ignored: every saved property is written each time. The first
// failure stops the save and leaves the dirty flag as it was.
HRESULT PropertyPersistence::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) return E_POINTER;
    for (const wchar_t* name : core_.savedProperties()) {
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = get(name, &v);
        if (SUCCEEDED(hr)) hr = bag->Write(name, &v);
        VariantClear(&v);
        if (FAILED(hr)) return hr;
    }
    if (clearDirty) dirty_ = false;
    return S_OK;
}

}  // namespace vantor::activex
