#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/BootLoaderModel.h"

namespace vantor::sim {

// A 3917 scanner (KestrelPDF, Rook) once its flash loader runs.
//
// Erase: "E" and a word (0xFFFF: all of it), answered with XON, then XON again when the erase is
// done. Download: "P" answered with XON; the start address and the length as 3-byte numbers,
// answered with XON; blocks of 128 bytes (the last one shorter), each an XON followed by the
// block's bytes and answered with XON; the 16-bit sum of all bytes, answered with XON when it
// matches and NAK when it does not.
//
// Upload (read-back), when the model is in upload mode: "P" answered with XON and a ready byte;
// the host's XON is answered with the length as a 3-byte number; after the host's XON, every block
// of 128 bytes is asked for with XON and acknowledged with XON; after the last acknowledgement the
// scanner sends the 16-bit sum of what it holds, and the host closes with XON. What it sends is the
// flash from address 0 for the length of the last download (or of preload()).
//
// Flash behaves like NOR flash: erasing sets every byte to 0xFF and programming can only clear
// bits, so a download without an erase leaves a visibly wrong image.
//
// Fault-plan step names, in addition to the handshake's (BootLoaderModel):
//   "erase-ack1"         the first XON of the erase
//   "erase-ack2"         the second XON, once the erase is done
//   "program"            the XON to "P"
//   "program-header"     the XON to the start address and length
//   "block <a>"          the XON to the block starting at byte a (decimal)
//   "checksum"           the XON to the sum
//   "upload-ready"       the ready byte after the XON to "P" (upload mode)
//   "upload-length"      the three length bytes
//   "upload-block <b>"   the bytes of the block starting at byte b (corrupt: every byte inverted
//                        on the wire, while the sum still covers the true bytes)
//   "upload-checksum"    the two bytes of the sum
// Extra options: upload (1 = "P" starts an upload), flashSize (bytes, default 1048577), fill (the
// flash's byte before any erase, default 0x00), eraseMs (default 200), writeMs (per block,
// default 2).
class Family3917Model : public BootLoaderModel {
public:
    struct Memory {
        int flashSize = 1048577;
        uint8_t fill = 0x00;
        double eraseMs = 200;
        double writeMs = 2;
    };

    explicit Family3917Model(const DeviceOptions& options = {});
    Family3917Model(BootLoaderConfig config, Memory memory);

    static constexpr int kBlockSize = 128;

    const Bytes& flash() const { return flash_; }
    // The firmware bytes at the programmed range [start, start + length).
    Bytes programmed() const;
    int programStart() const { return programStart_; }
    int programLength() const { return programLength_; }
    // Sizes of the firmware blocks in the order received.
    const std::vector<int>& blocks() const { return blocks_; }
    int erases() const { return erases_; }
    // The word that came with the last erase command.
    int eraseWord() const { return eraseWord_; }
    bool checksumReceived() const { return checksumReceived_; }
    bool checksumOk() const { return checksumOk_; }
    long protocolErrors() const { return protocolErrors_; }

    void setUploadMode(bool on) { uploadMode_ = on; }
    // Puts an image into the flash from address 0 as if it had been downloaded.
    void preload(const Bytes& image);
    // Whether the host closed the last upload with its XON.
    bool uploadClosed() const { return uploadClosed_; }

    void onOpen(DeviceLine& line) override;

protected:
    void consumeLoader(uint8_t byte, DeviceLine& line) override;

    // The 481X loader acknowledges the "E" before its word arrives.
    virtual bool acknowledgesEraseCommand() const { return false; }

private:
    Family3917Model(const BootLoaderConfig& config, const DeviceOptions& options);

    enum class Command {
        None,
        EraseWord,
        ProgramHeader,
        BlockStart,
        BlockData,
        Checksum,
        UploadStart,
        UploadLengthAck,
        UploadRequest,
        UploadAck,
        UploadClose,
    };

    bool collect(uint8_t byte, size_t count);
    int numberAt(size_t index, size_t count) const;
    void startCommand(uint8_t byte, DeviceLine& line);
    void erase(DeviceLine& line);
    void programHeader(DeviceLine& line);
    void blockStart(uint8_t byte, DeviceLine& line);
    void blockData(uint8_t byte, DeviceLine& line);
    void checksum(DeviceLine& line);
    void upload(uint8_t byte, DeviceLine& line);
    void sendUploadBlock(DeviceLine& line);
    void sendUploadChecksum(DeviceLine& line);
    void refuse(DeviceLine& line);

    Memory memory_;
    Bytes flash_;
    Command command_ = Command::None;
    Bytes field_;
    int programStart_ = 0;
    int programLength_ = 0;
    int received_ = 0;
    int blockStart_ = 0;
    int blockFill_ = 0;
    uint32_t sum_ = 0;
    std::vector<int> blocks_;
    int erases_ = 0;
    int eraseWord_ = -1;
    bool checksumReceived_ = false;
    bool checksumOk_ = false;
    long protocolErrors_ = 0;
    bool uploadMode_ = false;
    int uploadOffset_ = 0;
    bool uploadClosed_ = false;
};

}  // namespace vantor::sim
