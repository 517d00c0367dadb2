/*
 * Tests modComm's byte helpers over a VirtualComm on the virtual clock, with the host recording
 * message boxes and turns. Writes are checked for byte order, wrapping to their width and
 * overflow. Reads are checked for time-outs that end on whole-second ticks, for bytes waiting or
 * arriving during the wait, and for the XOn flag. SendBreak is checked for its 300-baud probe, and
 * the last test jumps the wall clock in the middle of a read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "comm/modComm.h"
#include "platform/Error.h"
#include "sim/VirtualComm.h"
#include "support/VirtualTime.h"

using namespace vantor;
using vantor::sim::VirtualComm;

namespace {

// The clock starts at 10:00:00.5, half past a second, so the short time-out can be seen ending at
// the next whole second. The line reads one byte per Input.
class ByteHelpers : public vantor::testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        clock.set(VirtualClock::at(10, 0, 0.5));
        line = std::make_unique<VirtualComm>(clock);
        line->setPortOpen(true);
        line->setInputLen(1);
    }
    // Returns the number of the Error that f raises, or 0 when it raises nothing.
    int32_t errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.number;
        }
        return 0;
    }
    std::unique_ptr<VirtualComm> line;
};

struct WriteCase {
    const char* what;
    std::function<void(clsComm&)> write;
    Bytes expected;
};

// Each case uses a fresh port, so writes() holds only that call's single Output. Values wrap to
// their width: 65536 as a word gives 00 00, and 0x1FF as a byte gives FF. A count above four pads
// with leading zeros, and a count of 2 keeps the low bytes.
TEST_F(ByteHelpers, WritesValuesHighByteFirstModuloTheirWidth) {
    const WriteCase cases[] = {
        {"word 258", [](clsComm& c) { WriteWord(c, 258); }, {0x01, 0x02}},
        {"word 65536", [](clsComm& c) { WriteWord(c, 65536); }, {0x00, 0x00}},
        {"number count 4", [](clsComm& c) { WriteNumber(c, 0x01020304, 4); }, {1, 2, 3, 4}},
        {"number count 2", [](clsComm& c) { WriteNumber(c, 0x01020304, 2); }, {3, 4}},
        {"number count 6", [](clsComm& c) { WriteNumber(c, 0x01020304, 6); }, {0, 0, 1, 2, 3, 4}},
        {"number count 3 of 0xFFFFFF", [](clsComm& c) { WriteNumber(c, 0xFFFFFF, 3); }, {0xFF, 0xFF, 0xFF}},
        {"byte 256", [](clsComm& c) { WriteByte(c, 256); }, {0x00}},
        {"byte 0x1FF", [](clsComm& c) { WriteByte(c, 0x1FF); }, {0xFF}},
    };
    for (const auto& c : cases) {
        VirtualComm fresh(clock);
        fresh.setPortOpen(true);
        c.write(fresh);
        ASSERT_EQ(fresh.writes().size(), 1u) << c.what << ": one Output per call";
        EXPECT_EQ(fresh.writes()[0].data, c.expected) << c.what;
    }
}

// A negative value raises kOverflow before any Output, so writes() stays empty.
TEST_F(ByteHelpers, NegativeValuesOverflowBeforeAnythingIsSent) {
    EXPECT_EQ(errorOf([&] { WriteByte(*line, -1); }), kOverflow);
    EXPECT_EQ(errorOf([&] { WriteWord(*line, -2); }), kOverflow);
    EXPECT_EQ(errorOf([&] { WriteNumber(*line, -300, 3); }), kOverflow);
    EXPECT_TRUE(line->writes().empty());
}

// Indices 10 to 20 over a 16-byte array send only 10 to 15, the six bytes 0xAA to 0xAF, and show
// no box.
TEST_F(ByteHelpers, WriteBytesClipsAtTheUpperBound) {
    Bytes data(16);
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    WriteBytes(*line, data, 10, 20);
    ASSERT_EQ(line->writes().size(), 1u);
    EXPECT_EQ(line->writes()[0].data, (Bytes{0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}));
    EXPECT_TRUE(host.boxes.empty());
}

// Neither failure raises. Each shows one box and sends nothing. The box texts must match exactly,
// padded numbers included.
TEST_F(ByteHelpers, WriteBytesReportsItsFailureInABoxAndSendsNothing) {
    Bytes data(16, 0x55);
    WriteBytes(*line, data, -3, 5);     // a start below the array
    WriteBytes(*line, data, 32767, 2);  // the upper index overflows 16 bits
    EXPECT_TRUE(line->writes().empty());
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0],
              "LBound(btOut_array) = -3, UBound(btOut_array) =  1, iCtr = -3, iStartIndex = -3, "
              "err = Subscript out of range");
    EXPECT_EQ(host.boxes[1],
              "LBound(btOut_array) =  0, UBound(btOut_array) = -1, iCtr =  0, iStartIndex =  32767, err = Overflow");
}

// From half past the second, a 25 ms time-out runs to the next whole second, about 0.5 s, and the
// host must get turns meanwhile.
TEST_F(ByteHelpers, ShortTimeOutEndsAtTheNextWholeSecond) {
    double start = clock.now();  // half past the second
    EXPECT_EQ(errorOf([&] { ReadByte(*line, 25); }), kReadTimeout);
    EXPECT_NEAR(clock.now() - start, 0.5, 0.03);
    EXPECT_GT(host.turns, 0) << "the host gets turns while the read waits";
}

// Starting at .0, .3 and .99 of a second, a 1000 ms time-out runs past one second but not past
// two, since it ends on a whole-second tick.
TEST_F(ByteHelpers, OneSecondTimeOutLastsBetweenOneAndTwoSeconds) {
    for (double fraction : {0.0, 0.3, 0.99}) {
        clock.set(VirtualClock::at(10, 0, 0) + fraction);
        double start = clock.now();
        EXPECT_EQ(errorOf([&] { ReadByte(*line, 1000); }), kReadTimeout);
        double waited = clock.now() - start;
        EXPECT_GT(waited, 1.0) << fraction;
        EXPECT_LE(waited, 2.0) << fraction;
    }
}

// Starting half a second before midnight, the time of day rolls over during the wait. The read
// must still time out, and the timer must stand below 2 afterwards.
TEST_F(ByteHelpers, TimeOutAcrossMidnightStillEnds) {
    clock.set(VirtualClock::at(23, 59, 59.5));
    EXPECT_EQ(errorOf([&] { ReadByte(*line, 1000); }), kReadTimeout);
    EXPECT_LT(clock.timer(), 2.0);
}

// Waiting bytes come without the clock moving. xon is set true only when the byte read is 0x11.
TEST_F(ByteHelpers, WaitingBytesComeAtOnceAndInOrder) {
    line->deliver({0x41, 0x11});
    double start = clock.now();
    bool xon = true;
    EXPECT_EQ(ReadByteXOn(*line, 5000, xon), 0x41);
    EXPECT_FALSE(xon);
    EXPECT_EQ(ReadByteXOn(*line, 5000, xon), 0x11);
    EXPECT_TRUE(xon);
    EXPECT_EQ(clock.now(), start);
}

// A byte due at 300 ms is returned at 300 ms, not at a whole-second tick.
TEST_F(ByteHelpers, AByteArrivingDuringTheWaitIsReturnedWhenItArrives) {
    line->deliver({0x7E}, 300);
    double start = clock.now();
    EXPECT_EQ(ReadByte(*line, 2000), 0x7E);
    EXPECT_NEAR(clock.now() - start, 0.3, 0.001);
}

// With the last flag true, the read sleeps the full 40 ms and then looks once. With nothing there
// it raises kSubscriptOutOfRange. With a byte due at 10 ms, it returns that byte after the sleep.
TEST_F(ByteHelpers, NoWaitReadSleepsTheTimeOutAndFailsWithNineWhenNothingCame) {
    double start = clock.now();
    bool xon = false;
    EXPECT_EQ(errorOf([&] { ReadByteEx(*line, 40, xon, true); }), kSubscriptOutOfRange);
    EXPECT_NEAR(clock.now() - start, 0.040, 1e-6);
    line->deliver({0x11}, 10);
    EXPECT_EQ(ReadByteEx(*line, 40, xon, true), 0x11);
    EXPECT_TRUE(xon);
}

// A port taking 300 baud with model 1 gets a real break lasting 0.5 s. A port refusing 300 gets a
// 0x00 byte and 0.1 s. Model 15 gets neither break nor break-length wait even when 300 is
// accepted. The rate reads 9600 afterwards in each case.
TEST_F(ByteHelpers, BreakOnlyWhereThePortTakes300BaudAndNeverForEgretBT) {
    struct Case {
        bool accepts300;
        int32_t model;
        bool expectBreak;
    } cases[] = {{true, 1, true}, {false, 1, false}, {true, 15, false}};
    for (auto c : cases) {
        VirtualComm port(clock);
        port.accepts300Baud = c.accepts300;
        port.setPortOpen(true);
        port.setSettings("9600,N,8,1");
        double start = clock.now();
        SendBreak(port, c.model);
        EXPECT_EQ(port.breaks(), c.expectBreak ? 1 : 0);
        EXPECT_EQ(port.allWritten(), c.expectBreak ? Bytes{} : Bytes{0x00});
        EXPECT_NEAR(clock.now() - start, c.expectBreak ? 0.5 : 0.1, 1e-6);
        int32_t baud = 0;
        port.GetCommState(baud);
        EXPECT_EQ(baud, 9600) << "the probe restores the rate";
    }
}

}  // namespace

namespace {

// The local time of day jumps while a read waits (daylight saving time ends or begins, somebody sets
// the clock): the read's time-out still ends on the whole-second ticks of real time, neither an hour
// late nor at once.
TEST_F(ByteHelpers, AReadTimeOutCountsRealSecondsWhateverTheLocalClockDoes) {
    // The wall clock jumps once, on the host's first turn during the read. The steady micros()
    // clock measures how long the read took.
    struct Case {
        const char* what;
        double jump;         // seconds the local clock jumps at the read's first turn
        int32_t timeoutMs;
        double byteAfterMs;  // when the scanner's byte arrives; negative: it never does
        int32_t error;       // 0: the byte is read
        double mostSeconds;  // the longest the read may take on the steady clock
    };
    // A jump back of an hour must still end a 1000 ms wait within 2 s and a 25 ms wait within 1 s.
    // A jump ahead must not end the wait before the byte due at 300 or 1200 ms.
    const Case cases[] = {
        {"an hour back, nothing arrives, 1000 ms", -3600, 1000, -1, kReadTimeout, 2.0},
        {"an hour back, nothing arrives, 25 ms", -3600, 25, -1, kReadTimeout, 1.0},
        {"an hour ahead, the byte comes after 300 ms", 3600, 1000, 300, 0, 0.31},
        {"ten seconds ahead, the byte comes after 1200 ms", 10, 2000, 1200, 0, 1.21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualComm fresh(clock);
        fresh.setPortOpen(true);
        fresh.setInputLen(1);
        if (c.byteAfterMs >= 0) fresh.deliver(Bytes{0x42}, c.byteAfterMs);
        bool jumped = false;
        host.onTurn = [&] {
            if (!jumped) clock.jumpWallClock(c.jump);
            jumped = true;
        };
        const int64_t start = clock.micros();
        uint8_t got = 0;
        EXPECT_EQ(errorOf([&] { got = ReadByte(fresh, c.timeoutMs); }), c.error);
        host.onTurn = nullptr;
        EXPECT_TRUE(jumped);
        if (c.error == 0) {
            EXPECT_EQ(got, 0x42);
        }
        EXPECT_LE(static_cast<double>(clock.micros() - start) / 1e6, c.mostSeconds);
        // Undoes the jump, so each case starts at the same wall time.
        clock.jumpWallClock(-c.jump);
    }
}

}  // namespace
