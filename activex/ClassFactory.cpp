/*
 * Hands COM a factory for either control class and makes controls through it. get chooses the
 * control's create function by CLSID, and CreateInstance, refusing aggregation, forwards to it.
 * Each factory counts as a live module object from construction to destruction, and LockServer
 * moves the module's lock count; DllCanUnloadNow reads both.
 */
#include "ClassFactory.h"

#include <new>

#include "ComModule.h"
#include "PylonXControl.h"
#include "SiLabsControl.h"

namespace vantor::activex {

ClassFactory::ClassFactory(Create create) : create_(create) { ComModule::objectMade(); }
ClassFactory::~ClassFactory() { ComModule::objectGone(); }

HRESULT ClassFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return InterlockedIncrement(&refs_); }

ULONG ClassFactory::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The controls are never a part of another object.
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, out);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    ComModule::lock(lock != FALSE);
    return S_OK;
}

HRESULT ClassFactory::get(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Create create = nullptr;
    if (clsid == CLSID_PylonX)
        create = &PylonXControl::create;
    else if (clsid == CLSID_QuvexSiLabs)
        create = &SiLabsControl::create;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new (std::nothrow) ClassFactory(create);
    if (!f) return E_OUTOFMEMORY;
    HRESULT hr = f->QueryInterface(iid, out);
    // refs_ starts at 1; a successful query makes it 2 and this leaves the caller's 1, while a
    // failed query drops it to 0 and frees the factory.
    f->Release();
    return hr;
}

}  // namespace vantor::activex
