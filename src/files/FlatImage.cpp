/*
 * Holds a flat file's whole byte image, read once through the checked-content loader. Every size
 * query and byte read is range-checked against that image.
 */
#include "files/FlatImage.h"

#include "comm/modCommonStuff.h"
#include "files/CheckedContent.h"
#include "platform/Error.h"

namespace vantor {

int32_t FlatImage::FileSize() {
    if (image_.empty()) raiseSubscript();
    // For a 10-byte image this gives 9, the index of the last byte.
    return static_cast<int32_t>(image_.size()) - 1;
}

uint8_t FlatImage::GetByte(int32_t lngAddress) const { return at(image_, lngAddress); }

void FlatImage::setImage(Bytes image) {
    if (image.empty()) raiseSubscript();
    image_ = std::move(image);
}

Bytes FlatImage::readWholeFile(const std::string& path) {
    auto missing = [] { raise(4003, "clsTabFile.Verify", "The specified table file for this scanner does not exist."); };
    // A hidden file name is treated as absent and raises the same 4003 error as a missing file.
    if (HiddenFileName(path)) missing();
    Bytes data;
    return CheckedContent::Load(path, data, "clsTabFile.Verify", missing);
}

}  // namespace vantor
