/*
 * Simulates the scanner's side of the block loaders as a byte-driven state machine. consumeLoader
 * routes each byte by what is awaited: a command letter, a fixed-size field, the XON that opens a
 * block, or a block's data. A finished field calls the continuation stored by expectField, so a
 * family chains its steps through it. receiveBlocks hands over a run that is acknowledged block by
 * block, and expectSum then compares the run's 16-bit sum. A refused byte counts a protocol error,
 * answers NAK and goes back to waiting for a command.
 */
#include "sim/BlockLoaderModel.h"

#include <stdexcept>
#include <utility>

namespace vantor::sim {

// Later keys override the defaults. fill is read with base 0, so "0xFF", "0377" and "255" all give
// 255. stoul throws on text that is not a number. Only flashSize is range-checked, after the loop.
FlashMemory flashMemoryFrom(const DeviceOptions& options, FlashMemory defaults) {
    FlashMemory m = defaults;
    for (const auto& [key, value] : options.extra) {
        if (key == "flashSize") m.flashSize = static_cast<int>(optionNumber(key, value));
        if (key == "fill") m.fill = static_cast<uint8_t>(std::stoul(value, nullptr, 0));
        if (key == "eraseMs") m.eraseMs = optionNumber(key, value);
        if (key == "writeMs") m.writeMs = optionNumber(key, value);
    }
    if (m.flashSize < 1) throw std::invalid_argument("option flashSize: must be positive");
    return m;
}

void BlockLoaderModel::onOpen(DeviceLine& line) {
    BootLoaderModel::onOpen(line);
    // Resets the parser so that a half-read field from before the open cannot carry over.
    awaiting_ = Awaiting::Command;
    field_.clear();
}

void BlockLoaderModel::consumeLoader(uint8_t byte, DeviceLine& line) {
    switch (awaiting_) {
        case Awaiting::Command:
            field_.clear();
            if (byte == 'E') return startErase(line);
            startCommand(byte, line);
            break;
        case Awaiting::Field:
            field_.push_back(byte);
            if (field_.size() == fieldSize_) {
                awaiting_ = Awaiting::Command;
                // The continuation is moved into a local before it runs, because it may call
                // expectField and replace afterField_ while running. awaiting_ is set back to
                // Command first, so the continuation can choose a new state.
                Then then = std::move(afterField_);
                then(line);
            }
            break;
        case Awaiting::BlockStart:
            // Only XON may open a block; any other byte is refused.
            if (byte != kXon) return refuse(line);
            blockStart_ = received_;
            blockFill_ = 0;
            awaiting_ = Awaiting::BlockData;
            break;
        case Awaiting::BlockData:
            blockByte(byte, line);
            break;
    }
}

void BlockLoaderModel::expectField(size_t count, Then then) {
    field_.clear();
    fieldSize_ = count;
    afterField_ = std::move(then);
    awaiting_ = Awaiting::Field;
}

int BlockLoaderModel::numberAt(size_t index, size_t count) const {
    int value = 0;
    // Big-endian: the field bytes 0x12 0x34 give 0x1234 = 4660. at() throws if the field holds
    // fewer bytes than asked.
    for (size_t i = 0; i < count; ++i) value = value * 256 + field_.at(index + i);
    return value;
}

void BlockLoaderModel::refuse(DeviceLine& line) {
    ++protocolErrors_;
    awaiting_ = Awaiting::Command;
    // The error is always counted, but NAK goes out only while the line is live and not silenced.
    if (!silenced() && !lineDropped()) line.send(Bytes{kNak}, config().answerDelayMs);
}

void BlockLoaderModel::startErase(DeviceLine& line) {
    // "erase-ack1" is sent either here or after the word in erase(), never both, depending on
    // acknowledgesEraseCommand(). A failed answer stops the erase.
    if (acknowledgesEraseCommand() && !answer("erase-ack1", kXon, line)) return;
    expectField(2, [this](DeviceLine& l) { erase(l); });
}

void BlockLoaderModel::erase(DeviceLine& line) {
    eraseWord_ = numberAt(0, 2);
    if (eraseWord_ != eraseEverything()) return refuse(line);
    if (!acknowledgesEraseCommand() && !answer("erase-ack1", kXon, line)) return;
    wipe();
    ++erases_;
    // The second XON is delayed by the erase's duration.
    reply("erase-ack2", kXon, line, memory_.eraseMs);
}

void BlockLoaderModel::receiveBlocks(BlockRun run) {
    run_ = std::move(run);
    received_ = 0;
    sum_ = 0;
    awaiting_ = Awaiting::BlockStart;
}

void BlockLoaderModel::blockByte(uint8_t byte, DeviceLine& line) {
    run_.store(received_, byte);
    sum_ += byte;
    ++received_;
    ++blockFill_;
    // Collects bytes until the block is full or the run ends. For example, length 300 with
    // blockSize 128 gives blocks of 128, 128 and 44.
    if (blockFill_ < run_.blockSize && received_ < run_.length) return;
    if (run_.blockIn) run_.blockIn(blockFill_);
    // Set before replying, so a failed reply leaves the loader waiting for a command.
    awaiting_ = Awaiting::Command;
    if (!reply(run_.stepName(blockStart_), kXon, line, memory_.writeMs)) return;
    if (received_ < run_.length) {
        awaiting_ = Awaiting::BlockStart;
    } else if (run_.finished) {
        // The run may be followed by another, which replaces this one.
        Then finished = run_.finished;
        finished(line);
    }
}

void BlockLoaderModel::expectSum(const std::string& step, std::function<void(bool matched)> result) {
    // The sum is taken at the moment of the call and cut to 16 bits, so 0x12345 is compared as
    // 0x2345.
    const uint32_t sum = sum_ & 0xFFFF;
    expectField(2, [this, step, sum, result = std::move(result)](DeviceLine& line) {
        bool matched = static_cast<uint32_t>(numberAt(0, 2)) == sum;
        result(matched);
        answer(step, matched ? kXon : kNak, line);
    });
}

}  // namespace vantor::sim
