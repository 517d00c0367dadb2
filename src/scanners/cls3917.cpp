/*
 * Drives one scanner family over the serial link: erasing flash, writing a clsMotFile image,
 * reading an image back to check its sum, and refusing a table download. Each exchange writes a
 * command and expects 0x11 back; other replies become error text or raised errors. Data moves in
 * kBlockSize blocks and a 16-bit byte sum is checked at the end. The public methods pass the step
 * and position by reference to the workers, so a read timeout caught there can say where the
 * transfer stopped.
 */
#include "scanners/cls3917.h"

#include "comm/OutputBurst.h"
#include "comm/modComm.h"
#include "files/clsMotFile.h"
#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

namespace {

// " 5" for numbers that are not negative, "-5" for the others, as the upload's message has them.
// Appended rather than literal + temporary: GCC 12 at -O3 reports a false overlap (-Wrestrict) there.
std::string signedText(int64_t value) {
    // 5 gives " 5" and -5 gives "-5".
    std::string text(value >= 0 ? 1 : 0, ' ');
    return text.append(std::to_string(value));
}

}  // namespace

cls3917::cls3917() : FamilyScanner(std::make_shared<clsMotFile>()) {}

void cls3917::EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) {
    // In user mode the flag is left as it was; otherwise it is set before the generic handshake.
    if (!blnUserMode) eraseAll_ = true;
    FamilyScanner::EnterProgramMode(blnUserMode, strFile, bFlashCoProcessor);
}

void cls3917::raiseEraseReply(uint8_t reply) const {
    const std::string source = sourceOf("EraseMemory");
    // 0x15 gets the rejection message; any other reply gets the generic one with its value in
    // hexadecimal.
    if (reply == 0x15) raise(5000, source, "The scanner rejected the erase command.");
    raise(5001, source, "The scanner encountered an error while processing the erase and returned 0x" + hex(reply) + ".");
}

void cls3917::EraseMemory() {
    try {
        // The erase is 'E' followed by the word 0xFFFF, then two 0x11 replies, each awaited for up
        // to 3000 ms.
        WriteByte(comm(), 'E');
        WriteWord(comm(), 0xFFFF);
        for (int ack = 0; ack < 2; ++ack) {
            uint8_t reply = ReadByte(comm(), 3000);
            if (reply != 0x11) raiseEraseReply(reply);
        }
    } catch (const Error& e) {
        // A timeout becomes error 5001 with the erase timeout text; any other error is rethrown as
        // caught.
        if (e.number == kReadTimeout) raise(5001, sourceOf("EraseMemory"), eraseTimeoutText());
        throw;
    }
}

bool cls3917::DownloadSoftware(std::string& strErr) {
    const std::string source = sourceOf("DownloadSoftware");
    Step step = ProgramCommand;
    int32_t address = 0;
    try {
        // A file that is null or not a clsMotFile raises a type mismatch, which the catch below
        // turns into strErr.
        auto file = std::dynamic_pointer_cast<clsMotFile>(firmwarePtr());
        if (!file) raiseTypeMismatch(source);
        return sendImage(*file, step, address, strErr);
    } catch (const Error& e) {
        // Step and address are as sendImage left them when the timeout hit.
        strErr = e.number == kReadTimeout ? downloadTimeoutText(step, address) : e.source + ":  " + e.description;
        return false;
    }
}

// A rejected sum ends the download with False: the scanner has refused the image, so reporting
// success would leave a scanner with firmware it does not trust.
bool cls3917::sendImage(clsMotFile& file, Step& step, int32_t& address, std::string& strErr) {
    const std::string prefix = sourceOf("DownloadSoftware") + ":  ";
    // The image is sent as bytes 0 through last inclusive, and the header's length is last + 1.
    const int32_t last = file.FileSize();

    reportDownload(0);
    step = ProgramCommand;
    WriteByte(comm(), 'P');
    uint8_t reply = ReadByte(comm(), 1000);
    if (reply != 0x11) {
        strErr = prefix + "The scanner rejected the program command and returned 0x" + hex(reply) + ".";
        return false;
    }

    step = Header;
    // The start address 0 and the length go out as 3-byte numbers.
    WriteNumber(comm(), 0, 3);
    WriteNumber(comm(), last + 1, 3);
    reply = ReadByte(comm(), 1000);
    if (reply != 0x11) {
        strErr = prefix + "The scanner rejected the starting address or file length and returned 0x" + hex(reply) + ".";
        return false;
    }

    uint32_t sum = 0;
    step = Block;
    // With a block size of 256 and last = 599, the blocks are 0–255, 256–511 and 512–599.
    for (address = 0; address <= last; address += kBlockSize) {
        int32_t end = std::min(address + kBlockSize - 1, last);
        {
            // The burst's scope closes before the acknowledgement is read, so the leading 0x11 and
            // the block are written before the wait.
            OutputBurst burst(comm());
            WriteByte(comm(), 0x11);
            for (int32_t i = address; i <= end; ++i) {
                uint8_t b = file.GetByte(i);
                WriteByte(comm(), b);
                sum += b;
            }
        }
        // Progress is taken at the block's start, so it stays below 100 until the final report.
        reportDownload(percentOf(address, last));
        host().doEvents();
        reply = ReadByte(comm(), 1000);
        if (reply != 0x11) {
            strErr = prefix + "The scanner encountered an error while writing a block and returned 0x" + hex(reply) + ".";
            return false;
        }
    }

    reportDownload(100);
    step = Checksum;
    // The word carries the sum of every byte sent, modulo 65536.
    WriteWord(comm(), static_cast<int32_t>(sum % 65536));
    reply = ReadByte(comm(), 1000);
    if (reply != 0x11) {
        strErr = prefix + "The scanner could not validate the checksum and returned 0x" + hex(reply) + ".";
        return false;
    }
    return true;
}

std::string cls3917::downloadTimeoutText(Step step, int32_t address) const {
    std::string what;
    switch (step) {
        case ProgramCommand: what = "program command."; break;
        case Header: what = "starting address or length."; break;
        case Block: what = "packet starting at byte " + std::to_string(address) + "."; break;
        case Checksum: what = "checksum for the download."; break;
    }
    return sourceOf("DownloadSoftware") + ":  The scanner did not acknowledge the " + what;
}

bool cls3917::UploadSoftware(const std::string&, std::string& strErr) {
    const std::string source = sourceOf("UploadSoftware");
    // This flag decides whether a timeout is blamed on a packet or on the program command.
    bool firstBlockDone = false;
    int32_t offset = 0;
    try {
        if (!std::dynamic_pointer_cast<clsMotFile>(firmwarePtr())) raiseTypeMismatch(source);
        return receiveImage(firstBlockDone, offset, strErr);
    } catch (const Error& e) {
        if (e.number != kReadTimeout) {
            strErr = e.source + ":  " + e.description;
        } else {
            strErr = source + ":  The scanner did not acknowledge the " +
                     (firstBlockDone ? "packet starting at byte " + std::to_string(offset) + "." : "program command.");
        }
        return false;
    }
}

// The image read back is only checked, not kept: the upload tells whether the scanner holds what
// its own sum says it holds.
bool cls3917::receiveImage(bool& firstBlockDone, int32_t& offset, std::string& strErr) {
    const std::string source = sourceOf("UploadSoftware");
    WriteByte(comm(), 'P');
    uint8_t reply = ReadByte(comm(), 1000);
    if (reply != 0x11) {
        strErr = source + ":  The scanner rejected the program command and returned 0x" + hex(reply) + ".";
        return false;
    }

    // One byte is read and ignored before the 0x11 that asks for the length.
    ReadByte(comm(), 1000);
    WriteByte(comm(), 0x11);
    int32_t length = 0;
    // The length comes most significant byte first: 00 01 00 gives 256.
    for (int i = 0; i < 3; ++i) length = length * 256 + ReadByte(comm(), 1000);
    // The length is held in 16 bits, so the upload reads at most 32767 bytes.
    if (length > INT16_MAX) raiseOverflow(source);
    WriteByte(comm(), 0x11);

    Bytes image(static_cast<size_t>(length));
    uint32_t sum = 0;
    // A length of 0 sends no block requests and goes straight to the checksum.
    for (offset = 0; offset <= length - 1; offset += kBlockSize) {
        int32_t end = std::min(offset + kBlockSize - 1, length - 1);
        WriteByte(comm(), 0x11);
        for (int32_t i = offset; i <= end; ++i) {
            uint8_t b = ReadByte(comm(), 1000);
            at(image, i) = b;
            sum += b;
        }
        firstBlockDone = true;
        reportDownload(percentOf(offset, length));
        host().doEvents();
        WriteByte(comm(), 0x11);
    }

    reportDownload(100);
    // The checksum comes high byte first, and a high byte of 0x80 or more is refused.
    int32_t high = ReadByte(comm(), 1000);
    // The scanner's sum is held in 16 signed bits as well.
    if (high >= 0x80) raiseOverflow(source);
    int32_t checksum = high * 256 + ReadByte(comm(), 1000);
    // A sum of 70000 is compared as 70000 % 65536 = 4464.
    if (checksum != static_cast<int32_t>(sum % 65536)) {
        strErr = source + ":  Checksum error, calculated " + signedText(sum) + ", scanner returned " +
                 signedText(checksum) + ".";
        return false;
    }
    // The closing 0x11 is sent only when the sums agree.
    WriteByte(comm(), 0x11);
    return true;
}

void cls3917::DownloadTable() {
    // Every call raises error 9000.
    raise(9000, sourceOf("DownloadTable"), "This command is not supported by this scanner.");
}

}  // namespace vantor
