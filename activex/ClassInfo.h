#pragma once
#include <windows.h>
#include <ocidl.h>

namespace vantor::activex {

// What a control says about itself: its class's type information and default event interface
// (IProvideClassInfo2, which containers read to sink the events) and that its automation interface
// raises rich errors (ISupportErrorInfo).
class ClassInfo : public IProvideClassInfo2, public ISupportErrorInfo {
public:
    ClassInfo(REFCLSID clsid, REFIID automation, REFIID events) : clsid_(clsid), automation_(automation), events_(events) {}
    virtual ~ClassInfo() = default;

    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    REFCLSID clsid() const { return clsid_; }
    REFIID automation() const { return automation_; }
    REFIID events() const { return events_; }

private:
    CLSID clsid_;
    IID automation_;
    IID events_;
};

}  // namespace vantor::activex
