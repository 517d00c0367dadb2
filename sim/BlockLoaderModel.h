#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "sim/BootLoaderModel.h"

namespace vantor::sim {

// How a simulated flash is laid out and how long it takes.
struct FlashMemory {
    int flashSize = 65536;  // bytes, where the flash is one array
    uint8_t fill = 0x00;    // every byte before any erase
    double eraseMs = 200;   // the erase's duration
    double writeMs = 2;     // per block
    int blockSize = 128;    // where a loader's block size varies
};

// Reads the options every simulated flash takes from `extra` over the family's defaults: flashSize,
// fill, eraseMs and writeMs. Throws std::invalid_argument naming a malformed option.
FlashMemory flashMemoryFrom(const DeviceOptions& options, FlashMemory defaults);

// The scanner's side of the serial-flash loaders (Kestrel, 3917, 481X, Pipit): a command is a letter
// followed by fields of fixed size; the erase is "E" and a word that asks for everything, answered
// with XON ("erase-ack1") and with XON again once the flash is blank ("erase-ack2"); data comes in runs of blocks, each an XON
// followed by the block's bytes and acknowledged with XON, and a run closes with the 16-bit sum of
// its bytes (XON when it matches, NAK when it does not); anything a loader does not accept is
// answered with NAK. A family names its commands, its fields and where the bytes go.
//
// Flash behaves like NOR flash: erasing sets every byte to 0xFF and programming can only clear bits.
class BlockLoaderModel : public BootLoaderModel {
public:
    int erases() const { return erases_; }
    // The word that came with the last erase command.
    int eraseWord() const { return eraseWord_; }
    long protocolErrors() const { return protocolErrors_; }

    void onOpen(DeviceLine& line) override;

protected:
    using Then = std::function<void(DeviceLine&)>;

    // One run of blocks: `length` bytes in blocks of `blockSize` (the last one shorter), each written
    // in the memory's writeMs before it is acknowledged.
    struct BlockRun {
        int length = 0;
        int blockSize = 0;
        // Where each byte goes, by its offset in the run.
        std::function<void(int offset, uint8_t byte)> store;
        // The fault-plan name of the acknowledgement of the block that starts at this offset.
        std::function<std::string(int start)> stepName;
        // Told the size of each block once its bytes are in (may be empty).
        std::function<void(int size)> blockIn;
        // After the last block was acknowledged.
        Then finished;
    };

    BlockLoaderModel(BootLoaderConfig config, FlashMemory memory)
        : BootLoaderModel(std::move(config)), memory_(memory) {}

    const FlashMemory& memory() const { return memory_; }

    void consumeLoader(uint8_t byte, DeviceLine& line) final;
    // A byte that begins a command other than the erase. What a family does not know goes to
    // BootLoaderModel.
    virtual void startCommand(uint8_t byte, DeviceLine& line) = 0;
    // The word that asks the erase for everything, the only erase these loaders know.
    virtual int eraseEverything() const = 0;
    // Whether the loader answers "E" at once ("erase-ack1"), before its word arrives.
    virtual bool acknowledgesEraseCommand() const { return false; }
    // Sets every byte of the flash to 0xFF.
    virtual void wipe() = 0;

    // Collects the next `count` bytes, then calls `then`; numberAt() and fieldByte() read them.
    void expectField(size_t count, Then then);
    int numberAt(size_t index, size_t count) const;
    uint8_t fieldByte(size_t index) const { return field_.at(index); }
    void receiveBlocks(BlockRun run);
    // The run's 16-bit sum; `result` hears whether it matched before the answer goes out.
    void expectSum(const std::string& step, std::function<void(bool matched)> result);
    // NAK for what the loader does not accept; it then waits for a command.
    void refuse(DeviceLine& line);
    void noteProtocolError() { ++protocolErrors_; }

private:
    enum class Awaiting { Command, Field, BlockStart, BlockData };

    void startErase(DeviceLine& line);
    void erase(DeviceLine& line);
    void blockByte(uint8_t byte, DeviceLine& line);

    FlashMemory memory_;
    Awaiting awaiting_ = Awaiting::Command;
    Bytes field_;
    size_t fieldSize_ = 0;
    Then afterField_;
    BlockRun run_;
    int received_ = 0;  // bytes of the current run so far
    int blockStart_ = 0;
    int blockFill_ = 0;
    uint32_t sum_ = 0;
    int erases_ = 0;
    int eraseWord_ = -1;
    long protocolErrors_ = 0;
};

}  // namespace vantor::sim
