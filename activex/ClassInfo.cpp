/*
 * Answers from a control's three IDs: class type information from the module's type library, the
 * event interface for the default-source GUID kind only, and error info for the automation
 * interface alone.
 */
#include "ClassInfo.h"

#include "ComModule.h"

namespace vantor::activex {

HRESULT ClassInfo::GetClassInfo(ITypeInfo** info) { return ComModule::typeInfo(clsid_, info); }

HRESULT ClassInfo::GetGUID(DWORD kind, GUID* guid) {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = events_;
    return S_OK;
}

HRESULT ClassInfo::InterfaceSupportsErrorInfo(REFIID iid) { return iid == automation_ ? S_OK : S_FALSE; }

}  // namespace vantor::activex
