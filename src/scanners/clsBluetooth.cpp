/*
 * Takes the cordless scanner and its cradle from a closed port to the point where the download can
 * start. EnterProgramMode opens the port at 9600 baud, sends a break and a wake word, and expects
 * two XONs. VerifyDeviceIDs loads the package's S-record images into entries_ and compares the IDs
 * inside them with what the scanner or cradle reports. For a cradle, it then sends the
 * configuration record back so the line speed can change. Every read goes through readByte, which
 * keeps the last byte in lastRead_ for the download's finish check. ExitProgramMode closes the
 * port whatever the line does.
 */
#include "scanners/clsBluetooth.h"

#include <cstdlib>
#include <iterator>

#include "comm/clsComm.h"
#include "comm/modComm.h"
#include "files/clsMotFile.h"
#include "files/clsQuvFile.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"

namespace vantor {

namespace {

const char* kEnterSource = "clsBluetooth.EnterProgramMode";
const char* kEraseSource = "clsBluetooth.EraseHitachiSoftware";
const char* kCRLF = "\r\n";
constexpr uint8_t XON = 0x11;
constexpr uint8_t NAK = 0x15;
// What the cradle answers to "I": its own code, followed by its configuration record.
const char* kCradleAnswer = "00F6";
// Image offset of the identity bytes. fileIdentity renders each byte as four hex digits, so three
// bytes give a twelve-character ID and one byte gives four.
constexpr int32_t kFileIdIndex = 1280;

// Record byte 5 names the line speed the cradle moves to; codes outside the table keep the rate.
const char* baudSettingsFor(uint8_t code) {
    // The code is the index: 0 selects 115200, 4 selects 9600 and 8 selects 300.
    static const char* table[] = {"115200,N,8,1", "57600,N,8,1", "38400,N,8,1", "19200,N,8,1", "9600,N,8,1",
                                  "4800,N,8,1",   "2400,N,8,1",  "1200,N,8,1",  "300,N,8,1"};
    // std::size gives 9 and the code is unsigned, so codes 9 to 255 return nullptr and
    // sendRecordBack keeps the current settings.
    return code < std::size(table) ? table[code] : nullptr;
}

// A byte becomes four hex digits, so 0x1F becomes "001F". Device IDs and file IDs are built the
// same way and can be compared as text.
std::string fourDigits(uint8_t b) { return hexPadded(b, 4); }

std::string fileIdentity(clsMotFile& file, int bytes) {
    std::string id;
    // With bytes set to 3, this reads image indexes 1280, 1281 and 1282 in that order.
    for (int i = 0; i < bytes; ++i) id += fourDigits(file.GetByte(kFileIdIndex + i));
    return id;
}

}  // namespace

// The firmware object is a clsQuvFile from the start, which the static_cast in package() relies
// on.
clsBluetooth::clsBluetooth() : FamilyScanner(std::make_shared<clsQuvFile>()) {}

// setFile admits nothing but a packaged flash file.
clsQuvFile& clsBluetooth::package() const { return static_cast<clsQuvFile&>(firmware()); }

uint8_t clsBluetooth::readByte(int32_t timeoutMs) {
    // The byte is stored before it is returned. If ReadByte throws, lastRead_ keeps its earlier
    // value.
    lastRead_ = ReadByte(comm(), timeoutMs);
    return lastRead_;
}

// ---- interface members ----------------------------------------------------------------------

void clsBluetooth::setFile(std::shared_ptr<clsFile> file) {
    std::shared_ptr<clsQuvFile> package = file ? fileAs<clsQuvFile>(file) : nullptr;
    // The proxy is attached before the base takes the file, so the package's file events reach
    // this scanner's listeners.
    if (package) package->setFileEventProxy(proxy_);
    FamilyScanner::setFile(std::move(package));
}

std::string clsBluetooth::GetBaseNumber() { return ""; }
std::string clsBluetooth::GetScannerIDEx2(const std::string&) { return ""; }
void clsBluetooth::TestDevice() {}

void clsBluetooth::DownloadTable() {
    // This family does not write a table, so the table step always raises 9000.
    raise(9000, "clsBluetooth.DownloadTable", "This command is not supported by this scanner.");
}

// ---- program mode -----------------------------------------------------------------------------

void clsBluetooth::EnterProgramMode(bool blnUserMode, std::string&, bool) {
    // DownloadSoftware reads this later to choose user mode or boot-loader mode, so
    // EnterProgramMode must run first.
    userModeCopy_ = blnUserMode;
    // Closing tolerates a missing comm_ and swallows its own Error, so the error that caused the
    // close is the one that propagates.
    auto closePort = [this] {
        try {
            if (comm_) comm_->setPortOpen(false);
        } catch (const Error&) {
        }
    };
    try {
        comm().setPortOpen(true);
        comm().setSettings("9600,N,8,1");
        comm().setInputLen(1);
    } catch (const Error& e) {
        closePort();
        // raise does not return, so the throw below is reached only for other port errors, which
        // are rethrown unchanged.
        if (e.number == 8005) raise(8008, kEnterSource, "The specified port is already in use by another application.");
        if (e.number == 8002) raise(8007, kEnterSource, "The specified port does not exist on the system.");
        throw;
    }
    try {
        // The break is held for 500 ms, followed by a 25 ms pause before the wake word.
        comm().setBreak(true);
        clock().sleepMs(500);
        comm().setBreak(false);
        clock().sleepMs(25);
        // The cradle's boot loader wakes to its own word; everything else to FLASH.
        bool bootLoader = !blnUserMode && package().Files(5);
        for (char c : std::string(bootLoader ? "TTTGE" : "FLASH")) {
            WriteByte(comm(), static_cast<uint8_t>(c));
            clock().sleepMs(5);
        }
        auto refused = [](uint8_t reply) {
            return "The scanner encountered an error while trying to enter flash mode and returned 0x" + hex(reply) +
                   ".";
        };
        // Two XONs are required, each within 2 s. The 8000 raised for a wrong byte is caught
        // below, closes the port and is rethrown.
        uint8_t reply = readByte(2000);
        if (reply != XON) raise(8000, blnUserMode ? "clsScanner.EnterProgramMode" : kEnterSource, refused(reply));
        reply = readByte(2000);
        if (reply != XON) raise(8000, kEnterSource, refused(reply));
    } catch (const Error& e) {
        closePort();
        // Only a silent scanner gets this text. Refusals keep their 0x value.
        if (e.number == kReadTimeout)
            raise(8000, kEnterSource, "The scanner did not reply with an XON to the flash command.");
        throw;
    }
}

void clsBluetooth::ExitProgramMode() {
    // Leaving must always succeed in closing the port, whatever state the line is in.
    try {
        // prepareScanner sets this flag when the decode board does not match. downloadUserMode
        // clears it.
        if (exitWithX_) {
            WriteByte(comm(), 'X');
        } else {
            WriteByte(comm(), 'E');
            WriteByte(comm(), 'N');
            WriteByte(comm(), 'D');
        }
    } catch (const Error&) {
    }
    try {
        if (comm_) comm_->setPortOpen(false);
    } catch (const Error&) {
    }
}

// ---- identities, selection, erase ------------------------------------------------------------

std::string clsBluetooth::ReadDeviceCode() {
    WriteByte(comm(), 'U');
    return std::string(1, static_cast<char>(readByte(2000)));
}

std::string clsBluetooth::GetScannerID() {
    try {
        // Any Error in the ID query, the entry check or the device-code read returns "".
        std::string id = generic().GetScannerID();
        // A package without entry 3 reports no ID. The device code is still refreshed.
        if (!package().Files(3)) id = "";
        deviceCode_ = ReadDeviceCode();
        return id;
    } catch (const Error&) {
        return "";
    }
}

bool clsBluetooth::SelectDevice(int n) {
    try {
        WriteByte(comm(), 'D');
        // Sends the device number as a raw byte. Only an XON within 10 s counts as selected; any
        // other byte or an Error gives false.
        WriteByte(comm(), n);
        return readByte(10000) == XON;
    } catch (const Error&) {
        return false;
    }
}

void clsBluetooth::EraseHitachiSoftware(bool&) {
    try {
        WriteByte(comm(), 'E');
        WriteWord(comm(), 65535);
        // Two XONs must follow the erase word, each within 10 s. NAK raises 5000 and any other
        // byte raises 5001 with its value.
        for (int ack = 0; ack < 2; ++ack) {
            uint8_t reply = readByte(10000);
            if (reply == XON) continue;
            if (reply == NAK) raise(5000, kEraseSource, "The scanner rejected the erase command.");
            raise(5001, kEraseSource,
                  "The scanner encountered an error while processing the erase and returned 0x" + hex(reply) + ".");
        }
    } catch (const Error& e) {
        // The 5000 and 5001 raised above are not time-outs and pass through unchanged.
        if (e.number == kReadTimeout) raise(5001, kEraseSource, "The scanner did not successfully erase the old firmware.");
        throw;
    }
}

void clsBluetooth::WaitSeconds(float s) {
    // Counted on the steady clock, not the time of day, so a wait begun just before midnight ends and
    // a change of the local time cannot stretch or cut it.
    double end = clock().monotonic() + s;
    while (clock().monotonic() < end) {
        // The host gets its turn every 25 ms, so the wait can run about 25 ms past s.
        host().doEvents();
        clock().sleepMs(25);
    }
}

// ---- identity check ----------------------------------------------------------------------------

bool clsBluetooth::VerifyDeviceIDs() {
    // dynamic_pointer_cast yields null for files that are not clsMotFile, so present() is false
    // for those slots and the download skips them.
    try {
        // Entry 1 is the package's table file, which no device of this family takes; the entries
        // table holds the S-record images only.
        for (int i = 0; i < 32; ++i) at(entries_, i) = std::dynamic_pointer_cast<clsMotFile>(package().Files(i));
        // The record starts zeroed. Outside a cradle only byte 3 is filled, so checkScanner reads
        // byte 8 as "0000" and accepts.
        Record record{};

        std::string answer = generic().GetScannerID();
        bool cradle = answer == kCradleAnswer;
        if (!cradle) {
            // The last two hex digits of the answer become the device ID byte, so "0012" stores
            // 0x12.
            record[3] = static_cast<uint8_t>(std::strtoul(answer.substr(answer.size() - 2).c_str(), nullptr, 16));
            if (!present(5)) deviceCode_ = ReadDeviceCode();
        } else if (!readConfigurationRecord(record)) {
            return false;
        }

        // Scanner images (entries 0, 6 and 7) are counted without a check. Each accepted check
        // adds one, and a refusal adds nothing. A count of 0 means nothing is left to write.
        int count = 0;
        if (present(0) || present(6)) ++count;
        if (present(7)) ++count;
        // Checks run as scanner, cradle, then boot loader. The first No stops the verification.
        for (auto check : {&clsBluetooth::checkScanner, &clsBluetooth::checkCradle, &clsBluetooth::checkCradleBootLoader}) {
            Check result = (this->*check)(record);
            if (result == Check::Declined) return false;
            if (result == Check::Accepted) ++count;
        }
        if (count == 0) return false;
        if (!cradle) return true;
        sendRecordBack(record);
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool clsBluetooth::readConfigurationRecord(Record& record) {
    // Bytes 1 to 34 are summed, and byte 35 must equal the sum mod 256. For example, a sum of
    // 0x2A5 needs 0xA5. Byte 36 is read but not checked.
    unsigned sum = 0;
    for (int i = 1; i <= 34; ++i) {
        record[static_cast<size_t>(i)] = readByte(2000);
        sum += record[static_cast<size_t>(i)];
    }
    record[35] = readByte(2000);
    record[36] = readByte(2000);
    if (sum % 256 != record[35]) return false;
    deviceCode_ = fourDigits(record[7]);
    return true;
}

clsBluetooth::Check clsBluetooth::checkScanner(const Record& record) {
    if (!present(2) && !present(4)) return Check::NotMade;
    // Entry 2 is checked in preference to entry 4.
    int entry = present(2) ? 2 : 4;
    std::string deviceId = fourDigits(record[8]);
    std::string fileId = fileIdentity(*entries_[static_cast<size_t>(entry)], 3);
    bool accepted = deviceId == "0000" || (deviceId == "001F" && fileId == "001F005500AA");
    return accepted ? Check::Accepted : refuse(entry, "Scanner", "Scanner ID: ", deviceId, fileId);
}

clsBluetooth::Check clsBluetooth::checkCradle(const Record& record) {
    if (!present(3) && !present(9)) return Check::NotMade;
    int entry = present(3) ? 3 : 9;
    std::string deviceId = fourDigits(record[3]);
    std::string fileId = fileIdentity(*entries_[static_cast<size_t>(entry)], 1);
    // Besides an exact match, device and file IDs 0014 and 0012 are accepted for each other in
    // either order.
    bool accepted = deviceId == fileId || (deviceId == "0014" && fileId == "0012") ||
                    (deviceId == "0012" && fileId == "0014");
    return accepted ? Check::Accepted : refuse(entry, "Cradle", "Cradle ID: ", deviceId, fileId);
}

clsBluetooth::Check clsBluetooth::checkCradleBootLoader(const Record& record) {
    if (!present(5)) return Check::NotMade;
    std::string deviceId = fourDigits(record[3]);
    std::string fileId = fileIdentity(*entries_[5], 1);
    bool accepted = deviceId == fileId || (deviceId == "0012" && fileId == "001E");
    return accepted ? Check::Accepted : refuse(5, "Cradle", "Cradle Bootloader ID: ", deviceId, fileId);
}

// A refused entry is never written, even when the user goes on.
clsBluetooth::Check clsBluetooth::refuse(int entry, const std::string& device, const std::string& label,
                                         const std::string& deviceId, const std::string& fileId) {
    // The entry is cleared before the question, so Yes continues without it. Yes gives Refused and
    // No gives Declined.
    entries_[static_cast<size_t>(entry)].reset();
    std::string text = "The ID within the file does not match the ID retreived from the " + device + "." + kCRLF +
                       label + deviceId + kCRLF + "File ID: " + fileId + kCRLF + "Do you wish to continue anyway?";
    return host().askYesNo(text) ? Check::Refused : Check::Declined;
}

// The cradle takes its record back as the go-ahead and then moves to the line speed it names.
void clsBluetooth::sendRecordBack(const Record& record) {
    // Bytes 1 to 34 go out with 5 ms gaps, then the checksum byte 35. Byte 36 is not sent.
    WriteByte(comm(), 0xF6);
    for (int i = 1; i <= 34; ++i) {
        WriteByte(comm(), record[static_cast<size_t>(i)]);
        clock().sleepMs(5);
    }
    WriteByte(comm(), record[35]);
    WriteByte(comm(), 0xF1);
    // Without an XON the line stays at its current speed. With one, byte 5 chooses the new speed.
    if (readByte(2000) != XON) return;
    if (const char* settings = baudSettingsFor(record[5])) comm().setSettings(settings);
}

}  // namespace vantor
