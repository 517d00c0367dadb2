#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/BootImageStore.h"
#include "control/PylonXEvents.h"
#include "control/StepDisplay.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "platform/clsEventProxy.h"
#include "trust/TrustPolicy.h"

namespace vantor {

class clsComm;
class clsScanner;

// The flash control that a host places on its window. Protocol errors never reach the host through
// the public operations: they end in an error report box and a False or empty result.
class PylonX : private clsEventProxy::Listener {
public:
    using CommFactory = std::function<std::shared_ptr<clsComm>()>;

    // Where the control gets its protocol objects: by model number (ScannerModel) and by switch code
    // ("A", "E"). Empty members use the built-in family table; a test can put stand-ins here.
    struct ProtocolMaker {
        std::function<std::shared_ptr<clsScanner>(int32_t model)> forModel;
        std::function<std::shared_ptr<clsScanner>(const std::string& code)> forCode;
    };

    // The serial object comes from makeComm; by default the POSIX serial port.
    explicit PylonX(CommFactory makeComm = {}, ProtocolMaker makeProtocol = {});
    ~PylonX() override;
    PylonX(const PylonX&) = delete;
    PylonX& operator=(const PylonX&) = delete;

    void setEvents(PylonXEvents* events) { events_ = events; }

    // Properties.
    int32_t ScannerModel() const;
    void setScannerModel(int32_t value);
    int32_t ComPort() const;
    void setComPort(int64_t value);
    bool UserMode() const { return userMode_; }
    void setUserMode(bool v) { userMode_ = v; }
    bool InternalMode() const { return internalMode_; }
    void setInternalMode(bool v) { internalMode_ = v; }
    bool EraseAll() const { return eraseAll_; }
    void setEraseAll(bool v) { eraseAll_ = v; }
    int32_t FileSize();
    int32_t BootFlashBaudRate() const;
    void setBootFlashBaudRate(int32_t value);
    // Safe from any thread: the cancel request of the thread that made the control.
    void CancelFlash();

    // One-call flash sequences; True when the scanner was flashed.
    bool FlashScanner();
    bool FlashScannerEx(bool bFlashCoProcessor);
    bool FlashScannerEx2(bool bFlashCoProcessor, const std::string& strBootFileName);
    bool FlashScannerEx3(bool bFlashCoProcessor, const std::string& strBootFileName, int16_t iNumBytesToSendAtOneTime);
    bool FlashScannerEx2_KESTREL_BT(bool bFlashCoProcessor, const std::string& strBootFileName);

    // Single steps for hosts that drive an update themselves.
    bool EnterFlashMode();
    bool EnterFlashModeEx(bool bFlashCoProcessor);
    bool EnterFlashModeEx2(bool bFlashCoProcessor, const std::string& strBootFileName);
    bool EnterFlashModeEx3(bool bFlashCoProcessor, bool bFlashCoProcessorDirect, const std::string& strBootStringName);
    bool ExitFlashMode();
    bool TestScannerComm();
    std::string GetScannerID();
    std::string GetScannerBaseNumber();
    // These two pass errors on to the caller.
    std::string GetFileID();
    std::string GetFileBaseNumber();
    bool EraseSoftware();
    bool DownloadSoftware();
    bool DownloadTable();
    // Reads the two-byte identity straight over the serial line; never fails ("0000" when silent).
    std::string GetScannerID_6208();

    // Loads and checks a firmware file for the selected model. SaveFile is the file format's option.
    bool VerifyFile(const std::string& strFile);
    bool VerifyFile(const std::string& strFile, bool& SaveFile);
    bool VerifyFileEx(const std::string& strFile, bool bFlashCoProcessor);
    bool VerifyFileEx(const std::string& strFile, bool bFlashCoProcessor, bool& SaveFile);
    bool VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor, const std::string& strFileIDtoLookFor);
    bool VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor, const std::string& strFileIDtoLookFor,
                       bool& SaveFile);

    // The boot-loader images and the folder that stands for the control's own module folder.
    BootImageStore& bootImages() { return bootImages_; }

    // Which files the control sends: the trusted keys and whether a signature is required.
    TrustPolicy& trust() { return trust_; }
    // The signatures of the files the latest VerifyFile loaded (the firmware first, then its table);
    // empty when no trusted key is in force or the files are unsigned.
    const std::vector<FileSignature>& Signatures() const { return signatures_; }
    // Each file's own signature from the latest VerifyFile: nothing for a file that is unsigned (a
    // signed table does not make its firmware signed), or when no table was loaded.
    const std::optional<FileSignature>& FirmwareSignature() const { return firmwareSignature_; }
    const std::optional<FileSignature>& TableSignature() const { return tableSignature_; }
    // A file the latest VerifyFile read once: its size and SHA-256 are those of the bytes read,
    // checked (under the trust policy), parsed and sent, whatever the path holds now.
    struct CheckedFile {
        std::string path;
        long long size = 0;
        std::string sha256;
    };
    const std::vector<CheckedFile>& CheckedFiles() const { return checkedFiles_; }

    StepDisplay& display() { return display_; }
    const std::shared_ptr<clsScanner>& scanner() const { return m_Scanner; }
    const std::shared_ptr<clsComm>& comm() const { return m_Comm; }
    const std::shared_ptr<clsEventProxy>& eventProxy() const { return EventProxy; }

    // The four-line error report that every public operation shows for a failure.
    static std::string ErrorReport(const std::string& firstLine, const Error& e);

    // The error behind the latest failure the control reported (its box shows the number, source and
    // description, or for a refused file its own words), for hosts that want the triple itself. Empty
    // until a failure is reported and after ClearLastError.
    const std::optional<Error>& LastError() const { return lastError_; }
    void ClearLastError() { lastError_.reset(); }

    // What the latest one-call flash learned on its way, for the record of it: the identity and base
    // number the scanner reported (empty when it was not asked), the failed attempts to enter flash
    // mode, the furthest point of the download and whether a cancel was asked for.
    struct FlashFacts {
        std::string scannerId, scannerBase;
        int entryRetries = 0;
        float downloadPercent = 0;
        bool cancelRequested = false;
        std::optional<CheckedFile> bootFile;  // the boot-loader file the flash read and sent, if any
    };
    FlashFacts flashFacts() const {
        FlashFacts f = facts_;
        f.cancelRequested = cancelAsked_;
        return f;
    }
    void clearFlashFacts() {
        facts_ = {};
        cancelAsked_ = false;
    }

protected:
    void SwitchProtocol(const std::string& code);
    void WaitSeconds(float seconds);
    std::string GetBootString(const std::string& strBootFileName);
    static bool ReadFileAsHex(const std::string& strFile, std::string& hexText);

    // Shows the error report for a failure and keeps its error as the last one.
    void Report(const std::string& firstLine, const Error& e);
    // Keeps the error of a failure whose box says it in other words.
    void NoteError(const Error& e) { lastError_ = e; }

    void raiseBootDownloadBegin();
    void raiseBootDownloadComplete();
    void raiseSoftwareDownloadBegin();
    void raiseSoftwareDownloadComplete();

private:
    friend class FlashSequence;
    friend class BootStringChooser;
    friend class SingleSteps;
    friend class FileVerification;

    // The current protocol object and the serial object; error 91 when there is none (a control
    // whose initialisation failed).
    clsScanner& protocol();
    clsComm& line();

    static void carryKestrelTable(clsScanner& from, clsScanner& to);
    // Raises unless the loaded files passed the trust policy now in force (when one is).
    void requireTrustedFiles(const std::string& source) const;
    std::shared_ptr<clsScanner> makeForModel(int32_t model) const;
    std::shared_ptr<clsScanner> makeForCode(const std::string& code) const;

    void DownloadProgress(float p) override;
    void BootDownloadProgress(float p) override;
    void FileProgress(float p) override;
    void FileVerifyProgress(float p) override;

    bool eraseAll_ = false;
    bool internalMode_ = false;
    bool userMode_ = false;
    ProtocolMaker makeProtocol_;
    // The module variables of the thread that made the control (or of the handle it was made in).
    std::shared_ptr<ModuleState> home_;
    std::shared_ptr<clsScanner> m_Scanner;
    std::shared_ptr<clsComm> m_Comm;
    std::shared_ptr<clsEventProxy> EventProxy;
    PylonXEvents* events_ = nullptr;
    StepDisplay display_;
    BootImageStore bootImages_;
    TrustPolicy trust_;
    std::vector<FileSignature> signatures_;
    std::optional<FileSignature> firmwareSignature_, tableSignature_;
    std::vector<CheckedFile> checkedFiles_;
    // The settings under which the loaded files passed, and the refusal of the latest check.
    std::optional<uint64_t> trustedGeneration_;
    std::optional<Error> trustRefusal_;
    std::optional<Error> lastError_;
    FlashFacts facts_;
    // Asked for from any thread (CancelFlash); read into the facts of the run.
    std::atomic<bool> cancelAsked_{false};
};

}  // namespace vantor
