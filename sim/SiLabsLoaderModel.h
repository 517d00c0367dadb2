#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/ModelRegistry.h"

namespace vantor::sim {

// The loader of a scanner's SiLabs coprocessor, from the coprocessor's side.
//
// It listens at 9600 baud for "FLAS2" and answers XON; it then waits for "U", answers XON and moves
// to 38400 baud. The host sends a break first, which wakes a real scanner's firmware; the model
// listens all the time (a pseudo-terminal cannot show it the break) and only starts afresh on one. There it takes single-letter commands:
//   "E"  answers XON, then takes FF FF, erases and answers XON;
//   "P"  answers XON, then takes a 3-byte start address and a 3-byte length (most significant byte
//        first) and answers XON; then, for every 128 bytes of the length (the last block shorter),
//        takes 0x11 and the block's bytes and answers XON; then takes the 16-bit sum of all data
//        bytes (high byte first) and answers XON when it matches, NAK when it does not;
//   "X"  leaves the loader (no answer) and listens for "FLAS2" again.
// Bytes that arrive at a baud rate other than the loader's own are line noise and are dropped; an
// unknown command is answered with NAK.
//
// Fault-plan steps: "FLAS2", "U", "erase", "erase2", "program", "header", "block N" (N from 1),
// "checksum".
class SiLabsLoaderModel : public DeviceModel {
public:
    // uReplyDelayMs: how long the loader thinks before it answers "U".
    explicit SiLabsLoaderModel(double uReplyDelayMs = 0) : uReplyDelayMs_(uReplyDelayMs) {}

    void onBreak(DeviceLine& line) override;

    // The data bytes received since the last erase, in the order they came.
    const Bytes& programmed() const { return programmed_; }
    uint32_t startAddress() const { return start_; }
    uint32_t declaredLength() const { return length_; }
    const std::vector<int>& blockSizes() const { return blockSizes_; }
    int erases() const { return erases_; }
    // True once a programming pass ended with a matching checksum.
    bool checksumMatched() const { return checksumMatched_; }
    uint16_t checksumReceived() const { return checksumReceived_; }
    // The command letters taken in the loader, in order ("EPX" for a whole run).
    const std::string& commands() const { return commands_; }
    bool exited() const { return exited_; }
    Bytes flashedImage() const override { return programmed_; }
    int exitCommands() const override { return exited_ ? 1 : 0; }
    long noiseBytes() const { return noise_; }

protected:
    void consume(uint8_t byte, DeviceLine& line) override;

private:
    enum class State { Wake, Sync, Command, EraseConfirm, Header, BlockStart, BlockData, Checksum };

    void onCommand(uint8_t byte, DeviceLine& line);
    void onHeader(uint8_t byte, DeviceLine& line);
    void onBlockData(uint8_t byte, DeviceLine& line);
    void onChecksum(uint8_t byte, DeviceLine& line);
    // Sends the step's answer and moves to next, or to onFault when the fault plan answered instead.
    void answer(const std::string& step, uint8_t byte, DeviceLine& line, State next, State onFault, double delayMs = 0);
    int32_t loaderBaud() const;

    double uReplyDelayMs_;
    State state_ = State::Wake;
    size_t wakeMatched_ = 0;
    Bytes pending_;
    uint32_t start_ = 0;
    uint32_t length_ = 0;
    uint32_t received_ = 0;
    uint16_t sum_ = 0;
    int blockFill_ = 0;
    Bytes programmed_;
    std::vector<int> blockSizes_;
    int erases_ = 0;
    bool checksumMatched_ = false;
    uint16_t checksumReceived_ = 0;
    std::string commands_;
    bool exited_ = false;
    long noise_ = 0;
};

// The coprocessor loader for the simulator. It simulates no ScannerType of the main control, so it is
// made here rather than through MakeDeviceModel. Reads options.faults and the extra option
// "u-delay-ms" (thinking time before the answer to "U").
std::unique_ptr<SiLabsLoaderModel> MakeSiLabsDeviceModel(const DeviceOptions& options);

}  // namespace vantor::sim
