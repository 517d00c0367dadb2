#include "scanners/clsEgret.h"

#include <algorithm>
#include <climits>

#include "comm/clsComm.h"
#include "comm/OutputBurst.h"
#include "comm/modComm.h"
#include "comm/modCommonStuff.h"
#include "files/clsEgretFile.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"

namespace vantor {

namespace {

constexpr uint8_t kEgretXON = 0x11;
constexpr uint8_t ACK = 0x06;
constexpr char CR = '\r';
constexpr int32_t kDefaultBlockSize = 1024;
constexpr int32_t kReplyMs = 10000;
// Writing a large file into the scanner's flash can take minutes.
constexpr int32_t kWriteMs = 600000;
// A file's size or date as the scanner answers them is far shorter.
constexpr size_t kLongestFileInfo = 255;

const char* kEgretDownloadSource = "clsEgret.DownloadFile";

// The command that introduces each file type of a package; data and program files (0 and 1) carry
// a name and time stamp, the others only their data.
constexpr uint8_t kTypeCommand[] = {'F', 'P', 'K', 'L', 'N', 'V', 'U'};
constexpr int16_t kLastType = 6;

bool knownType(int16_t type) { return type >= 0 && type <= kLastType; }

}  // namespace

// The scanner's file system is updated file by file: there is nothing to erase as a whole, and the
// erase-all wish and the erase step mean nothing here.
clsEgret::clsEgret() : FamilyScanner(std::make_shared<clsEgretFile>()) {}

void clsEgret::EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) {
    FamilyScanner::EnterProgramMode(blnUserMode, strFile, bFlashCoProcessor);
    comm().setSettings("115200,N,8,1");
}

void clsEgret::DownloadTable() {
    raise(9000, "clsEgret.DownloadTable", "This option is not supported for this scanner.");
}

void clsEgret::SetBlockSize(int32_t NewValue) { blockSize_ = NewValue < 1 ? kDefaultBlockSize : NewValue; }

bool clsEgret::DownloadSoftware(std::string&) {
    auto package = fileAs<clsEgretFile>(firmwarePtr());
    fileCount_ = package->FileCount();
    filesDone_ = 0;
    // A type this protocol has no command for would leave the scanner without that file; refuse the
    // package before anything is stored rather than leave the scanner half updated.
    for (int32_t i = 1; i <= fileCount_; ++i)
        if (!knownType(package->FileType(i)))
            raise(8000, "clsScanner.DownloadSoftware", "Failed to flash file " + package->FileName(i));
    if (proxy_) proxy_->RaiseFileProgress(0);

    for (int32_t i = 1; i <= fileCount_; ++i) {
        std::string name = package->FileName(i);
        bool stored = false;
        try {
            stored = storePackageFile(*package, i);
        } catch (const Error&) {
            stored = false;
        }
        if (!stored) raise(8000, "clsScanner.DownloadSoftware", "Failed to flash file " + name);
        host().doEvents();
        ++filesDone_;
        if (proxy_) proxy_->RaiseFileProgress(static_cast<double>(filesDone_) / fileCount_ * 100.0);
    }
    return true;
}

bool clsEgret::storePackageFile(const clsEgretFile& package, int32_t i) {
    std::string name = package.FileName(i);
    std::string timestamp = package.FileTimestamp(i);
    Bytes contents = package.FileContents(i);
    int16_t type = package.FileType(i);
    if (type == 0) return FileSave(name, timestamp, contents);
    if (type == 1) return ProgramSave(name, timestamp, contents);
    WriteByte(comm(), kTypeCommand[type]);
    return DownloadFile(contents);
}

bool clsEgret::FileSave(const std::string& name, const std::string& timestamp, const Bytes& contents) {
    return saveNamed('F', "clsEgret.FileSave", name, timestamp, contents);
}

bool clsEgret::ProgramSave(const std::string& name, const std::string& timestamp, const Bytes& contents) {
    return saveNamed('P', "clsEgret.ProgramSave", name, timestamp, contents);
}

bool clsEgret::saveNamed(uint8_t command, const std::string& source, const std::string& name,
                         const std::string& timestamp, const Bytes& contents) {
    if (!FileNeedsUpdate(name, timestamp, contents.size())) return true;
    WriteByte(comm(), command);
    if (ReadByte(comm(), kReplyMs) != kEgretXON) raise(6001, source, "The scanner did not accept the file save command.");
    SaveFile(name, timestamp);
    return DownloadFile(contents);
}

bool clsEgret::FileNeedsUpdate(const std::string& name, const std::string& timestamp, size_t length) {
    if (RequestFileSize(name) != std::to_string(length)) return true;
    return RequestFileDate(name) != timestamp;
}

void clsEgret::SaveFile(const std::string& name, const std::string& timestamp) {
    SendText(name + CR);
    uint8_t reply = ReadByte(comm(), kReplyMs);
    if (reply != kEgretXON)
        raise(6008, "clsEgret.SaveFile",
              "The scanner did not reply with an XOn to the filename.\r\nThe scanner replied with " +
                  std::to_string(reply) + ".");
    SendText(timestamp + CR);
}

bool clsEgret::DownloadFile(const Bytes& contents) {
    if (ReadByte(comm(), kReplyMs) != kEgretXON)
        raise(6009, kEgretDownloadSource, "The scanner did not send an XOn to begin the file transfer.");
    if (proxy_) proxy_->RaiseDownloadProgress(0);
    size_t length = contents.size();
    SendText(std::to_string(length) + CR);
    if (ReadByte(comm(), kReplyMs) != kEgretXON) raise(6002, kEgretDownloadSource, "The scanner did not acknowledge the file length.");

    uint32_t checksum = 0;
    size_t block = static_cast<size_t>(blockSize_);
    for (size_t first = 0; first < length; first += block) {
        size_t count = std::min(block, length - first);
        writeBlock(contents, first, count);
        for (size_t k = first; k < first + count; ++k) checksum += contents[k];
        checksum %= 65536;
        double done = static_cast<double>(first + count) / static_cast<double>(length);
        if (proxy_) {
            proxy_->RaiseFileProgress(overallPercent(done));
            proxy_->RaiseDownloadProgress(static_cast<float>(done * 100.0));
        }
        if (ReadByte(comm(), kReplyMs) != kEgretXON)
            raise(6003, kEgretDownloadSource,
                  "The scanner did not acknowledge data packet starting at " + std::to_string(first + 1) + ".");
    }

    if (proxy_) proxy_->RaiseDownloadProgress(100);
    WriteWord(comm(), static_cast<int32_t>(checksum));
    if (ReadByte(comm(), kReplyMs) != kEgretXON) raise(6004, kEgretDownloadSource, "The scanner could not verify the file checksum.");
    if (ReadByte(comm(), kWriteMs) != ACK)
        raise(6003, kEgretDownloadSource, "The scanner encountered an error while trying to write the specified file.");
    return true;
}

void clsEgret::writeBlock(const Bytes& contents, size_t first, size_t count) {
    OutputBurst burst(comm());
    int16_t perWrite = module().gBytesPerWrite;
    if (perWrite < 2) {
        for (size_t k = first; k < first + count; ++k) WriteByte(comm(), contents[k]);
        return;
    }
    Bytes buffer(contents.begin() + static_cast<long>(first), contents.begin() + static_cast<long>(first + count));
    for (size_t start = 0; start < count; start += static_cast<size_t>(perWrite)) {
        // The write helper counts its start index in 16 bits.
        if (start > static_cast<size_t>(INT16_MAX)) raiseOverflow(kEgretDownloadSource);
        WriteBytes(comm(), buffer, static_cast<int16_t>(start), perWrite);
    }
}

double clsEgret::overallPercent(double fractionOfFile) const {
    // A single file saved on its own is the whole of the work.
    if (fileCount_ < 1) return fractionOfFile * 100.0;
    return (fractionOfFile / fileCount_ + static_cast<double>(filesDone_) / fileCount_) * 100.0;
}

void clsEgret::EraseFile(const std::string& FileName) {
    WriteByte(comm(), 'E');
    if (ReadByte(comm(), kReplyMs) != kEgretXON)
        raise(5000, "clsEgret.EraseFile", "The scanner did not accept the erase file command.");
    SendText(FileName + CR);
    if (ReadByte(comm(), kReplyMs) != ACK)
        raise(5001, "clsEgret.EraseFile", "The scanner was unable to erase the specified file.");
}

std::string clsEgret::RequestFileDate(const std::string& FileName) { return requestFileFact('D', FileName); }
std::string clsEgret::RequestFileSize(const std::string& FileName) { return requestFileFact('S', FileName); }

std::string clsEgret::requestFileFact(uint8_t command, const std::string& FileName) {
    try {
        WriteByte(comm(), command);
        ReadByte(comm(), kReplyMs);
        return RequestFileInfo(FileName);
    } catch (const Error&) {
        raise(10001, "clsScanner.GetScannerID",
              "An error occured while requesting the date and time from " + FileName + ".");
    }
}

// The answer is a size or a date: a few characters and a CR. A scanner that keeps talking without
// ending it would otherwise keep the host waiting for ever, so the whole answer has to come within
// the reply time-out and a bounded length.
std::string clsEgret::RequestFileInfo(const std::string& text) {
    try {
        SendText(text + CR);
        std::string reply;
        const double deadline = clock().monotonic() + kReplyMs / 1000.0;
        for (;;) {
            uint8_t b = ReadByte(comm(), kReplyMs);
            if (b == CR) return reply;
            if (reply.size() >= kLongestFileInfo || clock().monotonic() > deadline)
                raise(10001, "clsEgret.RequestFileInfo",
                      "The scanner's answer about the file " + text + " did not end within " +
                          std::to_string(kLongestFileInfo) + " characters and " + std::to_string(kReplyMs / 1000) +
                          " seconds; it is no size or date.  Check the scanner and the line.");
            reply += static_cast<char>(b);
        }
    } catch (const Error& e) {
        raise(e.number, "clsEgret.RequestFileInfo", e.description);
    }
}

void clsEgret::SendText(const std::string& text) {
    // Some adapters take a text only one character per write; the 300-baud probe is how they are
    // told apart from ordinary ports.
    if (PortRejects300Baud(comm())) {
        for (char c : text) comm().Output(std::string(1, c));
    } else {
        comm().Output(text);
    }
}

}  // namespace vantor
