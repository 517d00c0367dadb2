#pragma once
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <vector>

#include "ComModule.h"

namespace vantor::activex {

// IDispatch for a dual interface I, driven by its type information in the embedded type library:
// names are looked up and calls dispatched by oleaut32 (DispGetIDsOfNames, DispInvoke), which also
// converts the arguments and fills the exception information from the error the member raised. So
// every member is declared once, in the IDL, and late-bound hosts see exactly what early-bound ones do.
template <class I, const IID& Iid>
class TypeInfoDispatch : public I {
public:
    virtual ~TypeInfoDispatch() {
        if (info_) info_->Release();
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        HRESULT hr = load();
        if (FAILED(hr)) return hr;
        info_->AddRef();
        *info = info_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        HRESULT hr = load();
        if (FAILED(hr)) return hr;
        return DispGetIDsOfNames(info_, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        HRESULT hr = load();
        if (FAILED(hr)) return hr;
        // Script engines pass their variables by reference as references to a VARIANT; a parameter
        // typed by reference (VerifyFile's SaveFile) wants a reference to the value inside it, which
        // is what the variable holds. Such arguments are handed on as that inner reference, so the
        // control writes straight into the script's variable.
        std::vector<VARIANT> args;
        DISPPARAMS unwrapped{};
        if (params && params->cArgs) {
            args.assign(params->rgvarg, params->rgvarg + params->cArgs);
            for (VARIANT& a : args) {
                if (V_VT(&a) != (VT_VARIANT | VT_BYREF) || !V_VARIANTREF(&a)) continue;
                VARIANT* inner = V_VARIANTREF(&a);
                VARTYPE t = V_VT(inner);
                if (t & (VT_BYREF | VT_ARRAY) || t == VT_EMPTY || t == VT_NULL || t == VT_VARIANT || t == VT_DECIMAL)
                    continue;
                V_VT(&a) = t | VT_BYREF;
                V_BYREF(&a) = &V_NONE(inner);
            }
            unwrapped = *params;
            unwrapped.rgvarg = args.data();
            params = &unwrapped;
        }
        return DispInvoke(static_cast<I*>(this), info_, id, flags, params, result, excep, argErr);
    }

protected:
    HRESULT load() {
        if (info_) return S_OK;
        return ComModule::typeInfo(Iid, &info_);
    }

private:
    ITypeInfo* info_ = nullptr;
};

}  // namespace vantor::activex
