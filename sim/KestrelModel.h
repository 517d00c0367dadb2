#pragma once
#include <cstdint>

#include "sim/LinearFlashModel.h"

namespace vantor::sim {

// A Kestrel scanner (model 1) once its flash loader runs: "E" with a word erases (0xFFFF: all of
// it) and answers XON twice; "P" answers XON, takes the start address and the length as words and
// answers XON, then takes blocks, each an XON followed by the block's bytes and answered with XON,
// and finally the 16-bit sum of all bytes, answered with XON when it matches; "W" does the same for
// the table, which lives at 0x0400 in its own memory, with 128-byte blocks and no sum.
//
// Blocks are 32 bytes for the identities 0x01, 0x03 and 0x04 and 128 bytes otherwise, as the
// scanner's own loader has them.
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
class KestrelModel : public LinearFlashModel {
public:
    explicit KestrelModel(const DeviceOptions& options = {});
    KestrelModel(BootLoaderConfig config, FlashMemory memory);

    Bytes flashedImage() const override { return programmed(); }
    const Bytes& table() const { return table_; }
    int tableAddress() const { return tableAddress_; }
    bool tableComplete() const { return tableComplete_; }

    static constexpr int kTableAddress = 0x0400;

protected:
    void startCommand(uint8_t byte, DeviceLine& line) override;
    int eraseEverything() const override { return 0xFFFF; }

private:
    void tableHeader(DeviceLine& line);

    Bytes table_;
    int tableAddress_ = -1;
    bool tableComplete_ = false;
};

}  // namespace vantor::sim
