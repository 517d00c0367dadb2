// The download of clsBluetooth: which device takes which entry, the scanner's preparation, and the
// block protocol that writes one device in 128-byte packets.
#include <algorithm>

#include "comm/clsComm.h"
#include "comm/OutputBurst.h"
#include "comm/modComm.h"
#include "files/clsMotFile.h"
#include "files/clsQuvFile.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsBluetooth.h"

namespace vantor {

namespace {

const char* kDownloadSource = "clsBluetooth.DownloadSoftware";
const char* kProgramSource = "clsBluetooth.ProgramSelectedDevice";
const char* kDownloadCRLF = "\r\n";
constexpr uint8_t kDownloadXON = 0x11;
constexpr uint8_t RESEND = 'R';
constexpr uint8_t FINISHED = 'O';
constexpr int32_t kPacketSize = 128;
constexpr int kMaxResends = 5;
// A versioned scanner image keeps its boot loader below this address and its main code from it on.
constexpr int32_t kMainCodeStart = 0x2000;
const std::string kUserModeFinish = "The scanner responded with +";
const std::string kBootModeFinish = "The scanner responded with 0x";

// Errors 6005 and 6006 carry their text in the source and have no description of their own.
[[noreturn]] void raiseInSource(int32_t number, const std::string& text) { raise(number, text, ""); }

std::string decodeBoardText(const std::string& scanner, const std::string& file) {
    return "The decode board for the software is different than the attached software." + std::string(kDownloadCRLF) +
           "Scanner: " + scanner + kDownloadCRLF + "File: " + file;
}

// Which stage of the exchange a silent scanner stopped at, in its own words.
[[noreturn]] void raiseStageTimeout(int stage, int32_t address) {
    // ProgramSelectedDevice sets the stage: 0 program command, 1 address and length, 2 packet, 3
    // packet checksum, 4 whole-image checksum. address is the start of the packet being sent.
    switch (stage) {
        case 0: raise(6001, kDownloadSource, "The scanner did not acknowledge the program command.");
        case 1: raise(6002, kDownloadSource, "The scanner did not acknowledge the starting address or length.");
        case 2:
            raise(6003, kDownloadSource,
                  "The scanner did not acknowledge the packet starting at byte " + std::to_string(address) + ".");
        case 3:
            raise(6007, kDownloadSource,
                  "The scanner did not acknowledge the checksum for the packet starting at byte " +
                      std::to_string(address) + ".");
        default: raise(6004, kDownloadSource, "The scanner did not acknowledge the checksum for the download.");
    }
}

}  // namespace

// VerifyDeviceIDs fills these slots and refuse empties them, so a refused entry is no longer
// present.
bool clsBluetooth::present(int entry) const { return at(entries_, entry) != nullptr; }

bool clsBluetooth::deviceCodeIs(char character, const std::string& digits) const {
    // Accepts either form of deviceCode_: the single character from "U" or the four digits from
    // the cradle record.
    return deviceCode_ == std::string(1, character) || deviceCode_ == digits;
}

void clsBluetooth::reportFileProgress(double percent) {
    // Without a proxy, progress goes nowhere and nothing fails.
    if (proxy_) proxy_->RaiseFileProgress(percent);
}

void clsBluetooth::reportDownloadProgress(double percent) {
    if (proxy_) proxy_->RaiseDownloadProgress(static_cast<float>(percent));
}

bool clsBluetooth::DownloadSoftware(std::string&) {
    // Verification fills entries_, which both modes read, so it must come first. A failed or
    // declined verification writes nothing.
    if (!VerifyDeviceIDs()) return false;
    return userModeCopy_ ? downloadUserMode() : downloadBootLoaderMode();
}

// ---- boot-loader mode: the cradle's boot loader (device 5), then device 4 ------------------------

bool clsBluetooth::downloadBootLoaderMode() {
    // A device counts only if its entry survived verification. With neither entry present, nothing
    // is written and false is returned.
    deviceCount_ = (present(5) ? 1 : 0) + (present(4) ? 1 : 0);
    devicesDone_ = 0;
    if (deviceCount_ == 0) return false;
    // Device 5 is written before device 4, each followed by its own finish check.
    for (int device : {5, 4}) {
        if (!present(device)) continue;
        SelectDevice(device);
        clock().sleepMs(50);
        ProgramSelectedDevice(at(entries_, device), device);
        finishCheck(kBootModeFinish);
        // Counted so that the overall progress goes on from the first device instead of restarting.
        ++devicesDone_;
        clock().sleepMs(50);
    }
    return true;
}

// ---- user mode: scanner (1), device 2, cradle or its banks (3) ------------------------------------

std::shared_ptr<clsMotFile> clsBluetooth::chooseEntry(int step, int& chosen) const {
    // -1 means no entry. Step 1 prefers entry 7 when the package has it, then entry 0, then entry
    // 6 only when the device code is 0x02 or "0015". Step 3 names entry 3. If that slot is empty,
    // downloadUserMode falls back to the banks.
    chosen = -1;
    if (step == 1) {
        if (module().gPackageHasEntry7)
            chosen = 7;
        else if (present(0))
            chosen = 0;
        else if (deviceCodeIs('\x02', "0015"))
            chosen = 6;
    } else if (step == 2) {
        chosen = 2;
    } else {
        chosen = 3;
    }
    return chosen < 0 ? nullptr : at(entries_, chosen);
}

bool clsBluetooth::downloadUserMode() {
    // Reset for each download, so a mismatch from an earlier run does not change how this one
    // exits.
    exitWithX_ = false;
    devicesDone_ = 0;
    deviceCount_ = 0;
    // One count per device group. For entries 0, 2, 9 and 10 this gives 3, and step 3 then adds
    // the banks.
    if (present(0) || present(6) || present(7)) ++deviceCount_;
    if (present(2)) ++deviceCount_;
    if (present(3) || present(9)) ++deviceCount_;
    reportFileProgress(0);
    if (deviceCount_ == 0) return false;

    for (int step = 1; step <= 3; ++step) {
        int chosen = -1;
        auto entry = chooseEntry(step, chosen);
        // Banks are used only at step 3, when entry 3 is empty and bank 1 (entry 9) is present.
        bool banks = step == 3 && !entry && present(9);
        int bankNumber = 0;
        if (banks) {
            bankNumber = 1;
            // bankNumber counts bank 1 plus each of entries 10 to 16 present. With 9 and 10
            // present it is 2, so the count above grows from 3 to 5.
            for (int e = 10; e <= 16; ++e) bankNumber += present(e) ? 1 : 0;
            deviceCount_ += bankNumber;
        }
        if (entry || banks) {
            bool skipped = false;
            if (!SelectDevice(step)) {
                // A cradle that cannot be selected, or the only device, stops the download.
                // Otherwise the device is dropped from the count and skipped.
                if (step == 3 || deviceCount_ <= 1)
                    raise(1, kDownloadSource,
                          "The current device (" + std::to_string(step) + ") is unable to be programmed.");
                --deviceCount_;
                skipped = true;
            }
            clock().sleepMs(50);
            if (!skipped) {
                // A scanner that is already up to date ends the whole download here with true, so
                // devices 2 and 3 are not written either.
                if (step == 1 && !prepareScanner(entry, chosen)) return true;
                if (banks) {
                    programBanks(bankNumber);
                } else {
                    ProgramSelectedDevice(entry, step);
                    finishCheck(kUserModeFinish);
                    ++devicesDone_;
                    // A 2 s pause before the next device.
                    WaitSeconds(2);
                }
            }
        }
        // Overall progress after each step. With one of three devices done this reports about
        // 33.3.
        reportFileProgress(100.0 * devicesDone_ / deviceCount_);
    }
    reportFileProgress(100);
    return true;
}

// Returns false when there is nothing to write because the scanner is already up to date.
bool clsBluetooth::prepareScanner(std::shared_ptr<clsMotFile>& entry, int& chosen) {
    // Cleared each time, so only a scanner answering "0015" in this run gets the long header.
    longHeader_ = false;
    std::string answer;
    try {
        // A failed ID query counts as an empty answer. The unversioned path then assumes "000A".
        answer = generic().GetScannerID();
    } catch (const Error&) {
        answer = "";
    }
    if (module().gPackageHasEntry7) return prepareScannerWithVersions(entry, answer);

    if (answer.empty()) answer = "000A";
    // On a mismatch, entry 6 replaces the chosen entry when the device code allows it. Both entry
    // and chosen are updated for the caller.
    if (entry->Id() != answer && chosen != 6 && deviceCodeIs('\x02', "0015") && present(6)) {
        chosen = 6;
        entry = at(entries_, 6);
    }
    if (entry->Id() != answer) {
        // Set before raising, so ExitProgramMode ends with X instead of END.
        exitWithX_ = true;
        raiseInSource(6005, decodeBoardText(answer, entry->Id()));
    }
    if (entry->Id() == "0015" && deviceCodeIs('\x01', "000A")) {
        exitWithX_ = true;
        raiseInSource(6005, "The cradle does not support flashing the connected scanner.");
    }
    if (answer == "0015") longHeader_ = true;
    generic().GetBaseNumber();
    // The erase runs here, just before the scanner image is sent, because the family's erase step
    // does nothing.
    EraseHitachiSoftware(eraseAll_);
    return true;
}

bool clsBluetooth::prepareScannerWithVersions(const std::shared_ptr<clsMotFile>& entry, const std::string& answer) {
    writeBoot_ = true;
    writeMain_ = true;
    if (entry->Id() != answer) raiseInSource(6005, decodeBoardText(answer, entry->Id()));
    std::string scannerBoot = readVersion('B', "boot loader");
    // Versions compare as strings, character by character. The file's version must sort after the
    // scanner's, or the user is asked.
    if (!(module().gFileBootVersion > scannerBoot))
        writeBoot_ = host().askYesNo(
            "The Bootloader code in the file is the same as or older than the currently in scanner.  Overwrite anyway?");
    // The main code's version is asked about only when the boot loader is not being written.
    // Writing the boot loader sends the whole image from address 0.
    if (!writeBoot_) {
        std::string scannerMain = readVersion('U', "main code");
        if (!(module().gFileMainVersion > scannerMain))
            writeMain_ = host().askYesNo(
                "The Main code in the file is the same as or older than the currently in scanner.  Overwrite anyway?");
    }
    if (!writeBoot_ && !writeMain_) {
        host().messageBox(
            "Bootloader and Main files are the same as or older then the currently in scanner.  No update done.");
        // Returning false makes downloadUserMode return true with nothing written.
        return false;
    }
    return true;
}

// Five characters, one a byte. A silent scanner is named here rather than left as a bare time-out.
std::string clsBluetooth::readVersion(char command, const std::string& what) {
    WriteByte(comm(), command);
    std::string version;
    try {
        // Exactly five bytes are read, each within 1 s.
        for (int i = 0; i < 5; ++i) version += static_cast<char>(readByte(1000));
    } catch (const Error& e) {
        if (e.number == kReadTimeout)
            raise(kReadTimeout, kDownloadSource, "The scanner did not report the version of its " + what + ".");
        throw;
    }
    return version;
}

void clsBluetooth::programBanks(int bankNumber) {
    auto acknowledged = [this](const std::string& what) {
        try {
            uint8_t reply = readByte(10000);
            if (reply != kDownloadXON)
                raise(6001, kDownloadSource,
                      "The scanner can not receive the total number of " + what + " and returned 0x" + hex(reply) + ".");
        } catch (const Error& e) {
            if (e.number == kReadTimeout)
                raise(kReadTimeout, kDownloadSource, "The scanner did not acknowledge the bank command.");
            throw;
        }
    };
    // The total bank count goes first, including bank 1, and must be acknowledged with an XON.
    WriteByte(comm(), bankNumber);
    acknowledged("banks");
    clock().sleepMs(50);
    // k runs 0 to 7 for entries 9 to 16. Each present bank is chosen with "B" and k, acknowledged,
    // then written as device 3.
    for (int k = 0; k <= 7; ++k) {
        if (!present(9 + k)) continue;
        WriteByte(comm(), 'B');
        WriteByte(comm(), k);
        acknowledged("bank ");
        clock().sleepMs(50);
        ProgramSelectedDevice(at(entries_, 9 + k), 3);
        finishCheck(kUserModeFinish);
        ++devicesDone_;
        reportFileProgress(100.0 * devicesDone_ / deviceCount_);
    }
}

// The device says "O" once it has stored what it received. A device that says nothing is
// reported with the byte read last.
void clsBluetooth::finishCheck(const std::string& prefix) {
    // On a time-out, the answer stays the byte read last, usually the XON of the final checksum,
    // so the error names that byte.
    uint8_t answer = lastRead_;
    try {
        answer = readByte(10000);
    } catch (const Error& e) {
        // Errors other than a time-out propagate unchanged.
        if (e.number != kReadTimeout) throw;
    }
    if (answer != FINISHED) raiseInSource(6006, prefix + hex(answer) + " when the device was finished flashing.");
}

// ---- the block protocol ---------------------------------------------------------------------------

clsBluetooth::Header clsBluetooth::headerFor(const std::shared_ptr<clsMotFile>& file, int device) const {
    // FileSize() is the last index sent, so the length is one more. A last index of 0x7FFF gives
    // 0x8000.
    const int32_t length = file->FileSize() + 1;
    if (device != 1) return {0x8000, length, 2, 0};
    if (module().gPackageHasEntry7) {
        if (writeBoot_) return {0, length, 3, 0};
        // Main code alone starts at kMainCodeStart and skips the bytes below it. A full length of
        // 0x10000 becomes 0xE000.
        if (writeMain_) return {kMainCodeStart, length - kMainCodeStart, 3, kMainCodeStart};
    } else if (longHeader_) {
        return {0, length, 3, 0};
    }
    // Every other case uses two-byte fields starting at address 0.
    return {0, length, 2, 0};
}

// A length that its field cannot hold would reach the device wrapped and have it store a cut image;
// such a device is refused before its program command.
void clsBluetooth::checkHeaderFits(const Header& header) {
    // Width 2 holds at most 65535 and width 3 at most 16777215. The address is not checked.
    const int64_t limit = (int64_t{1} << (8 * header.width)) - 1;
    if (header.length > limit)
        raise(6002, kProgramSource,
              "The firmware for this device is " + std::to_string(header.length) +
                  " bytes; its length field holds at most " + std::to_string(limit) +
                  " bytes, so it was not sent.");
}

int32_t clsBluetooth::writeHeader(const Header& header) {
    WriteNumber(comm(), header.address, header.width);
    WriteNumber(comm(), header.length, header.width);
    // Returns first so the packets start where the header says the image starts.
    return header.first;
}

void clsBluetooth::ProgramSelectedDevice(const std::shared_ptr<clsMotFile>& file, int device) {
    // A null file sends nothing and raises nothing.
    if (!file) return;
    int stage = 0;
    int32_t a = 0;
    int firmwareResends = 0;
    try {
        // Each pass sends the whole image. A "R" after the final checksum starts a new pass, up to
        // five resends.
        for (;;) {
            reportDownloadProgress(0);
            // Cleared for each pass, so the final checksum covers only this pass's sends.
            int64_t bankSum = 0;

            const Header header = headerFor(file, device);
            // Runs before "P", so a device whose image does not fit never receives the program
            // command.
            checkHeaderFits(header);
            stage = 0;
            WriteByte(comm(), 'P');
            uint8_t reply = readByte(10000);
            if (reply != kDownloadXON)
                raise(6001, kProgramSource, "The scanner rejected the program command and returned 0x" + hex(reply) + ".");

            const int32_t first = writeHeader(header);
            stage = 1;
            reply = readByte(10000);
            if (reply != kDownloadXON)
                raise(6002, kProgramSource,
                      "The scanner rejected the starting address or file length and returned 0x" + hex(reply) + ".");

            const int32_t last = file->FileSize();
            // A device written on its own (outside a download) is the whole of the overall progress.
            const double devices = std::max(deviceCount_, 1);
            // Packets cover first to last inclusive. With first 0 and last 300, they are 0 to 127,
            // 128 to 255 and 256 to 300.
            for (a = first; a <= last; a += kPacketSize) {
                const int32_t end = std::min(a + kPacketSize - 1, last);
                int packetResends = 0;
                for (;;) {
                    int32_t packetSum = 0;
                    {
                        // The burst lives only while the XON and packet bytes are written, and
                        // ends before the reply is read.
                        OutputBurst burst(comm());
                        WriteByte(comm(), kDownloadXON);
                        for (int32_t i = a; i <= end; ++i) {
                            uint8_t b = file->GetByte(i);
                            WriteByte(comm(), b);
                            packetSum += b;
                        }
                    }
                    bankSum += packetSum;  // every send counts, resends included

                    // An image of one packet's first byte only has nothing left to divide by.
                    double done = last > first ? static_cast<double>(a - first) / (last - first) : 1.0;
                    // Overall progress counts finished devices as whole units. Halfway through the
                    // second of three gives (0.5 + 1) / 3 × 100 = 50.
                    reportFileProgress((done + devicesDone_) / devices * 100);
                    reportDownloadProgress(done * 100);
                    host().doEvents();

                    stage = 2;
                    reply = readByte(10000);
                    if (reply != kDownloadXON)
                        raise(6003, kProgramSource,
                              "The scanner encountered an error while writing a block and returned 0x" + hex(reply) + ".");
                    // After the block's XON, a 25 ms pause, then the packet checksum as its sum
                    // mod 256.
                    clock().sleepMs(25);
                    WriteByte(comm(), packetSum % 256);

                    stage = 3;
                    reply = readByte(10000);
                    // XON moves to the next packet. "R" sends the same packet again. Five resends
                    // are allowed, and a sixth request raises.
                    if (reply == kDownloadXON) break;
                    if (reply != RESEND)
                        raise(6007, kProgramSource,
                              "The scanner could not validate the checksum for the selected packet and returned 0x" +
                                  hex(reply) + ".");
                    if (packetResends == kMaxResends)
                        raise(6003, kProgramSource,
                              "The scanner requested that the current packet (" + std::to_string(a) +
                                  ") be sent more than " + std::to_string(kMaxResends) + " times.");
                    ++packetResends;
                }
            }

            reportDownloadProgress(100);
            // Two bytes: the sum of every byte sent in this pass, mod 65536.
            WriteWord(comm(), static_cast<int32_t>(bankSum % 65536));
            stage = 4;
            reply = readByte(10000);
            if (reply == kDownloadXON) return;
            if (reply != RESEND)
                raise(6004, kProgramSource, "The scanner could not validate the checksum and returned 0x" + hex(reply) + ".");
            if (firmwareResends == kMaxResends)
                raise(6003, kProgramSource,
                      "The scanner requested that the firmware be sent more than " + std::to_string(kMaxResends) +
                          " times.");
            ++firmwareResends;
        }
    } catch (const Error& e) {
        // A time-out becomes the message for the stage it stopped at, with a as the packet start.
        // Errors raised above pass through unchanged.
        if (e.number == kReadTimeout) raiseStageTimeout(stage, a);
        throw;
    }
}

}  // namespace vantor
