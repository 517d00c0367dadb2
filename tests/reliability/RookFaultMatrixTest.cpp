// A 3917 scanner (Rook) flashed in user mode: identity, base number, erase and download, with the
// line failing at every step.
#include "ControlFaultMatrix.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace rook_fault_matrix {

constexpr double kSlack = 1.0;
const std::string kDownload = "cls3917.DownloadSoftware:  ";
const char* const kErase = "cls3917.EraseMemory";

StepRow download(const std::string& step, const std::string& rejected, const std::string& silent) {
    Outcome no = refusal(kDownload + silent, 1 + kSlack);
    return {step, 2, 0x13, no, refusal(kDownload + rejected, 0.1), no};
}

StepRow erase(const std::string& step, uint8_t wrong, int32_t number, const std::string& rejected) {
    Outcome no{5001, kErase, "The scanner encountered an error while processing the erase and did not respond.",
               3 + kSlack};
    // The scanner answers the second acknowledgement once it has erased.
    return {step, 1, wrong, no, {number, kErase, rejected, 1}, no};
}

const Outcome kNoId{10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.",
                    2 + kSlack};
const Outcome kNoBase{10000, "clsScanner.GetBaseNumber",
                      "An error occured while trying to read the base number from the scanner.", 10 + kSlack};

// Firmware: 4200 bytes (identity 0017) in 128-byte blocks.
const std::vector<StepRow> kRows = {
    {"id", 0, 0x13, kNoId,
     refusal("The selected file is not for the specified scanner.  Please select the correct scanner to use with this "
             "file.\r\nScanner ID: 0013\r\nFile ID: 0017",
             0.1),
     kNoId},
    {"base", 0, 0x13, kNoBase, {kNoBase.number, kNoBase.source, kNoBase.description, 2 * 10 + 0.025 + kSlack}, kNoBase},
    erase("erase-ack1", 0x15, 5000, "The scanner rejected the erase command."),
    erase("erase-ack2", 0x13, 5001, "The scanner encountered an error while processing the erase and returned 0x13."),
    download("program", "The scanner rejected the program command and returned 0x13.",
             "The scanner did not acknowledge the program command."),
    download("program-header", "The scanner rejected the starting address or file length and returned 0x13.",
             "The scanner did not acknowledge the starting address or length."),
    download("block 0", "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 0."),
    download("block 4096", "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 4096."),
    download("checksum", "The scanner could not validate the checksum and returned 0x13.",
             "The scanner did not acknowledge the checksum for the download."),
};

FamilyRig rook() {
    sim::DeviceOptions o;
    o.id = "0017";
    o.base = "12345";
    return {7, true, o,
            [](ScratchDir& dir) {
                // The control takes a Rook file by the module name in its header.
                std::string text = SRecordWriter::file(firmwareImage(4200, 0x0017));
                text = SRecordWriter::header("ROOK5300") + text.substr(text.find('\n'));
                return dir.write("rook.mot", text);
            }};
}

class RookFaultMatrix : public ControlFaultMatrix {};

TEST_P(RookFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(rook(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, RookFaultMatrix, ::testing::ValuesIn(cellsOf(kRows)), cellName);

}  // namespace rook_fault_matrix
}  // namespace vantor::testing
