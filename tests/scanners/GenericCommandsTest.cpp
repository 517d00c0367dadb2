// Identity, base number, link test and leaving flash mode, as the generic scanner does them.
#include <gtest/gtest.h>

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

// Sets up each test on virtual time and reaches flash mode through the boot-loader upload before
// the generic commands run against the simulated loader.
class GenericCommandsTest : public testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        // Module-wide state is set before every test: the boot rate 9600 matches the rate a
        // default BootLoaderConfig's ROM listens at, and model 1 is selected.
        module().gBootFlashBaudRate = 9600;
        module().gScannerModel = 1;
    }

    // A scanner in flash mode, reached through the boot-loader upload.
    void inFlashMode(BootLoaderConfig config = {}, FaultPlan plan = {}) {
        // Each call builds a new model and bench, so a loop can change the configuration per case;
        // the one scanner object is re-pointed at the new comm and proxy every time.
        auto m = std::make_unique<BootLoaderModel>(config);
        m->faults = plan;
        bench = std::make_unique<SimBench<BootLoaderModel>>(clock, std::move(m));
        scanner.setCommObject(bench->comm);
        scanner.setFlashEventProxy(bench->proxy);
        std::string boot = "0102";
        // The two-byte image "0102" is enough to finish the upload; the ASSERT below only leaves
        // this helper, so the caller goes on even when flash mode was not reached.
        scanner.EnterProgramMode(false, boot, false);
        ASSERT_TRUE(bench->model->inFlashMode());
        // Records how many bytes had gone out by then, so sentSince reports only what the command
        // under test wrote.
        written = bench->comm->allWritten().size();
    }

    // What the host wrote since flash mode was reached.
    Bytes sentSince() {
        Bytes all = bench->comm->allWritten();
        // The cast gives the iterator a signed offset; written never exceeds all.size() because
        // the record only grows.
        return Bytes(all.begin() + static_cast<long>(written), all.end());
    }

    // Runs f and returns the Error it throws; any other exception type propagates out of the test.
    template <typename F>
    Error failure(F f) {
        try {
            f();
        } catch (const Error& e) {
            return e;
        }
        // When nothing is thrown, a non-fatal failure is recorded and an Error numbered 0 is
        // returned, so the caller's checks on number and text fail as well.
        ADD_FAILURE() << "no error";
        return Error(0, "", "");
    }

    std::unique_ptr<SimBench<BootLoaderModel>> bench;
    clsScanner scanner;
    size_t written = 0;
};

BootLoaderConfig withIdentity(Bytes id) {
    BootLoaderConfig c;
    c.identity = std::move(id);
    return c;
}

BootLoaderConfig withBase(std::string base) {
    BootLoaderConfig c;
    c.baseNumber = std::move(base);
    return c;
}

// The one identity byte comes back as four upper-case hex digits padded with zeros, e.g. 0x05
// becomes "0005", and only the letter "I" goes out.
TEST_F(GenericCommandsTest, GetScannerIdAnswersFourDigitsFromOneByte) {
    for (auto [id, expected] : {std::pair{0xAB, "00AB"}, std::pair{0x05, "0005"}, std::pair{0x00, "0000"}}) {
        inFlashMode(withIdentity({static_cast<uint8_t>(id)}));
        EXPECT_EQ(scanner.GetScannerID(), expected);
        EXPECT_EQ(sentSince(), toBytes("I"));
    }
}

TEST_F(GenericCommandsTest, GetScannerIdEx2ReadsOneOrTwoBytesByTheFileIdentity) {
    struct Case {
        Bytes identity;
        std::string fileId;
        std::string expected;
    };
    // By these cases a file identity beginning with "00" asks for one byte and any other one, even
    // an empty one, for two; the answer is built from the scanner's bytes, so "1234" still yields
    // "010A".
    for (const Case& c : {Case{{0x0C}, "000C", "000C"}, Case{{0x3A, 0x07}, "3A07", "3A07"},
                          Case{{0x01, 0x0A}, "1234", "010A"}, Case{{0x00, 0x05}, "", "0005"},
                          Case{{0x07}, "00", "0007"}}) {
        SCOPED_TRACE(c.fileId);
        inFlashMode(withIdentity(c.identity));
        EXPECT_EQ(scanner.GetScannerIDEx2(c.fileId), c.expected);
        EXPECT_EQ(sentSince(), toBytes("I"));
        // An empty input buffer shows that exactly as many bytes were read as the model sent, none
        // left behind.
        EXPECT_EQ(bench->comm->InBufferCount(), 0);
    }
}

TEST_F(GenericCommandsTest, IdentityTimeOutsAndHalfAnswersRaise10001) {
    FaultPlan silent;
    silent.silent("id");
    inFlashMode({}, silent);
    // The unary plus turns each captureless lambda into a plain function pointer, so both fit one
    // initializer list; both calls report the same source, GetScannerID.
    for (auto call : {+[](clsScanner& s) { s.GetScannerID(); }, +[](clsScanner& s) { s.GetScannerIDEx2("3A07"); }}) {
        Error e = failure([&] { call(scanner); });
        EXPECT_EQ(e.number, 10001);
        EXPECT_EQ(e.source, "clsScanner.GetScannerID");
        EXPECT_EQ(e.description, "An error occured while trying to read the ID byte from the scanner.");
    }
    // A one-byte identity where the file asks for two is a time-out on the second byte.
    inFlashMode(withIdentity({0x0C}));
    EXPECT_EQ(failure([&] { scanner.GetScannerIDEx2("3A07"); }).number, 10001);
}

TEST_F(GenericCommandsTest, GetBaseNumberCollectsFiveCharacters) {
    struct Case {
        std::string scannerText;
        std::string expected;
    };
    for (const Case& c : {Case{"12345", "12345"}, Case{"AB", "?????"}, Case{"ABCDEF", "ABCDE"},
                          Case{"AB\x15", "?????"}, Case{"A1B2", "?????"}}) {
        SCOPED_TRACE(c.scannerText);
        inFlashMode(withBase(c.scannerText));
        EXPECT_EQ(scanner.GetBaseNumber(), c.expected);
        EXPECT_EQ(sentSince(), toBytes("B"));
    }
}

TEST_F(GenericCommandsTest, GetBaseNumberWaitsTwentyFiveMillisecondsAfterEachCharacter) {
    inFlashMode(withBase("12345"));
    double start = clock.now();
    scanner.GetBaseNumber();
    // Five characters at 25 ms each make 0.125 s, with 2 ms allowed for the rest of the exchange.
    EXPECT_NEAR(clock.now() - start, 0.125, 0.002);
}

TEST_F(GenericCommandsTest, ASilentBaseNumberRaises10000) {
    FaultPlan silent;
    silent.silent("base");
    inFlashMode({}, silent);
    double start = clock.now();
    Error e = failure([&] { scanner.GetBaseNumber(); });
    EXPECT_EQ(e.number, 10000);
    EXPECT_EQ(e.source, "clsScanner.GetBaseNumber");
    EXPECT_EQ(e.description, "An error occured while trying to read the base number from the scanner.");
    // The read gives up only after more than ten virtual seconds have passed.
    EXPECT_GT(clock.now() - start, 10.0);
}

TEST_F(GenericCommandsTest, TestDeviceSendsAckAndEndsAtXon) {
    inFlashMode();
    scanner.TestDevice();
    // The link test writes the single byte 0x06 and consumes everything the scanner answered.
    EXPECT_EQ(sentSince(), Bytes{0x06});
    EXPECT_EQ(bench->comm->InBufferCount(), 0);
}

TEST_F(GenericCommandsTest, TestDeviceGivesUpQuietlyAfterThreeMissesInARow) {
    FaultPlan silent;
    silent.silent("test");
    inFlashMode({}, silent);
    // The model stays silent, so bytes are placed on the host's input directly: 0x15, 0x13 and
    // 0x00 are three misses and 0x11 (XON) follows them.
    bench->comm->deliver({0x15, 0x13, 0x00, 0x11});
    scanner.TestDevice();
    // The fourth byte, XON, was never read: the test stopped after the third miss.
    EXPECT_EQ(bench->comm->InBufferCount(), 1);
}

TEST_F(GenericCommandsTest, TestDeviceAcceptsXonAfterAMiss) {
    FaultPlan silent;
    silent.silent("test");
    inFlashMode({}, silent);
    // One miss, then XON ends the test; the 0x42 after it stays unread, so reading stops right at
    // XON.
    bench->comm->deliver({0x15, 0x11, 0x42});
    scanner.TestDevice();
    EXPECT_EQ(bench->comm->InBufferCount(), 1);
}

TEST_F(GenericCommandsTest, TestDeviceRaises10002WhenNothingComes) {
    FaultPlan silent;
    silent.silent("test");
    inFlashMode({}, silent);
    // With nothing delivered at all the link test raises instead of returning quietly.
    Error e = failure([&] { scanner.TestDevice(); });
    EXPECT_EQ(e.number, 10002);
    EXPECT_EQ(e.source, "clsScanner.TestDevice");
    EXPECT_EQ(e.description, "An error occured while testing communications with the scanner.");
}

TEST_F(GenericCommandsTest, ExitProgramModeSendsXAndClosesOnlyAnOpenPort) {
    inFlashMode();
    scanner.ExitProgramMode();
    EXPECT_EQ(sentSince(), toBytes("X"));
    EXPECT_FALSE(bench->comm->PortOpen());
    EXPECT_EQ(bench->model->exits(), 1);
    EXPECT_FALSE(bench->model->inFlashMode());
    // A second exit writes nothing, because the first one left the port closed.
    size_t writes = bench->comm->writes().size();
    scanner.ExitProgramMode();
    EXPECT_EQ(bench->comm->writes().size(), writes);
}

TEST_F(GenericCommandsTest, TheLoaderHearsNothingFromAHostThatStayedAtTheBootRate) {
    inFlashMode();
    // The loader has moved to 38400 while the host goes back to the boot rate, so the model counts
    // the "I" as one byte at the wrong rate and the identity read times out.
    bench->comm->setSettings("9600,N,8,1");
    EXPECT_EQ(failure([&] { scanner.GetScannerID(); }).number, 10001);
    EXPECT_EQ(bench->model->wrongBaudBytes(), 1);
}

TEST_F(GenericCommandsTest, TheOtherMembersDoNothing) {
    // A fresh scanner with no serial object: every file member is empty or zero, and only the
    // user-mode flag keeps what is set.
    clsScanner s;
    EXPECT_EQ(s.FileName(), "");
    EXPECT_EQ(s.FileBaseNumber(), "");
    EXPECT_EQ(s.FileID(), "");
    EXPECT_EQ(s.FileSize(), 0);
    EXPECT_EQ(s.File(), nullptr);
    EXPECT_FALSE(s.UserMode());
    s.setUserMode(true);
    EXPECT_TRUE(s.UserMode());
    std::string err = "kept";
    // The download and upload calls return false and leave the caller's error text as it was.
    EXPECT_FALSE(s.DownloadSoftware(err));
    EXPECT_EQ(err, "kept");
    EXPECT_FALSE(s.UploadSoftware("x", err));
    EXPECT_EQ(err, "kept");
    // Nothing is touched, so none of these needs a serial object.
    s.EraseMemory();
    s.DownloadTable();
    bool save = false;
    s.VerifyFile("x.mot", save);
    s.setEraseAll(true);
}

}  // namespace
}  // namespace vantor
