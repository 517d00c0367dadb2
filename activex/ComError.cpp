/*
 * Turns the library's error numbers into HRESULTs, sets the thread's error object carrying the
 * source and the description, and converts between UTF-8 strings and BSTRs.
 */
#include "ComError.h"

#include "platform/WinText.h"

namespace vantor::activex {

// Number 5 becomes 0x800A0005; a negative number such as 0x80040001 read as int32 passes through
// unchanged; zero and numbers above 0xFFFF give E_FAIL.
HRESULT ComError::resultOf(int32_t number) {
    // Numbers a 16-bit code holds go into the control facility, as Visual Basic raises them; the
    // control's own 0x8004xxxx numbers are HRESULTs already.
    if (number > 0 && number <= 0xFFFF) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
    if (number < 0) return static_cast<HRESULT>(number);
    return E_FAIL;
}

HRESULT ComError::raise(int32_t number, const std::string& source, const std::string& description, REFIID iid) {
    ICreateErrorInfo* create = nullptr;
    // When the error object cannot be made, or lacks IErrorInfo, the HRESULT is still returned,
    // only without source and description.
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(iid);
        // The temporary wide string lives until the end of the full expression, so its pointer
        // stays valid through SetSource.
        create->SetSource(const_cast<LPOLESTR>(wideFromUtf8(source).c_str()));
        create->SetDescription(const_cast<LPOLESTR>(wideFromUtf8(description).c_str()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return resultOf(number);
}

HRESULT ComError::raise(const Error& e, REFIID iid) { return raise(e.number, e.source, e.description, iid); }

// A null BSTR reads as an empty string; the length comes from SysStringLen, so embedded nulls are
// kept.
std::string textOf(BSTR s) { return s ? utf8FromWide(std::wstring(s, SysStringLen(s))) : std::string(); }

HRESULT toBstr(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    std::wstring w = wideFromUtf8(text);
    *out = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vantor::activex
