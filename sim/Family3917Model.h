#pragma once
#include <cstdint>

#include "sim/LinearFlashModel.h"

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
class Family3917Model : public LinearFlashModel {
public:
    static constexpr int kBlockSize = 128;

    explicit Family3917Model(const DeviceOptions& options = {});
    Family3917Model(BootLoaderConfig config, FlashMemory memory);

    void setUploadMode(bool on) { uploadMode_ = on; }
    // Puts an image into the flash from address 0 as if it had been downloaded.
    void preload(const Bytes& image) { place(image); }
    // Whether the host closed the last upload with its XON.
    bool uploadClosed() const { return uploadClosed_; }

protected:
    void startCommand(uint8_t byte, DeviceLine& line) override;
    int eraseEverything() const override { return 0xFFFF; }

private:
    using UploadStep = void (Family3917Model::*)(DeviceLine&);

    // Every step of the read-back waits for one XON from the host; any other byte ends it.
    void afterHostXon(UploadStep next);
    void sendUploadLength(DeviceLine& line);
    void beginUploadBlocks(DeviceLine& line);
    void sendUploadBlock(DeviceLine& line);
    void nextUploadBlock(DeviceLine& line);
    void sendUploadChecksum(DeviceLine& line);
    void closeUpload(DeviceLine& line);

    bool uploadMode_ = false;
    int uploadOffset_ = 0;
    bool uploadClosed_ = false;
};

}  // namespace vantor::sim
