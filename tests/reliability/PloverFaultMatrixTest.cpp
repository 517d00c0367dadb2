// A 481X scanner (Plover) flashed through its boot loader: the common handshake's wake-up, byte
// count and echoed upload, then the 481X download, with the line failing at every step.
#include "ControlFaultMatrix.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace plover_fault_matrix {

constexpr double kSlack = 1.0;
const char* const kEnter = "clsScanner.EnterProgramMode";
const std::string kDownload = "cls481X.DownloadSoftware:  ";

// A silent or dead scanner: the wake-up goes on for 5 s and one more read, on every try; the last
// try fails before anything was answered.
const Outcome kNoAnswer = entry(8006, kEnter, "The scanner did not respond at command number 0.", 5 + 0.05 + 2 * kSlack);

StepRow handshake(const std::string& step, int32_t number, const std::string& wrong) {
    return {step, 0, 0x13, kNoAnswer, entry(number, kEnter, wrong, 0.1), kNoAnswer};
}

// The control shows the last of its four tries, and a retry meets the scanner in the state the
// failed upload left it in (a loader still taking and echoing upload bytes echoes the next wake-up
// and 0x55), so the last try fails otherwise than the first.
StepRow retriedUpload(const std::string& step, int32_t number, const std::string& lastTry) {
    return {step, 0, 0x13, kNoAnswer, entry(number, kEnter, lastTry, 0.1), kNoAnswer};
}

StepRow download(const std::string& step, const std::string& rejected, const std::string& silent) {
    Outcome no = refusal(kDownload + silent, 1 + kSlack);
    return {step, 2, 0x13, no, refusal(kDownload + rejected, 0.1), no};
}

// A scanner that refuses the erase or never takes up the command has erased nothing: the box shows
// what happened and the erase step then fails, so no firmware goes onto flash that was not erased.
Outcome notErased(const std::string& why) {
    Outcome o = {5001, "cls481X.EraseMemory",
                 "The scanner did not erase the old firmware, so the new firmware was not sent.  Check the scanner "
                 "and try the flash again.",
                 3 + kSlack};
    o.boxBefore = "GetXOnerr = The scanner encountered an error while processing the erase and " + why;
    return o;
}

// Boot image: resource 105, 1856 bytes (0x0740) from 0x14 to 0xED. Firmware: 4200 bytes in
// 128-byte blocks.
const std::vector<StepRow> kRows = {
    handshake("wake", 8001, "The scanner returned 0x13 when 0x00 was expected."),
    handshake("sync", 8002, "The scanner returned 0x13 in response to 0x55."),
    handshake("length-high", 8005, "The scanner returned the incorrect file length.  Expected 1856 but received 4928."),
    handshake("length-low", 8005, "The scanner returned the incorrect file length.  Expected 1856 but received 1811."),
    // The first try fails with 8003 naming byte 0 or 1855, and 8004 at the end of the upload.
    retriedUpload("echo 0", 8002, "The scanner returned 0x55 in response to 0x55."),
    retriedUpload("echo 1855", 8006, "The scanner did not respond at command number 0."),
    retriedUpload("boot-done", 8001, "The scanner returned 0x13 when 0x00 was expected."),
    {"erase-ack1", 1, 0x13, notErased("did not respond."), notErased("returned 0x13."), notErased("did not respond.")},
    download("program", "The scanner rejected the program command and returned 0x13.",
             "The scanner did not acknowledge the program command."),
    download("program-header", "The scanner rejected the starting address or file length and returned 0x13.",
             "The scanner did not acknowledge the starting address or length."),
    download("block 0", "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 0."),
    download("block 4096", "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 4096."),
    // A rejected sum still counts as a download, but its text stops the sequence.
    download("checksum", "The scanner could not validate the checksum and returned 0x13.",
             "The scanner did not acknowledge the checksum for the download."),
};

FamilyRig plover() {
    sim::DeviceOptions o;
    o.id = "0014";
    o.base = "12345";
    return {9, false, o, [](ScratchDir& dir) {
                return dir.write("plover.mot", SRecordWriter::file(firmwareImage(4200, 0x0014)));
            }};
}

class PloverFaultMatrix : public ControlFaultMatrix {};

TEST_P(PloverFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(plover(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, PloverFaultMatrix, ::testing::ValuesIn(cellsOf(kRows)), cellName);

}  // namespace plover_fault_matrix
}  // namespace vantor::testing
