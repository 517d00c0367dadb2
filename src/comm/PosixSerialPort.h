#pragma once
#include <memory>
#include <optional>
#include <string>

#include "comm/LowLatency.h"
#include "comm/SerialPort.h"
#include "platform/Error.h"

namespace vantor {

// clsComm on a POSIX terminal device.
//
// Which device a port number opens:
//   - an explicit path given with setDevicePath() always wins;
//   - else the environment variable VANTOR_COM<N> (for example VANTOR_COM3=/dev/ttyUSB0);
//   - else 1..99 -> /dev/ttyS<N-1>, 101..199 -> /dev/ttyUSB<N-101>, 201..299 -> /dev/ttyACM<N-201>.
// While the port is open the process holds an exclusive advisory lock on the device, so a second
// process that opens it is refused with 8005. On opening, the device is asked for low latency
// (see LowLatency), and its settings are put back when the port closes.
class PosixSerialPort : public SerialPort {
public:
    PosixSerialPort() = default;
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void setDevicePath(const std::string& path) override { devicePath_ = path; }
    std::string devicePath() const override;
    static std::string deviceForPort(int port);

    bool PortOpen() const override { return fd_ >= 0; }
    void setPortOpen(bool open) override;
    void setSettings(const std::string& settings) override;
    std::string Settings() const override { return settings_.text(); }
    int16_t InBufferCount() override;
    void setInBufferCount(int16_t n) override;
    Bytes Input() override;
    void Output(const Bytes& data) override;
    using clsComm::Output;
    void setBreak(bool on) override;
    void ClearInput() override;
    intptr_t CommID() const override { return fd_; }
    bool GetCommState(int32_t& baud) override;
    bool SetCommState(int32_t baud) override;
    bool waitForInput(int ms) override;

protected:
    // Asks the system how many received bytes wait (FIONREAD); false with errno set when it refuses.
    virtual bool systemInputCount(int& n);

private:
    bool lineOpen() const override { return fd_ >= 0; }
    void writeAll(const uint8_t* data, size_t size) override;
    void open();
    void close();
    void applySettings();
    void requireOpen(const char* member) const;
    void requestLowLatency();
    void restoreLatency() noexcept;
    // For a device that refuses to count its input: what poll says is there, read into waiting_.
    void gatherWaiting();
    Bytes takeWaiting(size_t want);

    std::string devicePath_;
    LineSettings settings_;
    int fd_ = -1;
    // A device that refuses FIONREAD (ENOTTY; umockdev's emulated ports do) has its input counted
    // by reading it ahead into waiting_; on a real port both stay untouched.
    bool countsByReading_ = false;
    Bytes waiting_;
    std::unique_ptr<LowLatency::Controls> latencyControls_;
    std::unique_ptr<LowLatency> lowLatency_;
};

}  // namespace vantor
