// The NEC V850ES scanners flashed through the control, the line failing at every step: the wake-up
// at power-up and the flash command in user mode, the single-pass download, and the restart between
// the passes of the binary and the S-record two-pass downloads.
#include "ControlFaultMatrix.h"
#include "control/ScannerType.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace nec_fault_matrix {

// Whole-second time-outs last up to a second longer than they say.
constexpr double kSlack = 1.0;
const char* const kEnter = "clsScanner.EnterProgramMode";
const char* const kDownload = "clsScanner.DownloadSoftware";
const char* const kNoFlashAnswer = "The scanner did not respond to the flash command.";
const char* const kRefused13 = "The scanner encountered an error while trying to enter flash mode and returned 0x13.";
const char* const kBaud13 = "The scanner encountered an error while trying to change baud rate and returned 0x13.";
const char* const kNoIdentity = "An error occured while trying to read the ID byte from the scanner.";

// The wake-up at power-up goes on until the scanner answers or the user cancels: a scanner that
// stays silent (or a dead line) is only ended by Cancel, here 12 s into the flash, past the first
// attempt's failure and the 5 s before the retry, while the retry's wake-up runs.
constexpr double kCancelAt = 12;
Outcome cancelled() {
    Outcome o = refusal("Flash procedure canceled.", kCancelAt + kSlack);
    o.cancelAfter = kCancelAt;
    return o;
}

Outcome report(int32_t number, const std::string& source, const std::string& text, double seconds) {
    return {number, source, text, seconds};
}

// A silent scanner in the download: the read names what it waited for.
Outcome noAnswer(const std::string& what, double wait) {
    return report(7005, kDownload, "The scanner did not respond to " + what + " in time.", wait + kSlack);
}

StepRow downloadRow(const std::string& step, uint8_t wrongByte, const std::string& what, double wait,
                    const Outcome& wrong) {
    return {step, 2, wrongByte, noAnswer(what, wait), wrong, noAnswer(what, wait)};
}

Outcome rejected(const std::string& text) { return report(8000, kDownload, text, 0.1); }

Outcome shownFirst(const std::string& box, Outcome o) {
    o.boxBefore = box;
    return o;
}

// ---- Power-up (boot-loader mode), single pass: Kestrel_N ----------------------------------------

// A 9216-byte image written whole (its boot-loader version is newer than the scanner's) in 36
// blocks of 256 bytes.
const std::vector<StepRow> kPowerUpRows = {
    // Bytes other than XON during the wake-up are noise from a scanner still starting: the next
    // wake-up word is answered and the flash goes on.
    {"wake 1", 0, 0x13, cancelled(), ridesOut(), cancelled()},
    // A failed entry is tried again from the wake-up, which a silent scanner never answers.
    {"ack", 0, 0x13, cancelled(), entry(8000, kEnter, kRefused13, 1 + kSlack), cancelled()},
    {"baud", 0, 0x13, cancelled(), entry(7003, kEnter, kBaud13, 1 + kSlack), cancelled()},
    {"identity", 0, 0x13, report(10001, "clsScanner.GetScannerID", kNoIdentity, 2 + kSlack),
     refusal("The selected file is not for the specified scanner.  Please select the correct scanner to use with this "
             "file.\r\nScanner ID: 0013\r\nFile ID: 0028",
             0.1),
     report(10001, "clsScanner.GetScannerID", kNoIdentity, 2 + kSlack)},
    // A wrong first character is taken as part of the version; the other four never come.
    downloadRow("boot-version", 0x13, "the Bootloader version command", 1, noAnswer("the Bootloader version command", 1)),
    // The single-pass loader shows what it received in a box of its own before the report.
    downloadRow("program", 0x13, "the Program command", 1,
                shownFirst("bytReceived = 19, iErr = 0",
                           rejected("The scanner encountered an error while trying to enter Program mode and returned "
                                    "0x13."))),
    downloadRow("length", 0x13, "the program length", 1,
                rejected("The scanner encountered an error while trying to write the program length.  Value "
                         "returned: 0x13.")),
    // XOFF asks for the block again; the third XOFF ends the download.
    downloadRow("block 1", 0x13, "block 1 of the boot loader and main code", 1,
                rejected("The scanner could not validate the checksum and returned 0x13.")),
    downloadRow("block 36", 0x15, "block 36 of the boot loader and main code", 1,
                rejected("The scanner could not validate the checksum and returned 0x15.")),
    downloadRow("done-ack 1", 0x13, "the ACK command", 1,
                rejected("The scanner did not respond correctly to the ACK command and returned 0x13.")),
    downloadRow("done-ack 2", 0x13, "the (2nd) ACK command", 10,
                rejected("The scanner did not respond correctly to the (2nd) ACK command and returned 0x13.")),
};

// The general S-record layout of the family: boot-loader version at 0x408, identity at 0x40E, main
// code (and its version) from 0x2000.
Bytes necImage(size_t size, const std::string& bootVersion, const std::string& mainVersion) {
    Bytes image = firmwareImage(size, 0x0028);
    for (size_t i = 0; i < 5; ++i) image.at(0x408 + i) = static_cast<uint8_t>(bootVersion.at(i));
    image.at(0x40E) = 0x00;
    image.at(0x40F) = 0x28;
    for (size_t i = 0; i < 5; ++i) image.at(0x2000 + i) = static_cast<uint8_t>(mainVersion.at(i));
    return image;
}

FamilyRig kestrelN(bool userMode, const std::string& bootVersion, bool coprocessor = false) {
    FamilyRig rig{Kestrel_N, userMode, {}, [bootVersion](ScratchDir& dir) {
                      return dir.write("kestrel-n.mot", SRecordWriter::file(necImage(0x2400, bootVersion, "M2.00")));
                  }};
    rig.coprocessor = coprocessor;
    return rig;
}

class NecPowerUpFaultMatrix : public ControlFaultMatrix {};

TEST_P(NecPowerUpFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) {
    runCell(kestrelN(false, "B2.00"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, NecPowerUpFaultMatrix, ::testing::ValuesIn(cellsOf(kPowerUpRows)), cellName);

// ---- User mode: the flash command, and the main code asked for its version ----------------------

// The file's boot loader is older than the scanner's and the user keeps the scanner's (No), so the
// main-code version is asked for and the main code alone written.
const std::vector<StepRow> kUserModeRows = {
    // The scanner's answer is read a second after "FLASH", and once more on each of four tries.
    {"flash", 0, 0x13, entry(8000, kEnter, kNoFlashAnswer, 1 + 1 + kSlack), entry(8000, kEnter, kRefused13, 1 + kSlack),
     entry(8000, kEnter, kNoFlashAnswer, 1 + 1 + kSlack)},
    // The control shows the last of its four tries, and a retry finds the scanner already in its
    // loader, which hears the "S" of "FLASH" as its baud-rate command: "S", "H" and the next try's
    // "FLA" make a rate it does not have, which it refuses with 0x15 (or, where the baud-rate answer
    // is the faulty step, with the wrong byte), read as the answer to "FLASH".
    {"ack", 0, 0x13, entry(8000, kEnter, kNoFlashAnswer, 1 + kSlack),
     entry(8000, kEnter, "The scanner encountered an error while trying to enter flash mode and returned 0x15.",
           1 + kSlack),
     entry(8000, kEnter, kNoFlashAnswer, 1 + kSlack)},
    {"baud", 0, 0x13, entry(8000, kEnter, kNoFlashAnswer, 1 + kSlack), entry(8000, kEnter, kRefused13, 1 + kSlack),
     entry(8000, kEnter, kNoFlashAnswer, 1 + kSlack)},
    downloadRow("main-version", 0x13, "the Main code version command", 1, noAnswer("the Main code version command", 1)),
};

class NecUserModeFaultMatrix : public ControlFaultMatrix {};

TEST_P(NecUserModeFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) {
    runCell(kestrelN(true, "B0.90"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, NecUserModeFaultMatrix, ::testing::ValuesIn(cellsOf(kUserModeRows)), cellName);

// ---- User mode through the main processor to the coprocessor: "FLAS2", then "U" ------------------

const std::vector<StepRow> kCoprocessorRows = {
    {"flas2", 0, 0x13, entry(8000, kEnter, kNoFlashAnswer, 1 + kSlack), entry(8000, kEnter, kRefused13, 0.1),
     entry(8000, kEnter, kNoFlashAnswer, 1 + kSlack)},
    // A scanner that refused the "U" still waits for it: the retries' "FLAS2" go unanswered.
    {"flas2-u", 0, 0x13, entry(8000, kEnter, kNoFlashAnswer, 1 + 1 + kSlack),
     entry(8000, kEnter, kNoFlashAnswer, 1 + 1 + kSlack), entry(8000, kEnter, kNoFlashAnswer, 1 + 1 + kSlack)},
};

class NecCoprocessorFaultMatrix : public ControlFaultMatrix {};

TEST_P(NecCoprocessorFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) {
    runCell(kestrelN(true, "B2.00", true), GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, NecCoprocessorFaultMatrix, ::testing::ValuesIn(cellsOf(kCoprocessorRows)),
                         cellName);

// ---- Two passes, binary: Petrel_RevK -------------------------------------------------------------

// Ten probes of up to two seconds each and 100 ms apart, after a second with the port closed.
constexpr double kProbes = 1 + 10 * (1 + kSlack + 0.1);

// A 16 KiB image: its last 12 KiB are the boot loader (blocks 1 to 12 of 1024 bytes), then the
// scanner restarts and the first 4 KiB go as the main code (blocks 13 to 16).
const std::vector<StepRow> kBinaryRows = {
    downloadRow("block 12", 0x15, "block 12 of the boot loader", 5,
                rejected("The scanner could not validate the checksum and returned 0x15.")),
    // The scanner says nothing while it restarts; a stray byte then is cleared with the input.
    {"restart", 2, 0x13, report(8000, kDownload, "The scanner fail to re-start after reset command.", kProbes),
     ridesOut(), report(8000, kDownload, "The scanner fail to re-start after reset command.", kProbes)},
    // A probe answered otherwise only counts as one more attempt; the next probe is answered.
    {"probe 1", 2, 0x13, report(8000, kDownload, "The scanner fail to re-start after reset command.", kProbes),
     ridesOut(), report(8000, kDownload, "The scanner fail to re-start after reset command.", kProbes)},
    downloadRow("restart-baud", 0x13, "the baud rate command", 1, report(7003, kDownload, kBaud13, 0.1)),
    downloadRow("block 13", 0x15, "block 1 of the main code", 5,
                rejected("The scanner could not validate the checksum and returned 0x15.")),
};

FamilyRig petrelRevK() {
    return {Petrel_RevK, false, {}, [](ScratchDir& dir) {
                Bytes image = firmwareImage(0x4000, 0x4442);
                image.at(160) = 0x44;
                image.at(161) = 0x42;
                return dir.write("petrel.bin", image);
            }};
}

class NecBinaryFaultMatrix : public ControlFaultMatrix {};

TEST_P(NecBinaryFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(petrelRevK(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, NecBinaryFaultMatrix, ::testing::ValuesIn(cellsOf(kBinaryRows)), cellName);

// ---- Two passes, S-record: AVOCET_CP -------------------------------------------------------------

// The S-record loader goes on after the probes whether the scanner came back or not, and finds out
// at the baud-rate command.
const std::vector<StepRow> kSRecordRows = {
    {"restart", 2, 0x13, noAnswer("the baud rate command", kProbes + 1), ridesOut(),
     noAnswer("the baud rate command", kProbes + 1)},
    {"probe 1", 2, 0x13, noAnswer("the baud rate command", kProbes + 1), ridesOut(),
     noAnswer("the baud rate command", kProbes + 1)},
    downloadRow("restart-baud", 0x13, "the baud rate command", 1, report(7003, kDownload, kBaud13, 0.1)),
};

// The AVOCET_CP layout, linked at 0xFFFC0000: 32 KiB boot loader (version at 0x100, identity at
// 0x106), then 216 KiB main code (version at 0x8100).
FamilyRig avocetCp() {
    return {AVOCET_CP, false, {}, [](ScratchDir& dir) {
                Bytes image = firmwareImage(0x3E000, 0x434C);
                const std::string boot = "B2.00", main = "M2.00";
                for (size_t i = 0; i < 5; ++i) {
                    image.at(0x100 + i) = static_cast<uint8_t>(boot[i]);
                    image.at(0x8100 + i) = static_cast<uint8_t>(main[i]);
                }
                image.at(0x106) = 0x43;
                image.at(0x107) = 0x4C;
                return dir.write("avocet.mot", SRecordWriter::file(image, '3', 0xFFFC0000, 32));
            }};
}

class NecSRecordFaultMatrix : public ControlFaultMatrix {};

TEST_P(NecSRecordFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(avocetCp(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, NecSRecordFaultMatrix, ::testing::ValuesIn(cellsOf(kSRecordRows)), cellName);

}  // namespace nec_fault_matrix
}  // namespace vantor::testing
