#pragma once
#include <memory>
#include <string>

#include "scanners/clsScanner.h"

namespace vantor {

// What the protocol families share: they own their firmware file object and a private generic
// clsScanner, to which they forward the serial object, the progress relay, the user-mode flag, the
// flash-mode handshake and the identity, base-number and link-test commands. A family adds its
// erase, its download and whatever it does for the table and the upload, and replaces only the
// members its protocol does otherwise.
class FamilyScanner : public clsScanner {
public:
    explicit FamilyScanner(std::shared_ptr<clsFile> firmware);

    void setFlashEventProxy(std::shared_ptr<clsEventProxy> proxy) override;
    void setCommObject(std::shared_ptr<clsComm> comm) override;
    // Every family erases all of the flash, whatever the host wishes.
    void setEraseAll(bool eraseAll) override;
    std::string FileName() override;
    std::string FileBaseNumber() override;
    std::string FileID() override;
    int32_t FileSize() override;
    std::shared_ptr<clsFile> File() override;
    void setFile(std::shared_ptr<clsFile> file) override;
    bool UserMode() override;
    void setUserMode(bool userMode) override;
    void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) override;
    void ExitProgramMode() override;
    void VerifyFile(const std::string& strFilePath, bool& SaveFile) override;
    std::string GetBaseNumber() override;
    std::string GetScannerID() override;
    std::string GetScannerIDEx2(const std::string& strFileID) override;
    void TestDevice() override;

    bool EraseAllFlag() const { return eraseAll_; }

protected:
    // The private generic scanner, for the families that ask it for an identity themselves.
    clsScanner& generic() const { return *inner_; }
    clsFile& firmware() const;
    std::shared_ptr<clsFile> firmwarePtr() const { return file_; }
    void reportDownload(float percent) const;

    // "<class>.<operation>", the source of this family's errors.
    std::string sourceOf(const std::string& operation) const { return ClassName() + "." + operation; }

    bool eraseAll_ = true;

private:
    std::shared_ptr<clsFile> file_;
    std::unique_ptr<clsScanner> inner_;
};

// a / b * 100 in single precision, as the downloads report it; 0 for an empty range, which has
// nothing to divide by.
float percentOf(double a, double b);

}  // namespace vantor
