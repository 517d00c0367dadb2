/*
 * Implements the generic scanner protocol: the handshake that puts a scanner into program mode,
 * plus identity, base-number and link-test commands, all sent over the comm object set by
 * setCommObject. Most interface methods are empty defaults that return empty text, zero, null or
 * false. EnterProgramMode checks the boot image and opens the port. It then either sends a flash
 * command to running firmware, or wakes the ROM loader and uploads the boot loader byte by byte,
 * checking each echo. A phase and a step counter record how far it got, so reportEnterFailure can
 * turn a read time-out into a numbered message.
 */
#include "scanners/clsScanner.h"

#include "comm/clsComm.h"
#include "comm/modComm.h"
#include "files/clsBootFile.h"
#include "files/clsFile.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"

namespace vantor {

namespace {

const char* kScannerEnterSource = "clsScanner.EnterProgramMode";

// How long the wake-up loop ignores silence. Taken on the date and time rather than on the time of
// day, so a handshake begun just before midnight still ends.
constexpr double kWakeUpSeconds = 5.0;

[[noreturn]] void raiseEnter(int32_t number, const std::string& description,
                             const std::string& source = kScannerEnterSource) {
    raise(number, source, description);
}

[[noreturn]] void raiseFlashRefused(uint8_t reply) {
    raiseEnter(8000,
               "The scanner encountered an error while trying to enter flash mode and returned 0x" + hex(reply) + ".");
}

[[noreturn]] void raiseWrongFinish(uint8_t reply, const std::string& source = kScannerEnterSource) {
    raiseEnter(8004, "The scanner sent the wrong byte when finishing the boot process.  Received 0x" + hex(reply) + ".",
               source);
}

}  // namespace

void clsScanner::setFlashEventProxy(std::shared_ptr<clsEventProxy> proxy) { proxy_ = std::move(proxy); }
void clsScanner::setCommObject(std::shared_ptr<clsComm> comm) { comm_ = std::move(comm); }
void clsScanner::setEraseAll(bool) {}
std::string clsScanner::FileName() { return ""; }
std::string clsScanner::FileBaseNumber() { return ""; }
std::string clsScanner::FileID() { return ""; }
int32_t clsScanner::FileSize() { return 0; }
std::shared_ptr<clsFile> clsScanner::File() { return nullptr; }
void clsScanner::setFile(std::shared_ptr<clsFile>) {}
bool clsScanner::UserMode() { return userMode_; }
void clsScanner::setUserMode(bool userMode) { userMode_ = userMode; }
void clsScanner::VerifyFile(const std::string&, bool&) {}
void clsScanner::EraseMemory() {}
bool clsScanner::DownloadSoftware(std::string&) { return false; }
bool clsScanner::UploadSoftware(const std::string&, std::string&) { return false; }
void clsScanner::DownloadTable() {}

// Raises object-not-set with ClassName(), so the error names the family class, whenever any
// command runs before setCommObject.
clsComm& clsScanner::comm() const {
    if (!comm_) raiseObjectNotSet(ClassName());
    return *comm_;
}

// The handshake runs in three phases, each of which turns a failure into its own report: opening
// the port, entering from running firmware (user mode), and waking the ROM loader to upload the
// boot loader. Whatever fails, the port is closed first.
void clsScanner::EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) {
    // Runs outside the try block, so its errors escape unchanged rather than through
    // reportEnterFailure, and the port is never opened.
    if (!blnUserMode) refuseUnsendableBootImage(strFile);
    Phase phase = Phase::PortSetup;
    // uploadBootLoader updates this by reference; a time-out is reported with the last step
    // reached.
    int intStep = 0;
    try {
        userMode_ = blnUserMode;
        openPort();
        if (blnUserMode) {
            phase = Phase::UserMode;
            enterUserMode(bFlashCoProcessor);
        } else {
            clsBootFile boot;
            // Runs while the phase is still PortSetup, so a failure here is mapped only by the
            // port-setup rules.
            boot.Verify(strFile, false);
            phase = Phase::BootLoader;
            uploadBootLoader(boot, bFlashCoProcessor, intStep);
        }
        // Programming continues at 38400 baud; the pause and the emptied input buffer drop
        // whatever arrived around the switch.
        comm().setSettings("38400,N,8,1");
        clock().sleepMs(50);
        comm().setInBufferCount(0);
    } catch (const Error& e) {
        // The port is closed before reporting, and closePortQuietly swallows a failing close, so
        // the handshake's own error is the one raised.
        closePortQuietly();
        reportEnterFailure(e, phase, intStep);
    }
}

// Checked before the port is touched: neither an image that does not exist nor one whose byte count
// the 16-bit length would wrap can ever be uploaded, however often the handshake is tried.
void clsScanner::refuseUnsendableBootImage(const std::string& strFile) {
    if (strFile.empty())
        raiseEnter(kNoBootLoader,
                   "The scanner cannot be flashed: no boot loader is known for this scanner in boot-loader mode; use "
                   "user mode or give a boot-loader file.");
    // Counts two characters of the text per byte: 131072 characters give 65536 bytes, one more
    // than the largest allowed, and are refused.
    const size_t bytes = strFile.size() / 2;
    if (bytes > kLargestBootImage)
        raiseEnter(kImageTooLarge, "The boot-loader image holds " + std::to_string(bytes) +
                                       " bytes, but its length travels in 16 bits, so at most " +
                                       std::to_string(kLargestBootImage) +
                                       " bytes can be uploaded.  Give the boot-loader file for this scanner.");
}

void clsScanner::closePortQuietly() {
    if (!comm_) return;
    try {
        comm_->setPortOpen(false);
    } catch (const Error&) {
    }
}

// Only read time-outs and two port errors (8005 becomes 8008, 8002 becomes 8007) are translated;
// any other error is rethrown as the Error it is.
void clsScanner::reportEnterFailure(const Error& e, Phase phase, int intStep) {
    switch (phase) {
        case Phase::PortSetup:
            if (e.number == 8005) raiseEnter(8008, "The specified port is already in use by another application.");
            if (e.number == 8002) raiseEnter(8007, "The specified port does not exist on the system.");
            break;
        case Phase::UserMode:
            if (e.number == kReadTimeout) raiseEnter(8000, "Timeout!  The scanner did not respond to the flash command.");
            break;
        case Phase::BootLoader:
            if (e.number == kReadTimeout)
                raiseEnter(8006, "The scanner did not respond at command number " + std::to_string(intStep) + ".");
            break;
    }
    throw e;
}

// Sends ".," after opening, then reads and clears whatever came back, with pauses between the
// steps.
void clsScanner::openPort() {
    comm().setPortOpen(true);
    comm().setOpenOptionA(0);
    comm().setOpenOptionB(0);
    comm().setInputLen(1);
    clock().sleepMs(100);
    comm().Output(std::string(".,"));
    host().doEvents();
    clock().sleepMs(200);
    comm().Input();
    comm().ClearInput();
    clock().sleepMs(300);
}

// Pauses 10 ms after every character.
void clsScanner::writeSlowly(const std::string& command) {
    for (char c : command) {
        WriteByte(comm(), static_cast<uint8_t>(c));
        clock().sleepMs(10);
    }
}

// The coprocessor path makes one FLAS2 attempt and answers XON with 'U'. The main path makes up to
// three FLASH attempts, clearing the input and waiting 2.5 s before each retry.
void clsScanner::enterUserMode(bool bFlashCoProcessor) {
    SendBreak(comm(), module().gScannerModel);
    comm().ClearInput();
    clock().sleepMs(25);
    if (bFlashCoProcessor) {
        writeSlowly("FLAS2");
        uint8_t reply = ReadByte(comm(), 1000);
        if (reply != 0x11) raiseFlashRefused(reply);
        WriteByte(comm(), 'U');
        return;
    }
    clock().sleepMs(500);
    uint8_t reply = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1) {
            comm().ClearInput();
            clock().sleepMs(2500);
        }
        writeSlowly("FLASH");
        clock().sleepMs(1500);
        reply = ReadByte(comm(), 3000);
        // Only 0x11 ends the loop with success; if ReadByte raises, the loop ends at once and no
        // further attempt is made.
        if (reply == 0x11) return;
    }
    // After three wrong bytes, the last one received is reported.
    raiseWrongFinish(reply, "AAAAAAAAA  clsScanner.EnterProgramMode");
}

// Sends 0x00 at the boot-flash baud rate until a byte comes back. Errors are swallowed while the
// 5-second deadline has not passed, then the first error propagates. The byte is returned as read;
// the caller checks it is 0x00.
uint8_t clsScanner::wakeRomLoader() {
    comm().setSettings(std::to_string(module().gBootFlashBaudRate) + ",N,8,1");
    // On the steady clock: neither midnight nor a change of the local time moves the deadline.
    double deadline = clock().monotonic() + kWakeUpSeconds;
    for (;;) {
        // Decided before the attempt, so an attempt begun just before the deadline still has its
        // error ignored.
        bool ignoreErrors = clock().monotonic() <= deadline;
        try {
            WriteByte(comm(), 0x00);
            clock().sleepMs(25);
            return ReadByte(comm(), 25);
        } catch (const Error&) {
            if (!ignoreErrors) throw;
        }
    }
}

// intStep goes 0 (woken), 1 (0x55 sent), 2 (length), 3 (image) and 4 (final reply), so a time-out
// message names the step that was waiting.
void clsScanner::uploadBootLoader(clsBootFile& boot, bool bFlashCoProcessor, int& intStep) {
    intStep = 0;
    if (bFlashCoProcessor) {
        SendBreak(comm(), module().gScannerModel);
        clock().sleepMs(25);
        writeSlowly("FLAS2");
        uint8_t reply = ReadByte(comm(), 1000);
        if (reply != 0x11) raiseFlashRefused(reply);
        // From here the coprocessor path joins the ROM path at the same 0xAA check.
        WriteByte(comm(), 'K');
        intStep = 0;
    } else {
        uint8_t woke = wakeRomLoader();
        clock().sleepMs(25);
        if (woke != 0x00) raiseEnter(8001, "The scanner returned 0x" + hex(woke) + " when 0x00 was expected.");
        intStep = 1;
        WriteByte(comm(), 0x55);
    }
    uint8_t reply = ReadByte(comm(), 1000);
    if (reply != 0xAA) raiseEnter(8002, "The scanner returned 0x" + hex(reply) + " in response to 0x55.");
    intStep = 2;

    // sendBootImage sends indices 0 through FileSize() inclusive. For FileSize() of 99, 100 bytes
    // go out and 100 is announced.
    sendBootLength(boot.FileSize() + 1);
    sendBootImage(boot, intStep);

    intStep = 4;
    reply = ReadByte(comm(), 1000);
    if (reply != 0xAA) raiseWrongFinish(reply);
}

void clsScanner::sendBootLength(int32_t count) {
    WriteWord(comm(), count);
    // The answer is put together in 16-bit signed arithmetic, where a high byte from 0x80 overflows.
    int32_t high = ReadByte(comm(), 2000);
    // Checked before combining: a high byte of 0x80 or more raises overflow instead of being
    // compared.
    if (high >= 0x80) raiseOverflow(kScannerEnterSource);
    // For count 300 the scanner answers 0x01 then 0x2C, giving 1 * 256 + 44 = 300.
    int32_t answer = high * 256 + ReadByte(comm(), 2000);
    if (answer != count)
        raiseEnter(8005, "The scanner returned the incorrect file length.  Expected " + std::to_string(count) +
                             " but received " + std::to_string(answer) + ".");
}

void clsScanner::sendBootImage(clsBootFile& boot, int& intStep) {
    if (proxy_) proxy_->RaiseBootDownloadProgress(0);
    host().doEvents();
    intStep = 3;
    int32_t last = boot.FileSize();
    // The bound is inclusive, matching the length of FileSize() + 1 announced earlier.
    for (int32_t i = 0; i <= last; ++i) {
        uint8_t sent = boot.GetByte(i);
        WriteByte(comm(), sent);
        uint8_t echo = ReadByte(comm(), 1000);
        host().doEvents();
        if (echo != sent) raiseEnter(8003, "The scanner did not echo byte " + std::to_string(i) + " correctly.");
        // A one-byte image has nothing to divide by; it is complete as soon as its byte is echoed.
        double percent = last > 0 ? static_cast<double>(i) / last * 100.0 : 100.0;
        if (proxy_) proxy_->RaiseBootDownloadProgress(static_cast<float>(percent));
    }
    if (proxy_) proxy_->RaiseBootDownloadProgress(100);
    host().doEvents();
}

// Does nothing if the port is already closed; otherwise 'X' goes out before the port is closed.
void clsScanner::ExitProgramMode() {
    if (comm().PortOpen()) {
        WriteByte(comm(), 'X');
        comm().setPortOpen(false);
    }
}

std::string clsScanner::GetScannerID() {
    try {
        WriteByte(comm(), 'I');
        // The single ID byte comes back as four hexadecimal digits.
        return hexPadded(ReadByte(comm(), 2000), 4);
    } catch (const Error&) {
        raise(10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.");
    }
}

std::string clsScanner::GetScannerIDEx2(const std::string& strFileID) {
    try {
        WriteByte(comm(), 'I');
        // A file ID starting with "00" means one ID byte. Any other, including an empty ID, reads
        // two bytes of two digits each.
        if (strFileID.substr(0, 2) == "00") return hexPadded(ReadByte(comm(), 2000), 4);
        uint8_t first = ReadByte(comm(), 2000);
        uint8_t second = ReadByte(comm(), 2000);
        return hexPadded(first, 2) + hexPadded(second, 2);
    } catch (const Error&) {
        raise(10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.");
    }
}

std::string clsScanner::GetBaseNumber() {
    try {
        WriteByte(comm(), 'B');
        std::string text;
        while (text.size() < 5) {
            uint8_t b = ReadByte(comm(), 10000);
            if (b == 0x11 || b == 0x15) break;
            text += static_cast<char>(b);
            clock().sleepMs(25);
        }
        return text.size() == 5 ? text : "?????";
    } catch (const Error&) {
        raise(10000, "clsScanner.GetBaseNumber", "An error occured while trying to read the base number from the scanner.");
    }
}

void clsScanner::TestDevice() {
    try {
        WriteByte(comm(), 0x06);
        int misses = 0;
        while (misses < 3) {
            // Returns on the first 0x11. Three other bytes end the loop and the method returns
            // without raising.
            if (ReadByte(comm(), 2000) == 0x11) return;
            ++misses;
        }
    } catch (const Error&) {
        // Any Error, a read time-out included, is reported as 10002.
        raise(10002, "clsScanner.TestDevice", "An error occured while testing communications with the scanner.");
    }
}

}  // namespace vantor
