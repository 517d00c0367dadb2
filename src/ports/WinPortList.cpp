#include <windows.h>
// After windows.h: the device-installation API needs its types.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/WinText.h"
#include "ports/PortList.h"

namespace vantor {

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

// What the device manager knows of a COM port's device.
struct KnownPortDevice {
    std::string friendly;
    std::string usbVendor, usbProduct, usbSerial;
};

// Four hexadecimal digits after a key ("VID_") in a device instance id; "" when not there.
std::string instanceIdField(const std::string& id, const char* key) {
    size_t at = id.find(key);
    if (at == std::string::npos || at + 4 + 4 > id.size()) return "";
    std::string digits = id.substr(at + 4, 4);
    if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return "";
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digits;
}

// The USB ids from a device instance id ("USB\VID_0403&PID_6001\A12345"); its last part is the
// device's own serial number only under the USB enumerator and without '&' (Windows makes up ids with
// '&' for devices that have none).
void usbFromInstanceId(const std::string& id, KnownPortDevice& known) {
    known.usbVendor = instanceIdField(id, "VID_");
    known.usbProduct = instanceIdField(id, "PID_");
    size_t last = id.rfind('\\');
    if (known.usbVendor.empty() || _strnicmp(id.c_str(), "USB\\", 4) != 0 || last == std::string::npos) return;
    std::string serial = id.substr(last + 1);
    if (!serial.empty() && serial.find('&') == std::string::npos && id.find('\\') != last) known.usbSerial = serial;
}

// COM port number -> friendly name ("USB Serial Port (COM7)") and USB ids, from the devices of the
// Ports class.
std::map<int, KnownPortDevice> friendlyNames() {
    std::map<int, KnownPortDevice> names;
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
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                               sizeof friendly - sizeof(wchar_t), nullptr))
            continue;
        KnownPortDevice& known = names[number];
        known.friendly = utf8FromWide(friendly);
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr))
            usbFromInstanceId(utf8FromWide(instance), known);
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
        PortInfo port;
        port.device = "COM" + std::to_string(n);
        port.number = n;
        port.description = known != names.end() ? known->second.friendly : "serial port (" + utf8FromWide(target) + ")";
        if (known != names.end()) {
            port.usbVendor = known->second.usbVendor;
            port.usbProduct = known->second.usbProduct;
            port.usbSerial = known->second.usbSerial;
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace vantor
