// A host that binds late, as Visual Basic and VBA do with an Object variable: members by name through
// IDispatch, events through the connection point of the control's default source interface with a
// sink that is a plain IDispatch. It flashes the scanner behind COM<port> with a firmware file and
// checks the events' order, the last progress, a call into the control from its own event (refused
// while the flash runs), a property read from an event (allowed), and a failure's box turned into the
// Message event when Interactive is False.
// Usage: late-bound-host.exe PORT FILE
// With a third argument it runs one situation a host may put the control in instead:
//   late-bound-host.exe PORT FILE drop HISTORY     the host lets go of its only reference from inside
//                                                  DownloadProgress past 50 % (a form closed mid-flash)
//   late-bound-host.exe PORT FILE cancel HISTORY   CancelFlash from inside DownloadProgress past 50 %
//   late-bound-host.exe PORT FILE unkept HISTORY   a flash whose record cannot be kept at HISTORY
//   late-bound-host.exe - - load FOLDER            forms saved with values this machine refuses
//                                                  (FOLDER: an existing folder, for the stream)
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HostSupport.h"

using namespace testhost;

namespace {

IDispatch* control = nullptr;

struct Event {
    DISPID id;
    float percent;
};

// The sink: records every event; on the first download progress it calls into the control.
class Sink : public EventSink {
public:
    std::vector<Event> events;
    std::vector<std::wstring> messages;
    std::vector<std::wstring> questions;
    bool answer = false;
    HRESULT reentrant = S_OK;
    std::wstring reentrantSource;
    HRESULT readInEvent = E_FAIL;
    LONG sizeInEvent = 0;
    bool tried = false;
    // The calls into the control from its first event are made only when probing them.
    bool probe = true;
    // Called once, from the first DownloadProgress past 50 %.
    std::function<void()> halfway;

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        float percent = -1;
        if (id >= 1 && id <= 4 && p->cArgs == 1 && V_VT(&p->rgvarg[0]) == VT_R4) percent = V_R4(&p->rgvarg[0]);
        if (id == 100 && p->cArgs == 1 && V_VT(&p->rgvarg[0]) == VT_BSTR) messages.push_back(V_BSTR(&p->rgvarg[0]));
        // Question(Text, Answer): the answer goes back through its reference.
        if (id == 101 && p->cArgs == 2 && V_VT(&p->rgvarg[1]) == VT_BSTR && V_VT(&p->rgvarg[0]) == (VT_BOOL | VT_BYREF)) {
            questions.push_back(V_BSTR(&p->rgvarg[1]));
            *V_BOOLREF(&p->rgvarg[0]) = answer ? VARIANT_TRUE : VARIANT_FALSE;
        }
        events.push_back({id, percent});
        if (id == 1 && percent > 50 && halfway) {
            auto f = std::move(halfway);
            halfway = nullptr;
            f();
        }
        if (id == 1 && !tried && probe) {
            tried = true;
            VARIANT r;
            VariantInit(&r);
            EXCEPINFO info{};
            reentrant = invoke(control, L"FlashScanner", DISPATCH_METHOD, {}, &r, &info);
            if (reentrant == DISP_E_EXCEPTION) reentrant = info.scode;
            if (info.bstrDescription) reentrantSource = info.bstrDescription;
            clear(info);
            VariantClear(&r);
            readInEvent = invoke(control, L"FileSize", DISPATCH_PROPERTYGET, {}, &r);
            if (SUCCEEDED(readInEvent)) sizeInEvent = V_I4(&r);
            VariantClear(&r);
        }
        return S_OK;
    }
};

// The control made by its ProgID, with the sink connected through the connection point of its
// default source interface.
bool make(Sink& sink, EventConnection& connection) {
    control = create(L"Vantor.PylonX");
    return control && connection.connect(control, &sink);
}

// Not Interactive, a Kestrel behind COM<port>, flashes recorded at history, the file verified.
bool prepare(const wchar_t* port, const wchar_t* file, const wchar_t* history) {
    VARIANT r;
    VariantInit(&r);
    invoke(control, L"Interactive", DISPATCH_PROPERTYPUT, {flag(false)}, nullptr);
    invoke(control, L"ScannerModel", DISPATCH_PROPERTYPUT, {i4(1)}, nullptr);
    invoke(control, L"ComPort", DISPATCH_PROPERTYPUT, {i4(_wtoi(port))}, nullptr);
    VARIANT h = text(history);
    HRESULT hr = invoke(control, L"History", DISPATCH_PROPERTYPUT, {h}, nullptr);
    VariantClear(&h);
    VARIANT f = text(file);
    bool ok = SUCCEEDED(hr) && SUCCEEDED(invoke(control, L"VerifyFile", DISPATCH_METHOD, {f}, &r)) &&
              V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_TRUE;
    VariantClear(&f);
    VariantClear(&r);
    return ok;
}

LONG longOf(const wchar_t* name) { return testhost::longOf(control, name); }
std::wstring textOf(const wchar_t* name) { return testhost::textOf(control, name); }

// Whether vantor.ocx holds no object any more (its DllCanUnloadNow).
bool noObjectLeft() {
    HMODULE ocx = GetModuleHandleW(L"vantor.ocx");
    auto canUnload = ocx ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                               reinterpret_cast<void*>(GetProcAddress(ocx, "DllCanUnloadNow")))
                         : nullptr;
    return canUnload && canUnload() == S_OK;
}

// The host lets go of the control (or asks it to cancel) from inside DownloadProgress past 50 %; the
// flash's call still returns to it with the result, and the record says how the flash ended.
enum class Midway { LetGo, Cancel };
int midFlash(const wchar_t* port, const wchar_t* file, const wchar_t* history, Midway midway) {
    bool letGo = midway == Midway::LetGo;
    Sink sink;
    sink.probe = false;
    EventConnection connection;
    check(make(sink, connection), "Vantor.PylonX made and its events connected");
    check(prepare(port, file, history), "the file verified");
    HRESULT inEvent = E_FAIL;
    sink.halfway = [&] {
        if (!letGo) {
            inEvent = invoke(control, L"CancelFlash", DISPATCH_METHOD, {}, nullptr);
            return;
        }
        // As a form that closes does: its connection undone, then every reference it held released.
        connection.disconnect();
        control->Release();
        inEvent = S_OK;
    };
    VARIANT r;
    VariantInit(&r);
    HRESULT hr = invoke(control, L"FlashScanner", DISPATCH_METHOD, {}, &r);
    check(SUCCEEDED(inEvent), letGo ? "the host let go inside DownloadProgress" : "CancelFlash from inside DownloadProgress");
    check(SUCCEEDED(hr) && V_VT(&r) == VT_BOOL, "FlashScanner returned to the host");
    std::printf("FlashScanner returned %s\n", V_VT(&r) == VT_BOOL && V_BOOL(&r) ? "True" : "False");
    VariantClear(&r);
    if (letGo) {
        check(noObjectLeft(), "the control was freed once the call returned");
    } else {
        connection.disconnect();
        control->Release();
    }
    return 0;
}

// A flash whose record cannot be kept: the flash's own result stands, the failure to keep the
// record is the last error and a Message event.
int unkept(const wchar_t* port, const wchar_t* file, const wchar_t* history) {
    Sink sink;
    sink.probe = false;
    EventConnection connection;
    check(make(sink, connection), "Vantor.PylonX made and its events connected");
    check(prepare(port, file, history), "the file verified");
    sink.messages.clear();
    VARIANT r;
    VariantInit(&r);
    HRESULT hr = invoke(control, L"FlashScanner", DISPATCH_METHOD, {}, &r);
    check(SUCCEEDED(hr) && V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_TRUE, "the flash itself succeeded");
    VariantClear(&r);
    LONG number = longOf(L"LastErrorNumber");
    std::wstring description = textOf(L"LastErrorDescription");
    std::printf("last error: %ld %ls\n", static_cast<long>(number), description.c_str());
    check(number == 9301 && description.find(L"not kept") != std::wstring::npos,
          "the record not kept is the last error (" + std::to_string(number) + ")");
    bool said = false;
    for (const auto& m : sink.messages) said = said || m.find(L"not kept") != std::wstring::npos;
    check(said, "the record not kept came as a Message event (" + std::to_string(sink.messages.size()) + " messages)");
    connection.disconnect();
    control->Release();
    return 0;
}

// A container's property bag, and its error log.
class Bag : public HostObject<IPropertyBag, IID_IPropertyBag> {
public:
    std::map<std::wstring, VARIANT> values;
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
        auto it = values.find(name);
        if (it == values.end()) return E_INVALIDARG;
        return VariantCopy(v, &it->second);
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* v) override {
        VARIANT c;
        VariantInit(&c);
        VariantCopy(&c, v);
        values[name] = c;
        return S_OK;
    }
};
class Log : public HostObject<IErrorLog, IID_IErrorLog> {
public:
    std::vector<std::wstring> names;
    // The information stays the caller's.
    HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR name, EXCEPINFO*) override {
        names.push_back(name ? name : L"");
        return S_OK;
    }
};

// Forms saved with values this machine refuses (model 0, a folder it does not have) still load:
// the refused values are skipped (and logged, when the container passes a log), the others restored.
int load(const wchar_t* folder) {
    auto fresh = [&] {
        control = create(L"Vantor.PylonX");
        return control != nullptr;
    };
    for (bool withLog : {true, false}) {
        check(fresh(), "Vantor.PylonX made");
        Bag bag;
        bag.values[L"ScannerModel"] = i4(0);
        bag.values[L"ComPort"] = i4(7);
        bag.values[L"UserMode"] = flag(true);
        bag.values[L"BootImagesFolder"] = text(L"C:\\no such folder");
        bag.values[L"EraseAll"] = flag(true);
        Log log;
        IPersistPropertyBag* persist = nullptr;
        HRESULT hr = control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
        if (SUCCEEDED(hr)) hr = persist->InitNew();
        if (SUCCEEDED(hr)) hr = persist->Load(&bag, withLog ? &log : nullptr);
        std::string how = withLog ? "with an error log" : "without an error log";
        check(hr == S_OK, "a property bag with refused values loads " + how + " (" + hex(hr) + ")");
        check(longOf(L"ComPort") == 7 && longOf(L"UserMode") == 1 && longOf(L"EraseAll") == 1,
              "the other values restored " + how);
        check(textOf(L"BootImagesFolder") != L"C:\\no such folder", "a folder this machine lacks is not restored");
        if (withLog)
            check(log.names == std::vector<std::wstring>{L"ScannerModel", L"BootImagesFolder"},
                  "the two refused values are in the error log (" + std::to_string(log.names.size()) + ")");
        for (auto& [name, v] : bag.values) VariantClear(&v);
        if (persist) persist->Release();
        control->Release();
    }
    // A stream saved by a control whose model was refused (it then reads 0) and whose boot-image
    // folder has since gone.
    check(fresh(), "Vantor.PylonX made");
    VARIANT f = text(folder);
    invoke(control, L"ScannerModel", DISPATCH_PROPERTYPUT, {i4(0)}, nullptr);
    invoke(control, L"ComPort", DISPATCH_PROPERTYPUT, {i4(7)}, nullptr);
    invoke(control, L"BootImagesFolder", DISPATCH_PROPERTYPUT, {f}, nullptr);
    VariantClear(&f);
    IStream* stream = nullptr;
    IPersistStreamInit* persist = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) hr = persist->Save(stream, TRUE);
    check(SUCCEEDED(hr) && longOf(L"ScannerModel") == 0, "a control with model 0 saved to a stream");
    if (persist) persist->Release();
    control->Release();
    RemoveDirectoryW(folder);
    check(fresh(), "Vantor.PylonX made");
    LARGE_INTEGER start{};
    persist = nullptr;
    hr = stream ? stream->Seek(start, STREAM_SEEK_SET, nullptr) : E_FAIL;
    if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) hr = persist->InitNew();
    if (SUCCEEDED(hr)) hr = persist->Load(stream);
    check(hr == S_OK, "the stream loads (" + hex(hr) + ")");
    check(longOf(L"ComPort") == 7, "its port restored");
    check(textOf(L"BootImagesFolder") != folder, "its folder, gone from this machine, not restored");
    if (persist) persist->Release();
    if (stream) stream->Release();
    control->Release();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 || argc == 4) {
        std::wstring mode = argv[3];
        {
            Apartment com;
            if (mode == L"drop" && argc == 5) midFlash(argv[1], argv[2], argv[4], Midway::LetGo);
            else if (mode == L"cancel" && argc == 5) midFlash(argv[1], argv[2], argv[4], Midway::Cancel);
            else if (mode == L"unkept" && argc == 5) unkept(argv[1], argv[2], argv[4]);
            else if (mode == L"load" && argc == 5) load(argv[4]);
            else return 2;
        }
        std::printf("late-bound host (%ls): %d failed\n", argv[3], failures);
        return failures ? 1 : 0;
    }
    if (argc != 3) return 2;
    Apartment com;
    control = create(L"Vantor.PylonX");
    if (!control) {
        say("FAILED: Vantor.PylonX cannot be created");
        return 1;
    }
    // Never safe for scripting or initialisation: no IObjectSafety to say so.
    IUnknown* safety = nullptr;
    const IID iidObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
    HRESULT unsafe = control->QueryInterface(iidObjectSafety, reinterpret_cast<void**>(&safety));
    if (safety) safety->Release();
    check(unsafe == E_NOINTERFACE, "the control has no IObjectSafety (not safe for scripting or initialisation)");
    // The default source interface, as a container finds it, and its connection point.
    Sink sink;
    EventConnection connection;
    check(connection.connect(control, &sink), "events connected through the default source interface's connection point");

    VARIANT r;
    VariantInit(&r);
    invoke(control, L"Interactive", DISPATCH_PROPERTYPUT, {flag(false)}, nullptr);
    invoke(control, L"ScannerModel", DISPATCH_PROPERTYPUT, {i4(1)}, nullptr);
    invoke(control, L"ComPort", DISPATCH_PROPERTYPUT, {i4(_wtoi(argv[1]))}, nullptr);

    // A file that is not there: its box becomes the Message event, the result False, the reason kept.
    VARIANT missing = text(L"C:\\no such folder\\none.mot");
    HRESULT hr = invoke(control, L"VerifyFile", DISPATCH_METHOD, {missing}, &r);
    VariantClear(&missing);
    check(SUCCEEDED(hr) && V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_FALSE, "a missing file is refused with False");
    check(sink.messages.size() == 1, "its box came as one Message event (" + std::to_string(sink.messages.size()) + ")");
    VariantClear(&r);
    invoke(control, L"LastErrorNumber", DISPATCH_PROPERTYGET, {}, &r);
    check(V_VT(&r) == VT_I4 && V_I4(&r) != 0, "LastErrorNumber names the failure (" + std::to_string(V_I4(&r)) + ")");
    VariantClear(&r);

    // An in-house host is asked whether to go on with a file that does not fit: the question comes as
    // the Question event, No unless the handler says Yes.
    // Signatures of the older kind are refused unless the host allows them, as the C interface does.
    LONG legacy = longOf(L"AllowLegacySignatures");
    invoke(control, L"AllowLegacySignatures", DISPATCH_PROPERTYPUT, {flag(true)}, nullptr);
    check(legacy == 0 && longOf(L"AllowLegacySignatures") == 1, "AllowLegacySignatures is False until set");
    invoke(control, L"AllowLegacySignatures", DISPATCH_PROPERTYPUT, {flag(false)}, nullptr);

    invoke(control, L"InternalMode", DISPATCH_PROPERTYPUT, {flag(true)}, nullptr);
    for (bool yes : {false, true}) {
        sink.answer = yes;
        VARIANT f = text(argv[2]), co = flag(false), other = text(L"FFFF");
        hr = invoke(control, L"VerifyFileEx2", DISPATCH_METHOD, {f, co, other}, &r);
        VariantClear(&f);
        VariantClear(&other);
        check(SUCCEEDED(hr) && V_VT(&r) == VT_BOOL && (V_BOOL(&r) != VARIANT_FALSE) == yes,
              std::string("a file of another identity, the Question answered ") + (yes ? "Yes: accepted" : "No: refused"));
        VariantClear(&r);
    }
    check(sink.questions.size() == 2 && sink.questions[0].find(L"Continue anyway?") != std::wstring::npos,
          "both questions came as Question events (" + std::to_string(sink.questions.size()) + ")");
    invoke(control, L"InternalMode", DISPATCH_PROPERTYPUT, {flag(false)}, nullptr);

    VARIANT file = text(argv[2]);
    hr = invoke(control, L"VerifyFile", DISPATCH_METHOD, {file}, &r);
    VariantClear(&file);
    check(SUCCEEDED(hr) && V_BOOL(&r) == VARIANT_TRUE, "VerifyFile by name");
    VariantClear(&r);
    sink.events.clear();
    hr = invoke(control, L"FlashScanner", DISPATCH_METHOD, {}, &r);
    bool flashed = SUCCEEDED(hr) && V_VT(&r) == VT_BOOL && V_BOOL(&r) == VARIANT_TRUE;
    if (!flashed) {
        VARIANT d;
        VariantInit(&d);
        invoke(control, L"LastErrorDescription", DISPATCH_PROPERTYGET, {}, &d);
        std::printf("flash failed: 0x%08lX %ls\n", static_cast<unsigned long>(hr), V_VT(&d) == VT_BSTR ? V_BSTR(&d) : L"");
        VariantClear(&d);
    }
    check(flashed, "FlashScanner by name");
    VariantClear(&r);
    // The call refused from inside the event was not the flash's failure: the flash has none.
    invoke(control, L"LastErrorNumber", DISPATCH_PROPERTYGET, {}, &r);
    check(V_VT(&r) == VT_I4 && V_I4(&r) == 0,
          "LastErrorNumber after the flash is 0, not the refused call's (" + std::to_string(V_I4(&r)) + ")");
    VariantClear(&r);

    // The events in the order raised, repeated progress reports taken as one.
    std::string order;
    DISPID last = 0;
    float lastDownload = -1;
    for (const Event& e : sink.events) {
        if (e.id == 1) lastDownload = e.percent;
        if (e.id == last) continue;
        last = e.id;
        order += (order.empty() ? "" : " ") + std::to_string(e.id);
    }
    std::printf("events: %s\n", order.c_str());
    check(order == "5 2 6 7 1 8", "events 5 2 6 7 1 8 in that order");
    check(lastDownload == 100.0f, "DownloadProgress ends at 100 (" + std::to_string(lastDownload) + ")");
    check(sink.reentrant == static_cast<HRESULT>(0x800A0005),
          "FlashScanner from inside DownloadProgress is refused as busy (" + hex(sink.reentrant) + ")");
    check(SUCCEEDED(sink.readInEvent) && sink.sizeInEvent > 0,
          "FileSize is read from inside an event (" + std::to_string(sink.sizeInEvent) + ")");

    connection.disconnect();
    control->Release();
    std::printf("late-bound host: %d failed\n", failures);
    return failures ? 1 : 0;
}
