#pragma once
#include <oaidl.h>
#include <windows.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ClassInfo.h"
#include "ComError.h"
#include "ComModule.h"
#include "ControlCore.h"
#include "EventSource.h"
#include "OleEmbedding.h"
#include "PropertyPersistence.h"
#include "TypeInfoDispatch.h"

namespace vantor::activex {

// The COM object that both controls are, around their automation interface I and the library object
// Library whose members it forwards to. It holds: one identity for all the interfaces a container asks
// for, the count of its references, the control held for the length of every late-bound call and every
// event, the host's boxes and questions raised as the Message and Question events when it is not
// Interactive, the members both interfaces declare alike (the last error and Interactive), and the calls
// whose True or False result is the library's. A control derived from it holds only its own members.
// ControlCore comes first: it is made before, and goes after, the parts that hold a reference to it.
template <class I, const IID& Iid, class Library>
class ComControl : public ControlCore,
                   public TypeInfoDispatch<I, Iid>,
                   public ClassInfo,
                   public EventSource,
                   public OleEmbedding,
                   public PropertyPersistence {
public:
    // IUnknown: one table for both controls, whose interfaces differ only in the automation one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Iid)
            *out = static_cast<I*>(this);
        else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
            *out = static_cast<IProvideClassInfo2*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *out = static_cast<ISupportErrorInfo*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IOleObject)
            *out = static_cast<IOleObject*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
            *out = static_cast<IOleInPlaceObject*>(this);
        else if (iid == IID_IOleInPlaceActiveObject)
            *out = static_cast<IOleInPlaceActiveObject*>(this);
        else if (iid == IID_IOleControl)
            *out = static_cast<IOleControl*>(this);
        else if (iid == IID_IViewObject || iid == IID_IViewObject2)
            *out = static_cast<IViewObject2*>(this);
        else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
            *out = static_cast<IPersistStreamInit*>(this);
        else if (iid == IID_IPersistPropertyBag)
            *out = static_cast<IPersistPropertyBag*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            delete this;
            return 0;
        }
        released(n);
        return n;
    }

    // IDispatch: the control held for the length of every late-bound call, as oleaut32 still reads
    // the member's type information after the member returns.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) override {
        Hold hold(*this);
        return TypeInfoDispatch<I, Iid>::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
    }

    // The members both automation interfaces declare with the same meaning.
    HRESULT STDMETHODCALLTYPE get_LastErrorNumber(LONG* v) override {
        if (!v) return E_POINTER;
        *v = lastError ? lastError->number : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_LastErrorSource(BSTR* v) override {
        return toBstr(lastError ? lastError->source : "", v);
    }
    HRESULT STDMETHODCALLTYPE get_LastErrorDescription(BSTR* v) override {
        return toBstr(lastError ? lastError->description : "", v);
    }
    HRESULT STDMETHODCALLTYPE get_Interactive(VARIANT_BOOL* v) override {
        if (!v) return E_POINTER;
        *v = vb(host.interactive);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Interactive(VARIANT_BOOL v) override {
        changed();
        host.interactive = v != VARIANT_FALSE;
        return S_OK;
    }

    // ControlCore
    IDispatch* automation() override { return static_cast<I*>(this); }

protected:
    ComControl(REFCLSID clsid, REFIID events)
        : ControlCore(Iid),
          ClassInfo(clsid, Iid, events),
          EventSource(static_cast<I*>(this), events),
          OleEmbedding(*this, clsid),
          PropertyPersistence(*this, clsid) {
        ComModule::objectMade();
        // The events raised by a host's own box or question while Interactive is False.
        host.onMessage = [this](const std::string& text) {
            VARIANT a;
            V_VT(&a) = VT_BSTR;
            if (FAILED(toBstr(text, &V_BSTR(&a)))) return;
            event(kMessageEvent, {a});
            VariantClear(&a);
        };
        host.onQuestion = [this](const std::string& text) {
            VARIANT_BOOL answer = VARIANT_FALSE;
            VARIANT q, r;
            V_VT(&q) = VT_BSTR;
            if (FAILED(toBstr(text, &V_BSTR(&q)))) return false;
            V_VT(&r) = VT_BOOL | VT_BYREF;
            V_BOOLREF(&r) = &answer;
            event(kQuestionEvent, {q, r});
            VariantClear(&q);
            return answer != VARIANT_FALSE;
        };
    }
    ~ComControl() override { ComModule::objectGone(); }

    // A control just made handed to COM as the interface asked for (the maker's reference let go). One
    // whose library object could not be made is no control: it is freed and the creation fails.
    static HRESULT handOut(ComControl* c, REFIID iid, void** out) {
        if (!c) return E_OUTOFMEMORY;
        if (!c->made()) {
            c->Release();
            return E_FAIL;
        }
        HRESULT hr = c->QueryInterface(iid, out);
        c->Release();
        return hr;
    }
    // Whether the control's library object was made.
    bool made() const { return control_ != nullptr; }

    // An operation whose True or False result is the library's; a False one brings the library's kept
    // error as the last failure.
    template <typename F>
    HRESULT step(const char* source, VARIANT_BOOL* r, F&& f) {
        if (!r) return E_POINTER;
        *r = VARIANT_FALSE;
        return operation(source, [&] {
            control_->ClearLastError();
            bool ok = f();
            if (!ok) noteFailure();
            *r = vb(ok);
        });
    }
    // The library's kept error, when it has one, as the last failure.
    void noteFailure() {
        if (control_->LastError()) lastError = *control_->LastError();
    }

    // Raises an event to the connected sinks, the control held while they run: a sink may let go of
    // its last reference inside it.
    void event(DISPID id, std::vector<VARIANT> args = {}) {
        Hold hold(*this);
        fire(id, std::move(args));
    }

private:
    static constexpr DISPID kMessageEvent = 100;
    static constexpr DISPID kQuestionEvent = 101;

    LONG refs_ = 1;

protected:
    // The library's object, made by the control and let go in its destructor with the module
    // variables of its thread in place.
    std::unique_ptr<Library> control_;
};

}  // namespace vantor::activex
