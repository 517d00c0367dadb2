#include "SerialPortList.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

namespace vantor {

namespace {

struct Family {
    const char* prefix;
    int first;  // the port number of index 0
    int last;   // the highest port number of the family
};
// The same numbering as the serial port object uses to open a port number.
constexpr Family kFamilies[] = {{"ttyS", 1, 99}, {"ttyUSB", 101, 199}, {"ttyACM", 201, 299}};

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() < 4 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

int SerialPortList::NumberFor(const std::string& deviceName) {
    for (const Family& f : kFamilies) {
        std::string prefix = f.prefix;
        if (deviceName.rfind(prefix, 0) != 0) continue;
        std::string index = deviceName.substr(prefix.size());
        if (!allDigits(index)) continue;
        int number = f.first + std::stoi(index);
        if (number <= f.last) return number;
    }
    return 0;
}

bool SerialPortList::HasUart(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A port we may not open is still shown: opening it later names the real problem.
    if (fd < 0) return errno == EACCES || errno == EBUSY;
    serial_struct info{};
    bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

std::vector<SerialPortList::Port> SerialPortList::Find(const std::string& devFolder) {
    std::vector<Port> ports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(devFolder, ec)) {
        std::string name = entry.path().filename().string();
        int number = NumberFor(name);
        if (number == 0) continue;
        std::string path = entry.path().string();
        if (name.rfind("ttyS", 0) == 0 && !HasUart(path)) continue;
        ports.push_back({number, path});
    }
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) { return a.number < b.number; });
    return ports;
}

}  // namespace vantor
