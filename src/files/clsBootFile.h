#pragma once
#include "files/FlatImage.h"

namespace vantor {

// A boot-loader image given as hexadecimal text (two digits a byte), not as a path.
class clsBootFile : public FlatImage {
public:
    void Verify(const std::string& strFile, bool VerifyFile) override;
};

}  // namespace vantor
