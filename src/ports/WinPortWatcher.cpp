#include <windows.h>

#include <string>

#include "ports/PortPattern.h"
#include "ports/WinPortWatcher.h"

namespace vantor {

namespace {
std::string narrowAscii(const wchar_t* w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && w[i]; ++i) s += w[i] < 128 ? static_cast<char>(w[i]) : '?';
    return s;
}

// Only COM ports: the registry and the device names also hold LPT ports, drives and pipes.
void addIfComPort(std::set<std::string>& into, const std::string& name) {
    std::string com = ComPortName(name);
    if (com.size() > 3 && com.compare(0, 3, "COM") == 0 && com.find_first_not_of("0123456789", 3) == std::string::npos)
        into.insert(com);
}

// The data of every value under SERIALCOMM is a port name ("COM3").
void fromRegistry(std::set<std::string>& into) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[64] = {};
        DWORD size = sizeof data - sizeof(wchar_t), type = 0;
        LONG rc = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        addIfComPort(into, narrowAscii(data, size / sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

// Each COM name asked for by itself: a port that a driver (or Wine's device folder) names without a
// registry entry still answers.
void fromDosDevices(std::set<std::string>& into) {
    wchar_t target[512];
    for (int n = 1; n <= 256; ++n) {
        std::wstring com = L"COM" + std::to_wstring(n);
        if (QueryDosDeviceW(com.c_str(), target, 512) != 0) into.insert("COM" + std::to_string(n));
    }
}
}  // namespace

std::set<std::string> ComPortsPresent() {
    std::set<std::string> ports;
    fromRegistry(ports);
    fromDosDevices(ports);
    return ports;
}

WinPortWatcher::WinPortWatcher(const std::string& pattern) : pattern_(pattern) { known_ = matches(); }

std::set<std::string> WinPortWatcher::matches() const {
    std::set<std::string> out;
    for (const auto& port : ComPortsPresent())
        if (MatchesPortPattern(pattern_, port)) out.insert(port);
    return out;
}

std::vector<std::string> WinPortWatcher::appeared() {
    std::set<std::string> now = matches();
    std::vector<std::string> out;
    for (const auto& port : now)
        if (!known_.count(port)) out.push_back(port);
    known_ = now;
    return out;
}

}  // namespace vantor
