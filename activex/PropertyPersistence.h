#pragma once
#include <windows.h>
#include <ocidl.h>

#include "ControlCore.h"

namespace vantor::activex {

// The control's properties saved with a form and restored when the form loads: into a stream
// (IPersistStreamInit, as Visual Basic's binary form data and .NET's designers keep them) or a
// property bag (IPersistPropertyBag, as a .frm text file or an HTML page's PARAM tags keep them).
// What a form restores goes through the properties' own setters, so a saved value is checked exactly
// as one a program sets. A value the control refuses (a model without flash support, a folder this
// machine does not have) is skipped and the rest restored: a form saved elsewhere always loads.
class PropertyPersistence : public IPersistStreamInit, public IPersistPropertyBag {
public:
    PropertyPersistence(ControlCore& core, REFCLSID clsid) : core_(core), clsid_(clsid) {}
    virtual ~PropertyPersistence() = default;

    // IPersist (through both)
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override;
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT STDMETHODCALLTYPE InitNew() override;
    // IPersistPropertyBag
    HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
    HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

    // A property changed since the form was saved.
    void changed() { dirty_ = true; }

    // The stream's first four bytes and its layout's version.
    static constexpr DWORD kMagic = 0x524E5456;  // "VTNR"
    static constexpr DWORD kVersion = 1;

private:
    HRESULT get(const wchar_t* name, VARIANT* v);
    // Sets one property; when refused and refusal is given, the refusal as the setter raised it.
    HRESULT put(const wchar_t* name, VARIANT* v, EXCEPINFO* refusal = nullptr);

    ControlCore& core_;
    CLSID clsid_;
    bool dirty_ = false;
};

}  // namespace vantor::activex
