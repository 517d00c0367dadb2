// The Kestrel family flashed in user mode through the control, the line failing at every step.
#include "ControlFaultMatrix.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace kestrel_fault_matrix {

// Whole-second time-outs last up to a second longer than they say.
constexpr double kSlack = 1.0;
const char* const kEnter = "clsScanner.EnterProgramMode";
const char* const kFlashTimeout = "Timeout!  The scanner did not respond to the flash command.";
const std::string kDownload = "clsKestrel.DownloadSoftware:  ";
const char* const kTable = "clsKestrel.DownloadTable";

// Entry in user mode: after "FLASH" the scanner has 1.5 s and a 3 s read to answer; a wrong answer
// goes on to two more tries of 2.5 + 1.5 s and a 3 s read.
constexpr double kFlashSilent = 1.5 + 3 + kSlack;
constexpr double kFlashWrong = 3 * (1.5 + 3 + kSlack) + 2 * (2.5 + 0.05);

Outcome report(int32_t number, const std::string& source, const std::string& text, double seconds) {
    return {number, source, text, seconds};
}

StepRow download(const std::string& step, const std::string& rejected, const std::string& silent, double wait) {
    Outcome no = refusal(kDownload + silent, wait + kSlack);
    return {step, 2, 0x13, no, refusal(kDownload + rejected, wait + kSlack), no};
}

StepRow table(const std::string& step, int32_t number, const std::string& rejected, const std::string& silent) {
    Outcome no = report(number, kTable, silent, 1 + kSlack);
    return {step, 2, 0x13, no, report(number, kTable, rejected, 1 + kSlack), no};
}

// A 4200-byte image in 128-byte blocks (the scanner says 000A); a 300-byte table.
const std::vector<StepRow> kRows = {
    {"flash", 0, 0x13, entry(8000, kEnter, kFlashTimeout, kFlashSilent),
     entry(8004, "AAAAAAAAA  clsScanner.EnterProgramMode",
           "The scanner sent the wrong byte when finishing the boot process.  Received 0x13.", kFlashWrong),
     entry(8000, kEnter, kFlashTimeout, kFlashSilent)},
    // A wrong identity is not this file's scanner: the sequence leaves flash mode and says so.
    {"id", 0, 0x13,
     report(10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.",
            2 + kSlack),
     refusal("The selected file is not for the specified scanner.  Please select the correct scanner to use with this "
             "file.\r\nScanner ID: 0013\r\nFile ID: 000A",
             0.1),
     report(10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.",
            2 + kSlack)},
    // A wrong byte is taken as a character; the next read then waits in vain.
    {"base", 0, 0x13,
     report(10000, "clsScanner.GetBaseNumber", "An error occured while trying to read the base number from the scanner.",
            10 + kSlack),
     report(10000, "clsScanner.GetBaseNumber", "An error occured while trying to read the base number from the scanner.",
            10 + 0.025 + 10 + kSlack),
     report(10000, "clsScanner.GetBaseNumber", "An error occured while trying to read the base number from the scanner.",
            10 + kSlack)},
    {"erase-ack1", 1, 0x13,
     report(5001, "clsKestrel.EraseMemroy", "The scanner did not successfully erase the old firmware.", 3 + kSlack),
     report(5001, "clsKestrel.EraseMemory",
            "The scanner encountered an error while processing the erase and returned 0x13.", 1),
     report(5001, "clsKestrel.EraseMemroy", "The scanner did not successfully erase the old firmware.", 3 + kSlack)},
    {"erase-ack2", 1, 0x15,
     report(5001, "clsKestrel.EraseMemroy", "The scanner did not successfully erase the old firmware.", 3 + kSlack),
     report(5000, "clsKestrel.EraseMemory", "The scanner rejected the erase command.", 1),
     report(5001, "clsKestrel.EraseMemroy", "The scanner did not successfully erase the old firmware.", 3 + kSlack)},
    download("program", "The scanner rejected the program command and returned 0x13.",
             "The scanner did not acknowledge the program command.", 1),
    download("program-header", "The scanner rejected the starting address or file length and returned 0x13.",
             "The scanner did not acknowledge the starting address or length.", 1),
    download("block 0", "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 0.", 5),
    download("block 4096", "The scanner encountered an error while writing a block and returned 0x13.",
             "The scanner did not acknowledge the packet starting at byte 4096.", 5),
    download("checksum", "The scanner could not validate the checksum and returned 0x13.",
             "The scanner did not acknowledge the checksum for the download.", 1),
    table("table", 6001, "The scanner rejected the table command and returned 0x13.",
          "The scanner did not acknowledge the table command."),
    table("table-header", 6002, "The scanner rejected the starting address or file length and returned 0x13.",
          "The scanner did not acknowledge the starting address or length."),
    table("table-block 0", 6003, "The scanner encountered an error while writing a block and returned 0x13.",
          "The scanner did not acknowledge the packet starting at byte 0."),
    table("table-block 256", 6003, "The scanner encountered an error while writing a block and returned 0x13.",
          "The scanner did not acknowledge the packet starting at byte 256."),
};

FamilyRig kestrel() {
    sim::DeviceOptions o;
    o.id = "000A";
    o.base = "12345";
    return {1, true, o, [](ScratchDir& dir) {
                Bytes table(300);
                for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
                dir.write("kestrel.tab", table);
                return dir.write("kestrel.mot", SRecordWriter::file(firmwareImage(4200, 0x000A)));
            }};
}

class KestrelFaultMatrix : public ControlFaultMatrix {};

TEST_P(KestrelFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(kestrel(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, KestrelFaultMatrix, ::testing::ValuesIn(cellsOf(kRows)), cellName);

}  // namespace kestrel_fault_matrix
}  // namespace vantor::testing
