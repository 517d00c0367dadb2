#pragma once
#include <windows.h>
#include <unknwn.h>

namespace vantor::activex {

// Makes one of the controls for COM (CoCreateInstance, a container placing the control on a form).
class ClassFactory : public IClassFactory {
public:
    using Create = HRESULT (*)(REFIID iid, void** out);
    explicit ClassFactory(Create create);
    virtual ~ClassFactory();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    // The factory of a class this module serves, or CLASS_E_CLASSNOTAVAILABLE.
    static HRESULT get(REFCLSID clsid, REFIID iid, void** out);

private:
    Create create_;
    LONG refs_ = 1;
};

}  // namespace vantor::activex
