#include "sim/PtyDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

namespace vantor::sim {

namespace {

struct BaudEntry {
    int32_t baud;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

int32_t baudFor(speed_t code) {
    for (auto& e : kBauds)
        if (e.code == code) return e.baud;
    return 0;
}

// How often the thread looks at the line when nothing is due, so that a stop request and a change
// of rate are noticed promptly.
constexpr double kIdleSliceSeconds = 0.01;
// While no host has the slave open the master reports a hang-up at once; look again this much later.
constexpr int kClosedPollMs = 2;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyDevice::PtyDevice(DeviceModel& model) : model_(model) {}

PtyDevice::~PtyDevice() { stop(); }

void PtyDevice::start() {
    if (running()) return;
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0) fail("posix_openpt");
    char name[256];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        int saved = errno;
        ::close(m);
        errno = saved;
        fail("pseudo-terminal set-up");
    }
    // A raw line from the start, so nothing the model sends is echoed or edited before a host sets
    // its own mode. Settings made through the master apply to the slave.
    termios t{};
    if (tcgetattr(m, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(m, TCSANOW, &t);
    }
    // Opening and closing the slave once puts the master into the hung-up state, which then tells
    // "no host" from "host connected" for the rest of the device's life.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0) ::close(s);

    master_ = m;
    slavePath_ = name;
    stopping_ = false;
    hostOpen_ = false;
    fromHost_.clear();
    toHost_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_.clear();
    }
    thread_ = std::thread(&PtyDevice::run, this);
}

void PtyDevice::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        thread_.join();
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

std::string PtyDevice::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

double PtyDevice::now() const {
    if (delivering_) return deliveredAt_;
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int32_t PtyDevice::hostBaud() const {
    // The rate a byte was read at is the rate it was sent at.
    if (delivering_) return baud_;
    termios t{};
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return baud_;
    int32_t baud = baudFor(cfgetospeed(&t));
    return baud > 0 ? baud : baud_;
}

double PtyDevice::byteTime() const { return 10.0 / std::max(baud_, 1) / pace_; }

void PtyDevice::send(const Bytes& data, double delayMs) {
    if (!hostOpen_ || model_.lineDropped()) return;
    // While a byte is being heard, now() is its time on the wire: an answer counts from the moment
    // the byte came off the line, not from the moment this thread got round to it, so a busy
    // machine does not make the scanner look slow.
    double t = std::max(now() + delayMs / 1000.0, lastToHost_);
    for (uint8_t b : data) {
        t += byteTime();
        queueToHost(t, b);
    }
    lastToHost_ = t;
}

void PtyDevice::queueToHost(double wireTime, uint8_t byte) {
    if (adapterLatencyMs_ <= 0) {
        toHost_.push_back({wireTime, byte});
        return;
    }
    if (packetBytes_ == 0 || wireTime > packetDue_) {
        packetDue_ = wireTime + adapterLatencyMs_ / 1000.0;
        packetBytes_ = 0;
    }
    toHost_.push_back({packetDue_, byte});
    if (++packetBytes_ < kAdapterPacketBytes) return;
    // A full packet goes at once: everything in it is due when its last byte came off the line.
    for (auto it = toHost_.rbegin(); it != toHost_.rend() && it - toHost_.rbegin() < packetBytes_; ++it)
        it->time = wireTime;
    packetBytes_ = 0;
}

void PtyDevice::run() {
    // The kernel may otherwise let a timed wake-up run 50 us late, which a scanner answering
    // within a byte time at 115200 baud cannot afford.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    try {
        loop();
        finish();
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = e.what();
    }
}

void PtyDevice::loop() {
    while (!stopping_) {
        double wakeAt = now() + kIdleSliceSeconds;
        if (!fromHost_.empty()) wakeAt = std::min(wakeAt, fromHost_.front().time);
        if (!toHost_.empty()) wakeAt = std::min(wakeAt, toHost_.front().time);
        bool hungUp = pollMaster(wakeAt);
        if (hungUp) {
            if (hostOpen_) {
                hostClosed();
            } else {
                ::usleep(kClosedPollMs * 1000);
            }
            continue;
        }
        if (!hostOpen_) hostOpened();
        followBaud();
        readFromHost(now());
        deliverReceived();
        writeDue();
    }
}

bool PtyDevice::pollMaster(double untilSeconds) {
    double wait = std::max(0.0, untilSeconds - now());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(wait);
    ts.tv_nsec = static_cast<long>((wait - std::floor(wait)) * 1e9);
    pollfd p{master_, POLLIN, 0};
    int r = ppoll(&p, 1, &ts, nullptr);
    if (r < 0 && errno != EINTR) fail("ppoll");
    return r > 0 && (p.revents & POLLHUP);
}

void PtyDevice::readFromHost(double arrivalTime) {
    uint8_t buf[512];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more waiting (EAGAIN), or the host is gone (EIO)
        double t = std::max(arrivalTime, lastFromHost_);
        for (ssize_t i = 0; i < n; ++i) {
            t += byteTime();
            fromHost_.push_back({t, buf[i]});
        }
        lastFromHost_ = t;
    }
}

void PtyDevice::hostOpened() {
    hostOpen_ = true;
    lastFromHost_ = lastToHost_ = 0;
    packetBytes_ = 0;
    baud_ = hostBaud();
    std::lock_guard<std::mutex> lock(mutex_);
    model_.onOpen(*this);
}

void PtyDevice::hostClosed() {
    // What the host wrote just before it closed (its "X", say) is still readable; the model hears
    // it before the line goes quiet.
    readFromHost(now());
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Timed& t : fromHost_) model_.receive(Bytes{t.byte}, *this);
    hostOpen_ = false;
    model_.onClose(*this);
    fromHost_.clear();
    toHost_.clear();
    packetBytes_ = 0;
}

void PtyDevice::finish() {
    // A host that wrote its last bytes and closed just before the device was stopped still gets
    // them heard: the model's record must show everything the host sent.
    if (hostOpen_) {
        hostClosed();
        return;
    }
    readFromHost(now());
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Timed& t : fromHost_) model_.receive(Bytes{t.byte}, *this);
    fromHost_.clear();
}

void PtyDevice::followBaud() {
    int32_t baud = hostBaud();
    if (baud == baud_) return;
    baud_ = baud;
    std::lock_guard<std::mutex> lock(mutex_);
    model_.onBaudChange(baud, *this);
}

void PtyDevice::deliverReceived() {
    while (!fromHost_.empty()) {
        uint8_t b = fromHost_.front().byte;
        deliveredAt_ = fromHost_.front().time;
        fromHost_.pop_front();
        std::lock_guard<std::mutex> lock(mutex_);
        delivering_ = true;
        model_.receive(Bytes{b}, *this);
        delivering_ = false;
        if (model_.lineDropped()) {
            while (!toHost_.empty() && toHost_.back().time > deliveredAt_) toHost_.pop_back();
            packetBytes_ = 0;
        }
    }
}

void PtyDevice::writeDue() {
    while (!toHost_.empty() && toHost_.front().time <= now()) {
        ssize_t n = ::write(master_, &toHost_.front().byte, 1);
        if (n == 1) {
            toHost_.pop_front();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The host's input is full because it is not reading; try again a little later.
            toHost_.front().time = now() + 0.001;
            return;
        }
        toHost_.clear();
        packetBytes_ = 0;
        return;
    }
}

}  // namespace vantor::sim
