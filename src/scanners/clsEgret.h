#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bytes.h"
#include "scanners/FamilyScanner.h"

namespace vantor {

class clsEgretFile;

// The Egret family (Egret, EgretBT, Curlew, Tern). These scanners keep their firmware as named files
// in a file system of their own: after the common handshake, every file of a compressed package is
// stored by a command byte that says what kind of file follows, its name and time stamp where the
// kind has them, the length, the bytes in acknowledged blocks and a 16-bit sum. A data or program
// file that the scanner already holds with the same size and date is not sent again.
class clsEgret : public FamilyScanner {
public:
    clsEgret();

    // The common handshake, then the line moves to 115200 baud for the file transfers.
    void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) override;
    bool DownloadSoftware(std::string& strErr) override;
    void DownloadTable() override;

    std::string ClassName() const override { return "clsEgret"; }

    // Bytes per data block; below 1 means the default of 1024. The scanner must expect the same.
    void SetBlockSize(int32_t NewValue);
    int32_t BlockSize() const { return blockSize_; }

    // Store one data (type 0) or program (type 1) file; true when stored or already present.
    bool FileSave(const std::string& name, const std::string& timestamp, const Bytes& contents);
    bool ProgramSave(const std::string& name, const std::string& timestamp, const Bytes& contents);
    void EraseFile(const std::string& FileName);
    // The scanner's reply texts: the stored file's date, and its size in decimal.
    std::string RequestFileDate(const std::string& FileName);
    std::string RequestFileSize(const std::string& FileName);

private:
    bool storePackageFile(const clsEgretFile& package, int32_t i);
    bool saveNamed(uint8_t command, const std::string& source, const std::string& name,
                   const std::string& timestamp, const Bytes& contents);
    bool FileNeedsUpdate(const std::string& name, const std::string& timestamp, size_t length);
    void SaveFile(const std::string& name, const std::string& timestamp);
    bool DownloadFile(const Bytes& contents);
    void writeBlock(const Bytes& contents, size_t first, size_t count);
    std::string requestFileFact(uint8_t command, const std::string& FileName);
    std::string RequestFileInfo(const std::string& text);
    void SendText(const std::string& text);
    // Progress over the whole package when a fraction of the current file is done.
    double overallPercent(double fractionOfFile) const;

    int32_t blockSize_ = 1024;
    int32_t fileCount_ = 0;
    int32_t filesDone_ = 0;
};

}  // namespace vantor
