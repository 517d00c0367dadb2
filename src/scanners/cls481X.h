#pragma once
#include "scanners/cls3917.h"

namespace vantor {

// The 481X family (Plover, Interface4812, Shrike, Kestrel4410H, the two ZODURA models). Its
// download is the 3917 one; its erase waits for each reply in GetXOn, which shows a problem in a
// message box instead of raising, so a refused erase lets the flash go on to the download (where a
// scanner that did not erase refuses the blocks). The table and the upload do nothing.
class cls481X : public cls3917 {
public:
    void EraseMemory() override;
    bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr) override;
    void DownloadTable() override;
    std::string ClassName() const override { return "cls481X"; }

private:
    bool GetXOn();
};

}  // namespace vantor
