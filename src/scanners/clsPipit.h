#pragma once
#include "scanners/FamilyScanner.h"

namespace vantor {

class clsObjFile;

// The Pipit family (Dunlin, Gannet, Pipit). The firmware is a paged object file that goes page by
// page: "P" and the page's digit, the fixed 32 KiB window (start 0x8000, length 0x8000), 1024
// blocks of 32 bytes each introduced by XON, and a checksum for every page. There is no table.
class clsPipit : public FamilyScanner {
public:
    clsPipit();

    void setEraseAll(bool eraseAll) override;
    void EraseMemory() override;
    bool DownloadSoftware(std::string& strErr) override;
    bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr) override;
    void DownloadTable() override;
    std::string ClassName() const override { return "clsPipit"; }

    static constexpr int32_t kBlockSize = 32;
    static constexpr int32_t kPageWindow = 0x8000;

private:
    // The download's steps; a time-out names the one reached.
    enum Step { ProgramCommand, Header, Block, Checksum };

    bool downloadPage(clsObjFile& file, int32_t page, int32_t lastPage, Step& step, int32_t& offset,
                      std::string& strErr);
    std::string timeoutText(Step step, int32_t offset) const;
};

}  // namespace vantor
