// The KestrelBluetooth cradle flashed through the control, the line failing at every step: in user
// mode the scanner (device 1) and the cradle (device 3) behind the cradle's configuration record;
// in boot-loader mode the cradle's boot loader (device 5) and device 4.
#include "ControlFaultMatrix.h"
#include "support/QuvPackages.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace bluetooth_fault_matrix {

// Whole-second time-outs last up to a second longer than they say.
constexpr double kSlack = 1.0;
const char* const kBluetoothEnter = "clsBluetooth.EnterProgramMode";
const char* const kNoXOn = "The scanner did not reply with an XON to the flash command.";
const char* const kRefused13 = "The scanner encountered an error while trying to enter flash mode and returned 0x13.";
const char* const kDownload = "clsBluetooth.DownloadSoftware";
const char* const kProgram = "clsBluetooth.ProgramSelectedDevice";

Outcome report(int32_t number, const std::string& source, const std::string& text, double seconds) {
    return {number, source, text, seconds};
}

// A device check that fails (a silent cradle, a record that does not add up, an identity the user
// does not accept) ends the download without an error of its own; the control reports it.
Outcome notDownloaded(double seconds) {
    return report(6000, "PylonX.FlashScanner", "The new software was not downloaded to the scanner.", seconds);
}

// The device named cannot be selected, and no other device is left to write.
Outcome unselectable(int device, double seconds) {
    return report(1, kDownload, "The current device (" + std::to_string(device) + ") is unable to be programmed.",
                  seconds);
}

// A wrong or missing "O" after a device write: the text stands in the error's source.
Outcome finishedWith(const std::string& prefix, const std::string& byte) {
    return report(6006, "The scanner responded with " + prefix + byte + " when the device was finished flashing.", "",
                  10 + kSlack);
}

// The stages of one device write: each is answered within 10 s. The line dropped before a packet's
// checksum byte or the whole sum leaves the stage before it unanswered alike.
StepRow stage(const std::string& step, int32_t number, const std::string& silent, const std::string& rejected) {
    Outcome no = report(number, kDownload, silent, 10 + kSlack);
    return {step, 2, 0x13, no, report(number, kProgram, rejected, 0.1), no};
}

std::vector<StepRow> deviceWrite(const std::string& device, int lastPacket, int32_t lastAddress) {
    const std::string packet = "The scanner did not acknowledge the packet starting at byte ";
    const std::string sum = "The scanner did not acknowledge the checksum for the packet starting at byte ";
    const std::string block = "The scanner encountered an error while writing a block and returned 0x13.";
    const std::string badSum = "The scanner could not validate the checksum for the selected packet and returned 0x13.";
    const std::string last = "." + std::to_string(lastPacket);
    const std::string at = std::to_string(lastAddress) + ".";
    return {
        stage("program " + device, 6001, "The scanner did not acknowledge the program command.",
              "The scanner rejected the program command and returned 0x13."),
        stage("header " + device, 6002, "The scanner did not acknowledge the starting address or length.",
              "The scanner rejected the starting address or file length and returned 0x13."),
        stage("data " + device + ".0", 6003, packet + "0.", block),
        stage("sum " + device + ".0", 6007, sum + "0.", badSum),
        stage("data " + device + last, 6003, packet + at, block),
        stage("sum " + device + last, 6007, sum + at, badSum),
        stage("total " + device, 6004, "The scanner did not acknowledge the checksum for the download.",
              "The scanner could not validate the checksum and returned 0x13."),
    };
}

// The line dropped before the "O" is the line dropped before the whole sum: the sum goes unanswered.
StepRow finish(const std::string& device, const std::string& prefix) {
    return {"finish " + device, 2, 0x13, finishedWith(prefix, "11"), finishedWith(prefix, "13"),
            report(6004, kDownload, "The scanner did not acknowledge the checksum for the download.", 10 + kSlack)};
}

std::vector<StepRow> joined(std::initializer_list<std::vector<StepRow>> parts) {
    std::vector<StepRow> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- User mode: the scanner (entry 0, 4200 bytes, 33 packets) and the cradle (entry 3) ------------

const std::vector<StepRow> kUserModeRows = joined({
    {
        // Entry into flash mode is tried four times; a silent cradle never answers "FLASH".
        {"flash-ack1", 0, 0x13, entry(8000, kBluetoothEnter, kNoXOn, 2 + kSlack),
         entry(8000, "clsScanner.EnterProgramMode", kRefused13, 0.1), entry(8000, kBluetoothEnter, kNoXOn, 2 + kSlack)},
        {"flash-ack2", 0, 0x13, entry(8000, kBluetoothEnter, kNoXOn, 2 + kSlack),
         entry(8000, kBluetoothEnter, kRefused13, 0.1), entry(8000, kBluetoothEnter, kNoXOn, 2 + kSlack)},
        // A wrong answer to "I" is no cradle: the device code is asked for and the cradle file's
        // identity (0012) does not match 0013, which the user does not accept (No).
        {"id", 2, 0x13, notDownloaded(2 + kSlack), notDownloaded(0.1), notDownloaded(2 + kSlack)},
        // The record arrives with the cradle's answer to "I"; a wrong byte leaves it short.
        {"record", 2, 0x13, notDownloaded(2 + kSlack), notDownloaded(2 + kSlack), notDownloaded(2 + kSlack)},
        // The cradle's answer to its record only decides whether the line speed changes.
        {"config", 2, 0x13, notDownloaded(2 + kSlack), ridesOut(), notDownloaded(2 + kSlack)},
        // A device that cannot be selected is left out while another remains to be written; the
        // cradle (device 3) cannot be left out.
        {"select 1", 2, 0x13, unselectable(3, 2 * (10 + kSlack) + 0.1), ridesOut(), unselectable(3, 2 * (10 + kSlack) + 0.1)},
        // A scanner that does not say who it is counts as the usual one; the base number it is then
        // asked for does not come either.
        {"scanner-id", 2, 0x13,
         report(10000, "clsScanner.GetBaseNumber", "An error occured while trying to read the base number from the scanner.",
                2 + 10 + 2 * kSlack),
         report(6005,
                "The decode board for the software is different than the attached software.\r\nScanner: "
                "0013\r\nFile: 000A",
                "", 0.1),
         report(10000, "clsScanner.GetBaseNumber", "An error occured while trying to read the base number from the scanner.",
                2 + 10 + 2 * kSlack)},
        {"erase-ack1", 2, 0x13,
         report(5001, "clsBluetooth.EraseHitachiSoftware", "The scanner did not successfully erase the old firmware.",
                10 + kSlack),
         report(5001, "clsBluetooth.EraseHitachiSoftware",
                "The scanner encountered an error while processing the erase and returned 0x13.", 0.1),
         report(5001, "clsBluetooth.EraseHitachiSoftware", "The scanner did not successfully erase the old firmware.",
                10 + kSlack)},
        {"erase-ack2", 2, 0x15,
         report(5001, "clsBluetooth.EraseHitachiSoftware", "The scanner did not successfully erase the old firmware.",
                10 + kSlack),
         report(5000, "clsBluetooth.EraseHitachiSoftware", "The scanner rejected the erase command.", 0.1),
         report(5001, "clsBluetooth.EraseHitachiSoftware", "The scanner did not successfully erase the old firmware.",
                10 + kSlack)},
    },
    deviceWrite("1", 32, 4096),
    {
        finish("1", "+"),
        {"select 3", 2, 0x13, unselectable(3, 10 + kSlack), unselectable(3, 0.1), unselectable(3, 10 + kSlack)},
        stage("program 3", 6001, "The scanner did not acknowledge the program command.",
              "The scanner rejected the program command and returned 0x13."),
        finish("3", "+"),
    },
});

FamilyRig userMode() {
    return {8, true, {}, [](ScratchDir& dir) {
                std::map<int, Bytes> entries = {
                    {0, QuvImages::bytesOf(QuvImages::mot(QuvImages::scanner(0x000A)))},
                    {3, QuvImages::bytesOf(QuvImages::cradleMot(QuvImages::withIdentity({0x12}, 1500, 33)))},
                };
                return dir.write("bluetooth.quv", QuvImages::package(entries));
            }};
}

class BluetoothUserModeFaultMatrix : public ControlFaultMatrix {};

TEST_P(BluetoothUserModeFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) { runCell(userMode(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryStep, BluetoothUserModeFaultMatrix, ::testing::ValuesIn(cellsOf(kUserModeRows)),
                         cellName);

// ---- Boot-loader mode: the cradle's boot loader (entry 5), then device 4 --------------------------

// In boot-loader mode the answer to a selection is not looked at: a silent device is found out by
// its program command.
StepRow bootSelect(const std::string& device) {
    Outcome no = report(6001, kDownload, "The scanner did not acknowledge the program command.", 2 * (10 + kSlack) + 0.1);
    return {"select " + device, 2, 0x13, no, ridesOut(), no};
}

// The cradle's boot loader wakes to "TTTGE"; its image is 1350 bytes (11 packets), device 4's 2000.
const std::vector<StepRow> kBootLoaderRows = joined({
    {
        {"flash-ack1", 0, 0x13, entry(8000, kBluetoothEnter, kNoXOn, 2 + kSlack),
         entry(8000, kBluetoothEnter, kRefused13, 0.1), entry(8000, kBluetoothEnter, kNoXOn, 2 + kSlack)},
        bootSelect("5"),
    },
    deviceWrite("5", 10, 1280),
    {
        finish("5", "0x"),
        bootSelect("4"),
        finish("4", "0x"),
    },
});

FamilyRig bootLoaderMode() {
    return {8, false, {}, [](ScratchDir& dir) {
                std::map<int, Bytes> entries = {
                    {4, QuvImages::bytesOf(QuvImages::mot(QuvImages::withIdentity({0, 0, 0}, 2000, 51)))},
                    {5, QuvImages::bytesOf(QuvImages::cradleMot(QuvImages::withIdentity({0x12}, 1350, 50)))},
                };
                return dir.write("bluetooth-boot.quv", QuvImages::package(entries));
            }};
}

class BluetoothBootLoaderFaultMatrix : public ControlFaultMatrix {};

TEST_P(BluetoothBootLoaderFaultMatrix, EndsWithItsTextAClosedPortAndTheFailedRowShown) {
    runCell(bootLoaderMode(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, BluetoothBootLoaderFaultMatrix, ::testing::ValuesIn(cellsOf(kBootLoaderRows)),
                         cellName);

}  // namespace bluetooth_fault_matrix
}  // namespace vantor::testing
