#include "scanners/clsNEC_V850ES.h"

#include "comm/clsComm.h"
#include "comm/modComm.h"
#include "files/clsBinFile.h"
#include "files/clsFile.h"
#include "files/clsMotFile.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/NecV850ESWire.h"
#include "scanners/clsNEC_V850ESDownload.h"

namespace vantor {

namespace {

const char* kNecEnterSource = "clsScanner.EnterProgramMode";
const char* kNotSupported = "This command is not supported by this scanner.";

[[noreturn]] void raiseFlashModeRefused(uint8_t answer) {
    raise(8000, kNecEnterSource,
          "The scanner encountered an error while trying to enter flash mode and returned 0x" + hex(answer) + ".");
}

// Which failure rule is in force while EnterProgramMode runs: until the flash command goes out in
// user mode, failures are about the port; from then on a silent scanner means it ignored the command.
enum class FailureRule { PortOpen, FlashCommand };

// A read that timed out keeps its number but says which answer was missing.
uint8_t readAnswer(clsComm& comm, int32_t timeoutMs, const std::string& what) {
    try {
        return ReadByte(comm, timeoutMs);
    } catch (const Error& e) {
        if (e.number != kReadTimeout) throw;
        raise(kReadTimeout, kNecEnterSource, "The scanner did not respond to " + what + " in time.");
    }
}

}  // namespace

clsNEC_V850ES::clsNEC_V850ES() : generic_(std::make_shared<clsScanner>()) {
    if (module().gModelPetrelRevK)
        file_ = std::make_shared<clsBinFile>();
    else
        file_ = std::make_shared<clsMotFile>();
    eraseAll_ = true;
}

void clsNEC_V850ES::setFlashEventProxy(std::shared_ptr<clsEventProxy> proxy) {
    proxy_ = proxy;
    generic_->setFlashEventProxy(proxy);
    if (file_) file_->setFileEventProxy(proxy);
}

void clsNEC_V850ES::setCommObject(std::shared_ptr<clsComm> comm) {
    generic_->setCommObject(comm);
    comm_ = std::move(comm);
}

void clsNEC_V850ES::setEraseAll(bool eraseAll) { eraseAll_ = eraseAll; }

std::string clsNEC_V850ES::FileName() { return File()->Name(); }
std::string clsNEC_V850ES::FileBaseNumber() { return File()->BaseNumber(); }
std::string clsNEC_V850ES::FileID() { return File()->Id(); }
int32_t clsNEC_V850ES::FileSize() { return File()->FileSize(); }

std::shared_ptr<clsFile> clsNEC_V850ES::File() {
    if (!file_) raiseObjectNotSet(ClassName() + ".File");
    return file_;
}

void clsNEC_V850ES::setFile(std::shared_ptr<clsFile> file) { file_ = std::move(file); }

bool clsNEC_V850ES::UserMode() { return generic_->UserMode(); }
void clsNEC_V850ES::setUserMode(bool userMode) { generic_->setUserMode(userMode); }

void clsNEC_V850ES::ExitProgramMode() { generic_->ExitProgramMode(); }

void clsNEC_V850ES::VerifyFile(const std::string& strFilePath, bool& SaveFile) {
    File()->Verify(strFilePath, SaveFile);
}

std::string clsNEC_V850ES::GetBaseNumber() { return generic_->GetBaseNumber(); }
std::string clsNEC_V850ES::GetScannerID() { return generic_->GetScannerID(); }
std::string clsNEC_V850ES::GetScannerIDEx2(const std::string& strFileID) {
    return generic_->GetScannerIDEx2(strFileID);
}

void clsNEC_V850ES::EraseMemory() { raise(9000, "clsNEC_V850ES.EraseMemory", kNotSupported); }

void clsNEC_V850ES::TestDevice() { generic_->TestDevice(); }

bool clsNEC_V850ES::UploadSoftware(const std::string&, std::string&) { return false; }

void clsNEC_V850ES::DownloadTable() { raise(9000, "clsNEC_V850ES.DownloadTable", kNotSupported); }

// ---- Entry into program mode -------------------------------------------------------------------

void clsNEC_V850ES::EnterProgramMode(bool blnUserMode, std::string&, bool bFlashCoProcessorThruMain) {
    generic_->setUserMode(blnUserMode);
    FailureRule rule = FailureRule::PortOpen;
    try {
        comm().setPortOpen(true);
        comm().setSettings(nec::kWakeSettings);
        comm().setInputLen(1);

        uint8_t answer = 0;
        if (blnUserMode) {
            rule = FailureRule::FlashCommand;
            answer = sendFlashCommand(bFlashCoProcessorThruMain);
        } else {
            answer = wakeBootLoader();
        }

        clock().sleepMs(50);
        try {
            comm().ClearInput();
        } catch (const Error&) {
            // Only stale bytes are at stake here; the next answers are read one by one anyway.
        }
        // A cancelled wake-up leaves the port open at 9600: the flash sequence notices the flag,
        // says so and leaves program mode itself.
        if (module().gCancelFlash) return;

        confirmFlashMode(answer);
        switchToProgramBaud();
    } catch (const Error& e) {
        closePortQuietly();
        if (rule == FailureRule::FlashCommand) {
            if (e.number == kReadTimeout)
                raise(8000, kNecEnterSource, "The scanner did not respond to the flash command.");
            throw;
        }
        if (e.number == 8005)
            raise(8008, kNecEnterSource, "The specified port is already in use by another application.");
        if (e.number == 8002) raise(8007, kNecEnterSource, "The specified port does not exist on the system.");
        throw;
    }
}

// The scanner's boot loader listens for the wake-up word only for a moment after power-up, and
// nobody knows when the user switches it on: the word goes out every 50 ms until the loader
// answers XON or the host cancels.
uint8_t clsNEC_V850ES::wakeBootLoader() {
    for (;;) {
        if (module().gCancelFlash) return 0;
        WriteByte(comm(), nec::kEsc);
        for (char c : nec::kWakeWord) WriteByte(comm(), static_cast<uint8_t>(c));

        bool xonSeen = false;
        bool answered = false;
        uint8_t byte = 0;
        try {
            byte = ReadByteEx(comm(), 50, xonSeen, true);
            answered = true;
        } catch (const Error& e) {
            // Nothing waiting: the no-wait read finds an empty array. The scanner is simply not there yet.
            if (e.number != kSubscriptOutOfRange) throw;
        }
        host().doEvents();
        if (answered && byte == nec::kXOn) return byte;
    }
}

uint8_t clsNEC_V850ES::sendFlashCommand(bool bFlashCoProcessorThruMain) {
    SendBreak(comm(), module().gScannerModel);
    comm().ClearInput();
    clock().sleepMs(25);
    if (!bFlashCoProcessorThruMain) {
        writeLettersSlowly("FLASH");
        clock().sleepMs(1000);
        return ReadByte(comm(), 1000);
    }
    writeLettersSlowly("FLAS2");
    uint8_t reply = ReadByte(comm(), 1000);
    if (reply != nec::kXOn) raiseFlashModeRefused(reply);
    WriteByte(comm(), nec::kCmdMainVersion);
    clock().sleepMs(1000);
    return ReadByte(comm(), 1000);
}

void clsNEC_V850ES::writeLettersSlowly(const std::string& letters) {
    for (char c : letters) {
        WriteByte(comm(), static_cast<uint8_t>(c));
        clock().sleepMs(10);
    }
}

void clsNEC_V850ES::confirmFlashMode(uint8_t answer) {
    if (answer != nec::kXOn) raiseFlashModeRefused(answer);
    WriteByte(comm(), nec::kAck);
    uint8_t reply = readAnswer(comm(), 1000, "the ACK command");
    if (reply != nec::kXOn) raiseFlashModeRefused(reply);
}

void clsNEC_V850ES::switchToProgramBaud() {
    WriteByte(comm(), nec::kCmdBaudRate);
    for (uint8_t b : {0x00, 0x00, 0x00, nec::kProgramBaudIndex}) WriteByte(comm(), b);
    uint8_t reply = readAnswer(comm(), 1000, "the baud rate command");
    if (reply != nec::kXOn)
        raise(7003, kNecEnterSource,
              "The scanner encountered an error while trying to change baud rate and returned 0x" + hex(reply) + ".");
    comm().setSettings(nec::kBaudTable[nec::kProgramBaudIndex]);
    clock().sleepMs(50);
    comm().setInBufferCount(0);
}

void clsNEC_V850ES::closePortQuietly() {
    if (!comm_) return;
    try {
        comm_->setPortOpen(false);
    } catch (const Error&) {
        // The error that brought us here is the one worth reporting.
    }
}

// ---- Download ----------------------------------------------------------------------------------

bool clsNEC_V850ES::DownloadSoftware(std::string&) {
    if (module().gModelAvocetCP) return DownloadTwoPassSRecord();
    if (module().gModelPetrelRevK) return DownloadTwoPassBinary();
    return DownloadSinglePass();
}

bool clsNEC_V850ES::DownloadSinglePass() {
    clsNEC_V850ESDownload download(comm(), proxy(), generic_->UserMode());
    return download.DownloadSinglePass(*fileAs<clsMotFile>(File()));
}

bool clsNEC_V850ES::DownloadTwoPassBinary() {
    clsNEC_V850ESDownload download(comm(), proxy(), generic_->UserMode());
    return download.DownloadTwoPassBinary(*fileAs<clsBinFile>(File()));
}

bool clsNEC_V850ES::DownloadTwoPassSRecord() {
    clsNEC_V850ESDownload download(comm(), proxy(), generic_->UserMode());
    return download.DownloadTwoPassSRecord(*fileAs<clsMotFile>(File()));
}

}  // namespace vantor
