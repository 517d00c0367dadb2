/*
 * Lists the serial devices under /dev named ttyS, ttyUSB or ttyACM followed by digits. Each gets a
 * description read from sysfs and a port number, and the list is sorted by that number. ttyS
 * entries are kept only when the driver reports a known UART type for them.
 */
#include "cli/PortList.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace vantor::cli {

namespace fs = std::filesystem;

namespace {

std::string readLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// ttyS devices exist whether or not a UART sits behind them; ask the driver.
bool uartPresent(const std::string& device) {
    // Opened non-blocking so that a port waiting for carrier cannot hang the open.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    bool present = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

std::string describe(const std::string& name) {
    fs::path dev = fs::path("/sys/class/tty") / name / "device";
    std::error_code ec;
    // Walks up from the device's resolved sysfs directory to the first ancestor with a product
    // file, for example the USB device above a ttyUSB. The manufacturer, when present, goes in
    // front of the product.
    for (fs::path p = fs::canonical(dev, ec); !ec && p != "/" && !p.empty(); p = p.parent_path()) {
        std::string product = readLine(p / "product");
        if (!product.empty()) {
            std::string maker = readLine(p / "manufacturer");
            return maker.empty() ? product : maker + " " + product;
        }
    }
    // These fallbacks by name prefix apply when no ancestor has a product file or the path cannot
    // be resolved.
    if (name.rfind("ttyS", 0) == 0) return "built-in serial port";
    if (name.rfind("ttyACM", 0) == 0) return "USB modem-class serial port";
    if (name.rfind("ttyUSB", 0) == 0) return "USB serial adapter";
    return "serial port";
}

}  // namespace

const char* ExamplePortName() { return "/dev/ttyUSB0"; }

std::vector<PortInfo> ListSerialPorts() {
    std::vector<PortInfo> ports;
    std::regex pattern("tty(S|USB|ACM)([0-9]+)");
    std::error_code ec;
    for (auto& entry : fs::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename();
        std::smatch m;
        if (!std::regex_match(name, m, pattern)) continue;
        int index = std::stoi(m[2]);
        std::string kind = m[1];
        if (kind == "S" && !uartPresent(entry.path())) continue;
        // The number depends on the kind: ttyS0 gives 1, ttyUSB3 gives 104 and ttyACM0 gives 201.
        // Any index above 98 gets 0, meaning no number.
        int number = kind == "S" ? index + 1 : kind == "USB" ? index + 101 : index + 201;
        if (index > 98) number = 0;
        ports.push_back({entry.path().string(), describe(name), number});
    }
    // Ports with number 0 sort first.
    std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return ports;
}

}  // namespace vantor::cli
