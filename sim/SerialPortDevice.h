#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/clsComm.h"
#include "sim/DeviceModel.h"

namespace vantor::sim {

// Runs a device model on a serial port of this machine in real time, on a thread of its own: the far
// end of a null-modem cable, or of a virtual port pair (com0com on Windows, where there are no
// pseudo-terminals), whose other end the host opens.
//
// Such a port shows neither the host's opening and closing nor the rate the host set: the model is
// told the host opened the line as the device starts, and the line's rate is the device port's own,
// which a model moves with followRate() where the scanner itself would change it. The real line
// paces the bytes, so there is no pacing here.
//
// The model is owned by the caller and must outlive the device. Its callbacks run on the device
// thread with an internal lock held; inspect it while running through withModel(), or freely after
// stop().
class SerialPortDevice : public DeviceLine {
public:
    SerialPortDevice(DeviceModel& model, std::shared_ptr<clsComm> port);
    ~SerialPortDevice() override;
    SerialPortDevice(const SerialPortDevice&) = delete;
    SerialPortDevice& operator=(const SerialPortDevice&) = delete;

    // Opens the port with these settings ("9600,N,8,1"), tells the model the host is there and starts
    // the device thread. Raises the port's own error when it cannot be opened.
    void start(const std::string& settings);
    // Stops the thread and closes the port. Safe to call more than once.
    void stop();

    template <typename F>
    auto withModel(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(model_);
    }

    // A failure of the port that stopped the device thread ("" while all is well).
    std::string failure() const;
    // Answers the model gave that have not gone out yet.
    bool answersPending() const;

    // DeviceLine, for the model (called on the device thread).
    void send(const Bytes& data, double delayMs = 0) override;
    int32_t hostBaud() const override { return baud_; }
    double now() const override;
    void followRate(int32_t baud) override;

    // How long the thread waits for the host's bytes before it looks at what is due to go out.
    static constexpr int kWaitMs = 5;

private:
    struct Due {
        double time;
        Bytes data;
    };

    void loop();
    void readFromHost();
    void writeDue();
    int msUntilNextDue() const;

    DeviceModel& model_;
    std::shared_ptr<clsComm> port_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::string failure_;

    // Device-thread state (under mutex_ while the model runs).
    std::atomic<int32_t> baud_{9600};
    std::deque<Due> toHost_;
};

}  // namespace vantor::sim
