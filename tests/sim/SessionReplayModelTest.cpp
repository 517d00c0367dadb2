// The replayer as the scanner: answers after the recorded pauses, and the first divergence reported
// with the session's line, the offset, the bytes and the step.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "sim/SessionReplayModel.h"

namespace vantor::sim {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace session_replay {

// The host's end as the model sees it: what was sent and when, the rate and a clock set by the test.
struct FakeLine : DeviceLine {
    struct Sent {
        Bytes data;
        double delayMs;
    };
    std::vector<Sent> sent;
    int32_t baud = 9600;
    double time = 100;
    void send(const Bytes& data, double delayMs) override { sent.push_back({data, delayMs}); }
    int32_t hostBaud() const override { return baud; }
    double now() const override { return time; }
};

SessionReplayModel model(const std::string& text, double speed = 1) {
    std::istringstream in(text);
    return SessionReplayModel(SessionScript::parse(in, "s.script"), "s.script", speed);
}

const char* kSession =
    "# vantor: open 9600,N,8,1\n"       // 1
    "# vantor: step Scanner in Flash Mode\n"
    "w 0 FLASH\n"                       // 3
    "r 1500 ^Q\n"
    "r 20 ^Q\n"                         // 5
    "# vantor: settings 38400,N,8,1\n"
    "# vantor: step Downloading new software\n"
    "w 100 P^@^A\n"                     // 8
    "w 0 ^B^C\n"
    "r 4 ^Q\n"                          // 10
    "# vantor: close\n";

TEST(SessionReplayModel, AnswersAfterTheRecordedPausesCompressedByTheSpeed) {
    for (double speed : {1.0, 10.0}) {
        auto m = model(kSession, speed);
        FakeLine line;
        m.onOpen(line);
        EXPECT_TRUE(line.sent.empty()) << "nothing before the host wrote";
        m.receive(toBytes("FLASH"), line);
        ASSERT_EQ(line.sent.size(), 2u);
        EXPECT_EQ(line.sent[0].data, Bytes{0x11});
        EXPECT_NEAR(line.sent[0].delayMs, 1500 / speed, 1e-6);
        EXPECT_NEAR(line.sent[1].delayMs, 1520 / speed, 1e-6) << "each pause counts from the operation before";
        line.baud = 38400;
        line.time = 102;
        m.receive({'P', 0, 1, 2, 3}, line);
        ASSERT_EQ(line.sent.size(), 3u);
        EXPECT_NEAR(line.sent[2].delayMs, 4 / speed, 1e-6);
        EXPECT_TRUE(m.finished());
        EXPECT_FALSE(m.diverged());
        EXPECT_EQ(m.hostBytesChecked(), 10);
        m.onClose(line);
        EXPECT_FALSE(m.diverged());
    }
}

TEST(SessionReplayModel, TheFirstDifferentByteIsReportedWithLineOffsetBytesAndStep) {
    auto m = model(kSession);
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("FLASH"), line);
    line.baud = 38400;
    m.receive({'P', 0, 1, 9, 3, 4}, line);
    ASSERT_TRUE(m.diverged());
    EXPECT_FALSE(m.finished());
    EXPECT_EQ(m.report(),
              "the host's bytes differ from the session at s.script line 9, offset 0 of its data (host byte 9 of "
              "the session): expected 0x2 0x3, received 0x9 0x3 0x4; the control was in the step \"Downloading new "
              "software\"");
    EXPECT_EQ(line.sent.size(), 2u) << "no answer after a divergence";
}

TEST(SessionReplayModel, TheLineRateIsCheckedAgainstTheSessionsSettings) {
    auto m = model(kSession);
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("FLASH"), line);
    m.receive({'P'}, line);  // still at 9600: the session moved to 38400
    ASSERT_TRUE(m.diverged());
    EXPECT_NE(m.report().find("the host's line runs at 9600 baud where the session has 38400 at s.script line 8"),
              std::string::npos)
        << m.report();
}

TEST(SessionReplayModel, ALastByteReadAtTheNextRateIsNoDivergence) {
    auto m = model(kSession);
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("FLAS"), line);
    line.baud = 38400;  // the host moved the line before the device read its last byte
    m.receive(toBytes("H"), line);
    EXPECT_FALSE(m.diverged()) << m.report();
}

TEST(SessionReplayModel, ClosingWhereTheSessionHasTheHostWriteIsADivergence) {
    auto m = model(kSession);
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("FLASH"), line);
    m.onClose(line);
    ASSERT_TRUE(m.diverged());
    EXPECT_NE(m.report().find("the host closed the line where the session has it write at s.script line 8"),
              std::string::npos)
        << m.report();
    EXPECT_NE(m.report().find("received nothing"), std::string::npos);
}

TEST(SessionReplayModel, BytesAfterTheEndAreADivergence) {
    auto m = model("w 0 AB\nr 5 ^Q\n");
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("AB"), line);
    EXPECT_TRUE(m.finished());
    m.receive(toBytes("X"), line);
    ASSERT_TRUE(m.diverged());
    EXPECT_EQ(m.report(), "the host wrote more than the session holds at the end of s.script: expected nothing, received 0x58");
}

TEST(SessionReplayModel, AFuzzLineToleratesItsShareOfDifferentBytes) {
    auto m = model("f 20 -\nw 0 ABCDEFGHIJ\nw 0 KLMNO\n");
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("AxCDEFGyIJ"), line);  // 2 of 10 differ: 20 %
    EXPECT_FALSE(m.diverged()) << m.report();
    m.receive(toBytes("KLxyO"), line);  // 2 of 5: 40 %
    EXPECT_TRUE(m.diverged());
    EXPECT_NE(m.report().find("line 3, offset 3"), std::string::npos) << m.report();
}

TEST(SessionReplayModel, ASessionWithoutNotesChecksBytesOnly) {
    auto m = model("d 0 /dev/ttyUSB0\nw 0 A\nr 1 B\nw 2 C\n");
    FakeLine line;
    line.baud = 115200;
    m.onOpen(line);
    m.receive(toBytes("A"), line);
    m.onClose(line);  // umockdev-record does not write when the line closed
    m.onOpen(line);
    m.receive(toBytes("C"), line);
    EXPECT_TRUE(m.finished()) << m.report();
}

// On a line that shows no closing, a host that stopped writing is found by its silence, counted from
// the session's own pause before the host's next write, and never before the host's first byte.
TEST(SessionReplayModel, AHostSilentPastItsRecordedPauseIsADivergenceOnlyOnceItHasWritten) {
    auto m = model(kSession);
    FakeLine line;
    m.onOpen(line);
    EXPECT_FALSE(m.hostOverdue(1000, 10)) << "a host not yet started is not overdue";
    m.receive(toBytes("FLASH"), line);
    // The two answers are due at 101.5 and 101.52; the host's next write 100 ms after them.
    EXPECT_FALSE(m.hostOverdue(111.61, 10));
    EXPECT_TRUE(m.hostOverdue(111.63, 10));
    line.time = 111.63;
    m.hostKeptSilent(10, line);
    ASSERT_TRUE(m.diverged());
    EXPECT_EQ(m.report(),
              "the host wrote nothing for more than 10 s where the session has it write at s.script line 8, offset 0 "
              "of its data (host byte 6 of the session): expected 0x50 0x0 0x1, received nothing; the control was in "
              "the step \"Downloading new software\"");
    EXPECT_FALSE(m.hostOverdue(1000, 10)) << "reported once";
}

TEST(SessionReplayModel, AHostSilentInTheMiddleOfItsWriteCountsFromItsLastByte) {
    auto m = model(kSession);
    FakeLine line;
    m.onOpen(line);
    m.receive(toBytes("FLA"), line);
    EXPECT_FALSE(m.hostOverdue(109.9, 10));
    EXPECT_TRUE(m.hostOverdue(110.1, 10));
}

// Bytes that come before the host was seen opening the line meet a line of the session that is not
// one the host writes (a note, an answer, an empty write): a divergence that says so, never a read
// past the end of that line's data.
TEST(SessionReplayModel, BytesBeforeTheLineWasSeenOpeningAreADivergence) {
    const struct {
        const char* what;
        const char* session;
    } cases[] = {
        {"a note first", kSession},
        {"an answer first", "r 10 ^Q\nw 0 FLASH\n"},
        {"an empty write first", "w 0 \nw 0 FLASH\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = model(c.session);
        FakeLine line;
        m.receive(toBytes("FLASH"), line);
        ASSERT_TRUE(m.diverged());
        EXPECT_EQ(m.report().rfind("the host wrote before it was seen opening the line at s.script line 1, offset 0", 0), 0u)
            << m.report();
        EXPECT_NE(m.report().find("received 0x46 0x4C 0x41 0x53 0x48"), std::string::npos) << m.report();
        EXPECT_FALSE(m.finished());
        EXPECT_TRUE(line.sent.empty());
    }
}

}  // namespace session_replay
}  // namespace vantor::sim
