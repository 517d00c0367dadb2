/*
 * Runs a scanner flash update on behalf of a host window by handing each public operation to a
 * helper object: FlashSequence, SingleSteps, FileVerification or BootStringChooser. Those helpers
 * reach the control's private state as friends. The control owns one serial object and one
 * protocol object, and wires the serial object and the event proxy into every protocol object it
 * makes or switches to. Model, cancel and baud settings live in the module state returned by
 * module(). Progress reported through the event proxy updates the step display and is forwarded to
 * the host's PylonXEvents, if one is set.
 */
#include "control/PylonX.h"

#include <cstdint>
#include <utility>

#include "comm/SerialPort.h"
#include "comm/clsComm.h"
#include "control/BootStringChooser.h"
#include "control/FileVerification.h"
#include "control/FlashSequence.h"
#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"
#include "control/SingleSteps.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsKestrel.h"
#include "scanners/clsScanner.h"
#include "trust/TrustErrors.h"

namespace vantor {

// Any Error during setup ends in a report box instead of escaping the constructor. A control whose
// serial object could not be made therefore has no protocol object, and later calls raise the
// object-not-set error. home_ is captured first, so that CancelFlash from another thread reaches
// this thread's module state.
PylonX::PylonX(CommFactory makeComm, ProtocolMaker makeProtocol)
    : makeProtocol_(std::move(makeProtocol)), home_(currentModule()) {
    try {
        EventProxy = std::make_shared<clsEventProxy>();
        EventProxy->setListener(this);
        m_Comm = makeComm ? makeComm() : makeSerialPort();
        if (!m_Comm) raiseObjectNotSet("PylonX");
        m_Comm->setInitOption(1);
        eraseAll_ = false;
        // This must come after m_Comm is set, because setScannerModel hands the serial object to
        // the new protocol object.
        setScannerModel(Kestrel);
        module().gCancelFlash = false;
        module().gBootFlashBaudRate = 9600;
    } catch (const Error& e) {
        Report("Error whie initializing PylonX.", e);
    }
}

// Clearing the listener means a proxy still held elsewhere, for instance by a protocol object, no
// longer calls back into this control once it is gone.
PylonX::~PylonX() {
    m_Scanner.reset();
    m_Comm.reset();
    if (EventProxy) EventProxy->setListener(nullptr);
    EventProxy.reset();
}

// For firstLine "X" and an error numbered 5 with source "S" and description "D", the result is
// "X\r\nError Number: 5\r\nError Source: S\r\nError Description: D".
std::string PylonX::ErrorReport(const std::string& firstLine, const Error& e) {
    return firstLine + "\r\nError Number: " + std::to_string(e.number) + "\r\nError Source: " + e.source +
           "\r\nError Description: " + e.description;
}

void PylonX::Report(const std::string& firstLine, const Error& e) {
    lastError_ = e;
    host().messageBox(ErrorReport(firstLine, e));
}

int32_t PylonX::ScannerModel() const { return module().gScannerModel; }

// The flags and file versions are cleared before anything else, so nothing from the previous model
// survives. The model is stored before the Unknown check, so setting 0 leaves gScannerModel at 0
// and then raises. For AVOCET_CP (17228), IsNecModel is true, so gNecModel, gNecFamily and
// gModelAvocetCP become true.
void PylonX::setScannerModel(int32_t value) {
    ModuleState& m = module();
    m.gNecModel = m.gNecFamily = m.gModelAvocetCP = m.gModelPetrelRevK = false;
    m.gFileBootVersion.clear();
    m.gFileMainVersion.clear();
    m.gScannerModel = value;
    if (value == Unknown)
        raise(1, "PylonX.ScannerModel", "The selected scanner model does not support flash updates.");
    if (IsNecModel(value)) {
        m.gNecModel = m.gNecFamily = true;
        m.gModelAvocetCP = value == AVOCET_CP;
        m.gModelPetrelRevK = value == Petrel_RevK;
    }
    // When the factory makes nothing (for example model 21), the previous protocol object stays in
    // use. The call raises only if there was none.
    if (auto made = makeForModel(value)) m_Scanner = made;
    if (!m_Scanner) raiseObjectNotSet("PylonX.ScannerModel");
    m_Scanner->setCommObject(m_Comm);
    m_Scanner->setFlashEventProxy(EventProxy);
}

int32_t PylonX::ComPort() const {
    if (!m_Comm) raiseObjectNotSet("PylonX.ComPort");
    return m_Comm->CommPort();
}

// Takes a 64-bit value but keeps only the 16-bit range: 40000 raises overflow and leaves the
// serial object untouched.
void PylonX::setComPort(int64_t value) {
    if (value < INT16_MIN || value > INT16_MAX) raiseOverflow("PylonX.ComPort");
    if (!m_Comm) raiseObjectNotSet("PylonX.ComPort");
    m_Comm->setCommPort(static_cast<int16_t>(value));
}

int32_t PylonX::FileSize() {
    if (!m_Scanner) raiseObjectNotSet("PylonX.FileSize");
    return m_Scanner->FileSize();
}

int32_t PylonX::BootFlashBaudRate() const { return module().gBootFlashBaudRate; }
void PylonX::setBootFlashBaudRate(int32_t value) { module().gBootFlashBaudRate = value; }
// The flag of the module variables this control was made with, so that a window's thread can cancel
// the flash that a worker thread runs; both flags are atomic for that.
void PylonX::CancelFlash() {
    // The module flag stops a running flash, and cancelAsked_ survives into flashFacts even after
    // the flag is reset.
    home_->gCancelFlash = true;
    cancelAsked_ = true;
}

// The new object inherits the old one's user mode, file and Kestrel table. The old object is
// released before the serial object and proxy are attached to the new one. Raises if the code
// makes no object.
void PylonX::SwitchProtocol(const std::string& code) {
    std::shared_ptr<clsScanner> old = m_Scanner;
    m_Scanner = makeForCode(code);
    if (!m_Scanner) raiseObjectNotSet("PylonX.SwitchProtocol");
    if (old) {
        m_Scanner->setUserMode(old->UserMode());
        m_Scanner->setFile(old->File());
        carryKestrelTable(*old, *m_Scanner);
    }
    old.reset();
    m_Scanner->setCommObject(m_Comm);
    m_Scanner->setFlashEventProxy(EventProxy);
}

// A Kestrel firmware file may come with a table file, which the Kestrel object keeps beside it. The
// flash sequence switches Kestrel objects after the file was verified and then downloads the table,
// so the table has to travel with the firmware or it would silently not be downloaded.
void PylonX::carryKestrelTable(clsScanner& from, clsScanner& to) {
    // The table is copied only when both objects are Kestrel objects; for any other pair nothing
    // is carried over.
    auto* oldKestrel = dynamic_cast<clsKestrel*>(&from);
    auto* newKestrel = dynamic_cast<clsKestrel*>(&to);
    if (oldKestrel && newKestrel) newKestrel->setTableFile(oldKestrel->TableFile());
}

void PylonX::WaitSeconds(float seconds) {
    // Counted on the steady clock, so that a change of the local time cannot stretch the pause.
    double end = clock().monotonic() + seconds;
    // Host events are pumped every 25 ms so the window stays responsive during the pause. The loop
    // ends once wholeSecondsBetween reports no whole seconds left.
    while (wholeSecondsBetween(clock().monotonic(), end) > 0) {
        host().doEvents();
        clock().sleepMs(25);
    }
}

bool PylonX::FlashScanner() { return FlashScannerEx(false); }

bool PylonX::FlashScannerEx(bool bFlashCoProcessor) { return FlashScannerEx2(bFlashCoProcessor, ""); }

bool PylonX::FlashScannerEx2(bool bFlashCoProcessor, const std::string& strBootFileName) {
    return FlashScannerEx3(bFlashCoProcessor, strBootFileName, 1);
}

// The default chain is FlashScanner → Ex(false) → Ex2("") → Ex3 with 1 byte per send. The
// KestrelBluetooth model takes the Bluetooth variant, which ignores iNumBytesToSendAtOneTime and
// passes 0 to run.
bool PylonX::FlashScannerEx3(bool bFlashCoProcessor, const std::string& strBootFileName,
                             int16_t iNumBytesToSendAtOneTime) {
    if (module().gScannerModel == KestrelBluetooth) return FlashScannerEx2_KESTREL_BT(bFlashCoProcessor, strBootFileName);
    return FlashSequence(*this, FlashSequence::Variant::Serial)
        .run(bFlashCoProcessor, strBootFileName, iNumBytesToSendAtOneTime);
}

bool PylonX::FlashScannerEx2_KESTREL_BT(bool bFlashCoProcessor, const std::string& strBootFileName) {
    return FlashSequence(*this, FlashSequence::Variant::Bluetooth).run(bFlashCoProcessor, strBootFileName, 0);
}

// Defaults fill in from left to right: no co-processor, not direct, and an empty boot string name.
bool PylonX::EnterFlashMode() { return EnterFlashModeEx(false); }

bool PylonX::EnterFlashModeEx(bool bFlashCoProcessor) { return EnterFlashModeEx2(bFlashCoProcessor, ""); }

bool PylonX::EnterFlashModeEx2(bool bFlashCoProcessor, const std::string& strBootFileName) {
    return EnterFlashModeEx3(bFlashCoProcessor, false, strBootFileName);
}

bool PylonX::EnterFlashModeEx3(bool bFlashCoProcessor, bool bFlashCoProcessorDirect,
                               const std::string& strBootStringName) {
    return SingleSteps(*this).EnterFlashModeEx3(bFlashCoProcessor, bFlashCoProcessorDirect, strBootStringName);
}

bool PylonX::ExitFlashMode() { return SingleSteps(*this).ExitFlashMode(); }
bool PylonX::TestScannerComm() { return SingleSteps(*this).TestScannerComm(); }
std::string PylonX::GetScannerID() { return SingleSteps(*this).GetScannerID(); }
std::string PylonX::GetScannerBaseNumber() { return SingleSteps(*this).GetScannerBaseNumber(); }
// There is no try block here, so an Error from protocol() or from the protocol object reaches the
// caller.
std::string PylonX::GetFileID() { return protocol().FileID(); }
std::string PylonX::GetFileBaseNumber() { return protocol().FileBaseNumber(); }
bool PylonX::EraseSoftware() { return SingleSteps(*this).EraseSoftware(); }
bool PylonX::DownloadSoftware() { return SingleSteps(*this).DownloadSoftware(); }
bool PylonX::DownloadTable() { return SingleSteps(*this).DownloadTable(); }
std::string PylonX::GetScannerID_6208() { return SingleSteps(*this).GetScannerID_6208(); }

// These overloads supply the defaults: a local SaveFile of false, no co-processor, and an empty
// file ID to look for.
bool PylonX::VerifyFile(const std::string& strFile) {
    bool SaveFile = false;
    return VerifyFile(strFile, SaveFile);
}

bool PylonX::VerifyFile(const std::string& strFile, bool& SaveFile) { return VerifyFileEx(strFile, false, SaveFile); }

bool PylonX::VerifyFileEx(const std::string& strFile, bool bFlashCoProcessor) {
    bool SaveFile = false;
    return VerifyFileEx(strFile, bFlashCoProcessor, SaveFile);
}

bool PylonX::VerifyFileEx(const std::string& strFile, bool bFlashCoProcessor, bool& SaveFile) {
    return VerifyFileEx2(strFile, bFlashCoProcessor, "", SaveFile);
}

bool PylonX::VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor, const std::string& strFileIDtoLookFor) {
    bool SaveFile = false;
    return VerifyFileEx2(strFile, bFlashCoProcessor, strFileIDtoLookFor, SaveFile);
}

bool PylonX::VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor, const std::string& strFileIDtoLookFor,
                           bool& SaveFile) {
    return FileVerification(*this).VerifyFileEx2(strFile, bFlashCoProcessor, strFileIDtoLookFor, SaveFile);
}

std::string PylonX::GetBootString(const std::string& strBootFileName) {
    return BootStringChooser(*this).GetBootString(strBootFileName);
}

bool PylonX::ReadFileAsHex(const std::string& strFile, std::string& hexText) {
    return BootImageStore::ReadFileAsHex(strFile, hexText);
}

// Passes when no trust policy is active, or when the generation recorded at the latest passing
// check is still the current one. If the keys change after VerifyFile, the generations differ: the
// stored refusal is rethrown if there is one, otherwise kNotChecked is raised.
void PylonX::requireTrustedFiles(const std::string& source) const {
    if (!trust_.active() || trustedGeneration_ == trust_.generation()) return;
    if (trustRefusal_) throw *trustRefusal_;
    raise(kNotChecked, source,
          "The loaded firmware was not checked against the trusted keys in force now. Verify the file again "
          "before it is sent.");
}

clsScanner& PylonX::protocol() {
    if (!m_Scanner) raiseObjectNotSet("PylonX");
    return *m_Scanner;
}

clsComm& PylonX::line() {
    if (!m_Comm) raiseObjectNotSet("PylonX");
    return *m_Comm;
}

// An injected maker takes precedence; an empty std::function falls back to the built-in factory.
std::shared_ptr<clsScanner> PylonX::makeForModel(int32_t model) const {
    return makeProtocol_.forModel ? makeProtocol_.forModel(model) : MakeProtocolForModel(model);
}

std::shared_ptr<clsScanner> PylonX::makeForCode(const std::string& code) const {
    return makeProtocol_.forCode ? makeProtocol_.forCode(code) : MakeProtocolForCode(code);
}

// With no host events set, each raise method does nothing.
void PylonX::raiseBootDownloadBegin() {
    if (events_) events_->BootDownloadBegin();
}
void PylonX::raiseBootDownloadComplete() {
    if (events_) events_->BootDownloadComplete();
}
void PylonX::raiseSoftwareDownloadBegin() {
    if (events_) events_->SoftwareDownloadBegin();
}
void PylonX::raiseSoftwareDownloadComplete() {
    if (events_) events_->SoftwareDownloadComplete();
}

// The display shows the latest value, while the facts keep the furthest point reached: 40 followed
// by 10 shows 10 but records 40.
void PylonX::DownloadProgress(float p) {
    display_.DownloadProgress.value = p;
    if (p > facts_.downloadPercent) facts_.downloadPercent = p;
    if (events_) events_->DownloadProgress(p);
}
void PylonX::BootDownloadProgress(float p) {
    display_.BootDownloadProgress.value = p;
    if (events_) events_->BootDownloadProgress(p);
}
void PylonX::FileProgress(float p) {
    display_.OverallProgress.value = p;
    if (events_) events_->FileProgress(p);
}
void PylonX::FileVerifyProgress(float p) {
    display_.VerifyProgress.value = p;
    if (events_) events_->FileVerifyProgress(p);
}

}  // namespace vantor
