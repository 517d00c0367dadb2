#include <windows.h>
// After windows.h: the device-installation API needs its types.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

#include "cli/PortList.h"
#include "platform/WinText.h"

namespace vantor::cli {

namespace {


// "COM7" -> 7; 0 for anything else (LPT ports share the Ports class).
int comNumber(const std::wstring& name) {
    if (name.size() < 4 || name.size() > 6 || _wcsnicmp(name.c_str(), L"COM", 3) != 0) return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return 0;
        n = n * 10 + (name[i] - L'0');
    }
    return n;
}

// COM port number -> friendly name ("USB Serial Port (COM7)"), from the devices of the Ports class.
std::map<int, std::string> friendlyNames() {
    std::map<int, std::string> names;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t portName[32] = {};
        DWORD size = sizeof portName - sizeof(wchar_t), type = 0;
        bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName), &size) ==
                         ERROR_SUCCESS &&
                     type == REG_SZ;
        RegCloseKey(key);
        int number = named ? comNumber(portName) : 0;
        if (number == 0) continue;
        wchar_t friendly[256] = {};
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr))
            names[number] = utf8FromWide(friendly);
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

}  // namespace

const char* ExamplePortName() { return "COM3"; }

// Every COM name the system knows (its DOS device names), with the friendly name of the device
// behind it where the device manager has one.
std::vector<PortInfo> ListSerialPorts() {
    std::vector<PortInfo> ports;
    auto names = friendlyNames();
    for (int n = 1; n <= 255; ++n) {
        std::wstring com = L"COM" + std::to_wstring(n);
        wchar_t target[512];
        if (QueryDosDeviceW(com.c_str(), target, 512) == 0 && names.count(n) == 0) continue;
        auto known = names.find(n);
        std::string description = known != names.end() ? known->second : "serial port (" + utf8FromWide(target) + ")";
        ports.push_back({"COM" + std::to_string(n), description, n});
    }
    return ports;
}

}  // namespace vantor::cli
