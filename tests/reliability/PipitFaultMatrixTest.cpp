// A Pipit scanner flashed in user mode, one page of paged firmware, with the line failing at every
// step.
#include "ControlFaultMatrix.h"
#include "support/IntelHex.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace pipit_fault_matrix {

constexpr double kSlack = 1.0;
const char* const kErase = "clsPipit.EraseMemory";
// The texts of the program and header steps carry one blank after the colon, the others two.
const std::string kOne = "clsPipit.DownloadSoftware: ";
const std::string kTwo = "clsPipit.DownloadSoftware:  ";

StepRow download(const std::string& step, const std::string& prefix, const std::string& rejected,
                 const std::string& silent, double wait) {
    Outcome no = refusal(kTwo + silent, wait + kSlack);
    return {step, 2, 0x13, no, refusal(prefix + rejected, 0.1), no};
}

StepRow erase(const std::string& step, uint8_t wrong, int32_t number, const std::string& rejected) {
    Outcome no{5001, kErase, "The scanner did not successfully erase the old firmware.", 3 + kSlack};
    // The scanner answers the second acknowledgement once it has erased.
    return {step, 1, wrong, no, {number, kErase, rejected, 1}, no};
}

const Outcome kNoId{10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.",
                    2 + kSlack};

const std::vector<StepRow> kRows = {
    {"id", 0, 0x13, kNoId,
     refusal("The selected file is not for the specified scanner.  Please select the correct scanner to use with this "
             "file.\r\nScanner ID: 0013\r\nFile ID: 0021",
             0.1),
     kNoId},
    erase("erase-ack1", 0x15, 5000, "The scanner rejected the erase command."),
    erase("erase-ack2", 0x13, 5001, "The scanner encountered an error while processing the erase and returned 0x13."),
    download("program 0", kOne, "The scanner rejected the program command and returned 0x13.",
             "The scanner did not acknowledge the program command.", 3),
    download("header 0", kOne, "The scanner rejected the starting address or file length and returned 0x13.",
             "The scanner did not acknowledge the starting address or length.", 1),
    download("block 0:0", kTwo, "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 0.", 1),
    download("block 0:32736", kTwo, "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 32736.", 1),
    download("checksum 0", kTwo, "The scanner could not validate the checksum and returned 0x13.",
             "The scanner did not acknowledge the checksum for the download.", 5),
};

// One firmware page (the segment-4 record comes first), then the information page: id 0x21; the
// part number names the Pipit software.
FamilyRig pipit() {
    sim::DeviceOptions o;
    o.id = "0021";
    o.base = "12345";
    return {2, true, o, [](ScratchDir& dir) {
                Bytes info{0x21, '1', '2', '3', '4', '5'};
                std::string text = IntelHex::data(0x0000, Bytes(16, 0x5A)) + IntelHex::segment(0x4000) +
                                   IntelHex::data(0x0070, info) + IntelHex::segment(0x5000) + IntelHex::end() +
                                   "*PN PSK517\r\n";
                return dir.write("pipit.obj", text);
            }};
}

class PipitFaultMatrix : public ControlFaultMatrix {};

TEST_P(PipitFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(pipit(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, PipitFaultMatrix, ::testing::ValuesIn(cellsOf(kRows)), cellName);

}  // namespace pipit_fault_matrix
}  // namespace vantor::testing
