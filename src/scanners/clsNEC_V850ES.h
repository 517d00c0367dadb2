#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scanners/clsScanner.h"

namespace vantor {

// The protocol of the scanners whose main processor is an NEC V850ES. Its boot loader is caught at
// power-up with a wake-up word (or reached from the running application with FLASH / FLAS2), then
// the line moves to 115200 baud and the download writes the firmware in checksummed blocks. The
// identity queries, the link test and leaving program mode are the generic ones.
class clsNEC_V850ES : public clsScanner {
public:
    // Reads gModelPetrelRevK: that model takes a flat binary image, every other one an S-record file.
    clsNEC_V850ES();

    void setFlashEventProxy(std::shared_ptr<clsEventProxy> proxy) override;     // 0
    void setCommObject(std::shared_ptr<clsComm> comm) override;                 // 1
    void setEraseAll(bool eraseAll) override;                                    // 2
    std::string FileName() override;                                             // 3
    std::string FileBaseNumber() override;                                       // 4
    std::string FileID() override;                                               // 5
    int32_t FileSize() override;                                                 // 6
    std::shared_ptr<clsFile> File() override;                                    // 7
    void setFile(std::shared_ptr<clsFile> file) override;                        // 8
    bool UserMode() override;                                                    // 9
    void setUserMode(bool userMode) override;                                    // 10
    void EnterProgramMode(bool blnUserMode, std::string& strBootFile, bool bFlashCoProcessorThruMain) override;  // 11
    void ExitProgramMode() override;                                             // 12
    void VerifyFile(const std::string& strFilePath, bool& SaveFile) override;    // 13
    std::string GetBaseNumber() override;                                        // 14
    std::string GetScannerID() override;                                         // 15
    std::string GetScannerIDEx2(const std::string& strFileID) override;          // 16
    void EraseMemory() override;                                                 // 17
    void TestDevice() override;                                                  // 18
    bool DownloadSoftware(std::string& strErr) override;                         // 19
    bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr) override;  // 20
    void DownloadTable() override;                                               // 21

    std::string ClassName() const override { return "clsNEC_V850ES"; }

    bool EraseAll() const { return eraseAll_; }

private:
    // Entry into program mode, in the order the scanner expects it.
    uint8_t wakeBootLoader();
    uint8_t sendFlashCommand(bool bFlashCoProcessorThruMain);
    void writeLettersSlowly(const std::string& letters);
    void confirmFlashMode(uint8_t answer);
    void switchToProgramBaud();
    void closePortQuietly();

    bool DownloadSinglePass();
    bool DownloadTwoPassBinary();
    bool DownloadTwoPassSRecord();

    std::shared_ptr<clsScanner> generic_;
    std::shared_ptr<clsFile> file_;
    bool eraseAll_ = true;
};

}  // namespace vantor
