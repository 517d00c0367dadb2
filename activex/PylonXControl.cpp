/*
 * Exposes a PylonX object (held in control_) as a COM control: each property and method forwards
 * to it through reading() or operation(), with a name for the call. Flashes go through flash(),
 * verifications through verify(), and text results through text(). When a History address is set,
 * a HostRecording records each flash, with the file from the last successful verification, and
 * each refused file. setEvents(this) lets PylonX call back the progress and begin/complete methods
 * at the end, which fire events 1 to 8 unless the container froze events. Every property setter
 * calls changed() first, so the form is marked dirty even when the setter refuses the value.
 */
#include "PylonXControl.h"

#include "ComModule.h"
#include "SettingCheck.h"
#include "history/HostRecording.h"
#include "history/ServerAddress.h"
#include "ui/StepLayout.h"

namespace vantor::activex {

namespace {

// The options of a flash as the record names them, in the command's words.
std::string recordedOptions(const PylonX& c, bool coprocessor, int16_t bytesPerWrite) {
    // Example: user mode and erase-all on, no coprocessor, 4 bytes per write gives "--user-mode
    // --erase-all --bytes-per-write=4". A byte count of 1 or less is left out, and no space leads
    // the string.
    std::string o;
    auto add = [&](bool on, const std::string& text) {
        if (on) o += (o.empty() ? "" : " ") + text;
    };
    add(c.UserMode(), "--user-mode");
    add(c.EraseAll(), "--erase-all");
    add(c.InternalMode(), "--internal");
    add(coprocessor, "--coprocessor");
    add(bytesPerWrite > 1, "--bytes-per-write=" + std::to_string(bytesPerWrite));
    return o;
}

// The name the records give the control's host.
constexpr const char* kApplication = "activex";

}  // namespace

// The base is given the class identifier and the event interface identifier. The PylonX object
// receives this control for its event callbacks.
PylonXControl::PylonXControl() : ComControl(CLSID_PylonX, DIID_IPylonXEvents) {
    // The control's initialisation reports its own failures in a box and still makes the control.
    reading("PylonX.Initialize", [&] {
        control_ = std::make_unique<PylonX>();
        control_->setEvents(this);
    });
}

PylonXControl::~PylonXControl() {
    // The control goes with the module variables of its thread in place, as it was made.
    // The step display draws from the control: it goes first.
    host.window.reset();
    reading("PylonX.Terminate", [&] {
        // The recording goes before control_ because it was built around a reference to *control_.
        history_.reset();
        control_.reset();
    });
}

// The nothrow form makes an allocation failure a null pointer rather than an exception.
HRESULT PylonXControl::create(REFIID iid, void** out) { return handOut(new (std::nothrow) PylonXControl(), iid, out); }

const std::vector<const wchar_t*>& PylonXControl::savedProperties() const {
    // ScannerModel first: it replaces the protocol object, which the others then apply to.
    static const std::vector<const wchar_t*> names = {
        L"ScannerModel", L"ComPort", L"UserMode", L"InternalMode", L"EraseAll", L"BootFlashBaudRate",
        L"Interactive", L"RequireSignature", L"AllowLegacySignatures", L"TrustedKeysFolder", L"BootImagesFolder",
        L"History"};
    // Both stream and bag loading restore in this order. The list is built once and shared by
    // every instance.
    return names;
}

// The display calls the lambda on each repaint with the current time. Items are rebuilt from
// control_->display() and the current file size, which a failed read leaves at 0. The lambda
// captures this, which is why the destructor drops the display before the control.
std::shared_ptr<ui::StepWindow> PylonXControl::makeDisplay(HWND parent, int x, int y) {
    auto layout = std::make_shared<ui::StepLayout>();
    return ui::StepWindow::create(parent, x, y, [this, layout](double now) {
        long bytes = 0;
        reading("PylonX.FileSize", [&] { bytes = control_->FileSize(); });
        layout->setDownloadBytes(bytes);
        return layout->items(control_->display(), now);
    });
}

// --- Properties ---

HRESULT PylonXControl::get_ScannerModel(::ScannerType* v) {
    if (!v) return E_POINTER;
    // The automation enum and the control's int32_t model number are converted by a plain cast in
    // both directions.
    return reading("PylonX.ScannerModel", [&] { *v = static_cast<::ScannerType>(control_->ScannerModel()); });
}
HRESULT PylonXControl::put_ScannerModel(::ScannerType v) {
    changed();
    return operation("PylonX.ScannerModel", [&] { control_->setScannerModel(static_cast<int32_t>(v)); });
}
HRESULT PylonXControl::get_ComPort(LONG* v) {
    if (!v) return E_POINTER;
    return reading("PylonX.ComPort", [&] { *v = control_->ComPort(); });
}
HRESULT PylonXControl::put_ComPort(LONG v) {
    changed();
    return operation("PylonX.ComPort", [&] { control_->setComPort(v); });
}
HRESULT PylonXControl::get_UserMode(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->UserMode());
    return S_OK;
}
HRESULT PylonXControl::put_UserMode(VARIANT_BOOL v) {
    changed();
    // Any value other than VARIANT_FALSE counts as true, so a caller passing 1 instead of
    // VARIANT_TRUE still sets it.
    return operation("PylonX.UserMode", [&] { control_->setUserMode(v != VARIANT_FALSE); });
}
HRESULT PylonXControl::get_InternalMode(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->InternalMode());
    return S_OK;
}
HRESULT PylonXControl::put_InternalMode(VARIANT_BOOL v) {
    changed();
    return operation("PylonX.InternalMode", [&] { control_->setInternalMode(v != VARIANT_FALSE); });
}
HRESULT PylonXControl::get_EraseAll(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->EraseAll());
    return S_OK;
}
HRESULT PylonXControl::put_EraseAll(VARIANT_BOOL v) {
    changed();
    return operation("PylonX.EraseAll", [&] { control_->setEraseAll(v != VARIANT_FALSE); });
}
HRESULT PylonXControl::get_FileSize(LONG* v) {
    if (!v) return E_POINTER;
    return reading("PylonX.FileSize", [&] { *v = control_->FileSize(); });
}
HRESULT PylonXControl::get_BootFlashBaudRate(LONG* v) {
    if (!v) return E_POINTER;
    return reading("PylonX.BootFlashBaudRate", [&] { *v = control_->BootFlashBaudRate(); });
}
HRESULT PylonXControl::put_BootFlashBaudRate(LONG v) {
    changed();
    return operation("PylonX.BootFlashBaudRate", [&] { control_->setBootFlashBaudRate(v); });
}
HRESULT PylonXControl::CancelFlash() {
    // Allowed at any time, above all from the control's own events during a flash.
    return reading("PylonX.CancelFlash", [&] { control_->CancelFlash(); });
}

// A host that let go mid-flash wants none of it any more: the flash stops at its next chance (the
// cancel request of the thread that made the control, so no module variables need be in place here).
void PylonXControl::abandon() {
    // Does nothing when no PylonX object exists.
    if (control_) control_->CancelFlash();
}

// --- Operations ---

HRESULT PylonXControl::flash(const char* source, VARIANT_BOOL* r, bool coprocessor, const std::string& bootFile,
                             const std::function<bool()>& run) {
    // The result is set false before anything runs, so a failure or exception leaves the caller
    // with false.
    if (!r) return E_POINTER;
    *r = VARIANT_FALSE;
    return operation(source, [&] {
        control_->ClearLastError();
        // The record begins before the flash, with the last verified file (empty when none
        // verified) and the options as the command would spell them.
        if (history_)
            history_->begin("COM" + std::to_string(control_->ComPort()), verifiedFile_, bootFile,
                            recordedOptions(*control_, coprocessor, module().gBytesPerWrite));
        bool ok = false;
        try {
            // On an exception the record is closed as a failure and the exception passes on to
            // operation().
            ok = run();
        } catch (...) {
            if (history_) finishRecord(false);
            throw;
        }
        // noteFailure comes before finishRecord, which only sets lastError when the flash
        // succeeded or no error is set yet, so the flash's own failure is the one reported.
        if (!ok) noteFailure();
        if (history_) finishRecord(ok);
        *r = vb(ok);
    });
}

// A record that could not be kept is said, as a box (or the Message event) and, unless the operation
// has a failure of its own to report, as the last error; the operation's result stands.
void PylonXControl::finishRecord(bool ok) {
    // finish returns the text of any problem; notKept is empty when the record was kept, and then
    // nothing more is said.
    std::string problem = history_->finish(ok);
    const auto& notKept = history_->notKept();
    if (!notKept) return;
    // A failed flash whose error is already set keeps that error. A successful flash reports the
    // unkept record as its last error, though its result stays true.
    if (ok || !lastError) lastError = *notKept;
    host.messageBox(problem);
}

HRESULT PylonXControl::verify(const char* source, const std::string& file, VARIANT_BOOL* r,
                              const std::function<bool()>& run) {
    if (!r) return E_POINTER;
    *r = VARIANT_FALSE;
    return operation(source, [&] {
        control_->ClearLastError();
        // Cleared first, so a failed verification leaves no file for a later flash to record.
        verifiedFile_.clear();
        bool ok = run();
        if (ok) {
            verifiedFile_ = file;
        } else {
            noteFailure();
            // A refused file is a record too; a verified one is recorded with its flash.
            if (history_) {
                // A refusal is recorded with no boot file and without coprocessor or byte-count
                // options (0 is left out).
                history_->begin("COM" + std::to_string(control_->ComPort()), file, "",
                                recordedOptions(*control_, false, 0));
                history_->refused();
                finishRecord(false);
            }
        }
        *r = vb(ok);
    });
}

// An empty text counts as a failure. access chooses whether the call runs as a reading or an
// operation.
HRESULT PylonXControl::text(Access access, const char* source, BSTR* r, const std::function<std::string()>& get) {
    if (!r) return E_POINTER;
    *r = nullptr;
    std::string value;
    auto run = [&] {
        control_->ClearLastError();
        value = get();
        if (value.empty()) noteFailure();
    };
    HRESULT hr = guarded(access, source, run);
    // A string is made only on success; on failure the caller's pointer stays null.
    return FAILED(hr) ? hr : toBstr(value, r);
}

HRESULT PylonXControl::FlashScanner(VARIANT_BOOL* r) {
    // Flashes without a boot file record an empty one.
    return flash("PylonX.FlashScanner", r, false, "", [&] { return control_->FlashScanner(); });
}
HRESULT PylonXControl::FlashScannerEx(VARIANT_BOOL co, VARIANT_BOOL* r) {
    return flash("PylonX.FlashScannerEx", r, co, "", [&] { return control_->FlashScannerEx(co != VARIANT_FALSE); });
}
HRESULT PylonXControl::FlashScannerEx2(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return flash("PylonX.FlashScannerEx2", r, co, b, [&] { return control_->FlashScannerEx2(co != VARIANT_FALSE, b); });
}
HRESULT PylonXControl::FlashScannerEx3(VARIANT_BOOL co, BSTR boot, SHORT bytes, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return flash("PylonX.FlashScannerEx3", r, co, b,
                 [&] { return control_->FlashScannerEx3(co != VARIANT_FALSE, b, bytes); });
}
HRESULT PylonXControl::FlashScannerEx2_KESTREL_BT(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return flash("PylonX.FlashScannerEx2_KESTREL_BT", r, co, b,
                 [&] { return control_->FlashScannerEx2_KESTREL_BT(co != VARIANT_FALSE, b); });
}

HRESULT PylonXControl::EnterFlashMode(VARIANT_BOOL* r) {
    return step("PylonX.EnterFlashMode", r, [&] { return control_->EnterFlashMode(); });
}
HRESULT PylonXControl::EnterFlashModeEx(VARIANT_BOOL co, VARIANT_BOOL* r) {
    return step("PylonX.EnterFlashModeEx", r, [&] { return control_->EnterFlashModeEx(co != VARIANT_FALSE); });
}
HRESULT PylonXControl::EnterFlashModeEx2(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return step("PylonX.EnterFlashModeEx2", r, [&] { return control_->EnterFlashModeEx2(co != VARIANT_FALSE, b); });
}
HRESULT PylonXControl::EnterFlashModeEx3(VARIANT_BOOL co, VARIANT_BOOL direct, BSTR boot, VARIANT_BOOL* r) {
    std::string b = textOf(boot);
    return step("PylonX.EnterFlashModeEx3", r,
                [&] { return control_->EnterFlashModeEx3(co != VARIANT_FALSE, direct != VARIANT_FALSE, b); });
}
HRESULT PylonXControl::ExitFlashMode(VARIANT_BOOL* r) {
    return step("PylonX.ExitFlashMode", r, [&] { return control_->ExitFlashMode(); });
}
HRESULT PylonXControl::TestScannerComm(VARIANT_BOOL* r) {
    return step("PylonX.TestScannerComm", r, [&] { return control_->TestScannerComm(); });
}
HRESULT PylonXControl::GetScannerID(BSTR* r) {
    return text(Access::Operation, "PylonX.GetScannerID", r, [&] { return control_->GetScannerID(); });
}
HRESULT PylonXControl::GetScannerBaseNumber(BSTR* r) {
    return text(Access::Operation, "PylonX.GetScannerBaseNumber", r, [&] { return control_->GetScannerBaseNumber(); });
}
HRESULT PylonXControl::GetFileID(BSTR* r) {
    return text(Access::Reading, "PylonX.GetFileID", r, [&] { return control_->GetFileID(); });
}
HRESULT PylonXControl::GetFileBaseNumber(BSTR* r) {
    return text(Access::Reading, "PylonX.GetFileBaseNumber", r, [&] { return control_->GetFileBaseNumber(); });
}
HRESULT PylonXControl::EraseSoftware(VARIANT_BOOL* r) {
    return step("PylonX.EraseSoftware", r, [&] { return control_->EraseSoftware(); });
}
HRESULT PylonXControl::DownloadSoftware(VARIANT_BOOL* r) {
    return step("PylonX.DownloadSoftware", r, [&] { return control_->DownloadSoftware(); });
}
HRESULT PylonXControl::DownloadTable(VARIANT_BOOL* r) {
    return step("PylonX.DownloadTable", r, [&] { return control_->DownloadTable(); });
}
HRESULT PylonXControl::GetScannerID_6208(BSTR* r) {
    return text(Access::Operation, "PylonX.GetScannerID_6208", r, [&] { return control_->GetScannerID_6208(); });
}

HRESULT PylonXControl::VerifyFile(BSTR file, VARIANT_BOOL* save, VARIANT_BOOL* r) {
    std::string f = textOf(file);
    return verify("PylonX.VerifyFile", f, r, [&] {
        // save is an optional in/out argument. When absent, the overload without it is used. When
        // present, its value goes in and the control's answer is written back.
        if (!save) return control_->VerifyFile(f);
        bool s = *save != VARIANT_FALSE;
        bool ok = control_->VerifyFile(f, s);
        *save = vb(s);
        return ok;
    });
}
HRESULT PylonXControl::VerifyFileEx(BSTR file, VARIANT_BOOL co, VARIANT_BOOL* save, VARIANT_BOOL* r) {
    std::string f = textOf(file);
    return verify("PylonX.VerifyFileEx", f, r, [&] {
        if (!save) return control_->VerifyFileEx(f, co != VARIANT_FALSE);
        bool s = *save != VARIANT_FALSE;
        bool ok = control_->VerifyFileEx(f, co != VARIANT_FALSE, s);
        *save = vb(s);
        return ok;
    });
}
HRESULT PylonXControl::VerifyFileEx2(BSTR file, VARIANT_BOOL co, BSTR id, VARIANT_BOOL* save, VARIANT_BOOL* r) {
    std::string f = textOf(file), i = textOf(id);
    return verify("PylonX.VerifyFileEx2", f, r, [&] {
        if (!save) return control_->VerifyFileEx2(f, co != VARIANT_FALSE, i);
        bool s = *save != VARIANT_FALSE;
        bool ok = control_->VerifyFileEx2(f, co != VARIANT_FALSE, i, s);
        *save = vb(s);
        return ok;
    });
}

// --- What Vantor adds ---

HRESULT PylonXControl::get_History(BSTR* v) {
    // An address's password never leaves the control (nor goes into a saved form).
    return toBstr(ServerAddress::withoutPassword(historyWhere_), v);
}
HRESULT PylonXControl::put_History(BSTR v) {
    changed();
    std::string where = textOf(v);
    // The address is checked before anything is reset. An empty address turns recording off.
    // historyWhere_ is set only after the recording is built, so a failed build leaves both
    // cleared.
    return operation("PylonX.History", [&] {
        SettingCheck::text(where, "PylonX.History");
        history_.reset();
        historyWhere_.clear();
        if (!where.empty()) {
            history_ = std::make_unique<HostRecording>(*control_, kApplication, where);
            historyWhere_ = where;
        }
    });
}
HRESULT PylonXControl::get_TrustedKeysFolder(BSTR* v) { return toBstr(control_->trust().folderSetting(), v); }
HRESULT PylonXControl::put_TrustedKeysFolder(BSTR v) {
    changed();
    std::string folder = textOf(v);
    return operation("PylonX.TrustedKeysFolder", [&] {
        SettingCheck::folder(folder, "PylonX.TrustedKeysFolder");
        control_->trust().setFolder(folder);
    });
}
HRESULT PylonXControl::AddTrustedKey(BSTR file) {
    std::string f = textOf(file);
    return operation("PylonX.AddTrustedKey", [&] {
        // An empty file name removes every trusted key instead of adding one.
        if (f.empty()) {
            control_->trust().clearTrustedKeys();
            return;
        }
        SettingCheck::file(f, "PylonX.AddTrustedKey");
        control_->trust().addTrustedKey(f);
    });
}
HRESULT PylonXControl::get_RequireSignature(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->trust().requireSignature());
    return S_OK;
}
HRESULT PylonXControl::put_RequireSignature(VARIANT_BOOL v) {
    changed();
    return operation("PylonX.RequireSignature", [&] { control_->trust().setRequireSignature(v != VARIANT_FALSE); });
}
HRESULT PylonXControl::get_AllowLegacySignatures(VARIANT_BOOL* v) {
    if (!v) return E_POINTER;
    *v = vb(control_->trust().allowLegacySignatures());
    return S_OK;
}
HRESULT PylonXControl::put_AllowLegacySignatures(VARIANT_BOOL v) {
    changed();
    return operation("PylonX.AllowLegacySignatures",
                     [&] { control_->trust().setAllowLegacySignatures(v != VARIANT_FALSE); });
}
HRESULT PylonXControl::get_BootImagesFolder(BSTR* v) {
    std::string folder;
    HRESULT hr = reading("PylonX.BootImagesFolder", [&] { folder = control_->bootImages().folder(); });
    return FAILED(hr) ? hr : toBstr(folder, v);
}
HRESULT PylonXControl::put_BootImagesFolder(BSTR v) {
    changed();
    std::string folder = textOf(v);
    return operation("PylonX.BootImagesFolder", [&] {
        SettingCheck::folder(folder, "PylonX.BootImagesFolder");
        control_->bootImages().setFolder(folder);
    });
}

// --- Events ---

void PylonXControl::progress(DISPID id, float p) {
    // Nothing is fired while the container holds events frozen. The value goes as one
    // single-precision argument.
    if (eventsFrozen()) return;
    VARIANT a;
    V_VT(&a) = VT_R4;
    V_R4(&a) = p;
    event(id, {a});
}
// Progress events use dispatch identifiers 1 to 4 with one argument; the begin and complete events
// use 5 to 8 with none.
void PylonXControl::DownloadProgress(float p) { progress(1, p); }
void PylonXControl::BootDownloadProgress(float p) { progress(2, p); }
void PylonXControl::FileProgress(float p) { progress(3, p); }
void PylonXControl::FileVerifyProgress(float p) { progress(4, p); }
void PylonXControl::BootDownloadBegin() {
    if (!eventsFrozen()) event(5);
}
void PylonXControl::BootDownloadComplete() {
    if (!eventsFrozen()) event(6);
}
void PylonXControl::SoftwareDownloadBegin() {
    if (!eventsFrozen()) event(7);
}
void PylonXControl::SoftwareDownloadComplete() {
    if (!eventsFrozen()) event(8);
}

}  // namespace vantor::activex
