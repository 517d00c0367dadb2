/*
 * Reads and changes a Linux serial device's low-latency flag and usb-serial latency timer. The
 * setters note the values found before their first change in a table of 16 fixed slots keyed by
 * descriptor. The destructor frees the descriptor's slot, and restoreLatencyAtOnce writes the
 * noted values back with raw system calls before freeing it.
 */
#include "comm/PosixLatencyControls.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace vantor {

namespace {

// The settings found before the first change, per open device, kept in fixed storage that a signal
// handler may read. A slot is taken by storing its descriptor last and freed by storing -1 first.
struct Found {
    std::atomic<int> fd{-1};
    bool haveFlags = false;
    serial_struct flags{};
    char timerPath[128] = {};
    char timerText[16] = {};
};
Found gFound[16];

Found* foundFor(int fd) {
    for (auto& f : gFound)
        if (f.fd.load() == fd) return &f;
    return nullptr;
}

Found* takeSlot(int fd) {
    if (Found* f = foundFor(fd)) return f;
    for (auto& f : gFound) {
        int expected = -1;
        // Marking the slot -2 keeps other takers off it while its fields are reset, and the
        // descriptor is stored only after that.
        if (f.fd.compare_exchange_strong(expected, -2)) {
            f.haveFlags = false;
            f.timerPath[0] = f.timerText[0] = '\0';
            f.fd.store(fd);
            return &f;
        }
    }
    // With all 16 slots in use the change still goes ahead, but nothing is noted for
    // restoreLatencyAtOnce.
    return nullptr;
}

std::string latencyTimerPath(int fd) {
    struct stat st {};
    // Anything that is not a character device gets an empty path, so the timer calls report
    // nothing there and change nothing.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    return "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) +
           "/device/latency_timer";
}

}  // namespace

PosixLatencyControls::PosixLatencyControls(int fd) : fd_(fd), timerPath_(latencyTimerPath(fd)) {}
PosixLatencyControls::PosixLatencyControls(int fd, std::string timerPath) : fd_(fd), timerPath_(std::move(timerPath)) {}

PosixLatencyControls::~PosixLatencyControls() {
    // Only frees the slot; putting the settings back on a normal close is LowLatency's job.
    if (Found* f = foundFor(fd_)) f->fd.store(-1);
}

void restoreLatencyAtOnce(int fd) noexcept {
    Found* f = foundFor(fd);
    if (!f) return;
    if (f->haveFlags) ioctl(fd, TIOCSSERIAL, &f->flags);
    // Both the path and the text are needed; the text holds the old value as written, such as
    // "16\n".
    if (f->timerPath[0] && f->timerText[0]) {
        int t = ::open(f->timerPath, O_WRONLY | O_CLOEXEC);
        if (t >= 0) {
            (void)!::write(t, f->timerText, std::strlen(f->timerText));
            ::close(t);
        }
    }
    f->fd.store(-1);
}

std::optional<bool> PosixLatencyControls::lowLatency() {
    serial_struct s{};
    if (ioctl(fd_, TIOCGSERIAL, &s) != 0) return std::nullopt;
    return (s.flags & ASYNC_LOW_LATENCY) != 0;
}

bool PosixLatencyControls::setLowLatency(bool on) {
    serial_struct s{};
    if (ioctl(fd_, TIOCGSERIAL, &s) != 0) return false;
    Found* f = takeSlot(fd_);
    // Only the first flags seen are kept, so a later change does not replace the original.
    if (f && !f->haveFlags) {
        f->flags = s;
        f->haveFlags = true;
    }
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
    Found* f = takeSlot(fd_);
    // The path is noted only if it fits in 128 bytes with its terminator; a longer path is changed
    // but not noted.
    if (f && !f->timerText[0] && timerPath_.size() < sizeof f->timerPath) {
        if (auto was = latencyTimerMs()) {
            std::strcpy(f->timerPath, timerPath_.c_str());
            std::snprintf(f->timerText, sizeof f->timerText, "%d\n", *was);
        }
    }
    std::ofstream out(timerPath_);
    if (!out) return false;
    out << ms << '\n';
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace vantor
