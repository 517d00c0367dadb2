/*
 * Simulates the Pipit-family loader, whose flash is nine separate 32 KiB pages. Each "P" is
 * numbered from 0 since the port opened and is followed by a five-byte header. The header names
 * the page by a digit and gives the window's start and length. After it, 1024 blocks of 32 bytes
 * are ANDed into that page, and the page's sum adds the page to pagesVerified_ when it matches.
 * page_ links the header to the lambdas that store blocks and name steps.
 */
#include "sim/PipitModel.h"

#include <algorithm>

namespace vantor::sim {

PipitModel::PipitModel(const DeviceOptions& options)
    : PipitModel(BootLoaderConfig::fromOptions(options), flashMemoryFrom(options, {kPages * kPageSize})) {
    faults = options.faults;
}

PipitModel::PipitModel(BootLoaderConfig config, FlashMemory memory)
    : BlockLoaderModel(std::move(config), memory), flash_(kPages, Bytes(kPageSize, memory.fill)), blocks_(kPages, 0) {}

void PipitModel::onOpen(DeviceLine& line) {
    BlockLoaderModel::onOpen(line);
    // Reset after the base class's onOpen, so "program <n>" counts from 0 again on each open.
    programs_ = 0;
}

void PipitModel::wipe() {
    for (auto& p : flash_) std::fill(p.begin(), p.end(), 0xFF);
}

void PipitModel::startCommand(uint8_t byte, DeviceLine& line) {
    switch (byte) {
        case 'P':
            // Post-increment: the first "P" after opening is step "program 0".
            if (answer("program " + std::to_string(programs_++), kXon, line))
                expectField(5, [this](DeviceLine& l) { pageHeader(l); });
            break;
        default:
            BootLoaderModel::consumeLoader(byte, line);
            break;
    }
}

void PipitModel::pageHeader(DeviceLine& line) {
    // The page digit '3' gives 3; a byte below '0' goes negative and '9' gives 9, so both are
    // refused below.
    int page = fieldByte(0) - '0';
    if (page < 0 || page >= kPages || numberAt(1, 2) != kWindow || numberAt(3, 2) != kPageSize) return refuse(line);
    if (!answer("header " + std::to_string(page), kXon, line)) return;
    // The lambdas below read page_ while blocks arrive, so it must be set before receiveBlocks.
    page_ = page;
    pagesStarted_.push_back(page);
    // A repeated header for the same page counts its blocks again from 0.
    blocks_[static_cast<size_t>(page)] = 0;
    BlockRun run;
    run.length = kPageSize;
    run.blockSize = kBlockSize;
    run.store = [this](int offset, uint8_t byte) { flash_[static_cast<size_t>(page_)][static_cast<size_t>(offset)] &= byte; };
    run.stepName = [this](int at) { return "block " + std::to_string(page_) + ":" + std::to_string(at); };
    run.blockIn = [this](int) { ++blocks_[static_cast<size_t>(page_)]; };
    run.finished = [this](DeviceLine&) {
        expectSum("checksum " + std::to_string(page_), [this](bool matched) {
            // A mismatch leaves no record, and a page whose sum matches twice appears twice.
            if (matched) pagesVerified_.push_back(page_);
        });
    };
    receiveBlocks(std::move(run));
}

}  // namespace vantor::sim
