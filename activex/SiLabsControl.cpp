#include "SiLabsControl.h"

#include "ComModule.h"
#include "SettingCheck.h"
#include "ui/StepLayout.h"

namespace vantor::activex {

namespace {
VARIANT_BOOL vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }
}  // namespace

SiLabsControl::SiLabsControl()
    : ControlCore(IID_IQuvexSiLabs),
      ClassInfo(CLSID_QuvexSiLabs, IID_IQuvexSiLabs, DIID_IQuvexSiLabsEvents),
      EventSource(static_cast<IQuvexSiLabs*>(this), DIID_IQuvexSiLabsEvents),
      OleEmbedding(*this, CLSID_QuvexSiLabs),
      PropertyPersistence(*this, CLSID_QuvexSiLabs) {
    ComModule::objectMade();
    reading("QuvexSiLabs.Initialize", [&] { control_ = std::make_unique<QuvexSiLabs>(); });
    host.onMessage = [this](const std::string& text) {
        VARIANT a;
        V_VT(&a) = VT_BSTR;
        if (FAILED(toBstr(text, &V_BSTR(&a)))) return;
        event(100, {a});
        VariantClear(&a);
    };
    host.onQuestion = [this](const std::string& text) {
        VARIANT_BOOL answer = VARIANT_FALSE;
        VARIANT q, r;
        V_VT(&q) = VT_BSTR;
        if (FAILED(toBstr(text, &V_BSTR(&q)))) return false;
        V_VT(&r) = VT_BOOL | VT_BYREF;
        V_BOOLREF(&r) = &answer;
        event(101, {q, r});
        VariantClear(&q);
        return answer != VARIANT_FALSE;
    };
}

SiLabsControl::~SiLabsControl() {
    // The step display draws from the control: it goes first.
    host.window.reset();
    reading("QuvexSiLabs.Terminate", [&] { control_.reset(); });
    ComModule::objectGone();
}

HRESULT SiLabsControl::create(REFIID iid, void** out) {
    auto* c = new (std::nothrow) SiLabsControl();
    if (!c) return E_OUTOFMEMORY;
    if (!c->control_) {
        c->Release();
        return E_FAIL;
    }
    HRESULT hr = c->QueryInterface(iid, out);
    c->Release();
    return hr;
}

HRESULT SiLabsControl::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IQuvexSiLabs)
        *out = static_cast<IQuvexSiLabs*>(this);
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

ULONG SiLabsControl::AddRef() { return InterlockedIncrement(&refs_); }

ULONG SiLabsControl::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
        delete this;
        return 0;
    }
    released(n);
    return n;
}

HRESULT SiLabsControl::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr) {
    // oleaut32 still reads the member's type information after the member returns.
    Hold hold(*this);
    return TypeInfoDispatch::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
}

void SiLabsControl::event(DISPID id, std::vector<VARIANT> args) {
    Hold hold(*this);
    fire(id, std::move(args));
}

const std::vector<const wchar_t*>& SiLabsControl::savedProperties() const {
    static const std::vector<const wchar_t*> names = {L"ScannerModel", L"ComPort", L"Interactive", L"OutputFolder"};
    return names;
}

std::shared_ptr<ui::StepWindow> SiLabsControl::makeDisplay(HWND parent, int x, int y) {
    auto layout = std::make_shared<ui::StepLayout>();
    return ui::StepWindow::create(parent, x, y, [this, layout](double now) {
        layout->setDownloadBytes(control_->FileSize());
        return layout->items(control_->display(), now);
    });
}

HRESULT SiLabsControl::run(const char* source, VARIANT_BOOL* r, const std::function<bool()>& f) {
    if (!r) return E_POINTER;
    *r = VARIANT_FALSE;
    return operation(source, [&] {
        control_->ClearLastError();
        bool ok = f();
        if (!ok && control_->LastError()) lastError = *control_->LastError();
        *r = vb(ok);
    });
}

HRESULT SiLabsControl::get_InternalMode(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->InternalMode());
    return S_OK;
}
HRESULT SiLabsControl::put_InternalMode(VARIANT_BOOL v) {
    return operation("QuvexSiLabs.InternalMode", [&] { control_->setInternalMode(v != VARIANT_FALSE); });
}
HRESULT SiLabsControl::get_UserMode(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->UserMode());
    return S_OK;
}
HRESULT SiLabsControl::put_UserMode(VARIANT_BOOL v) {
    return operation("QuvexSiLabs.UserMode", [&] { control_->setUserMode(v != VARIANT_FALSE); });
}
HRESULT SiLabsControl::put_ScannerModel(LONG intScanner) {
    changed();
    return operation("QuvexSiLabs.ScannerModel", [&] { control_->setScannerModel(intScanner); });
}
HRESULT SiLabsControl::get_ScannerModel(LONG* v) {
    if (!v) return E_POINTER;
    return reading("QuvexSiLabs.ScannerModel", [&] { *v = control_->ScannerModel(); });
}
HRESULT SiLabsControl::get_ComPort(SHORT* v) {
    if (!v) return E_POINTER;
    *v = control_->ComPort();
    return S_OK;
}
HRESULT SiLabsControl::put_ComPort(SHORT New_ComPort) {
    changed();
    return operation("QuvexSiLabs.ComPort", [&] { control_->setComPort(New_ComPort); });
}
HRESULT SiLabsControl::WriteBytes(LONG ToWrite, LONG NumBytes) {
    return operation("QuvexSiLabs.WriteBytes", [&] { control_->WriteBytes(ToWrite, NumBytes); });
}
HRESULT SiLabsControl::WriteBytesWithDelay(LONG ToWrite, LONG NumBytes) {
    return operation("QuvexSiLabs.WriteBytesWithDelay", [&] { control_->WriteBytesWithDelay(ToWrite, NumBytes); });
}
HRESULT SiLabsControl::FlashScannerEx2(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return run("QuvexSiLabs.FlashScannerEx2", r, [&] { return control_->FlashScannerEx2(co != VARIANT_FALSE, b); });
}
HRESULT SiLabsControl::FlashScannerEx3(VARIANT_BOOL co, BSTR boot, SHORT bytes, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return run("QuvexSiLabs.FlashScannerEx3", r,
               [&] { return control_->FlashScannerEx3(co != VARIANT_FALSE, b, bytes); });
}
HRESULT SiLabsControl::DownloadSoftware(VARIANT_BOOL* r) {
    return run("QuvexSiLabs.DownloadSoftware", r, [&] { return control_->DownloadSoftware(); });
}
HRESULT SiLabsControl::VerifyFileEx2(BSTR file, VARIANT_BOOL co, BSTR id, VARIANT_BOOL* save, VARIANT_BOOL* r) {
    std::string f = textOf(file), i = textOf(id);
    bool s = save && *save != VARIANT_FALSE;
    return run("QuvexSiLabs.VerifyFileEx2", r,
               [&] { return control_->VerifyFileEx2(f, co != VARIANT_FALSE, i, s); });
}
HRESULT SiLabsControl::Verify(BSTR file, VARIANT_BOOL* r) {
    std::string f = textOf(file);
    return run("QuvexSiLabs.Verify", r, [&] { return control_->Verify(f); });
}
HRESULT SiLabsControl::OldVerify(BSTR file) {
    std::string f = textOf(file);
    return operation("QuvexSiLabs.OldVerify", [&] { control_->OldVerify(f); });
}
HRESULT SiLabsControl::GetByte(LONG lngAddress, BYTE* r) {
    if (!r) return E_POINTER;
    return reading("QuvexSiLabs.GetByte", [&] { *r = control_->GetByte(lngAddress); });
}
HRESULT SiLabsControl::get_BootFlashBaudRate(LONG* v) {
    if (!v) return E_POINTER;
    *v = control_->BootFlashBaudRate();
    return S_OK;
}
HRESULT SiLabsControl::put_BootFlashBaudRate(LONG lNewValue) {
    control_->setBootFlashBaudRate(lNewValue);
    return S_OK;
}
HRESULT SiLabsControl::get_FileSize(LONG* v) {
    if (!v) return E_POINTER;
    *v = control_->FileSize();
    return S_OK;
}
HRESULT SiLabsControl::get_LastErrorNumber(LONG* v) {
    if (!v) return E_POINTER;
    *v = lastError ? lastError->number : 0;
    return S_OK;
}
HRESULT SiLabsControl::get_LastErrorSource(BSTR* v) { return toBstr(lastError ? lastError->source : "", v); }
HRESULT SiLabsControl::get_LastErrorDescription(BSTR* v) {
    return toBstr(lastError ? lastError->description : "", v);
}
HRESULT SiLabsControl::get_Interactive(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(host.interactive);
    return S_OK;
}
HRESULT SiLabsControl::put_Interactive(VARIANT_BOOL v) {
    changed();
    host.interactive = v != VARIANT_FALSE;
    return S_OK;
}
HRESULT SiLabsControl::get_OutputFolder(BSTR* v) { return toBstr(control_->outputFolder(), v); }
HRESULT SiLabsControl::put_OutputFolder(BSTR v) {
    changed();
    std::string folder = textOf(v);
    return operation("QuvexSiLabs.OutputFolder", [&] {
        SettingCheck::folder(folder, "QuvexSiLabs.OutputFolder");
        control_->setOutputFolder(folder);
    });
}

}  // namespace vantor::activex
