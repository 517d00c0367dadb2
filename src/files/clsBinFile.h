#pragma once
#include "files/FlatImage.h"

namespace vantor {

// A flat binary firmware image; its identity is stored in bytes 160 and 161.
class clsBinFile : public FlatImage {
public:
    std::string Id() override;
    void Verify(const std::string& strFile, bool VerifyFile) override;
};

}  // namespace vantor
