/*
 * Simulates a flash loader that downloads into linear flash and, in upload mode, reads the
 * programmed region back. startCommand() handles "P" and passes other bytes to the common loader.
 * Each read-back step waits for one XON from the host via afterHostXon(), which then calls the
 * next member function. The upload therefore runs through length, blocks, checksum and close in
 * that order.
 */
#include "sim/Family3917Model.h"

#include <algorithm>

namespace vantor::sim {

namespace {

constexpr int kFlashSize = 1048577;

Bytes threeBytes(int value) {
    // Big-endian 24 bits: 0x012345 becomes 01 23 45; higher bits are dropped.
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace

Family3917Model::Family3917Model(const DeviceOptions& options)
    : Family3917Model(BootLoaderConfig::fromOptions(options), flashMemoryFrom(options, {kFlashSize})) {
    faults = options.faults;
    auto upload = options.extra.find("upload");
    // Any nonzero "upload" option makes "P" start a read-back instead of a download.
    uploadMode_ = upload != options.extra.end() && optionNumber("upload", upload->second) != 0;
}

Family3917Model::Family3917Model(BootLoaderConfig config, FlashMemory memory)
    : LinearFlashModel(std::move(config), memory) {}

void Family3917Model::startCommand(uint8_t byte, DeviceLine& line) {
    switch (byte) {
        case 'P':
            if (!answer("program", kXon, line)) return;
            if (!uploadMode_) {
                expectField(6, [this](DeviceLine& l) {
                    // Six bytes: the start address, then the length, three bytes each.
                    startProgram(numberAt(0, 3), numberAt(3, 3), kBlockSize, l);
                });
            } else if (answer("upload-ready", kXon, line)) {
                afterHostXon(&Family3917Model::sendUploadLength);
            }
            break;
        default:
            BootLoaderModel::consumeLoader(byte, line);
            break;
    }
}

void Family3917Model::afterHostXon(UploadStep next) {
    expectField(1, [this, next](DeviceLine& line) {
        // Any byte other than XON counts as a protocol error and ends the chain.
        if (fieldByte(0) != kXon) return noteProtocolError();
        (this->*next)(line);
    });
}

void Family3917Model::sendUploadLength(DeviceLine& line) {
    uploadClosed_ = false;
    if (answer("upload-length", threeBytes(programLength()), line)) afterHostXon(&Family3917Model::beginUploadBlocks);
}

void Family3917Model::beginUploadBlocks(DeviceLine& line) {
    uploadOffset_ = 0;
    // An empty program goes straight to the sum, with no XON wait.
    if (programLength() == 0) return sendUploadChecksum(line);
    afterHostXon(&Family3917Model::sendUploadBlock);
}

void Family3917Model::sendUploadBlock(DeviceLine& line) {
    // Blocks come from programStart() onward: a 300-byte program sends blocks at offsets 0, 128
    // and 256, the last 44 bytes long.
    int end = std::min(uploadOffset_ + kBlockSize, programLength());
    auto from = flash().begin() + programStart();
    Bytes block(from + uploadOffset_, from + end);
    // A corrupted block still goes on, as a noisy line would; silence or a dead line ends it.
    if (reply("upload-block " + std::to_string(uploadOffset_), block, line, memory().writeMs) ||
        (!silenced() && !lineDropped()))
        afterHostXon(&Family3917Model::nextUploadBlock);
}

void Family3917Model::nextUploadBlock(DeviceLine& line) {
    uploadOffset_ = std::min(uploadOffset_ + kBlockSize, programLength());
    if (uploadOffset_ < programLength()) return afterHostXon(&Family3917Model::sendUploadBlock);
    sendUploadChecksum(line);
}

void Family3917Model::sendUploadChecksum(DeviceLine& line) {
    uint32_t sum = 0;
    // Summed in 32 bits; only the low 16 bits go out, high byte first.
    for (uint8_t b : programmed()) sum += b;
    Bytes word{static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)};
    if (answer("upload-checksum", word, line)) afterHostXon(&Family3917Model::closeUpload);
}

void Family3917Model::closeUpload(DeviceLine&) { uploadClosed_ = true; }

}  // namespace vantor::sim
