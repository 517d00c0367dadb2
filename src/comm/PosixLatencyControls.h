#pragma once
#include <string>

#include "comm/LowLatency.h"

namespace vantor {

// The latency settings of an open serial device on Linux: the driver's ASYNC_LOW_LATENCY flag
// (TIOCGSERIAL/TIOCSSERIAL) and a usb-serial adapter's latency_timer in sysfs. The sysfs file is
// found from the device's own numbers (fstat of the open descriptor), so a symbolic link or an
// odd path name cannot point it anywhere else.
class PosixLatencyControls : public LowLatency::Controls {
public:
    explicit PosixLatencyControls(int fd);

    std::optional<bool> lowLatency() override;
    bool setLowLatency(bool on) override;
    std::optional<int> latencyTimerMs() override;
    bool setLatencyTimerMs(int ms) override;

private:
    int fd_;
    std::string timerPath_;
};

}  // namespace vantor
