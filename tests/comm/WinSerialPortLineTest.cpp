#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "comm/OutputBurst.h"
#include "comm/WinSerialPort.h"
#include "comm/modCommonStuff.h"
#include "support/ErrorAssert.h"

using namespace vantor;

namespace {

// A real COM port whose far end sends back every byte it receives: under Wine, a comN link to a
// pseudo-terminal whose master echoes (tests/windows/wine-tests.sh sets it up and names the port in
// VANTOR_TEST_ECHO_COM). Without one these tests have nothing to run on.
class EchoPort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("VANTOR_TEST_ECHO_COM");
        if (!name || !*name) GTEST_SKIP() << "VANTOR_TEST_ECHO_COM names no echoing COM port";
        port.setDevicePath(name);
        port.setInputLen(1);
        port.setPortOpen(true);
    }
    void TearDown() override { port.setPortOpen(false); }

    // Reads n bytes the way the byte helpers do: wait, count, take one at a time.
    Bytes readBack(size_t n, int waitMs = 3000) {
        Bytes got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (got.size() < n && std::chrono::steady_clock::now() < until) {
            if (port.InBufferCount() == 0 && !port.waitForInput(50)) continue;
            Bytes b = port.Input();
            got.insert(got.end(), b.begin(), b.end());
        }
        return got;
    }
    WinSerialPort port;
};

TEST_F(EchoPort, EveryByteValueTravelsUntranslated) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    port.Output(all);
    EXPECT_EQ(readBack(all.size()), all);
}

// Within what the far end's buffers hold while nobody reads: an echo of a longer write would stall
// both directions, as on a real loop-back.
TEST_F(EchoPort, ALongWriteArrivesWhole) {
    port.setSettings("115200,N,8,1");
    Bytes big(3000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
    port.Output(big);
    EXPECT_EQ(readBack(big.size(), 10000), big);
}

TEST_F(EchoPort, InputLenOneTakesTheOldestByteAndCountsTheRest) {
    port.Output(toBytes("abc"));
    ASSERT_TRUE(port.waitForInput(3000));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (port.InBufferCount() < 3 && std::chrono::steady_clock::now() < until) port.waitForInput(20);
    EXPECT_EQ(port.InBufferCount(), 3);
    EXPECT_EQ(port.Input(), toBytes("a"));
    EXPECT_EQ(port.InBufferCount(), 2);
    EXPECT_EQ(port.Input(), toBytes("b"));
    EXPECT_EQ(port.Input(), toBytes("c"));
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().empty());
}

TEST_F(EchoPort, ClearInputAndACountOfZeroDropWhatWaits) {
    for (int how = 0; how < 2; ++how) {
        port.Output(toBytes("stale"));
        ASSERT_EQ(readBack(1), toBytes("s"));  // the wait reads one byte ahead; it must be dropped too
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (port.InBufferCount() < 4 && std::chrono::steady_clock::now() < until) port.waitForInput(20);
        port.waitForInput(50);
        if (how == 0)
            port.ClearInput();
        else
            port.setInBufferCount(0);
        EXPECT_EQ(port.InBufferCount(), 0) << how;
        port.Output(toBytes("new"));
        EXPECT_EQ(readBack(3), toBytes("new")) << how;
    }
}

TEST_F(EchoPort, AWaitWithNothingComingLastsItsTimeAndAByteEndsItEarly) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.waitForInput(300));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 2.0);

    port.Output(Bytes{0x11});
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.waitForInput(5000));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_EQ(port.InBufferCount(), 1);
    EXPECT_EQ(port.Input(), Bytes{0x11});
}

TEST_F(EchoPort, RatesGoThroughTheDeviceControlBlock) {
    for (int32_t baud : {9600, 19200, 38400, 57600, 115200}) {
        port.setSettings(std::to_string(baud) + ",N,8,1");
        int32_t read = 0;
        ASSERT_TRUE(port.GetCommState(read)) << baud;
        EXPECT_EQ(read, baud);
    }
    EXPECT_TRUE(port.SetCommState(300));
    int32_t read = 0;
    EXPECT_TRUE(port.GetCommState(read));
    EXPECT_EQ(read, 300);
    // Whatever the port answers, the question never raises and leaves the port as it was.
    port.setSettings("38400,N,8,1");
    (void)PortRejects300Baud(port);
    EXPECT_TRUE(port.GetCommState(read));
    EXPECT_EQ(read, 38400);
}

TEST_F(EchoPort, ABreakIsHeldAndReleasedWithoutError) {
    port.setBreak(true);
    port.setBreak(false);
    port.Output(toBytes("after"));
    EXPECT_EQ(readBack(5), toBytes("after"));
}

TEST_F(EchoPort, ABurstGoesOutInOnePieceBeforeAnythingElseHappens) {
    {
        OutputBurst burst(port);
        for (uint8_t b : toBytes("held")) port.Output(Bytes{b});
    }
    EXPECT_EQ(readBack(4), toBytes("held"));
}

TEST_F(EchoPort, ASecondOpeningOfAnOpenPortIs8005) {
    EXPECT_TRUE(vantor::testing::raisesError([&] { port.setPortOpen(true); }, 8005, "clsComm", "Port already open"));
    EXPECT_TRUE(port.PortOpen());
}

}  // namespace
