/*
 * Flashes a scanner from an object file page by page, and erases its memory on request.
 * DownloadSoftware loops over pages 0 through GetPageCount inclusive. For each page, downloadPage
 * sends a program command, a header, fixed-size blocks each led by 0x11, and a 16-bit sum of the
 * page's bytes, and expects 0x11 after every stage. step and offset are passed by reference, so a
 * read timeout caught in DownloadSoftware can be turned into a message naming the stage it
 * interrupted.
 */
#include "scanners/clsPipit.h"

#include "comm/OutputBurst.h"
#include "comm/modComm.h"
#include "files/clsObjFile.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

namespace {

const std::string kDownload = "clsPipit.DownloadSoftware";

}  // namespace

clsPipit::clsPipit() : FamilyScanner(std::make_shared<clsObjFile>()) {}

void clsPipit::setEraseAll(bool eraseAll) {
    eraseAll_ = eraseAll;
    eraseAll_ = true;
}

// Sends 'E', then the word 0x00FF after a 25 ms pause, and needs two 0x11 replies. A 0x15 reply is
// a refusal (5000); any other reply is 5001.
void clsPipit::EraseMemory() {
    const std::string source = sourceOf("EraseMemory");
    try {
        WriteByte(comm(), 'E');
        clock().sleepMs(25);
        WriteWord(comm(), 0x00FF);
        for (int ack = 0; ack < 2; ++ack) {
            uint8_t reply = ReadByte(comm(), 3000);
            if (reply == 0x15) raise(5000, source, "The scanner rejected the erase command.");
            if (reply != 0x11)
                raise(5001, source,
                      "The scanner encountered an error while processing the erase and returned 0x" + hex(reply) + ".");
        }
    } catch (const Error& e) {
        // Only a timeout is rewritten as 5001; the errors raised inside the loop carry other
        // numbers and are rethrown unchanged.
        if (e.number == kReadTimeout) raise(5001, source, "The scanner did not successfully erase the old firmware.");
        throw;
    }
}

bool clsPipit::DownloadSoftware(std::string& strErr) {
    auto file = std::dynamic_pointer_cast<clsObjFile>(firmwarePtr());
    if (!file) raiseTypeMismatch(kDownload);
    strErr.clear();
    int32_t lastPage = file->GetPageCount();
    Step step = ProgramCommand;
    int32_t offset = 0;
    try {
        reportDownload(0);
        for (int32_t page = 0; page <= lastPage; ++page)
            if (!downloadPage(*file, page, lastPage, step, offset, strErr)) return false;
        reportDownload(100);
        return true;
    } catch (const Error& e) {
        // Errors other than timeouts are reported with their own source and description.
        strErr = e.number == kReadTimeout ? timeoutText(step, offset) : e.source + ":  " + e.description;
        return false;
    }
}

bool clsPipit::downloadPage(clsObjFile& file, int32_t page, int32_t lastPage, Step& step, int32_t& offset,
                            std::string& strErr) {
    // The checksum is per page, reset for each one, and covers only the data bytes, not the 0x11
    // leads.
    uint32_t checksum = 0;
    step = ProgramCommand;
    WriteByte(comm(), 'P');
    uint8_t reply = ReadByte(comm(), 3000);
    if (reply != 0x11) {
        strErr = kDownload + ": The scanner rejected the program command and returned 0x" + hex(reply) + ".";
        return false;
    }

    step = Header;
    // The page number goes out as a character counted from '0', so page 0 is sent as '0';
    // kPageWindow follows twice.
    WriteByte(comm(), '0' + page);
    WriteWord(comm(), kPageWindow);
    WriteWord(comm(), kPageWindow);
    reply = ReadByte(comm(), 1000);
    if (reply != 0x11) {
        strErr = kDownload + ": The scanner rejected the starting address or file length and returned 0x" + hex(reply) +
                 ".";
        return false;
    }

    // Progress spans all pages. For example, with lastPage 1 the block at offset 0 of page 1
    // reports half of total.
    const double total = (static_cast<double>(lastPage) + 1) * clsObjFile::kPageSize;
    for (offset = 0; offset < clsObjFile::kPageSize; offset += kBlockSize) {
        step = Block;
        {
            OutputBurst burst(comm());
            WriteByte(comm(), 0x11);
            for (int32_t i = 0; i < kBlockSize; ++i) {
                uint8_t b = file.GetByte(page, offset + i);
                WriteByte(comm(), b);
                checksum += b;
            }
        }
        reportDownload(percentOf(static_cast<double>(page) * clsObjFile::kPageSize + offset, total));
        host().doEvents();
        // Each block's acknowledgement is read only after progress has been reported and host
        // events have run.
        reply = ReadByte(comm(), 1000);
        if (reply != 0x11) {
            strErr = kDownload + ":  The scanner encountered an error while writing a block and returned 0x" + hex(reply) +
                     ".";
            return false;
        }
    }

    step = Checksum;
    WriteWord(comm(), static_cast<int32_t>(checksum % 65536));
    reply = ReadByte(comm(), 5000);
    if (reply != 0x11) {
        strErr = kDownload + ":  The scanner could not validate the checksum and returned 0x" + hex(reply) + ".";
        return false;
    }
    clock().sleepMs(10);
    return true;
}

// Maps the step reached, and for a block its starting offset within the page, to the text of a
// timeout message.
std::string clsPipit::timeoutText(Step step, int32_t offset) const {
    std::string what;
    switch (step) {
        case ProgramCommand: what = "the program command."; break;
        case Header: what = "the starting address or length."; break;
        case Block: what = "the packet starting at byte " + std::to_string(offset) + "."; break;
        case Checksum: what = "the checksum for the download."; break;
    }
    return kDownload + ":  The scanner did not acknowledge " + what;
}

bool clsPipit::UploadSoftware(const std::string&, std::string&) { return false; }

void clsPipit::DownloadTable() {
    raise(9000, "clsPipit.DownloadTable", "This command is not supported by this scanner.");
}

}  // namespace vantor
