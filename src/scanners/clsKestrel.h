#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scanners/FamilyScanner.h"

namespace vantor {

class clsMotFile;
class clsTabFile;

// The Kestrel family (model 1). After the common handshake the scanner takes a whole-chip erase
// ("E" and the word 0xFFFF, two XON replies), the firmware from an S-record file ("P", start and
// length as words, blocks each introduced by XON and acknowledged with XON, a 16-bit sum at the
// end), and optionally a table from the file of the same name with the extension "tab" ("W", table
// address 0x0400, 128-byte blocks, no sum). The handshake, identity and link test are the generic
// ones (FamilyScanner).
class clsKestrel : public FamilyScanner {
public:
    clsKestrel();

    void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) override;
    void VerifyFile(const std::string& strFilePath, bool& SaveFile) override;
    void EraseMemory() override;
    bool DownloadSoftware(std::string& strErr) override;
    bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr) override;
    void DownloadTable() override;

    std::string ClassName() const override { return "clsKestrel"; }

    // The erase-all wish; it stays True whatever the host says, as the scanner only erases whole.
    bool EraseAll() const { return EraseAllFlag(); }
    // The table file found next to the firmware file by the last VerifyFile, if any.
    // The table that goes with a firmware file: FILE.tab beside FILE.mot (any case of "mot"); ""
    // for a file of another kind, which this family does not load.
    static std::string TablePathFor(const std::string& firmwarePath);
    std::shared_ptr<clsTabFile> TableFile() const { return table_; }
    // Where that table file was read from (empty when there is none).
    const std::string& TablePath() const { return tablePath_; }
    // Carries a verified table over from another Kestrel object, as File does for the firmware.
    void setTableFile(std::shared_ptr<clsTabFile> table) { table_ = std::move(table); }

    // Firmware block size for the scanners whose identity asks for small blocks, and for the rest.
    static constexpr int32_t kSmallBlock = 32;
    static constexpr int32_t kLargeBlock = 128;
    static constexpr int32_t kTableBlock = 128;
    static constexpr int32_t kTableAddress = 0x0400;

private:
    void readEraseAcknowledgement();
    int32_t blockSizeForScanner();
    bool sendFirmware(clsMotFile& mot, int32_t blockSize, int& step, int32_t& blockStart, std::string& strErr);
    uint32_t writeBlock(clsMotFile& mot, int32_t first, int32_t last);
    void sendTable(int& step, int32_t& blockStart);

    std::shared_ptr<clsTabFile> table_;
    std::string tablePath_;
};

}  // namespace vantor
