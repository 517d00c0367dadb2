/*
 * Declares the COM object behind IPylonX, built on ComControl with PylonX as the wrapped library
 * type, and privately implementing PylonXEvents so the PylonX can call back into it while it
 * works. The four progress callbacks go through one sender, progress, each with its own dispatch
 * identifier, while the begin and complete callbacks are separate hooks. Flashing and verifying
 * calls share the flash and verify helpers, which take the work as a callable, and finishRecord
 * closes the host record held in history_.
 */
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "ComControl.h"
#include "VantorTypeLib.h"
#include "control/PylonX.h"
#include "control/PylonXEvents.h"

namespace vantor {
// Only declared here: the class holds HostRecording through unique_ptr, so its full type is needed
// only where the destructor is defined.
class HostRecording;
class SerialPort;
}

namespace vantor::activex {

// The flash control as an ActiveX control: every member of IPylonX forwards to the library's PylonX,
// whose eight events come back out through the connection point with their own dispatch identifiers.
class PylonXControl final : public ComControl<IPylonX, IID_IPylonX, PylonX>, private PylonXEvents {
public:
    // The construction path from outside, since the constructor is private; iid and out follow the
    // QueryInterface pattern.
    static HRESULT create(REFIID iid, void** out);

    // IPylonX
    HRESULT STDMETHODCALLTYPE get_ScannerModel(::ScannerType* v) override;
    // ComPort is a LONG on this interface, where the SiLabs control uses SHORT.
    HRESULT STDMETHODCALLTYPE put_ScannerModel(::ScannerType v) override;
    HRESULT STDMETHODCALLTYPE get_ComPort(LONG* v) override;
    HRESULT STDMETHODCALLTYPE put_ComPort(LONG v) override;
    HRESULT STDMETHODCALLTYPE get_UserMode(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_UserMode(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_InternalMode(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_InternalMode(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_EraseAll(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_EraseAll(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_FileSize(LONG* v) override;
    HRESULT STDMETHODCALLTYPE get_BootFlashBaudRate(LONG* v) override;
    HRESULT STDMETHODCALLTYPE put_BootFlashBaudRate(LONG v) override;
    HRESULT STDMETHODCALLTYPE CancelFlash() override;
    HRESULT STDMETHODCALLTYPE FlashScanner(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE FlashScannerEx(VARIANT_BOOL co, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE FlashScannerEx2(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE FlashScannerEx3(VARIANT_BOOL co, BSTR boot, SHORT bytes, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE FlashScannerEx2_KESTREL_BT(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE EnterFlashMode(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE EnterFlashModeEx(VARIANT_BOOL co, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE EnterFlashModeEx2(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE EnterFlashModeEx3(VARIANT_BOOL co, VARIANT_BOOL direct, BSTR boot, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE ExitFlashMode(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE TestScannerComm(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE GetScannerID(BSTR* r) override;
    HRESULT STDMETHODCALLTYPE GetScannerBaseNumber(BSTR* r) override;
    HRESULT STDMETHODCALLTYPE GetFileID(BSTR* r) override;
    HRESULT STDMETHODCALLTYPE GetFileBaseNumber(BSTR* r) override;
    HRESULT STDMETHODCALLTYPE EraseSoftware(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE DownloadSoftware(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE DownloadTable(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE GetScannerID_6208(BSTR* r) override;
    // save arrives by pointer; the SiLabs control reads it as an input and takes a null pointer as
    // false.
    HRESULT STDMETHODCALLTYPE VerifyFile(BSTR file, VARIANT_BOOL* save, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE VerifyFileEx(BSTR file, VARIANT_BOOL co, VARIANT_BOOL* save, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE VerifyFileEx2(BSTR file, VARIANT_BOOL co, BSTR id, VARIANT_BOOL* save,
                                            VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE get_History(BSTR* v) override;
    HRESULT STDMETHODCALLTYPE put_History(BSTR v) override;
    HRESULT STDMETHODCALLTYPE get_TrustedKeysFolder(BSTR* v) override;
    HRESULT STDMETHODCALLTYPE put_TrustedKeysFolder(BSTR v) override;
    HRESULT STDMETHODCALLTYPE AddTrustedKey(BSTR file) override;
    HRESULT STDMETHODCALLTYPE get_RequireSignature(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_RequireSignature(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_BootImagesFolder(BSTR* v) override;
    HRESULT STDMETHODCALLTYPE put_BootImagesFolder(BSTR v) override;
    HRESULT STDMETHODCALLTYPE get_AllowLegacySignatures(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_AllowLegacySignatures(VARIANT_BOOL v) override;

    // ControlCore
    std::shared_ptr<ui::StepWindow> makeDisplay(HWND parent, int x, int y) override;
    // The property names persisted with the host's form.
    const std::vector<const wchar_t*>& savedProperties() const override;

private:
    PylonXControl();
    // Declared here and defined out of line so that unique_ptr<HostRecording> is destroyed where
    // HostRecording is a complete type.
    ~PylonXControl() override;

    // A one-call flash or a verify, with its record when the host asked for one.
    HRESULT flash(const char* source, VARIANT_BOOL* r, bool coprocessor, const std::string& bootFile,
                  const std::function<bool()>& run);
    // run does the work and returns whether it succeeded; source names the call in any error
    // raised.
    HRESULT verify(const char* source, const std::string& file, VARIANT_BOOL* r, const std::function<bool()>& run);
    // A text the scanner answers (an operation) or the verified file holds (a reading).
    HRESULT text(Access access, const char* source, BSTR* r, const std::function<std::string()>& get);
    // Ends the record of a flash or a refused file; one that could not be kept is said.
    void finishRecord(bool ok);
    void abandon() override;

    // Called by PylonX through PylonXEvents while it works; each of these four hands its value to
    // progress with its own dispatch identifier.
    void DownloadProgress(float p) override;
    void BootDownloadProgress(float p) override;
    void FileProgress(float p) override;
    void FileVerifyProgress(float p) override;
    // These four notices carry no value, so they do not go through progress.
    void BootDownloadBegin() override;
    void BootDownloadComplete() override;
    void SoftwareDownloadBegin() override;
    void SoftwareDownloadComplete() override;
    // Shared sender for the four progress callbacks: id picks which event of the connection point
    // fires.
    void progress(DISPID id, float p);

    // Held by pointer to the forward-declared HostRecording; finishRecord ends the record it
    // holds.
    std::unique_ptr<HostRecording> history_;
    std::string historyWhere_;
    std::string verifiedFile_;
};

}  // namespace vantor::activex
