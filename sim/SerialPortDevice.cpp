#include "sim/SerialPortDevice.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/Error.h"

namespace vantor::sim {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string describe(const std::exception& e) {
    if (auto* err = dynamic_cast<const Error*>(&e))
        return "error " + std::to_string(err->number) + ": " + err->description;
    return e.what();
}

}  // namespace

SerialPortDevice::SerialPortDevice(DeviceModel& model, std::shared_ptr<clsComm> port)
    : model_(model), port_(std::move(port)) {}

SerialPortDevice::~SerialPortDevice() { stop(); }

void SerialPortDevice::start(const std::string& settings) {
    if (thread_.joinable()) return;
    port_->setSettings(settings);
    baud_ = LineSettings::parse(settings, "SerialPortDevice").baud;
    port_->setPortOpen(true);
    port_->setInputLen(1);
    // What reached the port before the device was there (a host's earlier try) was never the device's.
    port_->ClearInput();
    stopping_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.onOpen(*this);
    }
    thread_ = std::thread([this] { loop(); });
}

void SerialPortDevice::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (port_->PortOpen()) {
        try {
            port_->setPortOpen(false);
        } catch (const std::exception&) {
            // The port is gone already; there is nothing left to close.
        }
    }
}

std::string SerialPortDevice::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

// The steady clock's seconds, as the pseudo-terminal device tells them.
bool SerialPortDevice::answersPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !toHost_.empty();
}

double SerialPortDevice::now() const { return steadySeconds(); }

// Called by the model, so the lock is held: the answers keep the order they were given in, and one
// never goes out before an earlier one.
void SerialPortDevice::send(const Bytes& data, double delayMs) {
    double due = now() + std::max(0.0, delayMs) / 1000.0;
    if (!toHost_.empty()) due = std::max(due, toHost_.back().time);
    toHost_.push_back({due, data});
}

void SerialPortDevice::followRate(int32_t baud) {
    if (baud <= 0 || baud == baud_) return;
    LineSettings settings = LineSettings::parse(port_->Settings(), "SerialPortDevice");
    settings.baud = baud;
    port_->setSettings(settings.text());
    baud_ = baud;
}

void SerialPortDevice::loop() {
    try {
        while (!stopping_) {
            port_->waitForInput(msUntilNextDue());
            std::lock_guard<std::mutex> lock(mutex_);
            readFromHost();
            writeDue();
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = describe(e);
    }
}

int SerialPortDevice::msUntilNextDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (toHost_.empty()) return kWaitMs;
    double ms = (toHost_.front().time - now()) * 1000.0;
    return std::clamp(static_cast<int>(ms), 0, kWaitMs);
}

// Each byte is handed over on its own, as the model would hear it off the wire.
void SerialPortDevice::readFromHost() {
    while (port_->InBufferCount() > 0) {
        Bytes byte = port_->Input();
        if (byte.empty()) return;
        model_.receive(byte, *this);
    }
}

void SerialPortDevice::writeDue() {
    while (!toHost_.empty() && toHost_.front().time <= now()) {
        Bytes data = std::move(toHost_.front().data);
        toHost_.pop_front();
        port_->Output(data);
    }
}

}  // namespace vantor::sim
