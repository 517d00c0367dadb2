#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/BlockLoaderModel.h"

namespace vantor::sim {

// A block loader whose flash is one array addressed from 0 (Kestrel, 3917, 481X). After "P" the
// loader takes a start address and a length ("program-header"), the blocks of the firmware from
// that address ("block <a>", a counted from the start of the download), and the sum of the whole
// download ("checksum").
class LinearFlashModel : public BlockLoaderModel {
public:
    const Bytes& flash() const { return flash_; }
    // The firmware bytes at the programmed range [start, start + length).
    Bytes programmed() const;
    int programStart() const { return programStart_; }
    int programLength() const { return programLength_; }
    // Sizes of the firmware blocks in the order received.
    const std::vector<int>& blocks() const { return blocks_; }
    // Whether the last download's sum arrived and matched.
    bool checksumReceived() const { return checksumReceived_; }
    bool checksumOk() const { return checksumOk_; }

protected:
    LinearFlashModel(BootLoaderConfig config, FlashMemory memory);

    // The header's start address and length are in: a download that would not fit the flash, or
    // has no bytes, is refused; otherwise the blocks follow, then the sum.
    void startProgram(int start, int length, int blockSize, DeviceLine& line);
    // Puts an image at address 0 as if it had been downloaded.
    void place(const Bytes& image);
    void wipe() override;

private:
    Bytes flash_;
    int programStart_ = 0;
    int programLength_ = 0;
    std::vector<int> blocks_;
    bool checksumReceived_ = false;
    bool checksumOk_ = false;
};

}  // namespace vantor::sim
