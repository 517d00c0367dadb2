/*
 * Lists Linux serial ports by matching ttyS, ttyUSB and ttyACM names in a device folder. It drops
 * ttyS entries with no UART behind them, numbers each port and describes it from sysfs. Both
 * folders are parameters.
 */
#include "ports/PortList.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Only the first line is read; a missing file gives an empty string, which the callers treat as
// absent.
std::string readSysLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// ttyS devices exist whether or not a UART sits behind them; ask the driver.
bool uartPresent(const std::string& device) {
    // Opened without blocking and without becoming the controlling terminal, so the probe neither
    // waits on the line nor takes it over.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    bool present = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

// The description, and the USB ids where a USB device lies behind the port: the first folder up
// from the tty's device that names a product is that device.
void describePort(const fs::path& ttyClass, const std::string& name, PortInfo& port) {
    fs::path dev = ttyClass / name / "device";
    std::error_code ec;
    // Walks up from the resolved device link toward the root; if canonical fails, ec is set and
    // the loop is skipped.
    for (fs::path p = fs::canonical(dev, ec); !ec && p != "/" && !p.empty(); p = p.parent_path()) {
        std::string product = readSysLine(p / "product");
        if (!product.empty()) {
            std::string maker = readSysLine(p / "manufacturer");
            port.description = maker.empty() ? product : maker + " " + product;
            port.usbVendor = readSysLine(p / "idVendor");
            port.usbProduct = readSysLine(p / "idProduct");
            port.usbSerial = readSysLine(p / "serial");
            return;
        }
    }
    if (name.rfind("ttyS", 0) == 0) port.description = "built-in serial port";
    else if (name.rfind("ttyACM", 0) == 0) port.description = "USB modem-class serial port";
    else if (name.rfind("ttyUSB", 0) == 0) port.description = "USB serial adapter";
    else port.description = "serial port";
}

}  // namespace

const char* ExamplePortName() { return "/dev/ttyUSB0"; }

std::vector<PortInfo> ListSerialPorts() { return ListSerialPortsIn("/dev", "/sys/class/tty"); }

std::vector<PortInfo> ListSerialPortsIn(const std::string& devices, const std::string& ttyClass) {
    std::vector<PortInfo> ports;
    // regex_match needs the whole name to fit, so names such as ttyS1x are skipped.
    std::regex pattern("tty(S|USB|ACM)([0-9]+)");
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(devices, ec)) {
        std::string name = entry.path().filename();
        std::smatch m;
        if (!std::regex_match(name, m, pattern)) continue;
        int index = std::stoi(m[2]);
        std::string kind = m[1];
        if (kind == "S" && !uartPresent(entry.path())) continue;
        // E.g. ttyS0 is 1, ttyUSB0 is 101 and ttyACM3 is 204; an index above 98 gets 0.
        int number = kind == "S" ? index + 1 : kind == "USB" ? index + 101 : index + 201;
        if (index > 98) number = 0;
        PortInfo port;
        port.device = entry.path().string();
        port.number = number;
        describePort(ttyClass, name, port);
        ports.push_back(std::move(port));
    }
    // Directory order is unspecified, so the ports are sorted; those numbered 0 come first, in no
    // set order.
    std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return ports;
}

}  // namespace vantor
