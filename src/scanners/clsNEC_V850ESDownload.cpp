/*
 * Carries out the NEC V850ES boot-loader firmware download in three variants that differ only in a
 * Variant record and a Layout of parts. Each public entry builds those two, plus an Image of byte
 * and size callbacks over its file, and hands them to run. run reads the scanner's boot version
 * (and, in user mode, its main version), decides what to write, and calls writePart once or twice.
 * The two-pass variants restart the scanner between passes and raise its baud rate again. finish
 * closes the download with two ACKs and the exit command, and every protocol failure is raised as
 * an Error.
 */
#include "scanners/clsNEC_V850ESDownload.h"

#include <algorithm>
#include <optional>

#include "comm/clsComm.h"
#include "comm/OutputBurst.h"
#include "comm/modComm.h"
#include "files/clsBinFile.h"
#include "files/clsMotFile.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/NecV850ESWire.h"

namespace vantor {

namespace {

// This source name goes with every Error raised in this file, so all three variants report under
// the same name.
const char* kNecDownloadSource = "clsScanner.DownloadSoftware";

// The two-pass loaders take the whole boot-loader region in one go, so their blocks are larger and
// each one is given more time to be written.
constexpr int kSRecordBlock = 256;
// Block sizes count data bytes only; the XON lead byte and the two checksum bytes are sent around
// them.
constexpr int kBinaryBlock = 1024;
// This is the length of the boot loader at the end of a flat binary image, 12 KiB.
constexpr int32_t kBinaryBootLength = 0x3000;
// In the two-pass S-record layout the boot loader is 0x8000 bytes from address 0 and the main code
// follows it for 0x36000 bytes, so together they cover 0x3E000 bytes.
constexpr int32_t kSRecordBootLength = 0x8000;
constexpr int32_t kSRecordMainLength = 0x36000;
// The single-pass main code starts 8 KiB into the image, so keeping the boot loader means skipping
// the first 0x2000 bytes.
constexpr int32_t kSinglePassMainStart = 0x2000;

// A block answered with XOFF is sent at most this many times in total; any other wrong answer ends
// the retries at once.
constexpr int kBlockAttempts = 3;
// This is how many restart probes may get no XON before probeRestart gives up.
constexpr int kProbeAttempts = 10;

const char* kBootOlder = "The Bootloader code in the file is older than in the scanner.  Overwrite anyway?";
const char* kBootSame = "The Bootloader code in the file is same as in the scanner.  Overwrite anyway?";
const char* kMainOlder = "The Main code in the file is older than in the scanner.  Overwrite anyway?";
const char* kMainSame = "The Main code in the file is same as in the scanner.  Overwrite anyway?";
const char* kNothingToDo = "xxx - Bootloader and Main files are the same as currently in scanner.  No update done.";

[[noreturn]] void raise8000(const std::string& description) { raise(8000, kNecDownloadSource, description); }

std::string firstCharacter(const std::string& s) { return s.substr(0, 1); }

}  // namespace

// The port is held by reference, so the clsComm must outlive this object. proxy may be null, and
// then no progress is reported.
clsNEC_V850ESDownload::clsNEC_V850ESDownload(clsComm& comm, clsEventProxy* proxy, bool userMode)
    : comm_(comm), proxy_(proxy), userMode_(userMode) {}

// ---- The three variants ------------------------------------------------------------------------

bool clsNEC_V850ESDownload::DownloadSinglePass(clsMotFile& file) {
    // The variant record is static, so it is built once and shared by every call.
    static const Variant v{.name = "DownloadSinglePass",
                           .blockSize = kSRecordBlock,
                           .blockAckWaitMs = 1000,
                           .pauseAfterBlockMs = 0,
                           .twoPass = false,
                           .forceCountsAsNewer = true,
                           .asksWhenSame = false,
                           .progressOverFileSize = true,
                           .reportsProgramRefusal = true,
                           .restartCommand = nec::kCmdExit,
                           .restartRequired = false};
    int64_t size = file.FileSize();
    Layout layout{};
    // The code treats FileSize as the last address, so a part that runs to the end is size + 1
    // bytes long. With size 0x3FFFF the whole image is 0x40000 bytes, and the main-only part
    // starts at 0x2000 and holds 0x3E000 bytes.
    layout.bootAndMain = {"boot loader and main code", {0x00, 0x00, 0x00}, 0, size + 1};
    layout.mainOnly = {"main code", {0x00, 0x20, 0x00}, kSinglePassMainStart, size - kSinglePassMainStart + 1};
    // The sizes are checked before any byte is written, so an oversized image raises 4007 while
    // the scanner is still untouched.
    refuseOversizedParts({layout.bootAndMain, layout.mainOnly});
    // The lambdas capture the file by reference, so the file must stay alive until run returns.
    Image image{[&file](int32_t a) { return file.GetByte(a); }, [&file] { return file.FileSize(); }};
    return run(v, layout, image);
}

bool clsNEC_V850ESDownload::DownloadTwoPassBinary(clsBinFile& file) {
    static const Variant v{.name = "DownloadTwoPassBinary",
                           .blockSize = kBinaryBlock,
                           .blockAckWaitMs = 5000,
                           .pauseAfterBlockMs = 50,
                           .twoPass = true,
                           .forceCountsAsNewer = false,
                           .asksWhenSame = true,
                           .progressOverFileSize = false,
                           .reportsProgramRefusal = false,
                           .restartCommand = nec::kCmdReset,
                           .restartRequired = true};
    int64_t size = file.FileSize();
    Layout layout{};
    // The boot loader sits in the last 12 KiB of the image; the main code is everything before it.
    layout.boot = {"boot loader", {0xFF, 0xB0, 0x00}, size - kBinaryBootLength + 1, kBinaryBootLength};
    // With size 0x3FFFF the boot loader starts at 0x3D000 and holds 0x3000 bytes, and the main
    // code is 0x3D000 bytes from address 0. An image under 12 KiB makes these values negative, and
    // writePart refuses such a part.
    layout.main = {"main code", {0xFC, 0x00, 0x00}, 0, size - kBinaryBootLength + 1};
    refuseOversizedParts({layout.boot, layout.main});
    Image image{[&file](int32_t a) { return file.GetByte(a); }, [&file] { return file.FileSize(); }};
    return run(v, layout, image);
}

bool clsNEC_V850ESDownload::DownloadTwoPassSRecord(clsMotFile& file) {
    static const Variant v{.name = "DownloadTwoPassSRecord",
                           .blockSize = kSRecordBlock,
                           .blockAckWaitMs = 5000,
                           .pauseAfterBlockMs = 0,
                           .twoPass = true,
                           .forceCountsAsNewer = false,
                           .asksWhenSame = true,
                           .progressOverFileSize = false,
                           .reportsProgramRefusal = false,
                           .restartCommand = nec::kCmdExit,
                           .restartRequired = false};
    Layout layout{};
    // The S-record parts are fixed in place and size whatever the file's length, and both lie far
    // below kMaxPartLength.
    layout.boot = {"boot loader", {0xFC, 0x00, 0x00}, 0, kSRecordBootLength};
    layout.main = {"main code", {0xFC, 0x80, 0x00}, kSRecordBootLength, kSRecordMainLength};
    Image image{[&file](int32_t a) { return file.GetByte(a); }, [&file] { return file.FileSize(); }};
    return run(v, layout, image);
}

// ---- The shared frame --------------------------------------------------------------------------

bool clsNEC_V850ESDownload::run(const Variant& v, const Layout& layout, const Image& image) {
    ModuleState& m = module();
    std::string scannerBoot = readVersion(nec::kCmdBootVersion, "the Bootloader version command");
    // The force flag only counts in the variant whose forceCountsAsNewer is set, which is the
    // single-pass one.
    bool writeBoot = decideWrite(v, m.gFileBootVersion, scannerBoot, v.forceCountsAsNewer && m.gForceBootLoaderReplace,
                                 kBootOlder, kBootSame);
    bool writeMain = true;
    // The main version is read only in user mode, and only when the boot loader stays. Otherwise
    // writeMain stays true, because every path that writes the boot loader also writes the main
    // code.
    if (userMode_ && !writeBoot) {
        std::string scannerMain = readVersion(nec::kCmdMainVersion, "the Main code version command");
        writeMain = decideWrite(v, m.gFileMainVersion, scannerMain, false, kMainOlder, kMainSame);
    }
    // When nothing is to be written, either because nothing is newer or because every question was
    // answered no, the scanner gets the exit command and the call still counts as a success.
    if (!writeBoot && !writeMain) {
        write(nec::kCmdExit);
        host().messageBox(kNothingToDo);
        return true;
    }

    // A single pass writes one part: both regions from address 0 when the boot loader is replaced,
    // otherwise only the main code.
    if (!v.twoPass) {
        writePart(v, writeBoot ? layout.bootAndMain : layout.mainOnly, image);
    } else {
        if (writeBoot) {
            writePart(v, layout.boot, image);
            // The restart follows only a boot pass; a main-only two-pass write goes straight on at
            // the current baud rate.
            restartBetweenPasses(v);
        }
        writePart(v, layout.main, image);
    }
    finish();
    return true;
}

// Sends the query and collects kVersionLength single-byte answers, each with its own one-second
// limit. A timeout raises an error that names what.
std::string clsNEC_V850ESDownload::readVersion(uint8_t command, const std::string& what) {
    write(command);
    std::string version;
    for (int i = 0; i < nec::kVersionLength; ++i) version += static_cast<char>(readAnswer(1000, what));
    return version;
}

// The file's code replaces the scanner's when it is of another line (first character) or newer;
// older code, and in the two-pass loaders identical code, is only written when the user says so.
bool clsNEC_V850ESDownload::decideWrite(const Variant& v, const std::string& fileVersion,
                                        const std::string& scannerVersion, bool force,
                                        const std::string& olderQuestion, const std::string& sameQuestion) {
    // Versions compare as strings, character by character. With file "A12" against scanner "A15"
    // the first characters match and the file is older, so the user is asked. With "B01" against
    // "A15" the first characters differ, so the file is written without a question.
    bool newer = fileVersion > scannerVersion || force;
    if (firstCharacter(fileVersion) != firstCharacter(scannerVersion) || newer) return true;
    if (fileVersion < scannerVersion) return host().askYesNo(olderQuestion);
    // Only equal versions reach this point.
    if (!v.asksWhenSame) return true;
    return host().askYesNo(sameQuestion);
}

// ---- One pass ----------------------------------------------------------------------------------

void clsNEC_V850ESDownload::writePart(const Variant& v, const Part& part, const Image& image) {
    // A negative first address or length means the image is smaller than the boot region that the
    // layout subtracts.
    if (part.length < 0 || part.first < 0)
        raise(4007, kNecDownloadSource,
              "The firmware image holds only " + std::to_string(int64_t{image.fileSize()} + 1) +
                  " bytes, too few to contain the " + part.name +
                  " for this scanner.  Please select the correct file for this scanner.");
    // The header is the program command, three target bytes and three length bytes; the command
    // and the length each wait for XON.
    sendProgramCommand(v);
    for (uint8_t b : part.target) write(b);
    sendLength(part.length);

    int32_t blockNumber = 0;
    // Blocks start at multiples of blockSize. For example, a 0x3000-byte part in 1024-byte blocks
    // gives twelve blocks, the last one starting at 11264.
    for (int64_t start = 0; start <= part.length - 1; start += v.blockSize) {
        writeBlock(v, part, image, start, ++blockNumber);
        reportProgress(v, part, image, start);
        // doEvents lets the host handle its events between blocks.
        host().doEvents();
        if (v.pauseAfterBlockMs > 0) clock().sleepMs(v.pauseAfterBlockMs);
    }
    // Each report uses the start of the block just written, so the loop stops short of 100; this
    // call completes the bar.
    if (proxy_) proxy_->RaiseDownloadProgress(100.0f);
}

void clsNEC_V850ESDownload::sendProgramCommand(const Variant& v) {
    write(nec::kCmdProgram);
    uint8_t reply = readAnswer(1000, "the Program command");
    if (reply == nec::kXOn) return;
    // The single-pass variant also shows the raw reply in a message box before raising.
    if (v.reportsProgramRefusal) host().messageBox("bytReceived = " + std::to_string(reply) + ", iErr = 0");
    raise8000("The scanner encountered an error while trying to enter Program mode and returned 0x" + hex(reply) + ".");
}

void clsNEC_V850ESDownload::sendLength(int64_t length) {
    // The length goes out most significant byte first, so 0x3D000 is sent as 0x03, 0xD0, 0x00.
    // Three bytes are why kMaxPartLength is 0xFFFFFF.
    write(static_cast<uint8_t>(length >> 16));
    write(static_cast<uint8_t>(length >> 8));
    write(static_cast<uint8_t>(length));
    uint8_t reply = readAnswer(1000, "the program length");
    if (reply != nec::kXOn)
        raise8000("The scanner encountered an error while trying to write the program length.  Value returned: 0x" +
                  hex(reply) + ".");
}

// The scanner checks each block against its checksum and asks for it again with XOFF; a block it
// still cannot validate on the third try ends the download.
void clsNEC_V850ESDownload::writeBlock(const Variant& v, const Part& part, const Image& image, int64_t start,
                                       int32_t blockNumber) {
    // last is the index of the final byte in this block. For a 1000-byte part in 256-byte blocks,
    // the block at 768 sends 232 bytes.
    int64_t last = std::min<int64_t>(v.blockSize - 1, part.length - 1 - start);
    uint8_t reply = 0;
    for (int attempt = 1; attempt <= kBlockAttempts; ++attempt) {
        {
            // Each try resends the XON lead, all the data bytes and the 16-bit sum of the data
            // bytes alone. The burst's scope ends before the reply is awaited.
            OutputBurst burst(comm_);
            write(nec::kXOn);
            uint32_t sum = 0;
            for (int64_t j = 0; j <= last; ++j) {
                uint8_t b = image.byte(static_cast<int32_t>(part.first + start + j));
                write(b);
                sum += b;
            }
            WriteWord(comm_, static_cast<int32_t>(sum % 65536));
        }
        reply = readAnswer(v.blockAckWaitMs, "block " + std::to_string(blockNumber) + " of the " + part.name);
        if (reply == nec::kXOn) return;
        // An answer other than XON or XOFF ends the retries at once and is reported with the
        // checksum error.
        if (reply != nec::kXOff) break;
    }
    raise8000("The scanner could not validate the checksum and returned 0x" + hex(reply) + ".");
}

void clsNEC_V850ESDownload::reportProgress(const Variant& v, const Part& part, const Image& image, int64_t start) {
    if (!proxy_) return;
    double percent;
    // The single-pass variant measures against FileSize; the others measure against the part's own
    // length. For example, the last 1024-byte block of a 0x3000-byte part starts at 11264, which
    // gives about 91.7 percent.
    if (v.progressOverFileSize) {
        int32_t size = image.fileSize();
        // A one-byte image is complete with its only block; there is nothing to divide by.
        percent = size > 0 ? static_cast<double>(start) / size * 100.0 : 100.0;
    } else {
        percent = static_cast<double>(start) / part.length * 100.0;
    }
    proxy_->RaiseDownloadProgress(static_cast<float>(percent));
}

// ---- Between the passes ------------------------------------------------------------------------

// The freshly written boot loader only runs after a restart, which also drops the line back to
// 9600 baud; the probe waits for it to answer before the speed goes up again.
void clsNEC_V850ESDownload::restartBetweenPasses(const Variant& v) {
    // The restart command differs by variant. The port is then closed and, after a second,
    // reopened with the wake-up settings, a one-byte input length and an empty input buffer.
    write(v.restartCommand);
    comm_.setPortOpen(false);
    clock().sleepMs(1000);
    comm_.setPortOpen(true);
    comm_.setSettings(nec::kWakeSettings);
    comm_.setInputLen(1);
    comm_.ClearInput();

    bool restarted = probeRestart();
    // Without restartRequired, a scanner that did not confirm its restart is still sent the baud
    // rate command, and the download goes on if that command is answered.
    if (!restarted && v.restartRequired) raise8000("The scanner fail to re-start after reset command.");

    sendBaudRateCommand();
    // The port follows the scanner to program speed only after the scanner has accepted the baud
    // rate command. The pause and the zeroed input count discard bytes left over from the switch.
    comm_.setSettings(nec::kBaudTable[nec::kProgramBaudIndex]);
    clock().sleepMs(50);
    comm_.setInBufferCount(0);
}

// A restarted loader answers "C" with XON twice in a row. Ten attempts that get no XON at all
// mean it did not come back; an XON that the second "C" does not confirm is a loader still
// settling, which may repeat, but only kMaxHalfAnsweredProbes times.
bool clsNEC_V850ESDownload::probeRestart() {
    // Only a read timeout becomes nullopt; any other error propagates out of probeRestart.
    auto probe = [this]() -> std::optional<uint8_t> {
        write(nec::kCmdRestartProbe);
        try {
            return ReadByte(comm_, 1000);
        } catch (const Error& e) {
            if (e.number != kReadTimeout) throw;
            return std::nullopt;
        }
    };
    int counter = 1;
    int halfAnswered = 0;
    bool restarted = false;
    // counter counts attempts whose first answer was not XON, and halfAnswered counts those whose
    // confirming probe failed. Either limit, or a confirmed restart, ends the loop, and each round
    // waits 100 ms.
    while (counter <= kProbeAttempts && !restarted && halfAnswered < kMaxHalfAnsweredProbes) {
        std::optional<uint8_t> first = probe();
        // Clearing the input after the first answer keeps leftover bytes from being read as the
        // second answer.
        comm_.ClearInput();
        if (first == nec::kXOn) {
            restarted = probe() == nec::kXOn;
            if (!restarted) ++halfAnswered;
        } else {
            ++counter;
        }
        clock().sleepMs(100);
    }
    return restarted;
}

void clsNEC_V850ESDownload::sendBaudRateCommand() {
    write(nec::kCmdBaudRate);
    // The argument is three zero bytes and the program baud index; the port itself stays at the
    // wake-up speed until this command is acknowledged.
    for (uint8_t b : {0x00, 0x00, 0x00, nec::kProgramBaudIndex}) write(b);
    uint8_t reply = readAnswer(1000, "the baud rate command");
    if (reply != nec::kXOn)
        raise(7003, kNecDownloadSource,
              "The scanner encountered an error while trying to change baud rate and returned 0x" + hex(reply) + ".");
}

// ---- Finish ------------------------------------------------------------------------------------

void clsNEC_V850ESDownload::finish() {
    // The first ACK gets one second and the second gets ten. The exit command that ends the
    // download is sent without waiting for a reply.
    write(nec::kAck);
    uint8_t reply = readAnswer(1000, "the ACK command");
    if (reply != nec::kXOn)
        raise8000("The scanner did not respond correctly to the ACK command and returned 0x" + hex(reply) + ".");
    write(nec::kAck);
    reply = readAnswer(10000, "the (2nd) ACK command");
    if (reply != nec::kXOn)
        raise8000("The scanner did not respond correctly to the (2nd) ACK command and returned 0x" + hex(reply) + ".");
    write(nec::kCmdExit);
}

// ---- Helpers -----------------------------------------------------------------------------------

void clsNEC_V850ESDownload::refuseOversizedParts(std::initializer_list<Part> parts) {
    for (const Part& part : parts) {
        // A part of exactly 0xFFFFFF bytes still passes.
        if (part.length <= kMaxPartLength) continue;
        raise(4007, kNecDownloadSource,
              std::string("The firmware image is too large for this scanner: the ") + part.name + " holds " +
                  std::to_string(part.length) + " bytes, but at most " + std::to_string(kMaxPartLength) +
                  " can be sent.  Please select the correct file for this scanner.");
    }
}

// Turns a read timeout into an error that names what was awaited, keeping kReadTimeout as its
// number; any other error passes through unchanged.
uint8_t clsNEC_V850ESDownload::readAnswer(int32_t timeoutMs, const std::string& what) {
    try {
        return ReadByte(comm_, timeoutMs);
    } catch (const Error& e) {
        if (e.number != kReadTimeout) throw;
        raise(kReadTimeout, kNecDownloadSource, "The scanner did not respond to " + what + " in time.");
    }
}

void clsNEC_V850ESDownload::write(uint8_t byte) { WriteByte(comm_, byte); }

}  // namespace vantor
