#pragma once
#include "scanners/cls3917.h"

namespace vantor {

// The 481X family (Plover, Interface4812, Shrike, Kestrel4410H, the two ZODURA models). Its
// download is the 3917 one; its erase waits for each reply in GetXOn, which shows a problem in a
// message box. A scanner that refuses the erase then fails the erase step, so nothing is programmed
// onto flash that was not erased. The table and the upload do nothing.
class cls481X : public cls3917 {
public:
    void EraseMemory() override;
    bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr) override;
    void DownloadTable() override;
    std::string ClassName() const override { return "cls481X"; }

private:
    bool GetXOn();
    [[noreturn]] void raiseNotErased() const;

    // Whether the last GetXOn saw nothing at all, rather than a refusal.
    bool lastWaitTimedOut_ = false;
};

}  // namespace vantor
