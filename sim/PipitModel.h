#pragma once
#include <cstdint>
#include <vector>

#include "sim/BlockLoaderModel.h"

namespace vantor::sim {

// A Pipit-family scanner (Dunlin, Gannet, Pipit) once its flash loader runs. Its flash is banked
// in pages of 32 KiB, each seen through the window 0x8000 to 0xFFFF.
//
// Erase: "E" and a word (0x00FF: every page), answered with XON, then XON again when the erase is
// done. Download, page by page: "P" answered with XON; the page's digit ("0" + page) and the
// window's start and length as words (0x8000, 0x8000), answered with XON; 1024 blocks of 32 bytes,
// each an XON followed by the bytes and answered with XON; the page's 16-bit sum, answered with
// XON when it matches and NAK when it does not.
//
// Fault-plan step names, in addition to the handshake's (BootLoaderModel):
//   "erase-ack1", "erase-ack2"   the two XONs of the erase
//   "program <n>"                the XON to the n-th "P" since the port was opened (from 0)
//   "header <p>"                 the XON to the digit and window of page p
//   "block <p>:<a>"              the XON to the block at offset a (decimal) of page p
//   "checksum <p>"               the XON to the sum of page p
// Extra options: fill (the flash's byte before any erase, default 0x00), eraseMs (default 200),
// writeMs (per block, default 2).
class PipitModel : public BlockLoaderModel {
public:
    static constexpr int kPages = 9;
    static constexpr int kPageSize = 32768;
    static constexpr int kBlockSize = 32;
    static constexpr int kWindow = 0x8000;
    static constexpr int kEraseEverything = 0x00FF;

    explicit PipitModel(const DeviceOptions& options = {});
    PipitModel(BootLoaderConfig config, FlashMemory memory);

    const Bytes& page(int p) const { return flash_.at(static_cast<size_t>(p)); }
    // The pages in the order their download began.
    const std::vector<int>& pagesStarted() const { return pagesStarted_; }
    // The pages whose sum arrived and matched.
    const std::vector<int>& pagesVerified() const { return pagesVerified_; }
    // Blocks received for each page.
    int blocksReceived(int p) const { return blocks_.at(static_cast<size_t>(p)); }

    void onOpen(DeviceLine& line) override;

protected:
    void startCommand(uint8_t byte, DeviceLine& line) override;
    int eraseEverything() const override { return kEraseEverything; }
    void wipe() override;

private:
    void pageHeader(DeviceLine& line);

    std::vector<Bytes> flash_;
    int programs_ = 0;
    int page_ = 0;
    std::vector<int> pagesStarted_;
    std::vector<int> pagesVerified_;
    std::vector<int> blocks_;
};

}  // namespace vantor::sim
