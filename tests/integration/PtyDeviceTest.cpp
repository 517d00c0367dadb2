// The simulator behind a pseudo-terminal, spoken to through the real serial port in real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "comm/PosixSerialPort.h"
#include "comm/modComm.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/BootLoaderModel.h"
#include "sim/DeviceModel.h"
#include "sim/PtyDevice.h"
#include "support/ScriptedHost.h"

namespace vantor {
namespace {

using sim::BootLoaderModel;
using sim::PtyDevice;

class PtyDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        module().reset();
        module().gBootFlashBaudRate = 9600;
        module().gScannerModel = 1;
        setHost(&host);
        device.start();
        port->setDevicePath(device.slavePath());
    }
    void TearDown() override {
        port->setPortOpen(false);
        device.stop();
        setHost(nullptr);
        module().reset();
    }

    testing::ScriptedHost host;
    BootLoaderModel model;
    PtyDevice device{model};
    std::shared_ptr<PosixSerialPort> port = std::make_shared<PosixSerialPort>();
};

TEST_F(PtyDeviceTest, TheHandshakeAndTheGenericCommandsWorkOverThePseudoTerminal) {
    clsScanner scanner;
    scanner.setCommObject(port);
    std::string boot = "0102030405060708";
    scanner.EnterProgramMode(false, boot, false);
    // The loader hears only a host at 38400, so an identity answer proves the move.
    EXPECT_EQ(scanner.GetScannerID(), "000C");
    EXPECT_EQ(scanner.GetBaseNumber(), "12345");
    scanner.TestDevice();
    scanner.ExitProgramMode();
    EXPECT_FALSE(port->PortOpen());

    device.stop();
    EXPECT_EQ(device.failure(), "");
    EXPECT_EQ(model.bootImage(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(model.exits(), 1);
    EXPECT_EQ(model.wrongBaudBytes(), 0);
}

TEST(PtyDevicePacingTest, AnswersAreNeverFasterThanTheHostsRate) {
    sim::BootLoaderConfig config;
    config.romBaud = 1200;
    BootLoaderModel model(config);
    PtyDevice device(model);
    device.start();
    PosixSerialPort port;
    port.setDevicePath(device.slavePath());
    port.setSettings("1200,N,8,1");
    port.setPortOpen(true);
    port.setInputLen(1);
    WriteByte(port, 0x00);
    EXPECT_EQ(ReadByte(port, 2000), 0x00);
    WriteByte(port, 0x55);
    EXPECT_EQ(ReadByte(port, 2000), 0xAA);
    WriteWord(port, 12);
    EXPECT_EQ(ReadByte(port, 2000), 0x00);
    EXPECT_EQ(ReadByte(port, 2000), 12);

    // Twelve bytes out and their twelve echoes and the closing byte back: at 1200 baud (8.3 ms a
    // byte) that cannot take less than the 13 answer bytes' time on the wire.
    auto start = std::chrono::steady_clock::now();
    port.Output(Bytes(12, 0x5A));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ReadByte(port, 2000), 0x5A);
    EXPECT_EQ(ReadByte(port, 2000), 0xAA);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 13 * 10.0 / 1200);

    port.setPortOpen(false);
    device.stop();
    EXPECT_TRUE(model.bootLoaded());
    EXPECT_EQ(model.bootImage(), Bytes(12, 0x5A));
}

// Notes the time on the wire and the rate of every byte it hears, and answers the last of a run
// of bytes with XON.
class WireClock : public sim::DeviceModel {
public:
    std::vector<double> times;
    std::vector<int32_t> rates;
    size_t answerAfter = 0;

protected:
    void consume(uint8_t, sim::DeviceLine& line) override {
        times.push_back(line.now());
        rates.push_back(line.hostBaud());
        if (times.size() == answerAfter) line.send(Bytes{0x11});
    }
};

// A block written in one go reaches the scanner byte by byte at the line's pace, and the answer
// to its last byte comes one byte time after that byte came off the wire, however late the
// device's thread got to it.
TEST(PtyDevicePacingTest, BytesCarryTheirTimeOnTheWireAndAnswersCountFromIt) {
    WireClock model;
    model.answerAfter = 12;
    PtyDevice device(model);
    device.start();
    PosixSerialPort port;
    port.setDevicePath(device.slavePath());
    port.setSettings("1200,N,8,1");
    port.setPortOpen(true);
    port.setInputLen(1);
    const double byteTime = 10.0 / 1200;

    auto start = std::chrono::steady_clock::now();
    port.Output(Bytes(12, 0x5A));
    EXPECT_EQ(ReadByte(port, 2000), 0x11);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    port.setPortOpen(false);
    device.stop();

    ASSERT_EQ(model.times.size(), 12u);
    for (size_t i = 1; i < model.times.size(); ++i) EXPECT_NEAR(model.times[i] - model.times[i - 1], byteTime, 1e-9);
    EXPECT_EQ(model.rates, std::vector<int32_t>(12, 1200));
    // Twelve bytes out and one back cannot take less than thirteen byte times.
    EXPECT_GE(seconds, 13 * byteTime);
}

// Answers each byte it hears with `answer` bytes.
class Answerer : public sim::DeviceModel {
public:
    size_t answer = 1;

protected:
    void consume(uint8_t, sim::DeviceLine& line) override { line.send(Bytes(answer, 0x11)); }
};

// Behind an adapter with a latency timer, a short answer waits the timer out; a long one goes in
// full packets as they fill, the rest when the timer runs out.
TEST(PtyDeviceAdapterTest, AnswersAreHeldLikeAUsbSerialAdaptersLatencyTimer) {
    const double latency = 0.040;
    const double byteTime = 10.0 / 115200;
    struct Case {
        double latencyMs;
        size_t answer;
    } cases[] = {{0, 1}, {latency * 1000, 1}, {latency * 1000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.latencyMs) + " ms, " + std::to_string(c.answer) + " bytes");
        Answerer model;
        model.answer = c.answer;
        PtyDevice device(model);
        device.setAdapterLatency(c.latencyMs);
        device.start();
        PosixSerialPort port;
        port.setDevicePath(device.slavePath());
        port.setSettings("115200,N,8,1");
        port.setPortOpen(true);
        port.setInputLen(0);
        auto start = std::chrono::steady_clock::now();
        port.Output(Bytes{0x01});
        size_t got = 0;
        double firstPacket = -1;
        while (got < c.answer && port.waitForInput(2000)) {
            got += port.Input().size();
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (firstPacket < 0 && got >= std::min<size_t>(c.answer, PtyDevice::kAdapterPacketBytes)) firstPacket = t;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        port.setPortOpen(false);
        device.stop();
        EXPECT_EQ(got, c.answer);
        // The host's byte, then the answer up to the first byte of its last packet, on the wire.
        double lastPacketStarts = (2 + (c.answer - 1) / PtyDevice::kAdapterPacketBytes * PtyDevice::kAdapterPacketBytes) * byteTime;
        if (c.latencyMs == 0) {
            EXPECT_LT(seconds, latency) << "no adapter, no wait";
        } else if (c.answer == 1) {
            EXPECT_GE(seconds, lastPacketStarts + latency) << "a short answer waits for the timer";
        } else {
            EXPECT_LT(firstPacket, latency) << "a full packet goes at once";
            EXPECT_GE(seconds, lastPacketStarts + latency) << "the rest waits for the timer";
        }
    }
}

TEST(PtyDeviceLifeTest, StartsAndStopsCleanly) {
    BootLoaderModel model;
    PtyDevice device(model);
    EXPECT_EQ(device.slavePath(), "");
    device.start();
    device.start();  // already running: nothing changes
    EXPECT_TRUE(device.running());
    std::string path = device.slavePath();
    EXPECT_EQ(access(path.c_str(), F_OK), 0);

    PosixSerialPort port;
    port.setDevicePath(path);
    port.setPortOpen(true);
    device.stop();
    device.stop();
    EXPECT_FALSE(device.running());
    // The line is gone under the host, as when an adapter is unplugged: reading it fails.
    EXPECT_THROW(port.InBufferCount(), Error);
    port.setPortOpen(false);

    device.start();
    EXPECT_TRUE(device.running());
    device.stop();
}

}  // namespace
}  // namespace vantor
