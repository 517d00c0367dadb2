#pragma once
#include <string>
#include <vector>

namespace vantor {

struct PortInfo {
    std::string device;
    std::string description;
    int number = 0;  // the port number that maps to this device, 0 when none
    // What a USB device behind the port says of itself, where the system tells ("" otherwise): its
    // vendor and product ids as four hexadecimal digits ("0403") and its serial number.
    std::string usbVendor;
    std::string usbProduct;
    std::string usbSerial;
};

// The serial devices of this machine that can be opened as terminals.
std::vector<PortInfo> ListSerialPorts();
// The same on POSIX systems, from another device folder and another sysfs tty class folder than /dev
// and /sys/class/tty, so that tests can lay out devices of their own.
std::vector<PortInfo> ListSerialPortsIn(const std::string& devices, const std::string& ttyClass);

// A port name as this platform writes one, for hints ("/dev/ttyUSB0", "COM3").
const char* ExamplePortName();

// The ports as lines of text, one JSON object each: "path", "description", "number" and, where known,
// "usb_vendor", "usb_product" and "usb_serial". The C interface and Python read them.
std::string PortListJsonLines(const std::vector<PortInfo>& ports);

}  // namespace vantor
