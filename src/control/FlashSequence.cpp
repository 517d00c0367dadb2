#include "control/FlashSequence.h"

#include "comm/clsComm.h"
#include "control/PylonX.h"
#include "control/ScannerType.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"

namespace vantor {

namespace {

const char* kFlashScannerSource = "PylonX.FlashScanner";
const char* kNotForScanner =
    "The selected file is not for the specified scanner.  Please select the correct scanner to use with this file.";
const char* kFlashForceKeyword = "ForceBootLoaderReplace";

// The NEC V850ES models whose own protocol brings the boot loader; their identity is always checked.
bool flashBringsOwnBootLoader(int32_t model) { return model == 29 || model == 42 || model == 40; }

// Runs a clean-up step of the failure handling: the report matters more than a second failure.
template <typename F>
void bestEffort(F&& f) {
    try {
        f();
    } catch (const Error&) {
    }
}

// A port that is missing or held by another program will not come back by waiting, and a boot
// loader that is missing or too large for its length field stays so.
bool worthRetrying(const Error& e) {
    return e.number != 8007 && e.number != 8008 && e.number != clsScanner::kNoBootLoader &&
           e.number != clsScanner::kImageTooLarge;
}

}  // namespace

FlashSequence::FlashSequence(PylonX& control, Variant variant) : c_(control), bt_(variant == Variant::Bluetooth) {}

int32_t FlashSequence::model() { return module().gScannerModel; }

// The models that download a multi-file package and erase as part of it.
bool FlashSequence::isPackageModel() const { return model() == 12 || model() == (bt_ ? 8 : 15); }

bool FlashSequence::usesBootDownloadEvents() const { return !c_.userMode_ && !(bt_ && model() == 8); }

bool FlashSequence::closesBootDownloadOnFailure() const { return !bt_ || usesBootDownloadEvents(); }

clsScanner& FlashSequence::scanner() { return c_.protocol(); }

bool FlashSequence::run(bool bFlashCoProcessor, std::string strBootFileName, int16_t iNumBytesToSendAtOneTime) {
    // A cancel asked for before the run still counts for it (it is kept apart, in the control); the
    // rest is this run's own.
    c_.facts_ = {};
    // A cancel asked for during the run that it did not honour (a download that does not stop for
    // one) ends with the run: left set, it would stop the next flash of this control, or of any
    // control of this thread, before it began. The record still says it was asked for.
    struct DropUnhonouredCancel {
        ~DropUnhonouredCancel() { module().gCancelFlash = false; }
    } dropUnhonouredCancel;
    try {
        c_.requireTrustedFiles(kFlashScannerSource);
        if (!bt_) {
            module().gForceBootLoaderReplace = strBootFileName == kFlashForceKeyword;
            if (module().gForceBootLoaderReplace) strBootFileName.clear();
            module().gBytesPerWrite = iNumBytesToSendAtOneTime;
        }
        scanner().setEraseAll(!(c_.userMode_ && !c_.eraseAll_));
        prepareDisplay();
        std::string bootString = c_.GetBootString(strBootFileName);

        step_ = 0;
        bootPhaseOpen_ = true;
        reachRow(0);
        retries_ = 0;
        enterFlashMode(bFlashCoProcessor, bootString);
        if (!bt_ && module().gCancelFlash) {
            module().gCancelFlash = false;
            host().messageBox("Flash procedure canceled.");
            scanner().ExitProgramMode();
            return false;
        }
        retries_ = 3;
        if (usesBootDownloadEvents()) closeBootDownload();
        clock().sleepMs(50);
        if (model() == 13 && bFlashCoProcessor) clock().sleepMs(400);

        bool identityChecked = c_.userMode_ || (!bt_ && flashBringsOwnBootLoader(model()));
        if (identityChecked) {
            if (!(bt_ && model() == 8) && !checkIdentity()) return false;
            if (model() == 1) switchKestrelByScannerId();
            clock().sleepMs(50);
            eraseBaseNumberRule();
        }
        markRow(0);
        erase();
        if (!download()) return false;
        finishDownload();
        returnToScanMode();
        return true;
    } catch (const Error& e) {
        return fail(e);
    }
}

void FlashSequence::prepareDisplay() {
    StepDisplay& d = c_.display_;
    step_ = 0;
    if (!bt_) d.fraVerify.visible = false;
    d.fraFlash.visible = true;
    for (auto& mark : d.imgStep) mark.visible = false;
    for (auto& label : d.lblStep) label.color = kGray;
    d.lblFileProgress.color = kGray;
    d.OverallProgress.visible = false;
    d.lblFileProgress.visible = isPackageModel();
    d.step(1).visible = !isPackageModel();
    host().doEvents();
}

void FlashSequence::enterFlashMode(bool bFlashCoProcessor, std::string& bootString) {
    bool retryWanted = false;
    do {
        if (usesBootDownloadEvents()) {
            c_.raiseBootDownloadBegin();
            c_.display_.BootDownloadProgress.visible = true;
        }
        retryWanted = false;
        try {
            scanner().EnterProgramMode(c_.userMode_, bootString, bFlashCoProcessor);
        } catch (const Error& e) {
            if (!worthRetrying(e)) retries_ = 3;
            if (closesBootDownloadOnFailure()) closeBootDownload();
            if (retries_ >= 3) {
                bootPhaseOpen_ = false;
                throw;
            }
            ++retries_;
            c_.facts_.entryRetries = retries_;
            retryWanted = true;
            c_.WaitSeconds(5);
        }
    } while (retryWanted && (bt_ || !module().gCancelFlash));
}

bool FlashSequence::identitiesMatch(const std::string& scannerId, const std::string& fileId) const {
    if (scannerId == fileId) return true;
    if (bt_) return false;
    auto pair = [&](const char* s, const char* f) { return scannerId == s && fileId == f; };
    auto either = [](const std::string& id) { return id == "002B" || id == "0020"; };
    switch (model()) {
        // 29 and 42 share their firmware.
        case 42: return pair("001D", "002A") || pair("002A", "001D");
        case 16: return either(scannerId) && either(fileId);
        default: return false;
    }
}

bool FlashSequence::checkIdentity() {
    scannerId_ = bt_ ? scanner().GetScannerID() : scanner().GetScannerIDEx2(scanner().FileID());
    c_.facts_.scannerId = scannerId_;
    if (identitiesMatch(scannerId_, scanner().FileID())) return true;

    if (!bt_ && (model() == 12 || model() == 15)) {
        bool newer = scannerId_ == "000C" && scanner().FileID() == "0025";
        bool older = scannerId_ == "0025" && scanner().FileID() == "000C";
        if (newer || older) {
            host().messageBox(scannerId_ == "000C"
                                  ? "The flash file is for a newer rev of scanner.  Flash file ID = 0025, and the "
                                    "scanner ID = 000C"
                                  : "The flash file is for an older rev of scanner.  Flash file ID = 000C, and the "
                                    "scanner ID = 0025");
            // The scanner stays in flash mode, ready for the right file, but the port is let go so
            // that the next operation of this control can open it again.
            c_.line().setPortOpen(false);
            return false;
        }
    }
    if (!c_.internalMode_) {
        scanner().ExitProgramMode();
        host().messageBox(std::string(kNotForScanner) + "\r\nScanner ID: " + scannerId_ +
                          "\r\nFile ID: " + scanner().FileID());
        return false;
    }
    bool goOn = host().askYesNo("The ID within the file does not match the ID retreived from the scanner.\r\nScanner ID: " +
                                scannerId_ + "\r\nFile ID: " + scanner().FileID() +
                                "\r\nDo you wish to continue anyway?");
    if (goOn) return true;
    scanner().ExitProgramMode();
    return false;
}

// A Kestrel scanner tells by its identity which boot loader it runs, and with it which protocol.
void FlashSequence::switchKestrelByScannerId() {
    if (scannerId_ == "0015")
        c_.SwitchProtocol("E");
    else if (scannerId_ == "0001" || scannerId_ == "000A")
        c_.SwitchProtocol("A");
    else
        raise(4008, kFlashScannerSource, kNotForScanner);
}

// A scanner whose base number differs from the file's gets its whole flash erased.
void FlashSequence::eraseBaseNumberRule() {
    int32_t m = model();
    bool compared = m == 1 || m == 5 || m == 7 || m == 9 || (!bt_ && m == 16);
    if (!compared) return;
    c_.facts_.scannerBase = scanner().GetBaseNumber();
    if (scanner().FileBaseNumber() != c_.facts_.scannerBase) scanner().setEraseAll(true);
}

void FlashSequence::erase() {
    StepDisplay& d = c_.display_;
    if (isPackageModel()) {
        d.OverallProgress.visible = true;
        d.lblFileProgress.color = kRed;
        return;
    }
    if (IsNecModel(model())) return;  // their download erases
    step_ = 1;
    reachRow(1);
    bootPhaseOpen_ = false;
    scanner().EraseMemory();
    markRow(1);
    clock().sleepMs(50);
}

bool FlashSequence::download() {
    step_ = 2;
    reachRow(2);
    bootPhaseOpen_ = false;
    c_.raiseSoftwareDownloadBegin();
    c_.display_.DownloadProgress.visible = true;
    std::string strErr;
    bool downloaded = scanner().DownloadSoftware(strErr);
    if (!strErr.empty()) {
        host().messageBox(strErr);
        scanner().ExitProgramMode();
        return false;
    }
    // A refusal without an explanation is still a refusal: the scanner does not hold the software.
    if (!downloaded) raise(6000, kFlashScannerSource, "The new software was not downloaded to the scanner.");
    return true;
}

void FlashSequence::finishDownload() {
    StepDisplay& d = c_.display_;
    host().doEvents();
    if (model() == 1) {
        clock().sleepMs(50);
        scanner().DownloadTable();
    }
    c_.raiseSoftwareDownloadComplete();
    d.OverallProgress.visible = false;
    d.DownloadProgress.visible = false;
    d.image(2).visible = true;
    if (isPackageModel()) d.image(1).visible = true;
    clock().sleepMs(50);
}

void FlashSequence::returnToScanMode() {
    step_ = 3;
    c_.display_.step(3).color = kRed;
    leavingFlash_ = true;
    host().doEvents();
    scanner().ExitProgramMode();
    c_.line().setPortOpen(false);
    c_.display_.image(3).visible = true;
}

bool FlashSequence::fail(const Error& e) {
    StepDisplay& d = c_.display_;
    if (!leavingFlash_) {
        if (bootPhaseOpen_ && closesBootDownloadOnFailure()) closeBootDownload();
        c_.raiseSoftwareDownloadComplete();
        d.OverallProgress.visible = false;
        d.DownloadProgress.visible = false;
        bestEffort([&] { scanner().ExitProgramMode(); });
    }
    for (int k = step_ + 4; k <= 7; ++k) d.image(k).visible = true;
    if (isPackageModel() && step_ == 2) d.image(5).visible = true;
    c_.Report("An error was encountered during the flash process.", e);
    bestEffort([&] { c_.line().setPortOpen(false); });
    return false;
}

void FlashSequence::reachRow(int row) {
    c_.display_.step(row).color = kRed;
    host().doEvents();
}

void FlashSequence::markRow(int row) {
    c_.display_.image(row).visible = true;
    host().doEvents();
}

void FlashSequence::closeBootDownload() {
    c_.raiseBootDownloadComplete();
    c_.display_.BootDownloadProgress.visible = false;
}

}  // namespace vantor
