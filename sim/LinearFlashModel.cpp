/*
 * Keeps one flat flash array of flashSize bytes, filled with the configured fill byte.
 * startProgram checks the header, records the programmed range and builds a BlockRun. That run
 * ANDs each byte into flash, records each block's size, and then waits for the sum. programmed()
 * slices the recorded range back out of flash, and wipe sets every byte to 0xFF.
 */
#include "sim/LinearFlashModel.h"

#include <algorithm>

namespace vantor::sim {

LinearFlashModel::LinearFlashModel(BootLoaderConfig config, FlashMemory memory)
    : BlockLoaderModel(std::move(config), memory), flash_(static_cast<size_t>(memory.flashSize), memory.fill) {}

Bytes LinearFlashModel::programmed() const {
    auto from = flash_.begin() + programStart_;
    return Bytes(from, from + programLength_);
}

void LinearFlashModel::wipe() { std::fill(flash_.begin(), flash_.end(), 0xFF); }

void LinearFlashModel::place(const Bytes& image) {
    std::copy(image.begin(), image.end(), flash_.begin());
    programStart_ = 0;
    programLength_ = static_cast<int>(image.size());
}

void LinearFlashModel::startProgram(int start, int length, int blockSize, DeviceLine& line) {
    // A download that would pass the end of flash is refused: with 65536 bytes of flash, start
    // 61440 and length 8192 reach 69632, so the header is refused.
    if (length == 0 || start + length > static_cast<int>(flash_.size())) return refuse(line);
    if (!answer("program-header", kXon, line)) return;
    programStart_ = start;
    programLength_ = length;
    blocks_.clear();
    // The sum flags are cleared before the blocks arrive, so an earlier download's result never
    // shows for this one.
    checksumReceived_ = checksumOk_ = false;
    BlockRun run;
    run.length = length;
    run.blockSize = blockSize;
    // The AND can only clear bits, so a byte reads as written only where flash was 0xFF; wipe is
    // what sets it back.
    run.store = [this](int offset, uint8_t byte) { flash_.at(static_cast<size_t>(programStart_ + offset)) &= byte; };
    run.stepName = [](int at) { return "block " + std::to_string(at); };
    run.blockIn = [this](int size) { blocks_.push_back(size); };
    run.finished = [this](DeviceLine&) {
        expectSum("checksum", [this](bool matched) {
            checksumReceived_ = true;
            checksumOk_ = matched;
        });
    };
    receiveBlocks(std::move(run));
}

}  // namespace vantor::sim
