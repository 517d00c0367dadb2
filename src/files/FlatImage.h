#pragma once
#include <cstdint>
#include <string>

#include "files/clsFile.h"
#include "platform/Bytes.h"

namespace vantor {

// A whole-file byte image indexed from 0, shared by the three flat formats. FileSize is the index of
// the last byte; every read before a successful load, or outside the image, is error 9.
class FlatImage : public clsFile {
public:
    int32_t FileSize() override;
    uint8_t GetByte(int32_t lngAddress) const;
    const Bytes& image() const { return image_; }

protected:
    // Replaces the image; an empty one cannot be dimensioned and is refused with error 9.
    void setImage(Bytes image);
    // Reads the whole of an ordinary file; raises 4003 (as the table file does) when there is none.
    static Bytes readWholeFile(const std::string& path);

    Bytes image_;
};

}  // namespace vantor
