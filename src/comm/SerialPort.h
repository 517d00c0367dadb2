#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/clsComm.h"
#include "platform/Bytes.h"
#include "platform/Error.h"

namespace vantor {

// The system's serial port on the platform this is built for (PosixSerialPort or WinSerialPort,
// chosen at build time), with what a host needs beyond clsComm: naming the device directly. It also
// keeps the output of a burst (see OutputBurst.h) until the burst ends, so each platform's port only
// says how bytes reach its line.
class SerialPort : public clsComm {
public:
    // An explicit device (a path, or a port name such as COM3) that wins over CommPort.
    virtual void setDevicePath(const std::string& path) = 0;
    // The device that the next opening uses.
    virtual std::string devicePath() const = 0;

    void beginOutputBurst() override { ++burstDepth_; }
    void endOutputBurst() noexcept override;

    // Held output is passed on once this much has gathered, so a long burst keeps the line busy.
    static constexpr size_t kHeldLimit = 4096;

protected:
    // Output's work once the port is known to be open: held within a burst, else written at once.
    void sendOrHold(const Bytes& data);
    // Hands what a burst held to the line; raises a write failure that the end of a burst met.
    void passOnHeld();
    // For the members that report failure instead of raising: the failure waits for the next call
    // that raises.
    bool passOnHeldQuietly() noexcept;
    // The port closes: what a burst still holds goes out first, as far as the line takes it.
    void passOnHeldBeforeClosing() noexcept;

    virtual bool lineOpen() const = 0;
    // Writes every byte or raises; the platform's own way to its line.
    virtual void writeAll(const uint8_t* data, size_t size) = 0;

private:
    int burstDepth_ = 0;
    Bytes held_;
    std::optional<Error> deferred_;
};

std::shared_ptr<SerialPort> makeSerialPort();

}  // namespace vantor
