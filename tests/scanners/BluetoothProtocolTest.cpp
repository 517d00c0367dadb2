/*
 * Tests clsBluetooth against a simulated cradle and scanner held by BluetoothRig. Each test runs
 * the same steps in order: load() sets the package entries, connect() builds the simulated device
 * from an option map, an identity string and a fault plan, and enter() opens program mode before
 * any other call on bt. The checks look at the simulated port's settings, breaks and open state,
 * at what the device recorded, at error number, source and text, and at the questions put to the
 * host. Parameterised suites cover the failures on entering, the erase acknowledgements, baud
 * codes and identity mismatches.
 */
#include <gtest/gtest.h>

#include "control/ProtocolFactory.h"
#include "support/BluetoothRig.h"
#include "support/ErrorAssert.h"

using namespace vantor;
using namespace vantor::testing;

// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace bluetooth_protocol {

// Joins the lines of the expected mismatch questions, so the expected text matches the prompt's
// separators character for character.
const std::string CRLF = "\r\n";
// Built once and reused as package entry 0 in most tests.
const Bytes kScanner0 = QuvImages::scanner(0x000A);

class BluetoothProtocol : public BluetoothRig {};

// ---- entering and leaving program mode ------------------------------------------------------------

TEST_F(BluetoothProtocol, UserModeWakesWithFlashAtNineThousandSixHundredBaud) {
    // Entry 0 in user mode must open the port at 9600 baud with an input length of 1, send one
    // break and wake the device with FLASH, all without protocol errors.
    load({{0, mot(kScanner0)}, {5, cradleMot(QuvImages::withIdentity({0x12}))}});
    auto& m = connect();
    enter(true);
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_EQ(comm->Settings(), "9600,N,8,1");
    EXPECT_EQ(comm->InputLen(), 1);
    EXPECT_EQ(comm->breaks(), 1);
    EXPECT_EQ(m.wakeWord(), "FLASH");
    EXPECT_TRUE(m.protocolErrors().empty());
}

// With only entry 5 loaded, boot-loader mode wakes with TTTGE. After reloading a package that has
// no entry 5, the same mode wakes with FLASH, so the choice depends on the package loaded when
// enter() runs.
TEST_F(BluetoothProtocol, BootLoaderModeWakesTheCradleBootLoaderWhenThePackageHasEntryFive) {
    load({{5, cradleMot(QuvImages::withIdentity({0x12}))}});
    auto& m = connect();
    enter(false);
    EXPECT_EQ(m.wakeWord(), "TTTGE");

    // The port must be closed before entering again. The simulated device from the first connect()
    // is kept, so m still records the second wake word.
    bt.ExitProgramMode();
    load({{4, mot(QuvImages::withIdentity({0, 0, 0}))}});
    enter(false);
    EXPECT_EQ(m.wakeWord(), "FLASH");
}

// One row per entry failure. userMode chooses the argument to enter(), faults silences a named
// step or answers it with a given byte, and the last three fields are the expected error.
struct EnterCase {
    const char* name;
    bool userMode;
    sim::FaultPlan faults;
    int32_t number;
    const char* source;
    const char* description;
};
// Makes gtest print only the case name when a case fails, instead of a byte dump of the struct.
void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }


class EnterFailures : public BluetoothRig, public ::testing::WithParamInterface<EnterCase> {};

// Every failure must raise exactly the expected error and also leave the port closed.
TEST_P(EnterFailures, ReportTheStepAndCloseThePort) {
    const EnterCase& c = GetParam();
    load({{0, mot(kScanner0)}});
    // An empty option map and an empty identity string, so only the fault plan differs between
    // cases.
    connect(options({}, "", c.faults));
    EXPECT_TRUE(raisesError([&] { enter(c.userMode); }, c.number, c.source, c.description));
    EXPECT_FALSE(comm->PortOpen());
}

// Shared by the two timeout cases: a silent first acknowledgement and a silent second one both
// report this text.
const char* kNoXon = "The scanner did not reply with an XON to the flash command.";

// The source depends on the mode. A 0x15 refusal in user mode is reported from
// clsScanner.EnterProgramMode, while the same refusal in boot mode and a wrong second byte are
// reported from clsBluetooth. The returned byte appears in the text without padding, so 0x3 reads
// as 0x3.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnterFailures,
    ::testing::Values(
        EnterCase{"OneXonThenNothing", true, sim::FaultPlan{}.silent("flash-ack2"), 8000,
                  "clsBluetooth.EnterProgramMode", kNoXon},
        EnterCase{"NoAnswer", true, sim::FaultPlan{}.silent("flash-ack1"), 8000, "clsBluetooth.EnterProgramMode", kNoXon},
        EnterCase{"UserModeRefusal", true, sim::FaultPlan{}.answer("flash-ack1", 0x15), 8000,
                  "clsScanner.EnterProgramMode",
                  "The scanner encountered an error while trying to enter flash mode and returned 0x15."},
        EnterCase{"BootModeRefusal", false, sim::FaultPlan{}.answer("flash-ack1", 0x15), 8000,
                  "clsBluetooth.EnterProgramMode",
                  "The scanner encountered an error while trying to enter flash mode and returned 0x15."},
        EnterCase{"SecondByteWrong", true, sim::FaultPlan{}.answer("flash-ack2", 0x3), 8000,
                  "clsBluetooth.EnterProgramMode",
                  "The scanner encountered an error while trying to enter flash mode and returned 0x3."}),
    [](const auto& info) { return std::string(info.param.name); });

// The port flags on the simulated comm are switched between two attempts: a missing port gives
// 8007, a port in use gives 8008, and neither attempt may leave the port open.
TEST_F(BluetoothProtocol, PortProblemsAreNamed) {
    load({{0, mot(kScanner0)}});
    connect();
    comm->portExists = false;
    EXPECT_TRUE(raisesError([&] { enter(true); }, 8007, "clsBluetooth.EnterProgramMode",
                            "The specified port does not exist on the system."));
    // portExists is restored first, so the second attempt fails only because the port is in use.
    comm->portExists = true;
    comm->portInUse = true;
    EXPECT_TRUE(raisesError([&] { enter(true); }, 8008, "clsBluetooth.EnterProgramMode",
                            "The specified port is already in use by another application."));
    EXPECT_FALSE(comm->PortOpen());
}

// The first exit sends END once and closes the port. The second exit on a port that is already
// closed must not throw and leaves it closed.
TEST_F(BluetoothProtocol, ExitSendsEndAndClosesThePortEvenWhenItIsClosedAlready) {
    load({{0, mot(kScanner0)}});
    auto& m = connect();
    enter(true);
    bt.ExitProgramMode();
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(m.exits(), std::vector<std::string>{"END"});
    EXPECT_NO_THROW(bt.ExitProgramMode());
    EXPECT_FALSE(comm->PortOpen());
}

// ---- identities, selection, erase -------------------------------------------------------------------

TEST_F(BluetoothProtocol, GetScannerIdReadsTheDeviceCodeToo) {
    // With entry 3 present, the identity "000A" is read back, and device code "02" comes back as
    // the single raw byte 0x02, not as hex text.
    load({{3, cradleMot(QuvImages::withIdentity({0x12}))}});
    connect(options({{"cradle", "0"}, {"device-code", "02"}}, "000A"));
    enter(true);
    EXPECT_EQ(bt.GetScannerID(), "000A");
    EXPECT_EQ(bt.DeviceCode(), std::string(1, '\x02'));
}

// Two halves. Without entry 3 the identity is empty but the device code is still read. With entry
// 3 but a silent "id" step, the identity is empty again.
TEST_F(BluetoothProtocol, GetScannerIdIsEmptyWithoutEntryThreeOrWithoutAnswer) {
    load({{0, mot(kScanner0)}});
    connect(options({{"cradle", "0"}, {"device-code", "01"}}, "000A"));
    enter(true);
    EXPECT_EQ(bt.GetScannerID(), "");
    EXPECT_EQ(bt.DeviceCode(), std::string(1, '\x01'));

    load({{3, cradleMot(QuvImages::withIdentity({0x12}))}});
    // The new connect() replaces the device. Exiting and entering again makes the next calls go to
    // it.
    connect(options({{"cradle", "0"}}, "000A", sim::FaultPlan{}.silent("id")));
    bt.ExitProgramMode();
    enter(true);
    EXPECT_EQ(bt.GetScannerID(), "");
}

// An XON answer gives true, 0x15 gives false, and silence gives false only after at least 10
// seconds of virtual clock time. All three selections still reach the device.
TEST_F(BluetoothProtocol, SelectDeviceIsTrueOnlyForXon) {
    load({{0, mot(kScanner0)}});
    auto& m = connect(options({}, "", sim::FaultPlan{}.answer("select 2", 0x15).silent("select 4")));
    enter(true);
    EXPECT_TRUE(bt.SelectDevice(1));
    EXPECT_FALSE(bt.SelectDevice(2));
    // The clock is virtual, so the timeout is measured without any real delay.
    double before = clock.now();
    EXPECT_FALSE(bt.SelectDevice(4));
    EXPECT_GE(clock.now() - before, 10.0);
    EXPECT_EQ(m.selections(), (std::vector<int>{1, 2, 4}));
}

// A number of 0 marks the case that must succeed, with an empty description.
struct EraseCase {
    const char* name;
    sim::FaultPlan faults;
    int32_t number;  // 0: succeeds
    const char* description;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }


class EraseResults : public BluetoothRig, public ::testing::WithParamInterface<EraseCase> {};

// Device 1 must be selected before erasing. Success marks only device 1 as erased. A rejected
// first acknowledgement gives 5000, and a wrong or missing second acknowledgement gives 5001 with
// different text.
TEST_P(EraseResults, FollowTheTwoAcknowledgements) {
    const EraseCase& c = GetParam();
    load({{0, mot(kScanner0)}});
    auto& m = connect(options({}, "", c.faults));
    enter(true);
    ASSERT_TRUE(bt.SelectDevice(1));
    bool eraseAll = false;
    if (c.number == 0) {
        bt.EraseHitachiSoftware(eraseAll);
        EXPECT_EQ(m.erased(), std::set<int>{1});
    } else {
        EXPECT_TRUE(raisesError([&] { bt.EraseHitachiSoftware(eraseAll); }, c.number,
                                "clsBluetooth.EraseHitachiSoftware", c.description));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseResults,
    ::testing::Values(EraseCase{"Done", {}, 0, ""},
                      EraseCase{"Rejected", sim::FaultPlan{}.answer("erase-ack1", 0x15), 5000,
                                "The scanner rejected the erase command."},
                      EraseCase{"SecondAckWrong", sim::FaultPlan{}.answer("erase-ack2", 0x33), 5001,
                                "The scanner encountered an error while processing the erase and returned 0x33."},
                      EraseCase{"NoAnswer", sim::FaultPlan{}.silent("erase-ack2"), 5001,
                                "The scanner did not successfully erase the old firmware."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the configuration record and the identity checks ---------------------------------------------------

std::string recordHex(const Bytes& record) {
    // Writes each byte as two hex digits, so the 36-byte record becomes a 72-character option
    // string.
    std::string s;
    for (uint8_t b : record) s += hexPadded(b, 2);
    return s;
}

TEST_F(BluetoothProtocol, RecordChecksumIsTheLowByteOfTheSumOfItsFirst34Bytes) {
    // 33 bytes of 0x89 and one of 0x8B sum to 0x1234.
    Bytes record(36, 0x89);
    record[33] = 0x8B;
    // Byte 34 holds the low byte of 0x1234. Byte 35 is set to zero.
    record[34] = 0x34;
    record[35] = 0x00;
    load({{0, mot(kScanner0)}});
    auto& m = connect(options({{"record", recordHex(record)}}));
    enter(true);
    EXPECT_TRUE(bt.VerifyDeviceIDs());
    EXPECT_TRUE(m.recordReturned());
    // When a record is present, the device code is hex text. The lone-scanner tests read it as a
    // raw byte instead.
    EXPECT_EQ(bt.DeviceCode(), "0089");  // record byte 7
    EXPECT_EQ(comm->Settings(), "9600,N,8,1");  // code 0x89 names no rate

    // Changing the checksum byte from 0x34 to 0x35 must fail the check, leave the record
    // unreturned and ask the host nothing.
    record[34] = 0x35;
    bt.ExitProgramMode();
    auto& bad = connect(options({{"record", recordHex(record)}}));
    enter(true);
    EXPECT_FALSE(bt.VerifyDeviceIDs());
    EXPECT_FALSE(bad.recordReturned());
    EXPECT_TRUE(host.questions.empty());
}

// Maps a record baud code to the port settings expected after the cradle agrees.
struct BaudCase {
    const char* code;
    const char* settings;
};
void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.code; }


class BaudSwitch : public BluetoothRig, public ::testing::WithParamInterface<BaudCase> {};

// After the check, the port follows the code. SelectDevice must then succeed at the new rate with
// no protocol error logged by the device.
TEST_P(BaudSwitch, FollowsRecordByteFiveOnceTheCradleAgrees) {
    load({{0, mot(kScanner0)}});
    auto& m = connect(options({{"baud-code", GetParam().code}}));
    enter(true);
    ASSERT_TRUE(bt.VerifyDeviceIDs());
    EXPECT_EQ(comm->Settings(), GetParam().settings);
    // The cradle checks that the next command comes at the rate it moved to.
    EXPECT_TRUE(bt.SelectDevice(1));
    EXPECT_TRUE(m.protocolErrors().empty()) << m.protocolErrors().front();
}

// Code 09 gives 9600, the same as the starting rate. The earlier record's code 0x89 also leaves
// the port at 9600.
INSTANTIATE_TEST_SUITE_P(Codes, BaudSwitch,
                         ::testing::Values(BaudCase{"00", "115200,N,8,1"}, BaudCase{"02", "38400,N,8,1"},
                                           BaudCase{"05", "4800,N,8,1"}, BaudCase{"08", "300,N,8,1"},
                                           BaudCase{"09", "9600,N,8,1"}));

// A 0x15 answer to the config step still passes the check, but the last recorded setting stays at
// 9600.
TEST_F(BluetoothProtocol, NoSwitchWhenTheCradleDoesNotAgree) {
    load({{0, mot(kScanner0)}});
    connect(options({{"baud-code", "02"}}, "", sim::FaultPlan{}.answer("config", 0x15)));
    enter(true);
    EXPECT_TRUE(bt.VerifyDeviceIDs());
    EXPECT_EQ(comm->settingsHistory().back(), "9600,N,8,1");
}

// With cradle "0", no record is exchanged, and the device code comes back as the raw byte 0x02.
TEST_F(BluetoothProtocol, ALoneScannerIsCheckedWithoutARecord) {
    load({{0, mot(kScanner0)}});
    auto& m = connect(options({{"cradle", "0"}, {"device-code", "02"}}, "000A"));
    enter(true);
    EXPECT_TRUE(bt.VerifyDeviceIDs());
    EXPECT_FALSE(m.recordReturned());
    EXPECT_EQ(bt.DeviceCode(), std::string(1, '\x02'));
}

TEST_F(BluetoothProtocol, NothingToCheckOrWriteFailsTheCheck) {
    // Only entry 10 is loaded, so there is nothing to check or write and the check fails.
    load({{10, cradleMot(QuvImages::withIdentity({0x12}))}});
    connect();
    enter(true);
    EXPECT_FALSE(bt.VerifyDeviceIDs());
}

// Identity checks, seen through what a user-mode download then writes.
struct IdentityCase {
    const char* name;
    std::map<int, Bytes> identities;  // entry -> identity bytes at 1280 (entries 2, 3, 9)
    std::map<std::string, std::string> record;
    std::vector<bool> answers;
    bool result;
    std::vector<std::string> questions;
    std::vector<std::string> writes;
};
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }


class IdentityChecks : public BluetoothRig, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityChecks, RefusalsAskAndAreNeverWritten) {
    const IdentityCase& c = GetParam();
    std::map<int, Bytes> entries{{0, mot(kScanner0)}};
    for (auto& [n, id] : c.identities) {
        // Each identity is written into a 1400-byte image tagged with its entry number. Entry 2 is
        // wrapped as a plain mot and the others as cradle mots.
        Bytes image = QuvImages::withIdentity(id, 1400, static_cast<uint8_t>(n));
        entries[n] = n == 2 ? mot(image) : cradleMot(image);
    }
    load(entries);
    auto& m = connect(options(c.record));
    for (bool a : c.answers) host.answers.push_back(a);
    EXPECT_EQ(flash(true), c.result);
    // failure must stay empty. Its description is streamed only when the check fails.
    EXPECT_FALSE(failure) << failure->description;
    EXPECT_EQ(host.questions, c.questions);
    EXPECT_EQ(m.writeOrder(), c.writes);
    EXPECT_TRUE(m.protocolErrors().empty());
}

std::string cradleQuestion(const std::string& label, const std::string& device, const std::string& file) {
    // The expected prompt is copied word for word, spelling included, because it is compared
    // exactly.
    return "The ID within the file does not match the ID retreived from the Cradle." + CRLF + label + device + CRLF +
           "File ID: " + file + CRLF + "Do you wish to continue anyway?";
}

std::string scannerQuestion(const std::string& device, const std::string& file) {
    return "The ID within the file does not match the ID retreived from the Scanner." + CRLF + "Scanner ID: " + device +
           CRLF + "File ID: " + file + CRLF + "Do you wish to continue anyway?";
}

// Cradle 14 against file 12, and 12 against 14, pass without a question, but 14 against 13 asks. A
// refused entry is dropped from the writes even when the answer is yes, and a no fails flash()
// with nothing written. Entry 9 stands in for entry 3. A record scanner ID of 00 accepts any file.
// IDs are shown as four hex digits per byte, and when both checks fail the scanner question comes
// first.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityChecks,
    ::testing::Values(
        IdentityCase{"CradleEqual", {{3, {0x12}}}, {{"cradle-id", "12"}}, {}, true, {}, {"1", "3"}},
        IdentityCase{"Cradle14TakesFile12", {{3, {0x12}}}, {{"cradle-id", "14"}}, {}, true, {}, {"1", "3"}},
        IdentityCase{"Cradle12TakesFile14", {{3, {0x14}}}, {{"cradle-id", "12"}}, {}, true, {}, {"1", "3"}},
        IdentityCase{"CradleRefusedYes", {{3, {0x13}}}, {{"cradle-id", "14"}}, {true}, true,
                     {cradleQuestion("Cradle ID: ", "0014", "0013")}, {"1"}},
        IdentityCase{"CradleRefusedNo", {{3, {0x13}}}, {{"cradle-id", "14"}}, {false}, false,
                     {cradleQuestion("Cradle ID: ", "0014", "0013")}, {}},
        IdentityCase{"BankFileStandsInForEntryThree", {{9, {0x21}}}, {{"cradle-id", "14"}}, {true}, true,
                     {cradleQuestion("Cradle ID: ", "0014", "0021")}, {"1"}},
        IdentityCase{"ScannerZeroIsNeverRefused", {{2, {0x01, 0x02, 0x03}}}, {{"record-scanner-id", "00"}}, {}, true,
                     {}, {"1", "2"}},
        IdentityCase{"ScannerAcceptedPair", {{2, {0x1F, 0x55, 0xAA}}}, {{"record-scanner-id", "1F"}}, {}, true, {},
                     {"1", "2"}},
        IdentityCase{"ScannerRefusedYes", {{2, {0x1F, 0x55, 0xAB}}}, {{"record-scanner-id", "1F"}}, {true}, true,
                     {scannerQuestion("001F", "001F005500AB")}, {"1"}},
        IdentityCase{"ScannerRefusedNo", {{2, {0x05, 0x00, 0x00}}}, {{"record-scanner-id", "05"}}, {false}, false,
                     {scannerQuestion("0005", "000500000000")}, {}},
        IdentityCase{"BothRefusedBothYes", {{2, {0x05, 0, 0}}, {3, {0x13}}},
                     {{"record-scanner-id", "05"}, {"cradle-id", "14"}}, {true, true}, true,
                     {scannerQuestion("0005", "000500000000"), cradleQuestion("Cradle ID: ", "0014", "0013")}, {"1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluetoothProtocol, OnlyRefusedEntriesLeaveNothingToWrite) {
    // With entry 3 as the only entry, refused and then accepted, no entry is left to write, so
    // flash() returns false after exactly one question.
    load({{3, cradleMot(QuvImages::withIdentity({0x13}))}});
    auto& m = connect(options({{"cradle-id", "14"}}));
    host.answers = {true};
    EXPECT_FALSE(flash(true));
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(m.writeOrder().empty());
}

// ---- the remaining members ---------------------------------------------------------------------------

TEST_F(BluetoothProtocol, MembersThatDoNothingOrRefuse) {
    // The no-op members send nothing to the port and DownloadTable raises 9000. The file accessors
    // report entry 3's identity 0x2C as "002C" and a size of 1400, while name and base number stay
    // empty.
    load({{3, cradleMot(QuvImages::withIdentity({0x2C}))}});
    connect();
    enter(true);
    size_t writes = comm->writes().size();
    EXPECT_EQ(bt.GetBaseNumber(), "");
    EXPECT_EQ(bt.GetScannerIDEx2("000A"), "");
    bt.EraseMemory();
    bt.TestDevice();
    std::string err;
    EXPECT_FALSE(bt.UploadSoftware(dir.path("up.bin"), err));
    EXPECT_EQ(comm->writes().size(), writes);
    EXPECT_TRUE(raisesError([&] { bt.DownloadTable(); }, 9000, "clsBluetooth.DownloadTable",
                            "This command is not supported by this scanner."));
    EXPECT_EQ(bt.FileID(), "002C");
    EXPECT_EQ(bt.FileSize(), 1400);
    EXPECT_EQ(bt.FileName(), "");
    EXPECT_EQ(bt.FileBaseNumber(), "");
    bt.setUserMode(true);
    EXPECT_TRUE(bt.UserMode());
}

TEST_F(BluetoothProtocol, WaitSecondsEndsAcrossMidnight) {
    // The wait starts half a second before midnight. It must end between 2 and 2.1 seconds later
    // despite the day wrap, and it must hand turns to the host while waiting.
    clock.set(VirtualClock::at(23, 59, 59.5));
    double start = clock.now();
    bt.WaitSeconds(2);
    EXPECT_GE(clock.now() - start, 2.0);
    EXPECT_LT(clock.now() - start, 2.1);
    EXPECT_GT(host.turns, 0);
}

TEST_F(BluetoothProtocol, TheFactoryMakesItForKestrelBluetooth) {
    // Model 8 yields a clsBluetooth whose file is a clsQuvFile.
    auto p = MakeProtocolForModel(8);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ClassName(), "clsBluetooth");
    EXPECT_TRUE(std::dynamic_pointer_cast<clsQuvFile>(p->File()));
}

TEST_F(BluetoothProtocol, FileMustBeAPackage) {
    // Assigning a clsMotFile raises number 13. A clsQuvFile is stored and returned as the same
    // pointer.
    EXPECT_TRUE(raisesNumber([&] { bt.setFile(std::make_shared<clsMotFile>()); }, 13));
    auto quv = std::make_shared<clsQuvFile>();
    bt.setFile(quv);
    EXPECT_EQ(bt.File(), quv);
}

}  // namespace bluetooth_protocol
