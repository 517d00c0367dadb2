/*
 * Implements each IQuvexSiLabs member by forwarding to control_, the QuvexSiLabs built in the
 * constructor and released in the destructor. Most calls run inside the base's reading, operation
 * or step helpers under a "QuvexSiLabs.<member>" source name, with step also receiving the result
 * pointer; plain getters read control_ directly after a null check. BSTR arguments are converted
 * with textOf before the lambda runs, and the setters of ScannerModel, ComPort and OutputFolder
 * call changed() before forwarding.
 */
#include "SiLabsControl.h"

#include "ComModule.h"
#include "SettingCheck.h"
#include "ui/StepLayout.h"

namespace vantor::activex {

SiLabsControl::SiLabsControl() : ComControl(CLSID_QuvexSiLabs, DIID_IQuvexSiLabsEvents) {
    // control_ is built inside reading, so a failure while constructing it is reported under the
    // Initialize source.
    reading("QuvexSiLabs.Initialize", [&] { control_ = std::make_unique<QuvexSiLabs>(); });
}

SiLabsControl::~SiLabsControl() {
    // The step display draws from the control: it goes first.
    host.window.reset();
    // The display callback in makeDisplay dereferences control_, so control_ is released only
    // after the window is gone.
    reading("QuvexSiLabs.Terminate", [&] { control_.reset(); });
}

// nothrow new yields null on allocation failure instead of throwing, and handOut receives that
// pointer.
HRESULT SiLabsControl::create(REFIID iid, void** out) { return handOut(new (std::nothrow) SiLabsControl(), iid, out); }

const std::vector<const wchar_t*>& SiLabsControl::savedProperties() const {
    // A function-local static, built once; ScannerModel, ComPort and OutputFolder have setters
    // below that call changed().
    static const std::vector<const wchar_t*> names = {L"ScannerModel", L"ComPort", L"Interactive", L"OutputFolder"};
    return names;
}

std::shared_ptr<ui::StepWindow> SiLabsControl::makeDisplay(HWND parent, int x, int y) {
    auto layout = std::make_shared<ui::StepLayout>();
    // layout is captured by value, so it lives as long as the callback; each call refreshes the
    // download size from FileSize before laying out the items for time now.
    return ui::StepWindow::create(parent, x, y, [this, layout](double now) {
        layout->setDownloadBytes(control_->FileSize());
        return layout->items(control_->display(), now);
    });
}

HRESULT SiLabsControl::get_InternalMode(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->InternalMode());
    return S_OK;
}
HRESULT SiLabsControl::put_InternalMode(VARIANT_BOOL v) {
    // Any nonzero value counts as true, so 1 turns the mode on just as VARIANT_TRUE (-1) does.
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
    // Marked changed before the call, so the mark is set even when setScannerModel fails.
    changed();
    return operation("QuvexSiLabs.ScannerModel", [&] { control_->setScannerModel(intScanner); });
}
HRESULT SiLabsControl::get_ScannerModel(LONG* v) {
    if (!v) return E_POINTER;
    // Unlike the other getters this one goes through reading, and *v is assigned only after
    // ScannerModel returns.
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
    // Converted before step, so the lambda works on a std::string that lives through the call.
    std::string b = textOf(boot);
    return step("QuvexSiLabs.FlashScannerEx2", r, [&] { return control_->FlashScannerEx2(co != VARIANT_FALSE, b); });
}
HRESULT SiLabsControl::FlashScannerEx3(VARIANT_BOOL co, BSTR boot, SHORT bytes, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return step("QuvexSiLabs.FlashScannerEx3", r,
                [&] { return control_->FlashScannerEx3(co != VARIANT_FALSE, b, bytes); });
}
HRESULT SiLabsControl::DownloadSoftware(VARIANT_BOOL* r) {
    return step("QuvexSiLabs.DownloadSoftware", r, [&] { return control_->DownloadSoftware(); });
}
HRESULT SiLabsControl::VerifyFileEx2(BSTR file, VARIANT_BOOL co, BSTR id, VARIANT_BOOL* save, VARIANT_BOOL* r) {
    std::string f = textOf(file), i = textOf(id);
    // save is read, never written: a null pointer or VARIANT_FALSE gives false, any other value
    // true.
    bool s = save && *save != VARIANT_FALSE;
    return step("QuvexSiLabs.VerifyFileEx2", r,
                [&] { return control_->VerifyFileEx2(f, co != VARIANT_FALSE, i, s); });
}
HRESULT SiLabsControl::Verify(BSTR file, VARIANT_BOOL* r) {
    std::string f = textOf(file);
    return step("QuvexSiLabs.Verify", r, [&] { return control_->Verify(f); });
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
    // Set directly, with no source label and no changed() call.
    control_->setBootFlashBaudRate(lNewValue);
    return S_OK;
}
HRESULT SiLabsControl::get_FileSize(LONG* v) {
    if (!v) return E_POINTER;
    *v = control_->FileSize();
    return S_OK;
}
HRESULT SiLabsControl::get_OutputFolder(BSTR* v) { return toBstr(control_->outputFolder(), v); }
HRESULT SiLabsControl::put_OutputFolder(BSTR v) {
    changed();
    std::string folder = textOf(v);
    // The folder check runs first in the same operation, before setOutputFolder; an empty string
    // passes it.
    return operation("QuvexSiLabs.OutputFolder", [&] {
        SettingCheck::folder(folder, "QuvexSiLabs.OutputFolder");
        control_->setOutputFolder(folder);
    });
}

}  // namespace vantor::activex
