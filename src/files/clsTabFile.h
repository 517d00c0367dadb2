#pragma once
#include "files/FlatImage.h"

namespace vantor {

// A flat table file, sent whole after the firmware.
class clsTabFile : public FlatImage {
public:
    void Verify(const std::string& strFile, bool VerifyFile) override;
};

}  // namespace vantor
