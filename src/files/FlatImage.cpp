#include "files/FlatImage.h"

#include <fstream>
#include <iterator>

#include "comm/modCommonStuff.h"
#include "files/CheckedContent.h"
#include "platform/Error.h"

namespace vantor {

int32_t FlatImage::FileSize() {
    if (image_.empty()) raiseSubscript();
    return static_cast<int32_t>(image_.size()) - 1;
}

uint8_t FlatImage::GetByte(int32_t lngAddress) const { return at(image_, lngAddress); }

void FlatImage::setImage(Bytes image) {
    if (image.empty()) raiseSubscript();
    image_ = std::move(image);
}

Bytes FlatImage::readWholeFile(const std::string& path) {
    if (const Bytes* checked = CheckedContent::Find(path)) return *checked;
    if (!OrdinaryFileExists(path))
        raise(4003, "clsTabFile.Verify", "The specified table file for this scanner does not exist.");
    std::ifstream in(path, std::ios::binary);
    if (!in) raise(75, "clsTabFile.Verify", "Path/File access error: " + path);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) raise(57, "clsTabFile.Verify", "Device I/O error: " + path);
    return data;
}

}  // namespace vantor
