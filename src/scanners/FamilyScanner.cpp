/*
 * Builds a protocol family on a private generic clsScanner and a firmware file object. Most
 * overrides forward either to inner_ or to the file. firmware() raises when no file is set, so the
 * file getters fail rather than read through null.
 */
#include "scanners/FamilyScanner.h"

#include "files/clsFile.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"

namespace vantor {

FamilyScanner::FamilyScanner(std::shared_ptr<clsFile> firmware)
    : file_(std::move(firmware)), inner_(std::make_unique<clsScanner>()) {}

void FamilyScanner::setFlashEventProxy(std::shared_ptr<clsEventProxy> proxy) {
    // The proxy is kept for reportDownload and also given to the inner scanner and the file, so
    // all three report through the same relay.
    proxy_ = proxy;
    inner_->setFlashEventProxy(proxy);
    if (file_) file_->setFileEventProxy(proxy);
}

void FamilyScanner::setCommObject(std::shared_ptr<clsComm> comm) {
    // The inner scanner gets its copy before the move, which leaves comm empty.
    inner_->setCommObject(comm);
    comm_ = std::move(comm);
}

void FamilyScanner::setEraseAll(bool) { eraseAll_ = true; }

clsFile& FamilyScanner::firmware() const {
    // File() and firmwarePtr() hand back file_ as it is, possibly null, without this check.
    if (!file_) raiseObjectNotSet(ClassName());
    return *file_;
}

std::string FamilyScanner::FileName() { return firmware().Name(); }
std::string FamilyScanner::FileBaseNumber() { return firmware().BaseNumber(); }
std::string FamilyScanner::FileID() { return firmware().Id(); }
int32_t FamilyScanner::FileSize() { return firmware().FileSize(); }
std::shared_ptr<clsFile> FamilyScanner::File() { return file_; }
void FamilyScanner::setFile(std::shared_ptr<clsFile> file) { file_ = std::move(file); }
bool FamilyScanner::UserMode() { return inner_->UserMode(); }
void FamilyScanner::setUserMode(bool userMode) { inner_->setUserMode(userMode); }

void FamilyScanner::EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) {
    inner_->EnterProgramMode(blnUserMode, strFile, bFlashCoProcessor);
}

void FamilyScanner::ExitProgramMode() { inner_->ExitProgramMode(); }

void FamilyScanner::VerifyFile(const std::string& strFilePath, bool& SaveFile) {
    firmware().Verify(strFilePath, SaveFile);
}

std::string FamilyScanner::GetBaseNumber() { return inner_->GetBaseNumber(); }
std::string FamilyScanner::GetScannerID() { return inner_->GetScannerID(); }
std::string FamilyScanner::GetScannerIDEx2(const std::string& strFileID) { return inner_->GetScannerIDEx2(strFileID); }
void FamilyScanner::TestDevice() { inner_->TestDevice(); }

void FamilyScanner::reportDownload(float percent) const {
    if (proxy_) proxy_->RaiseDownloadProgress(percent);
}

// For example, percentOf(128, 512) gives 25.0.
float percentOf(double a, double b) { return b == 0 ? 0.0f : static_cast<float>(a / b * 100.0); }

}  // namespace vantor
