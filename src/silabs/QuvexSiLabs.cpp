#include "silabs/QuvexSiLabs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comm/SerialPort.h"
#include "comm/clsComm.h"
#include "comm/modComm.h"
#include "files/CheckedContent.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "platform/Utf8Path.h"
#include "trust/TrustErrors.h"

namespace vantor {

namespace {

constexpr uint8_t kXOn = 0x11;
constexpr double kAckTimeout = 2.0;
// The loader may think a while before it answers "U"; each read then waits this long.
constexpr double kSyncReadTimeout = 10.0;
constexpr int32_t kBlockSize = 128;
// Room for the largest image the coprocessor can take; a file that holds more is refused.
constexpr size_t kImageCapacity = 1u << 20;
// Records before this address belong to the coprocessor's own loader and are not sent.
constexpr int32_t kFirstAddress = 0x0400;
// The record at this address is the last one the loader takes.
constexpr int32_t kLastAddress = 0x5FE0;
constexpr int32_t kPathFileAccessError = 75;

constexpr int32_t kReadTimeoutError = 2000;
constexpr int32_t kEnterError = 2001;
constexpr int32_t kEraseError = 2002;
constexpr int32_t kDownloadError = 2003;
constexpr int32_t kLineStartError = 1000;
constexpr int32_t kTooLargeError = 1001;
// The longest image the download's 3-byte length can announce.
constexpr uintmax_t kSiLabsLongestAnnounced = 0xFFFFFF;

const char* const kSiLabsEnterSource = "QuvexSiLabs.EnterProgramMode";
const char* const kSiLabsEraseSource = "QuvexSiLabs.EraseMemory";
const char* const kSiLabsDownloadSource = "QuvexSiLabs.DownloadSoftwareEx";
const char* const kLoadSource = "QuvexSiLabs.Verify_helper";
const char* const kOldVerifySource = "QuvexSiLabs.OldVerify";

// The leading decimal number of a text, as a host's numeric conversion reads it: leading blanks,
// a sign, digits with an optional fraction and exponent; anything else ends the number, and a text
// without one is 0.
double LeadingNumber(const std::string& text) {
    size_t i = 0, n = text.size();
    auto digits = [&] {
        size_t start = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i > start;
    };
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool whole = digits();
    bool fraction = false;
    if (i < n && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (!whole && !fraction) return 0;
    size_t mantissaEnd = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) i = mantissaEnd;
    }
    return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double v) {
    double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

std::string ReturnedByte(uint8_t b) { return "0x" + hex(b) + "."; }

// The two hexadecimal digits at one-based character position pos of a record line.
uint8_t RecordByte(const std::string& line, size_t pos, long lineNumber) {
    std::string digits = pos - 1 < line.size() ? line.substr(pos - 1, 2) : "";
    if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
        !std::isxdigit(static_cast<unsigned char>(digits[1])))
        raise(kTypeMismatch, kLoadSource,
              "Type mismatch: line " + std::to_string(lineNumber) + " holds \"" + digits + "\" at character " +
                  std::to_string(pos) + " where two hexadecimal digits were expected.");
    return static_cast<uint8_t>(std::stoul(digits, nullptr, 16));
}

// Splits text into lines the way a text-mode read does: a line ends at CR LF, LF or CR.
class LineReader {
public:
    explicit LineReader(std::string text) : text_(std::move(text)) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    std::string next() {
        size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        return line;
    }

private:
    std::string text_;
    size_t pos_ = 0;
};

// The file is read once through one handle, as the flash control reads its own: a pipe put in its
// place between a look and a read is never waited on.
Bytes ReadWholeFile(const std::string& path, const std::string& source) {
    Bytes data;
    if (!CheckedContent::ReadOnce(path, data, source)) raiseFileNotFound(path, source);
    return data;
}

}  // namespace

QuvexSiLabs::QuvexSiLabs(CommFactory makeComm) {
    comm_ = makeComm ? makeComm() : makeSerialPort();
    if (!comm_) raiseObjectNotSet("QuvexSiLabs");
}

QuvexSiLabs::~QuvexSiLabs() {
    // A run always closes the port on its way out; this only covers a host that wrote bytes itself.
    try {
        ClosePort();
    } catch (const Error&) {
    }
}

// --- Properties ---

void QuvexSiLabs::setScannerModel(int32_t intScanner) { module().gScannerModel = intScanner; }
int32_t QuvexSiLabs::ScannerModel() const { return module().gScannerModel; }

void QuvexSiLabs::setComPort(int64_t New_ComPort) {
    if (New_ComPort < INT16_MIN || New_ComPort > INT16_MAX) raiseOverflow("QuvexSiLabs.ComPort");
    comPort_ = static_cast<int16_t>(New_ComPort);
}

// --- Writing numbers ---

void QuvexSiLabs::WriteBytes(int32_t ToWrite, int32_t NumBytes) {
    if (NumBytes < 1 || NumBytes > 4) raiseSubscript("QuvexSiLabs.WriteBytes");
    uint32_t value = static_cast<uint32_t>(ToWrite);
    Bytes out;
    for (int32_t k = NumBytes - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    comm_->Output(out);
}

void QuvexSiLabs::WriteBytesWithDelay(int32_t ToWrite, int32_t NumBytes) {
    if (NumBytes < 1 || NumBytes > 4) raiseSubscript("QuvexSiLabs.WriteBytesWithDelay");
    uint32_t value = static_cast<uint32_t>(ToWrite);
    for (int32_t k = NumBytes - 1; k >= 0; --k) {
        PutByte(static_cast<int32_t>((value >> (8 * k)) & 0xFF));
        clock().sleepMs(300);
    }
}

// --- Flash runs ---

bool QuvexSiLabs::FlashScannerEx2(bool bFlashCoProcessor, const std::string& strBootFileName) {
    (void)bFlashCoProcessor;
    return DownloadSoftwareEx(BytePause(strBootFileName));
}

bool QuvexSiLabs::FlashScannerEx3(bool bFlashCoProcessor, const std::string& strBootFileName,
                                  int16_t iNumBytesToSendAtOneTime) {
    (void)iNumBytesToSendAtOneTime;
    return FlashScannerEx2(bFlashCoProcessor, strBootFileName);
}

bool QuvexSiLabs::DownloadSoftware() { return DownloadSoftwareEx(0); }

int32_t QuvexSiLabs::BytePause(const std::string& strBootFileName) {
    double v = LeadingNumber(strBootFileName);
    if (v > 0 && v < 20) return static_cast<int32_t>(RoundHalfEven(v));
    return 0;
}

// --- Loading ---

bool QuvexSiLabs::VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor,
                                const std::string& strFileIDtoLookFor, bool SaveFile) {
    (void)bFlashCoProcessor;
    (void)strFileIDtoLookFor;
    return Verify_helper(strFile, SaveFile);
}

bool QuvexSiLabs::Verify(const std::string& strFileName) { return Verify_helper(strFileName, false); }

void QuvexSiLabs::OldVerify(const std::string& strFile) {
    // A load that fails leaves no image behind, so a later run cannot send a stale or partial one.
    image_.clear();
    refuseUnannounceableFile(strFile);
    image_ = ReadFirmwareOnce(strFile, kOldVerifySource);
}

// Under a trust policy the file is read once and its signature checked on those bytes, which are
// then the ones parsed and sent; a refusal is kept, so that a flash after it reports the same error.
Bytes QuvexSiLabs::ReadFirmwareOnce(const std::string& path, const std::string& source) {
    firmwareSignature_.reset();
    trustedGeneration_.reset();
    trustRefusal_.reset();
    if (!trust_.active()) return ReadWholeFile(path, source);
    Bytes content;
    try {
        firmwareSignature_ = trust_.checkRead(path, content, source);
    } catch (const Error& e) {
        trustRefusal_ = e;
        throw;
    }
    trustedGeneration_ = trust_.generation();
    return content;
}

// The download announces the image's length in three bytes; a larger file would wrap to a short
// length after the erase. Checked on the file's size, so such a file is never read into memory.
void QuvexSiLabs::refuseUnannounceableFile(const std::string& strFile) {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(PathFromUtf8(strFile), ec);
    if (ec || bytes <= kSiLabsLongestAnnounced) return;  // a file that cannot be sized is reported by the read
    raise(kTooLargeError, kOldVerifySource,
          "The file " + strFile + " holds " + std::to_string(bytes) +
              " bytes, but the coprocessor is told the length in 3 bytes and so takes at most " +
              std::to_string(kSiLabsLongestAnnounced) + " bytes.  Please select the file for the coprocessor.");
}

uint8_t QuvexSiLabs::GetByte(int32_t lngAddress) const {
    if (lngAddress < 1 || lngAddress > FileSize()) raiseSubscript("QuvexSiLabs.GetByte");
    return image_[static_cast<size_t>(lngAddress - 1)];
}

std::string QuvexSiLabs::SavedImagePath() const {
    if (outputFolder_.empty()) return kSavedImageName;
    return Utf8FromPath(PathFromUtf8(outputFolder_) / kSavedImageName);
}

bool QuvexSiLabs::Verify_helper(const std::string& file, bool SaveFile) {
    image_.clear();
    Bytes image;
    image.reserve(64 * 1024);
    long lineNumber = 0;
    bool started = false, done = false;

    Bytes raw = ReadFirmwareOnce(file, kLoadSource);
    LineReader lines(std::string(raw.begin(), raw.end()));
    while (!lines.atEnd() && !done) {
        ++lineNumber;
        std::string line = lines.next();
        if (line.empty() || line[0] != ':')
            raise(kLineStartError, kLoadSource,
                  "Line " + std::to_string(lineNumber) + " contains an invalid line start character.");
        int32_t count = RecordByte(line, 2, lineNumber);
        int32_t address = RecordByte(line, 4, lineNumber) * 256 + RecordByte(line, 6, lineNumber);
        if (!started && address == kFirstAddress) started = true;
        if (started) {
            for (int32_t i = 0; i < count; ++i) {
                if (image.size() >= kImageCapacity) raiseSubscript(kLoadSource);
                image.push_back(RecordByte(line, 10 + 2 * static_cast<size_t>(i), lineNumber));
            }
        }
        if (address == kLastAddress) done = true;
    }
    image_ = std::move(image);
    if (SaveFile) SaveImage();
    return true;
}

void QuvexSiLabs::SaveImage() const {
    std::string path = SavedImagePath();
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) raise(kPathFileAccessError, kLoadSource, "Could not write the image copy " + path + ".");
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    out.close();
    if (!out) raise(kPathFileAccessError, kLoadSource, "Could not write the image copy " + path + ".");
}

// --- The display and the serial object ---

void QuvexSiLabs::ResetDisplay() { display_.reset(); }

void QuvexSiLabs::OpenPort() {
    if (comm_->PortOpen()) return;
    comm_->setCommPort(comPort_);
    comm_->setPortOpen(true);
    comm_->setSettings("9600,N,8,1");
    // Writes go out synchronously, so a freshly opened port has no transmit buffer to clear.
    comm_->ClearInput();
    comm_->setInputLen(1);
}

void QuvexSiLabs::ClosePort() {
    if (comm_->PortOpen()) comm_->setPortOpen(false);
}

void QuvexSiLabs::PutByte(int32_t value) { comm_->Output(Bytes{static_cast<uint8_t>(value & 0xFF)}); }

uint8_t QuvexSiLabs::ReadByte(double timeoutSeconds) {
    // Counted on the steady clock rather than the time of day, so a wait across midnight ends and a
    // change of the local time cannot stretch or cut it.
    double deadline = clock().monotonic() + timeoutSeconds;
    for (;;) {
        host().doEvents();
        double t = clock().monotonic();
        if (comm_->InBufferCount() != 0 || t >= deadline) break;
        int slice = static_cast<int>(std::clamp(std::ceil((deadline - t) * 1000.0), 1.0, double(kWaitSliceMs)));
        comm_->waitForInput(slice);
    }
    if (clock().monotonic() >= deadline) raise(kReadTimeoutError, "QuvexSiLabs.ReadByte", "Read data timeout! ");
    Bytes in = comm_->Input();
    return at(in, static_cast<long long>(in.size()) - 1);
}

// --- The protocol steps ---

bool QuvexSiLabs::EnterProgramMode() {
    display_.lblInPgmMode.enabled = true;
    OpenPort();
    comm_->setBreak(true);
    clock().sleepMs(500);
    comm_->setBreak(false);
    for (char c : std::string("FLAS2")) PutByte(c);
    uint8_t b = ReadByte(kAckTimeout);
    if (b != kXOn) {
        display_.imgScannerPGMFail.visible = true;
        raise(kEnterError, kSiLabsEnterSource,
              "The scanner returned 0x" + hex(b) + " for FLAS2 command, While 0x11 was expected.");
    }

    PutByte('U');
    double deadline = clock().monotonic() + kAckTimeout;
    bool synced = false;
    do {
        b = ReadByte(kSyncReadTimeout);
        if (b == kXOn) synced = true;
        host().doEvents();
    } while (!synced && !(clock().monotonic() > deadline));
    if (!synced) {
        display_.imgScannerPGMFail.visible = true;
        raise(kEnterError, kSiLabsEnterSource, "The scanner returned 0x" + hex(b) + " for U command, While 0x11 was expected.");
    }

    comm_->setSettings("38400,N,8,1");
    clock().sleepMs(50);
    comm_->ClearInput();
    display_.imgScannerPGMOK.visible = true;
    return true;
}

void QuvexSiLabs::EraseMemory() {
    display_.lblErase.enabled = true;
    PutByte('E');
    uint8_t b = ReadByte(kAckTimeout);
    if (b != kXOn) {
        display_.imgEraseFail.visible = true;
        raise(kEraseError, kSiLabsEraseSource, "The scanner rejected the erase command and returned " + ReturnedByte(b));
    }
    PutByte(0xFF);
    PutByte(0xFF);
    b = ReadByte(kAckTimeout);
    if (b != kXOn) {
        display_.imgEraseFail.visible = true;
        raise(kEraseError, kSiLabsEraseSource,
              "The scanner rejected the second erase command and returned " + ReturnedByte(b));
    }
    display_.imgEraseOK.visible = true;
}

void QuvexSiLabs::RequireImage() {
    // Erasing and then sending nothing would leave the coprocessor without firmware while the run
    // reported success, so an empty image stops the run before the scanner hears anything.
    if (image_.empty())
        raise(kDownloadError, kSiLabsDownloadSource,
              "No firmware is loaded (no file was loaded, or the file held no data from address 0x0400 on). "
              "Load a SiLabs firmware file and try again; nothing was sent to the scanner.");
}

// Before the scanner hears anything: a file the trust policy refused, or one loaded before its
// settings last changed, is not sent.
void QuvexSiLabs::RequireTrustedImage() const {
    if (!trust_.active() || trustedGeneration_ == trust_.generation()) return;
    if (trustRefusal_) throw *trustRefusal_;
    if (image_.empty()) return;  // nothing is loaded: RequireImage says so
    raise(kNotChecked, kSiLabsDownloadSource,
          "The loaded firmware was not checked against the trusted keys in force now. Verify the file again "
          "before it is sent.");
}

void QuvexSiLabs::SendImage(int32_t delayMs) {
    display_.lblPercentage.enabled = true;
    display_.progress.visible = true;

    auto expectAck = [this](const std::string& what) {
        uint8_t b = ReadByte(kAckTimeout);
        if (b != kXOn) {
            display_.imgPercentageFail.visible = true;
            raise(kDownloadError, kSiLabsDownloadSource, what + ReturnedByte(b));
        }
    };

    PutByte('P');
    clock().sleepMs(1000);
    expectAck("The scanner rejected the program command and returned ");

    int32_t size = FileSize();
    WriteBytes(0, 3);
    WriteBytesWithDelay(size, 3);
    clock().sleepMs(1000);
    expectAck("The scanner rejected the starting address or file length and returned ");

    uint16_t checksum = 0;
    for (int32_t offset = 0; offset <= size - 1; offset += kBlockSize) {
        int32_t count = std::min(kBlockSize, size - offset);
        PutByte(kXOn);
        for (int32_t i = 1; i <= count; ++i) {
            uint8_t b = GetByte(offset + i);
            PutByte(b);
            checksum = static_cast<uint16_t>(checksum + b);
            clock().sleepMs(delayMs);
        }
        display_.progress.value = static_cast<float>(offset) / static_cast<float>(size) * 100.0f;
        expectAck("The scanner encountered an error while writing a block and returned ");
    }

    PutByte(checksum >> 8);
    PutByte(checksum & 0xFF);
    expectAck("The scanner could not validate the checksum and returned ");
    display_.imgPercentageOK.visible = true;
    display_.progress.value = 100;
}

void QuvexSiLabs::ExitProgramMode() {
    display_.lblScanMode.enabled = true;
    PutByte('X');
    display_.imgScannerScanOK.visible = true;
    ClosePort();
}

bool QuvexSiLabs::DownloadSoftwareEx(int32_t delayMs) {
    std::string source, description;
    try {
        ResetDisplay();
        RequireTrustedImage();
        RequireImage();
        EnterProgramMode();
        EraseMemory();
        SendImage(delayMs);
        ExitProgramMode();
        return true;
    } catch (const Error& e) {
        lastError_ = e;
        source = e.source;
        description = e.description;
    } catch (const std::exception& e) {
        source = kSiLabsDownloadSource;
        description = e.what();
    }
    host().messageBox("An error was encountered during update SiLabs.\r\nError Source: " + source +
                      "\r\nError Description: " + description);
    try {
        ClosePort();
    } catch (const Error&) {
        // The failure has been reported; a port that also refuses to close adds nothing for the user.
    }
    return false;
}

}  // namespace vantor
