#pragma once
#include <string>
#include <vector>

namespace vantor {

// The serial ports that a host window offers: the devices of a /dev folder that the port numbers
// reach (ttyS, ttyUSB and ttyACM), with the number that opens each.
class SerialPortList {
public:
    struct Port {
        int number = 0;      // the ComPort value that opens the device
        std::string device;  // its path
    };

    // The ports in devFolder, in port-number order. Built-in UARTs (ttyS) are listed only where the
    // kernel knows a chip behind them, since most systems name 32 of them whether they exist or not.
    static std::vector<Port> Find(const std::string& devFolder = "/dev");

    // The ComPort value for a device name such as "ttyUSB0", or 0 when no port number reaches it.
    static int NumberFor(const std::string& deviceName);

private:
    static bool HasUart(const std::string& path);
};

}  // namespace vantor
