#pragma once
#include "scanners/FamilyScanner.h"

namespace vantor {

class clsMotFile;

// The 3917 family (KestrelPDF, Rook): an S-record image announced with a 3-byte start address and
// length and sent in 128-byte blocks, each introduced by XON, closed by a 16-bit sum. It can also
// read an image back from the scanner and check its sum. There is no table.
//
// The 481X family speaks the same download and derives from this class.
class cls3917 : public FamilyScanner {
public:
    cls3917();

    void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) override;
    void EraseMemory() override;
    bool DownloadSoftware(std::string& strErr) override;
    bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr) override;
    void DownloadTable() override;
    std::string ClassName() const override { return "cls3917"; }

    static constexpr int32_t kBlockSize = 128;

protected:
    // The answer to the erase command, common to this family's erase texts.
    [[noreturn]] void raiseEraseReply(uint8_t reply) const;
    std::string eraseTimeoutText() const {
        return "The scanner encountered an error while processing the erase and did not respond.";
    }

private:
    enum Step { ProgramCommand, Header, Block, Checksum };

    bool sendImage(clsMotFile& file, Step& step, int32_t& address, std::string& strErr);
    std::string downloadTimeoutText(Step step, int32_t address) const;
    bool receiveImage(bool& firstBlockDone, int32_t& offset, std::string& strErr);
};

}  // namespace vantor
