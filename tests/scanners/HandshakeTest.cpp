// The generic flash-mode handshake against the simulated boot loader, on virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/BootLoaderModel.h"
#include "support/SimBench.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using sim::BootLoaderConfig;
using sim::BootLoaderModel;
using sim::FaultPlan;
using testing::SimBench;

// The boot image as hex text; the handshake turns each pair of characters into one byte, giving
// the five bytes below.
const std::string kBootText = "A55A0102FF";
const Bytes kBootBytes{0xA5, 0x5A, 0x01, 0x02, 0xFF};
const char* kSource = "clsScanner.EnterProgramMode";

// Runs the generic handshake on virtual time against a simulated boot loader, with a fresh bench
// and scanner for each build.
class HandshakeTest : public testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        module().gBootFlashBaudRate = 9600;
        module().gScannerModel = 1;
    }

    // Unlike the generic-commands fixture, a new scanner is made each time, so no state carries
    // over between cases in a loop.
    void build(BootLoaderConfig config = {}, FaultPlan plan = {}) {
        auto m = std::make_unique<BootLoaderModel>(config);
        m->faults = plan;
        bench = std::make_unique<SimBench<BootLoaderModel>>(clock, std::move(m));
        scanner = std::make_unique<clsScanner>();
        scanner->setCommObject(bench->comm);
        scanner->setFlashEventProxy(bench->proxy);
    }

    void enter(bool userMode, std::string boot = kBootText, bool coprocessor = false) {
        scanner->EnterProgramMode(userMode, boot, coprocessor);
    }

    // Returns the Error that EnterProgramMode raises; when none is raised it records a failure and
    // returns an Error numbered 0, so every later check fails too.
    Error enterFailure(bool userMode, std::string boot = kBootText, bool coprocessor = false) {
        try {
            enter(userMode, boot, coprocessor);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "the handshake did not fail";
        return Error(0, "", "");
    }

    BootLoaderModel& model() { return *bench->model; }
    sim::VirtualComm& comm() { return *bench->comm; }

    // Bytes written after the port's opening exchange (".,").
    Bytes wire() {
        Bytes all = comm().allWritten();
        EXPECT_GE(all.size(), 2u);
        EXPECT_EQ(all[0], '.');
        EXPECT_EQ(all[1], ',');
        // The opening ".," is checked and stripped, so every expectation below begins with the
        // handshake's own first byte.
        return Bytes(all.begin() + 2, all.end());
    }

    std::unique_ptr<SimBench<BootLoaderModel>> bench;
    std::unique_ptr<clsScanner> scanner;
};

TEST_F(HandshakeTest, BootLoaderModeUploadsTheImageWithEchoesAndMovesTo38400) {
    build();
    enter(false);

    // The ROM received the five decoded bytes, and its length field agrees with them.
    EXPECT_EQ(model().bootImage(), kBootBytes);
    EXPECT_EQ(model().bootLength(), 5);
    EXPECT_TRUE(model().bootLoaded());
    EXPECT_TRUE(model().inFlashMode());
    EXPECT_TRUE(comm().PortOpen());
    EXPECT_EQ(comm().lineSettings().baud, 38400);
    // The port opens at the boot rate and is moved to 38400 only after the loader is running.
    EXPECT_EQ(comm().settingsHistory(), (std::vector<std::string>{"9600,N,8,1", "38400,N,8,1"}));
    EXPECT_EQ(comm().InputLen(), 1);

    // A wake-up 0x00, the sync 0x55, the length as two bytes with the high byte first (0x00,
    // 0x05), then the image.
    Bytes expected{0x00, 0x55, 0x00, 0x05};
    expected.insert(expected.end(), kBootBytes.begin(), kBootBytes.end());
    EXPECT_EQ(wire(), expected);
    // One Output per byte during the upload, so each echo is checked before the next byte goes.
    size_t n = comm().writes().size();
    for (size_t i = 0; i < kBootBytes.size(); ++i)
        EXPECT_EQ(comm().writes()[n - kBootBytes.size() + i].data, Bytes{kBootBytes[i]});

    // A 0 before the upload, then one report per byte at i/(n-1)*100, so with five bytes 0, 25,
    // 50, 75, 100, and a closing 100.
    EXPECT_EQ(bench->progress.boot, (std::vector<float>{0, 0, 25, 50, 75, 100, 100}));
    EXPECT_GE(host.turns, 7);
}

TEST_F(HandshakeTest, TheBootRateIsTheConfiguredOne) {
    // The boot rate is read from module state, so 19200 there opens the port at 19200.
    module().gBootFlashBaudRate = 19200;
    BootLoaderConfig config;
    config.romBaud = 19200;
    build(config);
    enter(false);
    EXPECT_EQ(comm().settingsHistory().front(), "19200,N,8,1");
    EXPECT_TRUE(model().inFlashMode());
}

TEST_F(HandshakeTest, ARomListeningAtAnotherRateHearsNothingAndTheHandshakeFails) {
    module().gBootFlashBaudRate = 19200;
    build();  // the ROM listens at 9600
    // The ROM at 9600 cannot read bytes sent at 19200, so it never answers the wake-up, which is
    // command number 0.
    Error e = enterFailure(false);
    EXPECT_EQ(e.number, 8006);
    EXPECT_EQ(e.description, "The scanner did not respond at command number 0.");
    EXPECT_GT(model().wrongBaudBytes(), 0);
}

TEST_F(HandshakeTest, BootProgressRunsFromZeroToHundredInOneStepPerByte) {
    build();
    std::string text;
    // "00" to "08" gives nine bytes, so each step is 1/8 of the way: byte 2 reports 2/8*100 = 25.
    for (int i = 0; i < 9; ++i) text += "0" + std::to_string(i);
    enter(false, text);
    std::vector<float> expected{0};
    for (int i = 0; i <= 8; ++i) expected.push_back(static_cast<float>(i / 8.0 * 100.0));
    expected.push_back(100);
    EXPECT_EQ(bench->progress.boot, expected);
    EXPECT_EQ(model().bootLength(), 9);
}

TEST_F(HandshakeTest, ASlowRomAnswersTheFirstWakeUpOnlySoTheZerosSentMeanwhileDoNotConfuseTheSync) {
    BootLoaderConfig config;
    config.answerDelayMs = 900;  // longer than the first wait, which ends at the next whole second
    build(config);
    enter(false);
    // A second wake-up zero goes out before the late answer to the first arrives; the sync 0x55
    // follows directly, and the upload still completes.
    Bytes sent = wire();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], 0x00);
    EXPECT_EQ(sent[1], 0x00);
    EXPECT_EQ(sent[2], 0x55);
    EXPECT_EQ(model().bootImage(), kBootBytes);
}

// answerOn is the FLASH command, counted from 1, that the firmware answers with XON.
struct UserTry {
    int answerOn;
    double seconds;  // from the call to the return
    int flashCommands;
};

TEST_F(HandshakeTest, UserModeEntersOnTheTryThatGetsXonWithTheFixedDelays) {
    // Opening 0.6 s, break 0.5 s, 25 ms, then 0.5 + 1.5 s for the first try and 2.5 + 1.5 s for each
    // retry, 10 ms after each command byte, and 50 ms at the end.
    for (UserTry t : {UserTry{1, 3.225, 1}, UserTry{2, 7.275, 2}, UserTry{3, 11.325, 3}}) {
        SCOPED_TRACE(t.answerOn);
        BootLoaderConfig config;
        config.flashAnswerOnTry = t.answerOn;
        build(config);
        double start = clock.now();
        enter(true);
        EXPECT_NEAR(clock.now() - start, t.seconds, 1e-6);
        EXPECT_EQ(model().flashTries(), t.flashCommands);
        EXPECT_TRUE(model().inFlashMode());
        EXPECT_TRUE(scanner->UserMode());
        // The break is sent once however many tries follow, and the port stays at 38400 throughout
        // because user mode never uses the boot rate.
        EXPECT_EQ(comm().breaks(), 1);
        EXPECT_EQ(comm().lineSettings().baud, 38400);
        EXPECT_EQ(comm().settingsHistory(), std::vector<std::string>{"38400,N,8,1"});
        std::string flash;
        for (int i = 0; i < t.flashCommands; ++i) flash += "FLASH";
        EXPECT_EQ(wire(), toBytes(flash));
    }
}

TEST_F(HandshakeTest, FlashGoesOutOneByteEveryTenMilliseconds) {
    build();
    enter(true);
    const auto& w = comm().writes();
    // One Output carries ".," and one each carries the five letters of FLASH.
    ASSERT_EQ(w.size(), 6u);  // ".," and the five letters
    // Each of the second to fifth letters leaves 10 ms after the letter before it.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(w[i + 1].data.size(), 1u);
        EXPECT_NEAR(w[i + 1].time - w[i].time, 0.010, 1e-6);
    }
}

TEST_F(HandshakeTest, UserModeCoprocessorSendsFlas2ThenU) {
    build();
    enter(true, "", true);
    // The coprocessor is addressed with FLAS2, and U then selects user mode.
    EXPECT_EQ(wire(), toBytes("FLAS2U"));
    EXPECT_TRUE(model().inFlashMode());
    EXPECT_TRUE(model().coprocessor());
    EXPECT_EQ(comm().lineSettings().baud, 38400);
}

TEST_F(HandshakeTest, BootLoaderModeCoprocessorSendsFlas2ThenKAndUploads) {
    build();
    enter(false, kBootText, true);
    Bytes expected = toBytes("FLAS2K");
    expected.insert(expected.end(), {0x00, 0x05});
    expected.insert(expected.end(), kBootBytes.begin(), kBootBytes.end());
    // With K after FLAS2, the length and image follow directly, with no wake-up zero or 0x55 sync
    // byte written.
    EXPECT_EQ(wire(), expected);
    EXPECT_EQ(model().bootImage(), kBootBytes);
    EXPECT_TRUE(model().coprocessor());
    // The coprocessor's loader is reached at the port's own rate; only the final move is made.
    EXPECT_EQ(comm().settingsHistory(), std::vector<std::string>{"38400,N,8,1"});
}

TEST_F(HandshakeTest, ASilentRomIsWokenAboutOnceASecondForFiveSeconds) {
    BootLoaderConfig config;
    config.romListening = false;
    build(config);
    double start = clock.now();
    Error e = enterFailure(false);
    EXPECT_EQ(e.number, 8006);
    EXPECT_EQ(e.source, kSource);
    EXPECT_EQ(e.description, "The scanner did not respond at command number 0.");
    // Only zeros went out, five to seven of them, one about each second until the wake-up deadline
    // passed; the port is closed afterwards.
    Bytes zeros = wire();
    EXPECT_GE(zeros.size(), 5u);
    EXPECT_LE(zeros.size(), 7u);
    for (uint8_t b : zeros) EXPECT_EQ(b, 0x00);
    EXPECT_GT(clock.now() - start, 5.0);
    EXPECT_LT(clock.now() - start, 8.0);
    EXPECT_FALSE(comm().PortOpen());
}

TEST_F(HandshakeTest, TheWakeUpDeadlinePassesWhenTheHandshakeStartsJustBeforeMidnight) {
    // The clock starts three seconds before midnight, so the deadline falls past the day boundary;
    // the wait must still end after five to eight seconds with at most seven wake-ups.
    clock.set(VirtualClock::at(23, 59, 57));
    BootLoaderConfig config;
    config.romListening = false;
    build(config);
    double start = clock.now();
    Error e = enterFailure(false);
    EXPECT_EQ(e.number, 8006);
    EXPECT_EQ(e.description, "The scanner did not respond at command number 0.");
    EXPECT_GT(clock.now() - start, 5.0);
    EXPECT_LT(clock.now() - start, 8.0);
    EXPECT_LE(wire().size(), 7u);
}

// What a failure case changes before the handshake runs.
struct Arrangement {
    BootLoaderConfig config;
    FaultPlan plan;
    bool portMissing = false;
    bool portInUse = false;
};

// Each case names its arrangement, mode, boot text and the exact error expected.
struct FailureCase {
    std::string name;
    std::function<void(Arrangement&)> arrange;
    bool userMode;
    bool coprocessor;
    std::string boot;
    int32_t number;
    std::string source;
    std::string description;
    // Refused before the port is opened: nothing at all goes out on the line.
    bool lineUntouched = false;
};

TEST_F(HandshakeTest, EveryFailureClosesThePortAndReportsItsOwnError) {
    // The received byte is appended in hex followed by a full stop.
    const std::string wrongFinish = "The scanner sent the wrong byte when finishing the boot process.  Received 0x";
    // Each helper captures its step name by value and returns the arrangement that puts the fault
    // at that step of the model.
    auto silentAt = [](std::string step) {
        return [step](Arrangement& s) { s.plan.silent(step); };
    };
    auto answerAt = [](std::string step, uint8_t b) {
        return [step, b](Arrangement& s) { s.plan.answer(step, b); };
    };
    auto corruptAt = [](std::string step) {
        return [step](Arrangement& s) { s.plan.corrupt(step); };
    };
    auto none = [](Arrangement&) {};
    // By the silent cases, command numbers count the boot-loader steps: 0 wake-up, 1 sync, 2
    // length (either byte), 3 upload, 4 closing byte; bytes appear in hex without leading zeros,
    // e.g. 0x7 and 0x0.
    std::vector<FailureCase> cases = {
        {"wake answered wrongly", answerAt("wake", 0x07), false, false, kBootText, 8001, kSource,
         "The scanner returned 0x7 when 0x00 was expected."},
        {"sync answered wrongly", answerAt("sync", 0x12), false, false, kBootText, 8002, kSource,
         "The scanner returned 0x12 in response to 0x55."},
        {"length echoed wrongly", answerAt("length-low", 0x07), false, false, kBootText, 8005, kSource,
         "The scanner returned the incorrect file length.  Expected 5 but received 7."},
        {"length high byte overflows", answerAt("length-high", 0x80), false, false, kBootText, 6, kSource,
         "Overflow"},
        {"first echo wrong", corruptAt("echo 0"), false, false, kBootText, 8003, kSource,
         "The scanner did not echo byte 0 correctly."},
        {"last echo wrong", corruptAt("echo 4"), false, false, kBootText, 8003, kSource,
         "The scanner did not echo byte 4 correctly."},
        {"closing byte wrong", answerAt("boot-done", 0x55), false, false, kBootText, 8004, kSource,
         wrongFinish + "55."},
        {"silent at wake", silentAt("wake"), false, false, kBootText, 8006, kSource,
         "The scanner did not respond at command number 0."},
        {"silent at sync", silentAt("sync"), false, false, kBootText, 8006, kSource,
         "The scanner did not respond at command number 1."},
        {"silent at length", silentAt("length-high"), false, false, kBootText, 8006, kSource,
         "The scanner did not respond at command number 2."},
        {"half a length", silentAt("length-low"), false, false, kBootText, 8006, kSource,
         "The scanner did not respond at command number 2."},
        {"silent during upload", silentAt("echo 2"), false, false, kBootText, 8006, kSource,
         "The scanner did not respond at command number 3."},
        {"silent at the end", silentAt("boot-done"), false, false, kBootText, 8006, kSource,
         "The scanner did not respond at command number 4."},
        {"line dropped during upload",
         [](Arrangement& s) { s.plan.dropAfter(8); }, false, false, kBootText,
         8006, kSource, "The scanner did not respond at command number 3."},
        {"coprocessor loader refuses", answerAt("flas2", 0x07), false, true, kBootText, 8000, kSource,
         "The scanner encountered an error while trying to enter flash mode and returned 0x7."},
        {"coprocessor loader silent", silentAt("flas2"), false, true, kBootText, 8006, kSource,
         "The scanner did not respond at command number 0."},
        {"coprocessor sync wrong", answerAt("sync", 0x00), false, true, kBootText, 8002, kSource,
         "The scanner returned 0x0 in response to 0x55."},
        {"firmware never answers XON",
         [](Arrangement& s) { s.config.flashAnswerOnTry = 0; }, true, false, "",
         8004, "AAAAAAAAA  clsScanner.EnterProgramMode", wrongFinish + "15."},
        {"firmware refuses with its own byte",
         [](Arrangement& s) {
             // Here the firmware never answers XON on any try and refuses with 0xA0, which the
             // error reports in place of the 0x15 seen in the case above.
             s.config.flashAnswerOnTry = 0;
             s.config.flashRefusal = 0xA0;
         },
         true, false, "", 8004, "AAAAAAAAA  clsScanner.EnterProgramMode", wrongFinish + "A0."},
        {"firmware silent", silentAt("flash"), true, false, "", 8000, kSource,
         "Timeout!  The scanner did not respond to the flash command."},
        {"firmware silent before its answering try",
         [](Arrangement& s) {
             // The firmware would answer on try 2 but says nothing at all on try 1, so the host
             // times out before reaching the retry.
             s.config.flashAnswerOnTry = 2;
             s.plan.silent("flash-refusal");
         },
         true, false, "", 8000, kSource, "Timeout!  The scanner did not respond to the flash command."},
        {"coprocessor firmware refuses", answerAt("flas2", 0x15), true, true, "", 8000, kSource,
         "The scanner encountered an error while trying to enter flash mode and returned 0x15."},
        {"coprocessor firmware silent", silentAt("flas2"), true, true, "", 8000, kSource,
         "Timeout!  The scanner did not respond to the flash command."},
        {"no such port", [](Arrangement& s) { s.portMissing = true; }, false,
         false, kBootText, 8007, kSource, "The specified port does not exist on the system."},
        {"port in use", [](Arrangement& s) { s.portInUse = true; }, true,
         false, "", 8008, kSource, "The specified port is already in use by another application."},
        {"boot image corrupted", none, false, false, "A55", 4004, "clsBootFile.Verify",
         "The boot file for the selected device has been corrupted, please reinstall the application."},
        {"no boot loader for boot-loader mode", none, false, false, "", 8009, kSource,
         "The scanner cannot be flashed: no boot loader is known for this scanner in boot-loader mode; use user mode "
         "or give a boot-loader file.",
         true},
        {"no boot loader for the coprocessor's boot-loader mode", none, false, true, "", 8009, kSource,
         "The scanner cannot be flashed: no boot loader is known for this scanner in boot-loader mode; use user mode "
         "or give a boot-loader file.",
         true},
        {"boot image longer than its 16-bit length", none, false, false, std::string(2 * 65536, 'A'), 4007, kSource,
         "The boot-loader image holds 65536 bytes, but its length travels in 16 bits, so at most 65535 bytes can be "
         "uploaded.  Give the boot-loader file for this scanner.",
         true},
    };
    // Each case gets its own bench and scanner, so faults from one case never reach the next.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Arrangement setup;
        c.arrange(setup);
        build(setup.config, setup.plan);
        comm().portExists = !setup.portMissing;
        comm().portInUse = setup.portInUse;
        Error e = enterFailure(c.userMode, c.boot, c.coprocessor);
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.description, c.description);
        // Every failure, including those refused before any byte is sent, must leave the port
        // closed.
        EXPECT_FALSE(comm().PortOpen());
        if (c.lineUntouched) {
            EXPECT_TRUE(comm().allWritten().empty());
        }
    }
}

TEST_F(HandshakeTest, AFailedUploadReportsNoProgressAfterTheFailure) {
    FaultPlan plan;
    plan.corrupt("echo 2");
    build({}, plan);
    enterFailure(false);
    // The corrupted echo of byte 2 stops the reports: the leading 0, then 0 and 25 for bytes 0 and
    // 1, and none for the failed byte or a closing 100.
    EXPECT_EQ(bench->progress.boot, (std::vector<float>{0, 0, 25}));
}

}  // namespace
}  // namespace vantor
