#pragma once
#include <memory>
#include <string>

#include "comm/clsComm.h"

namespace vantor {

// The system's serial port on the platform this is built for (PosixSerialPort or WinSerialPort,
// chosen at build time), with what a host needs beyond clsComm: naming the device directly.
class SerialPort : public clsComm {
public:
    // An explicit device (a path, or a port name such as COM3) that wins over CommPort.
    virtual void setDevicePath(const std::string& path) = 0;
    // The device that the next opening uses.
    virtual std::string devicePath() const = 0;
};

std::shared_ptr<SerialPort> makeSerialPort();

}  // namespace vantor
