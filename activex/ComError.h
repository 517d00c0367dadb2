#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "platform/Error.h"

namespace vantor::activex {

// Errors as Visual Basic and the script engines expect them from a control: the HRESULT that they turn
// back into the error's number (0x800A0000 plus the number), with an IErrorInfo that carries the
// source and the description.
class ComError {
public:
    static HRESULT raise(const Error& e, REFIID iid);
    static HRESULT raise(int32_t number, const std::string& source, const std::string& description, REFIID iid);
    // The HRESULT for an error number alone.
    static HRESULT resultOf(int32_t number);
    // The error a call in flight is refused with when the control is already in one of its operations.
    static constexpr const char* kBusy = "The control is busy with another operation.";
};

// The handful of conversions between the library's UTF-8 strings and Automation's BSTR.
std::string textOf(BSTR s);
// A new BSTR (the caller's to free); E_OUTOFMEMORY when it cannot be made.
HRESULT toBstr(const std::string& text, BSTR* out);
// Automation's Boolean, whose True is all bits set.
inline VARIANT_BOOL vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace vantor::activex
