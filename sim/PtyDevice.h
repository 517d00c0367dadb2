#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "sim/DeviceModel.h"

namespace vantor::sim {

// Runs a device model behind a pseudo-terminal in real time, on a thread of its own, so that any
// serial host (our PosixSerialPort, a terminal program, the CLI) can open slavePath() as if it were
// the scanner's port.
//
// The line is paced at the rate the host set on the slave (read from the master side, which sees
// the slave's termios), ten bit times per byte in both directions: each byte the host writes is
// given the time it would come off the wire, one byte time after the previous one, and the model's
// answers reach the host no faster than the rate allows. The model hears a byte as soon as the
// device has read it, with now() telling the byte's time on the wire and hostBaud() the rate it
// was sent at, and every answer counts from that time; so the device thread wakes for what the host
// writes and for what is due to it, not once per byte, and a busy machine neither slows the
// scanner's answers nor lets the device steal the host's processor. The host opening and closing the slave is seen through the master's hang-up
// state and reported to the model (onOpen/onClose); a change of rate is reported through
// onBaudChange.
//
// A break cannot be seen: the pseudo-terminal driver accepts the host's break request and signals
// nothing to the master, not even in packet mode. Models therefore never depend on onBreak for
// their answers; the break only wakes a real scanner's firmware, and the model listens all the time.
//
// The model is owned by the caller and must outlive the device. Its callbacks run on the device
// thread with an internal lock held; inspect it while running through withModel(), or freely after
// stop().
class PtyDevice : public DeviceLine {
public:
    explicit PtyDevice(DeviceModel& model);
    ~PtyDevice() override;
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Holds the answers like a USB-serial adapter with this latency timer (0: none, the default).
    // Bytes that come off the scanner's line wait in the adapter until the timer runs out, counted
    // from the first byte of a packet, or until a packet is full; set it before start().
    void setAdapterLatency(double ms) { adapterLatencyMs_ = ms; }
    // Runs the line this many times faster than the rate the host set (1, the default: as set); a
    // replayed session's pauses are compressed by the same factor. Set it before start().
    void setPace(double factor) { pace_ = factor > 0 ? factor : 1; }
    // The adapter's packet: 64 bytes on the USB side, two of them its status.
    static constexpr int kAdapterPacketBytes = 62;

    // Creates the pseudo-terminal and starts the device thread; throws std::system_error when the
    // system refuses a pseudo-terminal. Calling it on a running device does nothing.
    void start();
    // Stops the thread and removes the pseudo-terminal; a host that still has it open reads end of
    // line. Safe to call more than once.
    void stop();
    bool running() const { return thread_.joinable(); }

    // The device a host opens, such as /dev/pts/3; empty before start().
    const std::string& slavePath() const { return slavePath_; }

    template <typename F>
    auto withModel(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(model_);
    }

    // A failure inside the model that stopped the device thread ("" while all is well).
    std::string failure() const;

    // DeviceLine, for the model (called on the device thread).
    void send(const Bytes& data, double delayMs = 0) override;
    int32_t hostBaud() const override;
    double now() const override;

private:
    struct Timed {
        double time;
        uint8_t byte;
    };

    void run();
    void loop();
    bool pollMaster(double untilSeconds);
    void readFromHost(double arrivalTime);
    void hostOpened();
    void hostClosed();
    void finish();
    void deliverReceived();
    void writeDue();
    void followBaud();
    double byteTime() const;
    void queueToHost(double wireTime, uint8_t byte);

    DeviceModel& model_;
    int master_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::string failure_;

    // Device-thread state.
    bool hostOpen_ = false;
    int32_t baud_ = 9600;
    std::deque<Timed> fromHost_;
    std::deque<Timed> toHost_;
    double lastFromHost_ = 0;
    double lastToHost_ = 0;
    // The adapter's packet being filled: when it goes to the host and how many bytes it holds.
    double adapterLatencyMs_ = 0;
    double pace_ = 1;
    double packetDue_ = -1;
    int packetBytes_ = 0;
    // While a byte is handed to the model: its time on the wire.
    bool delivering_ = false;
    double deliveredAt_ = 0;
};

}  // namespace vantor::sim
