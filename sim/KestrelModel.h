#pragma once
#include <cstdint>
#include <vector>

#include "sim/BootLoaderModel.h"

namespace vantor::sim {

// A Kestrel scanner (model 1) once its flash loader runs: "E" with a word erases (0xFFFF: all of
// it) and answers XON twice; "P" answers XON, takes the start address and the length as words and
// answers XON, then takes blocks, each an XON followed by the block's bytes and answered with XON,
// and finally the 16-bit sum of all bytes, answered with XON when it matches; "W" does the same for
// the table, which lives at 0x0400 in its own memory, with 128-byte blocks and no sum.
//
// Flash behaves like NOR flash: erasing sets every byte to 0xFF and programming can only clear
// bits, so a download without an erase leaves a visibly wrong image. Blocks are 32 bytes for the
// identities 0x01, 0x03 and 0x04 and 128 bytes otherwise, as the scanner's own loader has them.
//
// Fault-plan step names, in addition to the handshake's (BootLoaderModel):
//   "erase-ack1"       the first XON after "E" and its word
//   "erase-ack2"       the second XON, once the erase is done
//   "program"          the XON to "P"
//   "program-header"   the XON to the start address and length
//   "block <a>"        the XON to the firmware block starting at byte a (decimal, from the start)
//   "checksum"         the XON to the firmware sum
//   "table"            the XON to "W"
//   "table-header"     the XON to the table address and length
//   "table-block <a>"  the XON to the table block starting at byte a
// Extra options: block (block size), flashSize (bytes, default 65536), fill (the flash's byte before
// any erase, default 0x00), eraseMs (the erase's duration, default 200), writeMs (per block,
// default 2).
class KestrelModel : public BootLoaderModel {
public:
    struct Memory {
        int blockSize = 128;
        int flashSize = 65536;
        uint8_t fill = 0x00;
        double eraseMs = 200;
        double writeMs = 2;
    };

    explicit KestrelModel(const DeviceOptions& options = {});
    KestrelModel(BootLoaderConfig config, Memory memory);

    const Bytes& flash() const { return flash_; }
    // The firmware bytes at the programmed range [start, start + length).
    Bytes programmed() const;
    Bytes flashedImage() const override { return programmed(); }
    int programStart() const { return programStart_; }
    int programLength() const { return programLength_; }
    // Sizes of the firmware blocks in the order received.
    const std::vector<int>& blocks() const { return blocks_; }
    int erases() const { return erases_; }
    // Whether the last download's sum arrived and matched.
    bool checksumReceived() const { return checksumReceived_; }
    bool checksumOk() const { return checksumOk_; }
    const Bytes& table() const { return table_; }
    int tableAddress() const { return tableAddress_; }
    bool tableComplete() const { return tableComplete_; }
    long protocolErrors() const { return protocolErrors_; }

    static constexpr int kTableAddress = 0x0400;

    void onOpen(DeviceLine& line) override;

protected:
    void consumeLoader(uint8_t byte, DeviceLine& line) override;

private:
    KestrelModel(const BootLoaderConfig& config, const DeviceOptions& options);

    enum class Command {
        None,
        EraseWord,
        ProgramHeader,
        BlockStart,
        BlockData,
        Checksum,
        TableHeader,
        TableBlockStart,
        TableBlockData,
    };

    // Collects the bytes of a multi-byte field; true once `count` of them are in.
    bool collect(uint8_t byte, size_t count);
    int wordAt(size_t index) const;
    void startCommand(uint8_t byte, DeviceLine& line);
    void erase(DeviceLine& line);
    void programHeader(DeviceLine& line);
    void blockStart(uint8_t byte, Command data, DeviceLine& line);
    void blockData(uint8_t byte, DeviceLine& line);
    void checksum(DeviceLine& line);
    void tableHeader(DeviceLine& line);
    void tableBlockData(uint8_t byte, DeviceLine& line);
    void refuse(DeviceLine& line);

    Memory memory_;
    Bytes flash_;
    Command command_ = Command::None;
    Bytes field_;
    int programStart_ = 0;
    int programLength_ = 0;
    int received_ = 0;  // bytes of the current download so far
    int blockStart_ = 0;
    int blockFill_ = 0;
    uint32_t sum_ = 0;
    std::vector<int> blocks_;
    int erases_ = 0;
    bool checksumReceived_ = false;
    bool checksumOk_ = false;
    Bytes table_;
    int tableAddress_ = -1;
    int tableLength_ = 0;
    bool tableComplete_ = false;
    long protocolErrors_ = 0;
};

}  // namespace vantor::sim
