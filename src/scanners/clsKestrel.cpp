/*
 * Loads a Kestrel scanner over the serial link. VerifyFile checks the S-record firmware and, when
 * one exists, the table file beside it, and keeps that table in table_ for DownloadTable.
 * EraseMemory wipes the whole chip, DownloadSoftware streams the firmware in acknowledged blocks
 * with a closing 16-bit sum, and DownloadTable streams the table without a sum. Each send helper
 * records in step and blockStart how far it got, so a read time-out caught by its caller becomes a
 * message naming the missing acknowledgement. Images longer than a 16-bit length word can announce
 * are refused before anything is sent.
 */
#include "scanners/clsKestrel.h"

#include <algorithm>
#include <cctype>

#include "comm/clsComm.h"
#include "comm/OutputBurst.h"
#include "comm/modComm.h"
#include "comm/modCommonStuff.h"
#include "files/CheckedContent.h"
#include "files/clsMotFile.h"
#include "files/clsTabFile.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kNak = 0x15;
// Sent after 'E' as the erase argument; EraseMemory sends no other value, so the scanner is always
// asked to erase everything.
constexpr int32_t kEraseEverything = 0xFFFF;

const char* kKestrelEraseSource = "clsKestrel.EraseMemory";
// The erase's time-out has always been reported under this spelling; hosts match on it.
const char* kEraseTimeoutSource = "clsKestrel.EraseMemroy";
const char* kKestrelDownloadSource = "clsKestrel.DownloadSoftware";
const char* kTableSource = "clsKestrel.DownloadTable";

// The download's own explanations start with its name, as its errors' sources would.
std::string downloadText(const std::string& text) { return std::string(kKestrelDownloadSource) + ":  " + text; }

std::string returned(uint8_t reply) { return "returned 0x" + hex(reply) + "."; }

// The program and table commands announce a length in one 16-bit word; a longer image would wrap to
// a short length and leave an erased scanner with part of its firmware.
constexpr int64_t kKestrelLongestAnnounced = 0xFFFF;
const char* kKestrelVerifySource = "clsKestrel.VerifyFile";
// Files of this identity reach the scanner through the 481X protocol, whose length has three bytes.
const char* kThreeByteLengthId = "0015";

// Callers pass FileSize()+1, the byte count, because FileSize is the index of the last byte.
// Widening to 64 bits keeps that +1 from overflowing. A last index of 0xFFFE (65535 bytes) passes,
// while 0xFFFF (65536 bytes) is refused.
void refuseLongerThanAWord(const std::string& source, const std::string& what, int64_t bytes) {
    if (bytes <= kKestrelLongestAnnounced) return;
    raise(clsScanner::kImageTooLarge, source,
          "The " + what + " holds " + std::to_string(bytes) + " bytes, but a Kestrel scanner is told the length in 16 "
          "bits and so takes at most " + std::to_string(kKestrelLongestAnnounced) +
              " bytes.  Please select the correct file for this scanner.");
}

}  // namespace

clsKestrel::clsKestrel() : FamilyScanner(std::make_shared<clsMotFile>()) {}

void clsKestrel::EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) {
    // Outside user mode the erase-all wish is forced on before the common handshake; in user mode
    // it is left as it was.
    if (!blnUserMode) eraseAll_ = true;
    FamilyScanner::EnterProgramMode(blnUserMode, strFile, bFlashCoProcessor);
}

// Reading firmware back is not offered for this family: always false, and nothing is sent to the
// scanner.
bool clsKestrel::UploadSoftware(const std::string&, std::string&) { return false; }

std::string clsKestrel::TablePathFor(const std::string& firmwarePath) {
    // Compares the last three characters in upper case: "fw.Mot" gives "MOT" and so "fw.tab",
    // while "fw.hex" gives "". A name under three characters is compared whole and never matches.
    std::string extension = firmwarePath.size() >= 3 ? firmwarePath.substr(firmwarePath.size() - 3) : firmwarePath;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension != "MOT") return "";
    return firmwarePath.substr(0, firmwarePath.size() - 3) + "tab";
}

void clsKestrel::VerifyFile(const std::string& strFilePath, bool& SaveFile) {
    std::string tablePath = TablePathFor(strFilePath);
    // A path that is not .mot returns here, before anything is verified.
    if (tablePath.empty()) return;
    FamilyScanner::VerifyFile(strFilePath, SaveFile);
    // The old table is dropped before looking for a new one, so firmware without a table leaves
    // none behind and DownloadTable then sends nothing.
    table_.reset();
    tablePath_.clear();
    // Only this identity skips the word-length check here; EraseMemory and DownloadSoftware still
    // apply it to the firmware.
    if (FileID() != kThreeByteLengthId)
        refuseLongerThanAWord(kKestrelVerifySource, "firmware file " + strFilePath, int64_t{FileSize()} + 1);
    // Under the trust policy only the table that was checked with the firmware exists.
    if (CheckedContent::Exists(tablePath)) {
        auto table = std::make_shared<clsTabFile>();
        table->Verify(tablePath, SaveFile);
        refuseLongerThanAWord(kKestrelVerifySource, "table file " + tablePath, int64_t{table->FileSize()} + 1);
        table_ = std::move(table);
        tablePath_ = tablePath;
    }
}

void clsKestrel::EraseMemory() {
    // A file let through on the way to another protocol must not reach this one's erase.
    refuseLongerThanAWord(kKestrelEraseSource, "firmware image", int64_t{FileSize()} + 1);
    try {
        clock().sleepMs(50);
        WriteByte(comm(), 'E');
        WriteWord(comm(), kEraseEverything);
        // The scanner answers the erase twice, 3000 ms allowed for each. A time-out on either
        // becomes 5001 under the erase time-out source.
        readEraseAcknowledgement();
        readEraseAcknowledgement();
    } catch (const Error& e) {
        if (e.number == kReadTimeout)
            raise(5001, kEraseTimeoutSource, "The scanner did not successfully erase the old firmware.");
        // NAK and unexpected replies, raised as 5000 or 5001 by readEraseAcknowledgement, pass
        // through unchanged.
        throw;
    }
}

void clsKestrel::readEraseAcknowledgement() {
    uint8_t reply = ReadByte(comm(), 3000);
    if (reply == kXon) return;
    if (reply == kNak) raise(5000, kKestrelEraseSource, "The scanner rejected the erase command.");
    raise(5001, kKestrelEraseSource,
          "The scanner encountered an error while processing the erase and " + returned(reply));
}

int32_t clsKestrel::blockSizeForScanner() {
    std::string id = GetScannerID();
    // Identities 0001, 0003 and 0004 take 32-byte blocks; every other identity takes 128.
    return id == "0001" || id == "0003" || id == "0004" ? kSmallBlock : kLargeBlock;
}

bool clsKestrel::DownloadSoftware(std::string& strErr) {
    // A file of another format cannot be streamed at all; that is the caller's mistake and raised.
    std::shared_ptr<clsMotFile> mot = fileAs<clsMotFile>(firmwarePtr());
    // Filled in by sendFirmware as it goes, so the catch below can name the acknowledgement that
    // never came.
    int step = 0;
    int32_t blockStart = 0;
    try {
        refuseLongerThanAWord(kKestrelDownloadSource, "firmware image", int64_t{mot->FileSize()} + 1);
        int32_t blockSize = blockSizeForScanner();
        return sendFirmware(*mot, blockSize, step, blockStart, strErr);
    } catch (const Error& e) {
        if (e.number != kReadTimeout) {
            strErr = e.source + ":  " + e.description;
            return false;
        }
        // Indexed by step and clamped to 0..3. For example, step 2 with blockStart 256 reports
        // "the packet starting at byte 256."
        const std::string what[] = {"the program command.", "the starting address or length.",
                                    "the packet starting at byte " + std::to_string(blockStart) + ".",
                                    "the checksum for the download."};
        strErr = downloadText("The scanner did not acknowledge " + what[std::clamp(step, 0, 3)]);
        return false;
    }
}

bool clsKestrel::sendFirmware(clsMotFile& mot, int32_t blockSize, int& step, int32_t& blockStart,
                              std::string& strErr) {
    // last is the final byte's index, so the announced length is last+1 and the loop below runs up
    // to and including last.
    const int32_t last = mot.FileSize();

    reportDownload(0);
    step = 0;
    WriteByte(comm(), 'P');
    uint8_t reply = ReadByte(comm(), 1000);
    if (reply != kXon) {
        strErr = downloadText("The scanner rejected the program command and " + returned(reply));
        return false;
    }

    // Start address 0, then the byte count; a last index of 0x7FFF announces 0x8000.
    WriteWord(comm(), 0);
    WriteWord(comm(), last + 1);
    step = 1;
    reply = ReadByte(comm(), 1000);
    if (reply != kXon) {
        strErr = downloadText("The scanner rejected the starting address or file length and " + returned(reply));
        return false;
    }

    uint32_t sum = 0;
    // With last 299 and 128-byte blocks the ranges are 0-127, 128-255 and 256-299. Each block has
    // 5000 ms to be acknowledged.
    for (blockStart = 0; blockStart <= last; blockStart += blockSize) {
        sum += writeBlock(mot, blockStart, std::min(blockStart + blockSize - 1, last));
        reportDownload(percentOf(blockStart, last));
        host().doEvents();
        step = 2;
        reply = ReadByte(comm(), 5000);
        if (reply != kXon) {
            strErr = downloadText("The scanner encountered an error while writing a block and " + returned(reply));
            return false;
        }
    }

    reportDownload(100);
    // The full sum is reduced to 16 bits here, e.g. 70000 becomes 4464.
    WriteWord(comm(), static_cast<int32_t>(sum % 65536));
    step = 3;
    reply = ReadByte(comm(), 1000);
    if (reply == kXon) return true;
    strErr = downloadText("The scanner could not validate the checksum and " + returned(reply));
    return false;
}

// One block: XON, then each byte on its own; returns the block's contribution to the sum.
uint32_t clsKestrel::writeBlock(clsMotFile& mot, int32_t first, int32_t last) {
    OutputBurst burst(comm());
    // The introducing XON is not part of the data and is not added to the sum.
    WriteByte(comm(), kXon);
    uint32_t sum = 0;
    for (int32_t i = first; i <= last; ++i) {
        uint8_t b = mot.GetByte(i);
        WriteByte(comm(), b);
        sum += b;
    }
    return sum;
}

void clsKestrel::DownloadTable() {
    // Without a verified or carried-over table, nothing is sent and no error is raised.
    if (!table_) return;
    int step = 0;
    int32_t blockStart = 0;
    try {
        sendTable(step, blockStart);
    } catch (const Error& e) {
        // Other errors propagate unchanged, including the 6001-6003 errors that sendTable raises
        // for wrong replies.
        if (e.number != kReadTimeout) throw;
        if (step == 0) raise(6001, kTableSource, "The scanner did not acknowledge the table command.");
        if (step == 1) raise(6002, kTableSource, "The scanner did not acknowledge the starting address or length.");
        raise(6003, kTableSource,
              "The scanner did not acknowledge the packet starting at byte " + std::to_string(blockStart) + ".");
    }
}

void clsKestrel::sendTable(int& step, int32_t& blockStart) {
    clsTabFile& table = *table_;
    const int32_t last = table.FileSize();
    // setTableFile bypasses VerifyFile, so the length is checked again before the scanner is
    // addressed.
    refuseLongerThanAWord(kTableSource, "table file", int64_t{last} + 1);

    reportDownload(0);
    step = 0;
    WriteByte(comm(), 'W');
    uint8_t reply = ReadByte(comm(), 1000);
    if (reply != kXon) raise(6001, kTableSource, "The scanner rejected the table command and " + returned(reply));

    // The table goes to address 0x0400, where the firmware starts at 0.
    WriteWord(comm(), kTableAddress);
    WriteWord(comm(), last + 1);
    step = 1;
    reply = ReadByte(comm(), 1000);
    if (reply != kXon)
        raise(6002, kTableSource,
              "The scanner rejected the starting address or file length and " + returned(reply));

    // Blocks are always kTableBlock bytes whatever the scanner identity. No sum follows the last
    // block.
    for (blockStart = 0; blockStart <= last; blockStart += kTableBlock) {
        int32_t end = std::min(blockStart + kTableBlock - 1, last);
        {
            OutputBurst burst(comm());
            WriteByte(comm(), kXon);
            for (int32_t i = blockStart; i <= end; ++i) WriteByte(comm(), table.GetByte(i));
        }
        reportDownload(percentOf(blockStart, last));
        host().doEvents();
        step = 2;
        reply = ReadByte(comm(), 1000);
        if (reply != kXon)
            raise(6003, kTableSource,
                  "The scanner encountered an error while writing a block and " + returned(reply));
    }
    reportDownload(100);
}

}  // namespace vantor
