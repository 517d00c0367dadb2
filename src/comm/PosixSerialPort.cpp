/*
 * Runs the serial port on POSIX over a descriptor that is nonblocking, locked for exclusive use
 * and set to raw mode. A port number becomes a device path unless an environment variable names
 * one. Bytes read early to count input are kept in waiting_ and handed out before any new read.
 * Output goes through sendOrHold, and most other members first pass on held output, so bytes keep
 * their order on the line. Opening asks for low latency, and closing puts it back.
 */
#include "comm/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "comm/PosixLatencyControls.h"
#include "platform/Error.h"

namespace vantor {

namespace {

const char* kSource = "clsComm";

struct BaudEntry {
    int32_t baud;
    speed_t code;
};
// Only these rates are accepted by setSettings and SetCommState, and a code not listed reads back
// as 0.
constexpr BaudEntry kBauds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speedFor(int32_t baud, speed_t& code) {
    for (auto& e : kBauds)
        if (e.baud == baud) {
            code = e.code;
            return true;
        }
    return false;
}

int32_t baudFor(speed_t code) {
    for (auto& e : kBauds)
        if (e.code == code) return e.baud;
    return 0;
}

// A device that went away mid-flash (an adapter pulled, the far end of a pseudo-terminal closed)
// answers every call with one of these; the user is told what happened and what to check rather
// than only the system's word for it.
bool deviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

[[noreturn]] void raiseSystem(const std::string& what) {
    // errno is copied first because building the message could change it.
    const int error = errno;
    const std::string cause = what + ": " + std::strerror(error);
    if (deviceGone(error))
        raise(8015, kSource,
              "The connection to the port was lost (" + cause +
                  ").  Check that the scanner's cable and any adapter are still connected, then try again.");
    raise(8015, kSource, cause);
}

}  // namespace

std::shared_ptr<SerialPort> makeSerialPort() { return std::make_shared<PosixSerialPort>(); }

PosixSerialPort::~PosixSerialPort() { close(); }

std::string PosixSerialPort::deviceForPort(int port) {
    std::string var = "VANTOR_COM" + std::to_string(port);
    // Example: with VANTOR_COM3 set, port 3 opens that path whatever the numbering below says.
    if (const char* env = std::getenv(var.c_str()); env && *env) return env;
    // Example: 1 gives /dev/ttyS0, 105 gives /dev/ttyUSB4 and 201 gives /dev/ttyACM0; 0, 100 or
    // 300 give "", which open() reports as an invalid port.
    if (port >= 1 && port <= 99) return "/dev/ttyS" + std::to_string(port - 1);
    if (port >= 101 && port <= 199) return "/dev/ttyUSB" + std::to_string(port - 101);
    if (port >= 201 && port <= 299) return "/dev/ttyACM" + std::to_string(port - 201);
    return "";
}

std::string PosixSerialPort::devicePath() const {
    return devicePath_.empty() ? deviceForPort(commPort_) : devicePath_;
}

void PosixSerialPort::setPortOpen(bool open) {
    if (open)
        this->open();
    else
        close();
}

void PosixSerialPort::open() {
    if (fd_ >= 0) raise(8005, kSource, "Port already open");
    std::string path = devicePath();
    if (path.empty()) raise(8002, kSource, "Invalid port number");
    // O_NONBLOCK makes reads and writes return at once, and O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY || errno == EACCES) raise(8005, kSource, "Port already open");
        raise(8002, kSource, "Invalid port number");
    }
    // A terminal is what answers tcgetattr; umockdev's emulated ports do, though isatty() says no.
    termios probe{};
    if (tcgetattr(fd, &probe) != 0) {
        ::close(fd);
        raise(8002, kSource, "Invalid port number");
    }
    // The lock is non-blocking, so a port already locked through another descriptor is reported as
    // already open rather than waited for.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        raise(8005, kSource, "Port already open");
    }
    // fd_ must be set before the latency request and applySettings, which both use it; if the
    // settings fail, close() undoes the latency change and the lock.
    fd_ = fd;
    requestLowLatency();
    try {
        applySettings();
    } catch (...) {
        close();
        throw;
    }
}

void PosixSerialPort::close() {
    if (fd_ < 0) return;
    // Held bytes go out while the descriptor is still open, and the latency settings are put back
    // before it closes.
    passOnHeldBeforeClosing();
    waiting_.clear();
    countsByReading_ = false;
    restoreLatency();
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

void PosixSerialPort::requestLowLatency() {
    latencyControls_ = std::make_unique<PosixLatencyControls>(fd_);
    lowLatency_ = std::make_unique<LowLatency>(*latencyControls_);
    lowLatency_->request();
}

void PosixSerialPort::restoreLatency() noexcept {
    if (lowLatency_) lowLatency_->restore();
    lowLatency_.reset();
    latencyControls_.reset();
}

void PosixSerialPort::requireOpen(const char* member) const {
    if (fd_ < 0) raise(8018, std::string(kSource) + "." + member, "Operation valid only when the port is open");
}

void PosixSerialPort::setSettings(const std::string& settings) {
    LineSettings parsed = LineSettings::parse(settings, std::string(kSource) + ".Settings");
    speed_t code;
    // The rate is checked before anything is stored, so a rejected string leaves the current
    // settings in place.
    if (!speedFor(parsed.baud, code)) raiseInvalidProperty(std::string(kSource) + ".Settings");
    settings_ = parsed;
    if (fd_ >= 0) {
        // Held bytes are sent at the old settings before the new ones apply.
        passOnHeld();
        applySettings();
    }
}

void PosixSerialPort::applySettings() {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) raiseSystem("tcgetattr");
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // No hardware flow control and no parity, with one stop bit unless two are asked for; software
    // flow control is turned off too.
    t.c_cflag &= ~(CRTSCTS | PARENB | CSTOPB);
    if (settings_.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at 0, a read returns at once with whatever is there.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // 9600 is used if the stored rate is not in the table.
    speed_t code = B9600;
    speedFor(settings_.baud, code);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) raiseSystem("tcsetattr");
}

int16_t PosixSerialPort::InBufferCount() {
    requireOpen("InBufferCount");
    passOnHeld();
    int n = 0;
    // If FIONREAD fails with ENOTTY, the count is taken by reading instead, and that choice holds
    // until the port closes.
    if (!countsByReading_ && !systemInputCount(n)) {
        if (errno != ENOTTY) raiseSystem("FIONREAD");
        countsByReading_ = true;
    }
    if (countsByReading_) {
        gatherWaiting();
        n = static_cast<int>(std::min<size_t>(waiting_.size(), INT_MAX));
    }
    // Example: 40000 waiting bytes are reported as 32767.
    return static_cast<int16_t>(n > SHRT_MAX ? SHRT_MAX : n);
}

bool PosixSerialPort::systemInputCount(int& n) { return ioctl(fd_, FIONREAD, &n) == 0; }

void PosixSerialPort::gatherWaiting() {
    uint8_t buf[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        // With a zero timeout only bytes already there are gathered; nothing is waited for.
        if (r <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            waiting_.insert(waiting_.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // A read of 0 bytes ends the gathering without raising.
        if (n == 0) return;
        raiseSystem("read");
    }
}

Bytes PosixSerialPort::takeWaiting(size_t want) {
    size_t n = std::min(want, waiting_.size());
    Bytes out(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(n));
    return out;
}

void PosixSerialPort::setInBufferCount(int16_t n) {
    requireOpen("InBufferCount");
    passOnHeld();
    if (n == 0) {
        waiting_.clear();
        tcflush(fd_, TCIFLUSH);
    }
}

Bytes PosixSerialPort::Input() {
    requireOpen("Input");
    passOnHeld();
    // An input length of 0 or less means up to 4096 bytes.
    size_t want = inputLen_ > 0 ? static_cast<size_t>(inputLen_) : 4096;
    // Bytes already gathered are returned first, even if fewer than wanted, so they come out in
    // order before newer ones.
    if (!waiting_.empty()) return takeWaiting(want);
    Bytes buf(want);
    for (;;) {
        ssize_t n = ::read(fd_, buf.data(), want);
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        if (errno == EINTR) continue;
        // When nothing is there, an empty result comes back rather than an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        raiseSystem("read");
    }
}

void PosixSerialPort::Output(const Bytes& data) {
    requireOpen("Output");
    sendOrHold(data);
}

void PosixSerialPort::writeAll(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            // Each time the driver can take no more, it waits up to 5 seconds for room before
            // raising a timeout.
            if (poll(&p, 1, 5000) == 0) raise(8016, kSource + std::string(".Output"), "Output timed out");
            continue;
        }
        raiseSystem("write");
    }
}

void PosixSerialPort::setBreak(bool on) {
    requireOpen("Break");
    passOnHeld();
    // The result of the break ioctl is not checked.
    ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

void PosixSerialPort::ClearInput() {
    requireOpen("ClearInput");
    passOnHeld();
    waiting_.clear();
    tcflush(fd_, TCIFLUSH);
}

bool PosixSerialPort::GetCommState(int32_t& baud) {
    termios t{};
    // Unlike most members, these two report failure, including a closed port, by their result
    // instead of raising.
    if (!passOnHeldQuietly()) return false;
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return false;
    baud = baudFor(cfgetospeed(&t));
    return true;
}

bool PosixSerialPort::SetCommState(int32_t baud) {
    termios t{};
    speed_t code;
    if (!passOnHeldQuietly()) return false;
    if (fd_ < 0 || !speedFor(baud, code) || tcgetattr(fd_, &t) != 0) return false;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool PosixSerialPort::waitForInput(int ms) {
    if (fd_ < 0) return false;
    passOnHeld();
    // Bytes already gathered count as input without polling.
    if (!waiting_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        // A negative wait is treated as 0, so the call never blocks without limit.
        r = poll(&p, 1, ms < 0 ? 0 : ms);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

}  // namespace vantor
