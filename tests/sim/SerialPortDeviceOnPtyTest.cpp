// A recorded session played on a serial port (here the slave of a pseudo-terminal, standing for the
// far end of a port pair) by the device that drives a model through the system's serial port: the
// answers come back, the port follows the session's rates, and a wrong byte is reported.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "comm/SerialPort.h"
#include "sim/SerialPortDevice.h"
#include "sim/SessionReplayModel.h"

namespace vantor::sim {
namespace {

const char* kSession =
    "# vantor: open 9600,N,8,1\n"
    "# vantor: step Scanner in Flash Mode\n"
    "w 0 FLASH\n"
    "r 30 ^Q\n"
    "# vantor: settings 115200,N,8,1\n"
    "# vantor: step Downloading new software\n"
    "w 0 P^@^A\n"
    "r 5 OK\n";

// The host's end: the pseudo-terminal's master.
class SerialPortDeviceOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        std::istringstream in(kSession);
        model = std::make_unique<SessionReplayModel>(SessionScript::parse(in, "s.script"), "s.script");
        port = makeSerialPort();
        port->setDevicePath(slavePath);
        device = std::make_unique<SerialPortDevice>(*model, port);
        device->start("9600,N,8,1");
    }
    void TearDown() override {
        device->stop();
        ::close(master);
        ::close(slave);
    }
    void hostWrites(const Bytes& data) { ASSERT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size())); }
    // What reaches the host within a second, up to `want` bytes.
    Bytes hostReads(size_t want) {
        Bytes got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            uint8_t buf[64];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    bool settled(bool (SessionReplayModel::*state)() const) {
        for (int i = 0; i < 100; ++i) {
            if (device->withModel([&](DeviceModel&) { return (model.get()->*state)(); })) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    int master = -1, slave = -1;
    std::string slavePath;
    std::unique_ptr<SessionReplayModel> model;
    std::shared_ptr<SerialPort> port;
    std::unique_ptr<SerialPortDevice> device;
};

TEST_F(SerialPortDeviceOnPty, PlaysTheSessionToItsEndAndFollowsItsRates) {
    hostWrites(toBytes("FLASH"));
    EXPECT_EQ(hostReads(1), Bytes{0x11});
    hostWrites({'P', 0, 1});
    EXPECT_EQ(hostReads(2), toBytes("OK"));
    EXPECT_TRUE(settled(&SessionReplayModel::finished));
    EXPECT_FALSE(model->diverged()) << model->report();
    EXPECT_EQ(device->hostBaud(), 115200);
    EXPECT_EQ(port->Settings(), "115200,N,8,1") << "the device's own port follows the session's rate";
    EXPECT_FALSE(device->answersPending());
    EXPECT_EQ(device->failure(), "");
}

TEST_F(SerialPortDeviceOnPty, AWrongByteStopsTheAnswersAndIsReportedWithItsPlace) {
    hostWrites(toBytes("FLAST"));
    ASSERT_TRUE(settled(&SessionReplayModel::diverged));
    EXPECT_TRUE(hostReads(1).empty()) << "no answer after a divergence";
    EXPECT_EQ(device->withModel([&](DeviceModel&) { return model->report(); }),
              "the host's bytes differ from the session at s.script line 3, offset 4 of its data (host byte 5 of the "
              "session): expected 0x48, received 0x54; the control was in the step \"Scanner in Flash Mode\"");
}

}  // namespace
}  // namespace vantor::sim
