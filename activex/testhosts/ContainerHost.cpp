// A container that places the control on its window by ProgID, as a form does: Wine's (or Windows')
// atl.dll hosts it in an AtlAxWin window, which activates it in place. With Interactive left True the
// control draws its step display inside the container and shows its boxes owned by the container's
// window. Steps, each printed as it happens so a driving script can follow (and answer the box):
//   the control in place with its display; a refusal (the file checked against an identity it does
//   not have) answered in its box; the file verified and the scanner flashed, "downloading" printed
//   at the first download progress.
// Usage: container-host.exe PORT FILE
#include <cstdio>
#include <string>
#include <vector>

#include "HostSupport.h"

using namespace testhost;

namespace {

using AxInit = BOOL(WINAPI*)();
using AxGetControl = HRESULT(WINAPI*)(HWND, IUnknown**);

class Sink : public EventSink {
public:
    bool downloading = false;
    float last = -1;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        if (id == 1 && p->cArgs == 1) {
            last = V_R4(&p->rgvarg[0]);
            if (!downloading && last >= 20) {
                downloading = true;
                say("downloading");
            }
        }
        return S_OK;
    }
};


// A form's property bag as a .frm file or an HTML page's PARAM tags hold it: names and values.
class Bag : public HostObject<IPropertyBag, IID_IPropertyBag> {
public:
    std::vector<std::pair<std::wstring, VARIANT>> values;
    ~Bag() {
        for (auto& v : values) VariantClear(&v.second);
    }
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
        for (auto& p : values)
            if (p.first == name) return VariantCopy(v, &p.second);
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* v) override {
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, v);
        values.emplace_back(name, copy);
        return S_OK;
    }
};

// The properties a form saved come back with a new control; a saved folder that is not an absolute
// path of a folder is refused (error 380) and not applied.
void persistence(IDispatch* control) {
    VARIANT r;
    VariantInit(&r);
    invoke(control, L"UserMode", DISPATCH_PROPERTYPUT, {flag(true)}, nullptr);
    invoke(control, L"ComPort", DISPATCH_PROPERTYPUT, {i4(7)}, nullptr);
    IPersistStreamInit* saver = nullptr;
    IStream* stream = nullptr;
    bool saved = SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&saver))) &&
                 SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && SUCCEEDED(saver->Save(stream, TRUE));
    if (saver) saver->Release();
    IDispatch* copy = nullptr;
    IPersistStreamInit* loader = nullptr;
    LARGE_INTEGER zero{};
    bool loaded = saved && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) &&
                  (copy = create(L"Vantor.PylonX")) != nullptr &&
                  SUCCEEDED(copy->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&loader))) &&
                  SUCCEEDED(loader->Load(stream));
    bool same = false;
    if (loaded) {
        invoke(copy, L"UserMode", DISPATCH_PROPERTYGET, {}, &r);
        same = V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_TRUE;
        invoke(copy, L"ComPort", DISPATCH_PROPERTYGET, {}, &r);
        same = same && V_VT(&r) == VT_I4 && V_I4(&r) == 7;
    }
    check(loaded && same, "UserMode and ComPort saved with the form (IPersistStreamInit) come back in a new control");
    if (loader) loader->Release();
    if (stream) stream->Release();

    Bag bag;
    bag.Write(L"UserMode", &r);  // r: ComPort 7 as read above; a Boolean property takes it as True
    VARIANT folder = text(L"..\\elsewhere");
    bag.Write(L"BootImagesFolder", &folder);
    VariantClear(&folder);
    IPersistPropertyBag* fromBag = nullptr;
    HRESULT hr = E_FAIL;
    if (copy && SUCCEEDED(copy->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&fromBag)))) {
        hr = fromBag->Load(&bag, nullptr);
        fromBag->Release();
    }
    VariantClear(&r);
    if (copy) invoke(copy, L"BootImagesFolder", DISPATCH_PROPERTYGET, {}, &r);
    bool kept = V_VT(&r) == VT_BSTR && std::wstring(V_BSTR(&r)).find(L"elsewhere") == std::wstring::npos;
    // The form still loads: the refused value is skipped, the rest restored.
    check(hr == S_OK && kept,
          "a relative folder from a property bag is not applied, the form still loads (" + hex(hr) + ")");
    VariantClear(&r);
    if (copy) copy->Release();
}

LRESULT CALLBACK frameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(h, msg, wp, lp);
}


}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    Apartment com;
    HMODULE atl = LoadLibraryW(L"atl.dll");
    auto init = atl ? reinterpret_cast<AxInit>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit"))) : nullptr;
    auto getControl = atl ? reinterpret_cast<AxGetControl>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl"))) : nullptr;
    if (!init || !getControl || !init()) {
        say("FAILED: atl.dll cannot host controls here");
        return 1;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = frameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"VantorContainerTest";
    RegisterClassW(&wc);
    HWND frame = CreateWindowW(L"VantorContainerTest", L"PylonX on a form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                               420, 320, nullptr, nullptr, wc.hInstance, nullptr);
    HWND ax = CreateWindowW(L"AtlAxWin", L"Vantor.PylonX", WS_CHILD | WS_VISIBLE, 12, 12, 380, 260, frame, nullptr,
                            wc.hInstance, nullptr);
    IUnknown* unknown = nullptr;
    IDispatch* control = nullptr;
    if (!ax || FAILED(getControl(ax, &unknown)) || !unknown ||
        FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&control)))) {
        say("FAILED: Vantor.PylonX was not placed on the window by its ProgID");
        return 1;
    }
    // In place: the control's window is the step display, a child of the container's.
    IOleInPlaceObject* inPlace = nullptr;
    HWND display = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->GetWindow(&display);
        inPlace->Release();
    }
    check(display && IsWindowVisible(display) && IsChild(frame, display),
          "the control is active in place, its step display a visible child of the container's window");
    UpdateWindow(frame);

    Sink sink;
    EventConnection connection;
    IID events = {0xB57CE499, 0x21FB, 0x4099, {0x99, 0x88, 0xDA, 0xD6, 0xF5, 0x92, 0xD4, 0x50}};
    connection.connect(unknown, &sink, &events);

    VARIANT r;
    VariantInit(&r);
    invoke(control, L"ScannerModel", DISPATCH_PROPERTYPUT, {i4(1)}, nullptr);
    invoke(control, L"ComPort", DISPATCH_PROPERTYPUT, {i4(_wtoi(argv[1]))}, nullptr);
    invoke(control, L"Interactive", DISPATCH_PROPERTYGET, {}, &r);
    check(V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_TRUE, "Interactive is True by default");

    // The refusal: the box blocks here until someone answers it.
    say("refusal box");
    VARIANT file = text(argv[2]), empty = flag(false), other = text(L"FFFF");
    HRESULT hr = invoke(control, L"VerifyFileEx2", DISPATCH_METHOD, {file, empty, other}, &r);
    check(SUCCEEDED(hr) && V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_FALSE,
          "a file of another identity is refused with False once its box is answered");
    VariantClear(&other);

    hr = invoke(control, L"VerifyFile", DISPATCH_METHOD, {file}, &r);
    check(SUCCEEDED(hr) && V_BOOL(&r) == VARIANT_TRUE, "the file verified");
    VariantClear(&file);
    hr = invoke(control, L"FlashScanner", DISPATCH_METHOD, {}, &r);
    check(SUCCEEDED(hr) && V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_TRUE, "the scanner flashed from the form");
    check(sink.downloading && sink.last == 100.0f, "DownloadProgress reached 100 (" + std::to_string(sink.last) + ")");
    say("flash done");
    persistence(control);
    // The finished display stays a moment for the driving script's picture.
    DWORD end = GetTickCount() + 1500;
    MSG m;
    while (GetTickCount() < end) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(20);
    }
    connection.disconnect();
    control->Release();
    unknown->Release();
    DestroyWindow(frame);
    std::printf("container host: %d failed\n", failures);
    return failures ? 1 : 0;
}
