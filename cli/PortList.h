#pragma once
#include <string>
#include <vector>

namespace vantor::cli {

struct PortInfo {
    std::string device;
    std::string description;
    int number = 0;  // the port number that maps to this device, 0 when none
};

// The serial devices of this machine that can be opened as terminals.
std::vector<PortInfo> ListSerialPorts();

// A port name as this platform writes one, for hints ("/dev/ttyUSB0", "COM3").
const char* ExamplePortName();

}  // namespace vantor::cli
