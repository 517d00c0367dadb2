/*
 * Simulates the Kestrel flash loader on top of LinearFlashModel. The options choose the flash and
 * its block size. "P" reads a four-byte field holding two two-byte numbers, start and length, and
 * hands them to startProgram. "W" receives the table into its own buffer in 128-byte blocks with
 * no sum. Any other byte goes to BootLoaderModel::consumeLoader.
 */
#include "sim/KestrelModel.h"

#include <stdexcept>

namespace vantor::sim {

namespace {

constexpr int kTableBlock = 128;

// The Kestrel loaders that write 32 bytes at a time.
int blockSizeFor(const Bytes& identity) {
    // The identity must be exactly one byte: {0x03} gives 32, but {0x03, 0x00} gives 128.
    if (identity.size() == 1 && (identity[0] == 0x01 || identity[0] == 0x03 || identity[0] == 0x04)) return 32;
    return 128;
}

// The block size follows the identity unless the "block" option says otherwise.
FlashMemory memoryFrom(const DeviceOptions& options) {
    FlashMemory m = flashMemoryFrom(options, {});
    // The identity's size is set first so that the "block" option read below can override it.
    m.blockSize = blockSizeFor(BootLoaderConfig::fromOptions(options).identity);
    auto block = options.extra.find("block");
    if (block != options.extra.end()) m.blockSize = static_cast<int>(optionNumber(block->first, block->second));
    // Checked after the override, so "block=0" throws here, and "block=0.5" throws too because the
    // cast truncates it to 0; negative values are already rejected by optionNumber.
    if (m.blockSize < 1) throw std::invalid_argument("option block: must be positive");
    return m;
}

}  // namespace

KestrelModel::KestrelModel(const DeviceOptions& options)
    : KestrelModel(BootLoaderConfig::fromOptions(options), memoryFrom(options)) {
    // Set after the delegating constructor has finished, because that constructor takes no fault
    // plan.
    faults = options.faults;
}

KestrelModel::KestrelModel(BootLoaderConfig config, FlashMemory memory) : LinearFlashModel(std::move(config), memory) {}

void KestrelModel::startCommand(uint8_t byte, DeviceLine& line) {
    switch (byte) {
        case 'P':
            if (!answer("program", kXon, line)) return;
            expectField(4, [this](DeviceLine& l) {
                // The field's first two bytes are the start address and the last two are the
                // length; each block uses the size chosen when the model was built.
                startProgram(numberAt(0, 2), numberAt(2, 2), memory().blockSize, l);
            });
            break;
        case 'W':
            if (answer("table", kXon, line)) expectField(4, [this](DeviceLine& l) { tableHeader(l); });
            break;
        default:
            BootLoaderModel::consumeLoader(byte, line);
            break;
    }
}

void KestrelModel::tableHeader(DeviceLine& line) {
    int address = numberAt(0, 2), length = numberAt(2, 2);
    // Only a table at 0x0400 with at least one byte is taken.
    if (address != kTableAddress || length == 0) return refuse(line);
    if (!answer("table-header", kXon, line)) return;
    tableAddress_ = address;
    // A new "W" header discards any earlier table and marks it incomplete until all its blocks
    // arrive.
    table_.clear();
    tableComplete_ = false;
    BlockRun run;
    run.length = length;
    run.blockSize = kTableBlock;
    // The offset is ignored, so table_ holds the bytes in the order they arrived.
    run.store = [this](int, uint8_t byte) { table_.push_back(byte); };
    run.stepName = [](int at) { return "table-block " + std::to_string(at); };
    run.finished = [this](DeviceLine&) { tableComplete_ = true; };
    receiveBlocks(std::move(run));
}

}  // namespace vantor::sim
