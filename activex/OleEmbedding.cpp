/*
 * Implements the control's OLE embedding on top of a shared ControlCore: it keeps the container's
 * client site, activates the control in place by creating the step display as a child of the
 * site's window, relays object and view notifications through advise holders, and reports a fixed
 * extent. The state shared with ControlCore is core_.host. Its owner field is the root window that
 * boxes belong to, set by SetClientSite and again by activate. Its window field is the live step
 * display: activate creates it, and InPlaceDeactivate and the destructor reset it. Containers are
 * asked to set the site first, then DoVerb activates, and InPlaceDeactivate or Close ends
 * activation.
 */
#include "OleEmbedding.h"

#include <olectl.h>

#include "ui/StepLayout.h"

namespace vantor::activex {

namespace {

// The surface's size in the HIMETRIC units containers size controls in (from twips: 1440 an inch).
SIZEL surfaceExtent() {
    // HIMETRIC is hundredths of a millimetre, 2540 to the inch. A surface 1440 twips wide (one
    // inch) becomes MulDiv(1440, 2540, 1440) = 2540, and 720 twips becomes 1270. MulDiv rounds
    // rather than truncates.
    const ui::TwipRect s = ui::StepLayout::Surface();
    return {MulDiv(s.width, 2540, 1440), MulDiv(s.height, 2540, 1440)};
}

// Releases and nulls in one step, so repeated calls do nothing and later null checks see that
// nothing is held.
template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

OleEmbedding::OleEmbedding(ControlCore& core, REFCLSID clsid) : core_(core), clsid_(clsid), extent_(surfaceExtent()) {}

// The step display is dropped first, then each interface pointer the object still holds is
// released.
OleEmbedding::~OleEmbedding() {
    core_.host.window.reset();
    release(inPlace_);
    release(site_);
    release(adviseHolder_);
    release(viewSink_);
}

HRESULT OleEmbedding::SetClientSite(IOleClientSite* site) {
    // The new site gets its reference before the old one is released, so setting the same site
    // again cannot free it in between.
    if (site) site->AddRef();
    release(site_);
    site_ = site;
    // Boxes shown before the control is in place belong to the container's window.
    core_.host.owner = nullptr;
    // The owner becomes the root ancestor of the site's window. When the site has no IOleWindow or
    // gives no window, the owner stays null.
    IOleWindow* w = nullptr;
    if (site_ && SUCCEEDED(site_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&w)))) {
        HWND h = nullptr;
        if (SUCCEEDED(w->GetWindow(&h)) && h) core_.host.owner = GetAncestor(h, GA_ROOT);
        w->Release();
    }
    return S_OK;
}

HRESULT OleEmbedding::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_;
    // The caller gets its own reference and must release it; with no site this succeeds and
    // returns null.
    if (site_) site_->AddRef();
    return S_OK;
}

HRESULT OleEmbedding::Close(DWORD) {
    // Ends in-place activation first (which InPlaceDeactivate refuses while an operation runs),
    // then tells view and object sinks the object closed; Close itself always reports success.
    InPlaceDeactivate();
    if (adviseHolder_) adviseHolder_->SendOnClose();
    return S_OK;
}

HRESULT OleEmbedding::GetMoniker(DWORD, DWORD, IMoniker** m) {
    if (m) *m = nullptr;
    return E_NOTIMPL;
}

HRESULT OleEmbedding::GetClipboardData(DWORD, IDataObject** d) {
    if (d) *d = nullptr;
    return E_NOTIMPL;
}

HRESULT OleEmbedding::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT pos) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            // All four activating verbs take the same path. A site passed with the verb wins over
            // the stored one.
            return activate(site ? site : site_, parent, pos);
        case OLEIVERB_HIDE:
            // Hiding only hides the window: the control stays in place and a later show verb shows
            // it again.
            if (core_.host.window) ShowWindow(static_cast<HWND>(core_.host.window->handle()), SW_HIDE);
            return S_OK;
        default:
            return OLEOBJ_S_INVALIDVERB;
    }
}

// Already active: only shows and repositions. Otherwise it needs an IOleInPlaceSite whose
// CanInPlaceActivate returns exactly S_OK (S_FALSE is a refusal), announces activation, picks the
// parent window and position, and creates the display. On success the site's reference passes to
// inPlace_; on failure the announced activation is undone and the reference released.
HRESULT OleEmbedding::activate(IOleClientSite* site, HWND parent, LPCRECT pos) {
    if (core_.host.window) {
        HWND h = static_cast<HWND>(core_.host.window->handle());
        ShowWindow(h, SW_SHOW);
        if (pos) SetObjectRects(pos, pos);
        return S_OK;
    }
    if (!site) return E_UNEXPECTED;
    IOleInPlaceSite* ip = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&ip)))) return E_NOINTERFACE;
    if (ip->CanInPlaceActivate() != S_OK) {
        ip->Release();
        return E_FAIL;
    }
    ip->OnInPlaceActivate();
    // Starts as the caller's parent, so that window is used when the site's GetWindow supplies
    // none.
    HWND window = parent;
    ip->GetWindow(&window);
    RECT where{}, clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    if (SUCCEEDED(ip->GetWindowContext(&frame, &doc, &where, &clip, &frameInfo))) {
        // Only the rectangles are used; the frame and document windows are released at once.
        release(frame);
        release(doc);
    } else if (pos) {
        where = *pos;
    }
    if (pos) where = *pos;
    // The display is placed at the rectangle's top-left corner; its size comes from the surface,
    // not the rectangle.
    auto display = core_.makeDisplay(window ? window : parent, where.left, where.top);
    if (!display) {
        ip->OnInPlaceDeactivate();
        ip->Release();
        return E_FAIL;
    }
    core_.host.window = display;
    // While the control is in place, boxes belong to the root of the display's own window.
    core_.host.owner = GetAncestor(static_cast<HWND>(display->handle()), GA_ROOT);
    inPlace_ = ip;
    return S_OK;
}

HRESULT OleEmbedding::EnumVerbs(IEnumOLEVERB** e) { return OleRegEnumVerbs(clsid_, e); }

HRESULT OleEmbedding::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT OleEmbedding::GetUserType(DWORD form, LPOLESTR* type) { return OleRegGetUserType(clsid_, form, type); }

HRESULT OleEmbedding::SetExtent(DWORD aspect, SIZEL* size) {
    // Any size the container proposes is refused, because the display has a fixed size.
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    // The step display has the surface's fixed size; the container is told so.
    return E_FAIL;
}

HRESULT OleEmbedding::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}

HRESULT OleEmbedding::Advise(IAdviseSink* sink, DWORD* cookie) {
    // The holder is made on the first Advise. Unadvise before that reports no connection.
    if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(&adviseHolder_))) return E_OUTOFMEMORY;
    return adviseHolder_->Advise(sink, cookie);
}

HRESULT OleEmbedding::Unadvise(DWORD cookie) {
    return adviseHolder_ ? adviseHolder_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

HRESULT OleEmbedding::EnumAdvise(IEnumSTATDATA** e) {
    if (!e) return E_POINTER;
    *e = nullptr;
    // With no holder yet this returns S_OK and a null enumerator, meaning there are no advisories.
    return adviseHolder_ ? adviseHolder_->EnumAdvise(e) : S_OK;
}

HRESULT OleEmbedding::GetMiscStatus(DWORD, DWORD* status) {
    // INSIDEOUT with ACTIVATEWHENVISIBLE asks the container to activate the control in place as
    // soon as it is shown. SETCLIENTSITEFIRST asks for the site before initialisation, so the box
    // owner is known early.
    if (!status) return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
              OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

HRESULT OleEmbedding::GetWindow(HWND* h) {
    if (!h) return E_POINTER;
    *h = core_.host.window ? static_cast<HWND>(core_.host.window->handle()) : nullptr;
    // Fails with a null handle whenever the control is not in place.
    return *h ? S_OK : E_FAIL;
}

HRESULT OleEmbedding::InPlaceDeactivate() {
    // Deactivating twice is harmless: the second call finds nothing to undo.
    if (!core_.host.window && !inPlace_) return S_OK;
    // Not while an operation runs: its turns and boxes still use the window.
    if (core_.busy()) return E_UNEXPECTED;
    core_.host.window.reset();
    if (inPlace_) {
        inPlace_->OnInPlaceDeactivate();
        release(inPlace_);
    }
    return S_OK;
}

HRESULT OleEmbedding::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos) return E_POINTER;
    // Only the position is applied (SWP_NOSIZE): the clip rectangle and the rectangle's size are
    // ignored.
    if (core_.host.window)
        SetWindowPos(static_cast<HWND>(core_.host.window->handle()), nullptr, pos->left, pos->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT OleEmbedding::GetControlInfo(CONTROLINFO* info) {
    if (!info) return E_POINTER;
    // The control offers no accelerators to the container.
    info->cb = sizeof *info;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

HRESULT OleEmbedding::FreezeEvents(BOOL freeze) {
    // A nesting count. Two freezes then one thaw leave 1, still frozen. A thaw at 0 stays at 0, so
    // unbalanced thaws cannot make the count negative.
    frozen_ += freeze ? 1 : (frozen_ > 0 ? -1 : 0);
    return S_OK;
}

HRESULT OleEmbedding::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                           BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!dc || !bounds) return E_INVALIDARG;
    // In place, the step display paints itself; elsewhere (a designer, a print) the control shows
    // its frame and name where the container placed it.
    RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
    // Paints a button-face box with an etched border and the registered short type name centred,
    // filling the bounds the container passed.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    wchar_t* name = nullptr;
    if (SUCCEEDED(OleRegGetUserType(clsid_, USERCLASSTYPE_SHORT, &name)) && name) {
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, name, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        CoTaskMemFree(name);
    }
    return S_OK;
}

HRESULT OleEmbedding::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // Holds one view sink: a new call replaces the old one, and a null sink clears it. Aspects and
    // flags are only kept to be returned by GetAdvise.
    if (sink) sink->AddRef();
    release(viewSink_);
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewFlags_ = flags;
    return S_OK;
}

HRESULT OleEmbedding::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) *aspects = viewAspects_;
    if (flags) *flags = viewFlags_;
    if (sink) {
        *sink = viewSink_;
        // The returned sink carries its own reference for the caller.
        if (viewSink_) viewSink_->AddRef();
    }
    return S_OK;
}

HRESULT OleEmbedding::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    // The drawing index and target device are ignored: the extent is the same as IOleObject's.
    return GetExtent(aspect, size);
}

}  // namespace vantor::activex
