/*
 * Declares OleEmbedding, which implements the container-facing OLE interfaces (object, in-place
 * object and active object, control and view) over a reference to a ControlCore. It holds the
 * container's site, the in-place site while active, an object advise holder, one view sink, a
 * fixed extent and an event-freeze count. It declares no QueryInterface, AddRef or Release, so by
 * the language only a class that supplies them can be instantiated. Most methods that the step
 * display has no use for just succeed or report E_NOTIMPL.
 */
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>

#include <memory>

#include "ControlCore.h"

namespace vantor::activex {

// The control in a container's window: in-place activation on the container's site, the step display
// as a child of the container's window while active, the drawing of the control where the container
// asks for it (a designer, a print), and its size. Without a site (a script's CreateObject) none of
// this is used and the control works invisibly.
class OleEmbedding : public IOleObject,
                     public IOleInPlaceObject,
                     public IOleInPlaceActiveObject,
                     public IOleControl,
                     public IViewObject2 {
public:
    // The extent is computed once here from the surface size and never changes afterwards.
    OleEmbedding(ControlCore& core, REFCLSID clsid);
    virtual ~OleEmbedding();

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    // Host names are accepted and not kept.
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD save) override;
    // No monikers: the control reports itself as not linkable inside (OLEMISC_CANTLINKINSIDE).
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override;
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** d) override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** e) override;
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* type) override;
    // Always refuses a new size; GetExtent reports the fixed one.
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** e) override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow (through IOleInPlaceObject and IOleInPlaceActiveObject)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* h) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    // Succeeds with nothing to do; the object keeps no UI-active state of its own.
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
    // IOleInPlaceActiveObject
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

    // IOleControl
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
    // Consistent with GetControlInfo, which reports no accelerators.
    HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override { return E_NOTIMPL; }
    // Ambient property changes are accepted and not acted on here.
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;

    // IViewObject2
    HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                                   BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    // Drawing cannot be frozen; Draw always paints the current appearance.
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override;

    // Whether the container froze the control's events (the control then raises none).
    bool eventsFrozen() const { return frozen_ > 0; }

private:
    HRESULT activate(IOleClientSite* site, HWND parent, LPCRECT pos);
    // Casting through IOleObject picks one IUnknown out of the several inherited bases, which a
    // plain conversion would find ambiguous.
    IUnknown* self() { return static_cast<IOleObject*>(this); }

    // A reference: the ControlCore must outlive this object.
    ControlCore& core_;
    CLSID clsid_;
    // An owned reference, replaced by SetClientSite and released by the destructor.
    IOleClientSite* site_ = nullptr;
    // Held only while in place: activate sets it and InPlaceDeactivate releases it.
    IOleInPlaceSite* inPlace_ = nullptr;
    // Created lazily by the first Advise; null until then.
    IOleAdviseHolder* adviseHolder_ = nullptr;
    IAdviseSink* viewSink_ = nullptr;
    // Stored only so GetAdvise can hand them back; nothing else reads them.
    DWORD viewAspects_ = 0, viewFlags_ = 0;
    // In HIMETRIC units, fixed at construction.
    SIZEL extent_;
    // Never negative: FreezeEvents does not decrement below zero.
    LONG frozen_ = 0;
};

}  // namespace vantor::activex
