/*
 * Drives the NEC V850ES protocol object into program mode against a simulated scanner on virtual
 * time, and checks each write's bytes and timestamp through the fixture's comm log. The covered
 * paths are the power-up wake sequence, the user-mode FLASH and FLAS2 paths, and a cancel before
 * or during waking. A parameter table covers every entry failure and the exact error it raises.
 * Further tests cover the members the family refuses, which firmware file class each model gets,
 * the file members, and the generic identity and exit calls. Each test calls start before enter,
 * because start builds the device, the link and the protocol object that enter uses.
 */
#include <gtest/gtest.h>

#include "files/clsBinFile.h"
#include "files/clsMotFile.h"
#include "scanners/NecV850ESWire.h"
#include "scanners/clsNEC_V850ES.h"
#include "scanners/NecV850ESFixture.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

// The error source that every entry failure in the table below reports.
const char* kEnter = "clsScanner.EnterProgramMode";
// The wake word, sent one byte per write and repeated until the loader wakes.
const Bytes kWakeWord{0x1B, 'Q', 'U', 'V', 'E', 'X'};
// The command expected right after the ACK; once it is accepted, the line and the device both run
// at 115200.
const Bytes kBaudCommand{'S', 0x00, 0x00, 0x00, 0x09};

// Gives the entry tests their own suite name on the shared NecTest fixture.
class NecEntry : public NecTest {};

// With wakeAfter set to 3, the device ignores three whole wake words, so the log starts with 4 × 6
// = 24 one-byte writes, and i % 6 picks the expected letter.
TEST_F(NecEntry, WakesTheBootLoaderAtPowerUpAndMovesTo115200) {
    start(Kestrel_N, withOption("wakeAfter", "3"));
    enter();

    // Three words went unanswered, the fourth woke the loader; every letter is its own write.
    EXPECT_EQ(device->wakeWords(), 4);
    const auto& w = comm->writes();
    // Guards the indexing in the loop below, so a short log fails here instead of reading past the
    // end.
    ASSERT_GE(w.size(), 24u);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(w[i].data, Bytes{kWakeWord[i % 6]}) << i;
    // About every 50 ms.
    EXPECT_NEAR(w[6].time - w[0].time, 0.050, 1e-6);
    EXPECT_NEAR(w[18].time - w[12].time, 0.050, 1e-6);

    // Everything after the 24 wake writes must be exactly the ACK followed by the five-byte baud
    // command, six bytes in all.
    Bytes rest = writtenSince(24);
    Bytes expected{nec::kAck};
    expected.insert(expected.end(), kBaudCommand.begin(), kBaudCommand.end());
    EXPECT_EQ(rest, expected);
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_EQ(comm->Settings(), "115200,N,8,1");
    EXPECT_EQ(device->deviceBaud(), 115200);
    EXPECT_EQ(device->baudMismatches(), 0);
    // Entry at power up leaves the scanner out of user mode.
    EXPECT_FALSE(scanner->UserMode());
}

TEST_F(NecEntry, IgnoresBytesOtherThanXOnWhileWaking) {
    sim::DeviceOptions o;
    // Answers of 'A', 0x00 and XOFF to the first three wake words do not end the wake-up, and the
    // fourth word still wakes the loader.
    o.faults.answer("wake 1", 'A').answer("wake 2", 0x00).answer("wake 3", nec::kXOff);
    start(Petrel_RevN, o);
    enter();
    EXPECT_EQ(device->wakeWords(), 4);
    EXPECT_EQ(comm->Settings(), "115200,N,8,1");
}

// The device never wakes, and the host raises the cancel flag on its 40th turn; exactly 40 words
// going out means one wake word per host turn.
TEST_F(NecEntry, CancelDuringTheWakeUpReturnsQuietlyWithThePortOpenAt9600) {
    start(Kestrel_V, withOption("wakeAfter", "never"));
    host.cancelOnTurn = 40;
    EXPECT_NO_THROW(enter());
    EXPECT_TRUE(module().gCancelFlash);
    EXPECT_EQ(device->wakeWords(), 40);
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_EQ(comm->Settings(), "9600,N,8,1");
    // Nothing but wake-up words went out: no ACK, no baud command.
    EXPECT_EQ(comm->allWritten().size(), 40u * 6);
    EXPECT_TRUE(host.boxes.empty());
}

// Even with the cancel already set, entry opens the port, yet writes nothing to it.
TEST_F(NecEntry, ACancelAlreadyRequestedSendsNothing) {
    start(Kestrel_V);
    module().gCancelFlash = true;
    enter();
    EXPECT_TRUE(comm->allWritten().empty());
    EXPECT_TRUE(comm->PortOpen());
}

// In user mode, one break comes first, then FLASH goes out as five one-byte writes 10 ms apart.
TEST_F(NecEntry, UserModeSendsFlashLetterByLetterAfterTheBreak) {
    start(ROOK_5300);
    enter(true);
    EXPECT_EQ(comm->breaks(), 1);
    const auto& w = comm->writes();
    ASSERT_GE(w.size(), 5u);
    std::string flash;
    for (size_t i = 0; i < 5; ++i) flash += static_cast<char>(w[i].data.at(0));
    EXPECT_EQ(flash, "FLASH");
    EXPECT_NEAR(w[1].time - w[0].time, 0.010, 1e-6);
    // 10 ms after the last letter, a second before the answer is read, 50 ms before the ACK.
    ASSERT_GE(w.size(), 6u);
    // The gap 0.010 + 1.000 + 0.050 = 1.060 s.
    EXPECT_NEAR(w[5].time - w[4].time, 1.060, 1e-6);
    Bytes expected{nec::kAck};
    expected.insert(expected.end(), kBaudCommand.begin(), kBaudCommand.end());
    EXPECT_EQ(writtenSince(5), expected);
    EXPECT_TRUE(scanner->UserMode());
    EXPECT_EQ(device->deviceBaud(), 115200);
}

// The FLAS2 path ends in the loader at 115200, and its first six bytes on the wire are FLAS2
// followed by U.
TEST_F(NecEntry, UserModeThroughTheCoprocessorPathSendsFlas2ThenU) {
    start(Avocet2);
    enter(true, true);
    std::string sent;
    for (uint8_t b : comm->allWritten()) sent += static_cast<char>(b);
    EXPECT_EQ(sent.substr(0, 6), "FLAS2U");
    // "U" goes out right after the XON; its answer is read a second later.
    const auto& w = comm->writes();
    EXPECT_NEAR(w[5].time - w[4].time, 0.010, 1e-6);
    // The 1.050 s is the one-second wait plus 50 ms before the next write.
    EXPECT_NEAR(w[6].time - w[5].time, 1.050, 1e-6);
    EXPECT_EQ(comm->Settings(), "115200,N,8,1");
    EXPECT_TRUE(device->inLoader());
}

// Every way entry can fail, with the error that reaches the caller. The port is closed each time.
struct EntryFailure {
    // Used as the suffix of the generated test name.
    const char* name;
    bool userMode;
    bool flas2;
    // Sets up device options or port flags before start, so they are in place when the device is
    // built and the port is opened.
    std::function<void(sim::DeviceOptions&, sim::VirtualComm&)> arrange;
    // The error number, source and description expected to reach the caller.
    int32_t number;
    const char* source;
    std::string description;
};

class NecEntryFailures : public NecEntry, public ::testing::WithParamInterface<EntryFailure> {};

// Every case runs on Kestrel_4480, and the port must be closed after the error.
TEST_P(NecEntryFailures, RaiseTheExactErrorWithThePortClosed) {
    const EntryFailure& c = GetParam();
    sim::DeviceOptions o;
    c.arrange(o, *comm);
    start(Kestrel_4480, o);
    EXPECT_TRUE(raisesError([&] { enter(c.userMode, c.flas2); }, c.number, c.source, c.description));
    EXPECT_FALSE(comm->PortOpen());
}

// The failing byte is appended in uppercase hex without padding, so 0x13 gives "13.", 0x00 gives
// "0." and 0xA5 gives "A5.".
const char* kRefused = "The scanner encountered an error while trying to enter flash mode and returned 0x";
const char* kBaudRefused = "The scanner encountered an error while trying to change baud rate and returned 0x";

// A silent ACK raises 8000 in user mode but 7005 at power up, and baud failures raise 7003 or 7005
// in either mode.
INSTANTIATE_TEST_SUITE_P(
    Table, NecEntryFailures,
    ::testing::Values(
        EntryFailure{"PortInUse", false, false, [](auto&, auto& c) { c.portInUse = true; }, 8008, kEnter,
                     "The specified port is already in use by another application."},
        EntryFailure{"PortInUseUserMode", true, false, [](auto&, auto& c) { c.portInUse = true; }, 8008, kEnter,
                     "The specified port is already in use by another application."},
        EntryFailure{"NoSuchPort", false, false, [](auto&, auto& c) { c.portExists = false; }, 8007, kEnter,
                     "The specified port does not exist on the system."},
        EntryFailure{"FlashUnanswered", true, false, [](auto& o, auto&) { o.flashAnswerOnTry = 0; }, 8000, kEnter,
                     "The scanner did not respond to the flash command."},
        EntryFailure{"FlashAnsweredXOff", true, false, [](auto& o, auto&) { o.faults.answer("flash", 0x13); }, 8000,
                     kEnter, std::string(kRefused) + "13."},
        EntryFailure{"Flas2AnsweredNak", true, true, [](auto& o, auto&) { o.faults.answer("flas2", 0x15); }, 8000,
                     kEnter, std::string(kRefused) + "15."},
        EntryFailure{"Flas2USilent", true, true, [](auto& o, auto&) { o.faults.silent("flas2-u"); }, 8000, kEnter,
                     "The scanner did not respond to the flash command."},
        EntryFailure{"AckRefusedUserMode", true, false, [](auto& o, auto&) { o.faults.answer("ack", 0x00); }, 8000,
                     kEnter, std::string(kRefused) + "0."},
        EntryFailure{"AckSilentUserMode", true, false, [](auto& o, auto&) { o.faults.silent("ack"); }, 8000, kEnter,
                     "The scanner did not respond to the flash command."},
        EntryFailure{"AckRefusedAtPowerUp", false, false, [](auto& o, auto&) { o.faults.answer("ack", 0xA5); }, 8000,
                     kEnter, std::string(kRefused) + "A5."},
        EntryFailure{"AckSilentAtPowerUp", false, false, [](auto& o, auto&) { o.faults.silent("ack"); }, 7005, kEnter,
                     "The scanner did not respond to the ACK command in time."},
        EntryFailure{"BaudRefused", false, false, [](auto& o, auto&) { o.faults.answer("baud", 0x00); }, 7003, kEnter,
                     std::string(kBaudRefused) + "0."},
        EntryFailure{"BaudRefusedUserMode", true, false, [](auto& o, auto&) { o.faults.answer("baud", 0x15); }, 7003,
                     kEnter, std::string(kBaudRefused) + "15."},
        EntryFailure{"BaudSilentAtPowerUp", false, false, [](auto& o, auto&) { o.faults.silent("baud"); }, 7005, kEnter,
                     "The scanner did not respond to the baud rate command in time."}),
    [](const auto& info) { return std::string(info.param.name); });

// EraseMemory and DownloadTable raise 9000, while UploadSoftware returns false with an empty error
// and sends nothing. EraseAll, reached through a cast to the concrete class, returns true.
TEST_F(NecEntry, UnsupportedMembersAnswerAsTheFamilyDoes) {
    start(Kestrel_N);
    EXPECT_TRUE(raisesError([&] { scanner->EraseMemory(); }, 9000, "clsNEC_V850ES.EraseMemory",
                            "This command is not supported by this scanner."));
    EXPECT_TRUE(raisesError([&] { scanner->DownloadTable(); }, 9000, "clsNEC_V850ES.DownloadTable",
                            "This command is not supported by this scanner."));
    std::string err;
    EXPECT_FALSE(scanner->UploadSoftware("anything.bin", err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(comm->writes().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<clsNEC_V850ES>(scanner)->EraseAll());
}

// start is called again for each of the nine models inside this one test.
TEST_F(NecEntry, PetrelRevKTakesABinaryImageAndEveryOtherModelAnSRecordFile) {
    for (int32_t model : {Avocet2, Kestrel_N, ROOK_5300, Kestrel_4480, Petrel_RevN, Petrel_RevU, AVOCET_CP, Kestrel_V,
                          Petrel_RevK}) {
        start(model);
        bool binary = std::dynamic_pointer_cast<clsBinFile>(scanner->File()) != nullptr;
        bool mot = std::dynamic_pointer_cast<clsMotFile>(scanner->File()) != nullptr;
        EXPECT_EQ(binary, model == Petrel_RevK) << model;
        EXPECT_EQ(mot, model != Petrel_RevK) << model;
    }
}

// Bytes 160 and 161 of a 200-byte image become the id "3A07", and FileSize reports 199, one less
// than the file length.
TEST_F(NecEntry, FileMembersReportTheLoadedFile) {
    start(Petrel_RevK);
    Bytes image = patternImage(200);
    image[160] = 0x3A;
    image[161] = 0x07;
    verify(dir.write("fw.bin", std::string(image.begin(), image.end())));
    EXPECT_EQ(scanner->FileID(), "3A07");
    EXPECT_EQ(scanner->FileSize(), 199);
    EXPECT_EQ(scanner->FileName(), "");
    EXPECT_EQ(scanner->FileBaseNumber(), "");
}

// The id set on the device comes back unchanged, and exit closes the port with 'X' as the last
// byte written.
TEST_F(NecEntry, IdentityAndExitAreTheGenericOnesOnTheSameLine) {
    sim::DeviceOptions o;
    o.id = "002A";
    start(ROOK_5300, o);
    enter();
    EXPECT_EQ(scanner->GetScannerIDEx2("002A"), "002A");
    scanner->ExitProgramMode();
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(comm->allWritten().back(), 'X');
}

}  // namespace
