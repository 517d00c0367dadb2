// Low latency on opening a port: asked for where the device has it, put back on closing, and never
// a reason to fail. The policy runs against a stand-in device; the real calls against a
// pseudo-terminal, which has neither setting.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "comm/LowLatency.h"
#include "comm/PosixLatencyControls.h"
#include "comm/PosixSerialPort.h"

using namespace vantor;

namespace {

// A device with a low-latency flag and a latency timer, either of which may be missing or refuse
// changes; it records every change asked of it.
class StandInDevice : public LowLatency::Controls {
public:
    std::optional<bool> flag;
    std::optional<int> timerMs;
    bool refuseFlag = false;
    bool refuseTimer = false;
    std::vector<std::string> changes;

    std::optional<bool> lowLatency() override { return flag; }
    bool setLowLatency(bool on) override {
        changes.push_back(std::string("flag ") + (on ? "on" : "off"));
        if (!flag || refuseFlag) return false;
        flag = on;
        return true;
    }
    std::optional<int> latencyTimerMs() override { return timerMs; }
    bool setLatencyTimerMs(int ms) override {
        changes.push_back("timer " + std::to_string(ms));
        if (!timerMs || refuseTimer) return false;
        timerMs = ms;
        return true;
    }
};

struct Case {
    const char* name;
    std::optional<bool> flag;
    std::optional<int> timerMs;
    bool refuseFlag, refuseTimer;
    // While open, and what was asked of the device in all (request, then restore).
    std::optional<bool> flagWhileOpen;
    std::optional<int> timerWhileOpen;
    std::vector<std::string> changes;
};

const Case kCases[] = {
    {"usb adapter, both settable", false, 16, false, false, true, 1, {"flag on", "timer 1", "flag off", "timer 16"}},
    {"already low latency", true, 1, false, false, true, 1, {}},
    {"pseudo-terminal: neither", std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt, {}},
    {"TIOCSSERIAL refused", false, std::nullopt, true, false, false, std::nullopt, {"flag on"}},
    {"timer not writable", false, 16, false, true, true, 16, {"flag on", "timer 1", "flag off"}},
    {"both refused", false, 16, true, true, false, 16, {"flag on", "timer 1"}},
    {"built-in port: flag only", false, std::nullopt, false, false, true, std::nullopt, {"flag on", "flag off"}},
};

TEST(LowLatency, AsksWhereItCanAndPutsBackOnlyWhatItChanged) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StandInDevice device;
        device.flag = c.flag;
        device.timerMs = c.timerMs;
        device.refuseFlag = c.refuseFlag;
        device.refuseTimer = c.refuseTimer;
        LowLatency latency(device);
        EXPECT_NO_THROW(latency.request());
        EXPECT_EQ(device.flag, c.flagWhileOpen);
        EXPECT_EQ(device.timerMs, c.timerWhileOpen);
        latency.restore();
        EXPECT_EQ(device.flag, c.flag) << "the flag is as it was found";
        EXPECT_EQ(device.timerMs, c.timerMs) << "the timer is as it was found";
        latency.restore();
        EXPECT_EQ(device.changes, c.changes);
    }
}

TEST(LowLatency, APseudoTerminalHasNeitherSettingAndStillOpens) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    PosixLatencyControls controls(slave);
    EXPECT_FALSE(controls.lowLatency().has_value());
    EXPECT_FALSE(controls.latencyTimerMs().has_value());
    EXPECT_FALSE(controls.setLowLatency(true));

    PosixSerialPort port;
    port.setDevicePath(name);
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_THROW(port.setPortOpen(true)) << "round " << round;
        port.Output(std::string("ok"));
        char buf[2] = {};
        ASSERT_EQ(::read(master, buf, 2), 2);
        EXPECT_EQ(std::string(buf, 2), "ok");
        port.setPortOpen(false);
    }
    ::close(slave);
    ::close(master);
}

}  // namespace

// The second Ctrl-C ends the program from its signal handler, where the port is not closed the
// normal way: the adapter's timer still goes back to what it was. A plain file stands in for the
// sysfs latency_timer.
TEST(LowLatency, AnImmediateEndPutsTheTimerBackAndANormalCloseLeavesNothingToDo) {
    char path[] = "/tmp/vantor-latency-XXXXXX";
    int timerFd = mkstemp(path);
    ASSERT_GE(timerFd, 0);
    ::close(timerFd);
    auto readTimer = [&] {
        std::ifstream in(path);
        int ms = -1;
        in >> ms;
        return ms;
    };
    auto writeTimer = [&](int ms) { std::ofstream(path) << ms << '\n'; };
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

    writeTimer(16);
    {
        PosixLatencyControls controls(slave, path);
        LowLatency low(controls);
        low.request();
        EXPECT_EQ(readTimer(), 1);
        restoreLatencyAtOnce(slave);
        EXPECT_EQ(readTimer(), 16);
    }
    {
        PosixLatencyControls controls(slave, path);
        LowLatency low(controls);
        low.request();
        low.restore();
    }
    writeTimer(7);  // somebody else's setting after our port closed
    restoreLatencyAtOnce(slave);
    EXPECT_EQ(readTimer(), 7);
    ::close(master);
    ::close(slave);
    std::remove(path);
}
