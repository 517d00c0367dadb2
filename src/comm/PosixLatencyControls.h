#pragma once
#include <string>

#include "comm/LowLatency.h"

namespace vantor {

// The latency settings of an open serial device on Linux: the driver's ASYNC_LOW_LATENCY flag
// (TIOCGSERIAL/TIOCSSERIAL) and a usb-serial adapter's latency_timer in sysfs. The sysfs file is
// found from the device's own numbers (fstat of the open descriptor), so a symbolic link or an
// odd path name cannot point it anywhere else.
//
// What it changes is also noted where a signal handler can put it back (restoreLatencyAtOnce), for
// the second Ctrl-C that ends the program without closing the port the normal way.
class PosixLatencyControls : public LowLatency::Controls {
public:
    explicit PosixLatencyControls(int fd);
    // With the timer's file given, for tests that stand a plain file in for sysfs.
    PosixLatencyControls(int fd, std::string timerPath);
    ~PosixLatencyControls() override;

    std::optional<bool> lowLatency() override;
    bool setLowLatency(bool on) override;
    std::optional<int> latencyTimerMs() override;
    bool setLatencyTimerMs(int ms) override;

private:
    int fd_;
    std::string timerPath_;
};

// Puts back what the latency controls of this descriptor changed and have not yet put back, with
// nothing but system calls, so that a signal handler may call it just before the program ends.
void restoreLatencyAtOnce(int fd) noexcept;

}  // namespace vantor
