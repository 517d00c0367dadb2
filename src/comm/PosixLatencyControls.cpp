#include "comm/PosixLatencyControls.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

namespace vantor {

namespace {

std::string latencyTimerPath(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    return "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) +
           "/device/latency_timer";
}

}  // namespace

PosixLatencyControls::PosixLatencyControls(int fd) : fd_(fd), timerPath_(latencyTimerPath(fd)) {}

std::optional<bool> PosixLatencyControls::lowLatency() {
    serial_struct s{};
    if (ioctl(fd_, TIOCGSERIAL, &s) != 0) return std::nullopt;
    return (s.flags & ASYNC_LOW_LATENCY) != 0;
}

bool PosixLatencyControls::setLowLatency(bool on) {
    serial_struct s{};
    if (ioctl(fd_, TIOCGSERIAL, &s) != 0) return false;
    if (on) s.flags |= ASYNC_LOW_LATENCY;
    else s.flags &= ~ASYNC_LOW_LATENCY;
    return ioctl(fd_, TIOCSSERIAL, &s) == 0;
}

std::optional<int> PosixLatencyControls::latencyTimerMs() {
    if (timerPath_.empty()) return std::nullopt;
    std::ifstream in(timerPath_);
    int ms = 0;
    if (!(in >> ms)) return std::nullopt;
    return ms;
}

bool PosixLatencyControls::setLatencyTimerMs(int ms) {
    if (timerPath_.empty()) return false;
    std::ofstream out(timerPath_);
    if (!out) return false;
    out << ms << '\n';
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace vantor
