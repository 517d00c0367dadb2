/*
 * Tests WinSerialPort without a serial device. RefusingOpener is passed to the constructor as the
 * opener; it records the device path asked for and fails with a chosen Windows error. This lets
 * the tests check how port numbers and names become paths, and how Windows errors map to numbers.
 * Other tests use the default opener against a missing COM number or a plain file, and check
 * settings parsing and the 8018 error on a closed port.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/WinSerialPort.h"
#include "support/ErrorAssert.h"
#include "support/ScratchDir.h"

using namespace vantor;
using vantor::testing::raisesError;
using vantor::testing::raisesNumber;

namespace {

// A stand-in for CreateFileW that refuses with a chosen system error and records what was asked.
struct RefusingOpener {
    // The Windows error handed back through e on each call.
    unsigned long error;
    std::vector<std::wstring>* asked;
    // Always returns INVALID_HANDLE_VALUE, so every open through this opener fails after its path
    // is recorded.
    void* operator()(const std::wstring& device, unsigned long& e) const {
        asked->push_back(device);
        e = error;
        return INVALID_HANDLE_VALUE;
    }
};

// Each refusal must raise the listed number and description from setPortOpen, leave the port
// closed with CommID -1, and ask for exactly one device, "\\.\COM4" for port 4.
TEST(WinSerialPort, EachRefusalOfTheSystemBecomesTheNumberTheProtocolsExpect) {
    struct Case {
        unsigned long win32;
        int number;
        const char* description;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, 8005, "Port already open"},      // another program holds the port
        {ERROR_SHARING_VIOLATION, 8005, "Port already open"},  // the same, as some drivers say it
        {ERROR_FILE_NOT_FOUND, 8002, "Invalid port number"},
        {ERROR_PATH_NOT_FOUND, 8002, "Invalid port number"},
        {ERROR_INVALID_NAME, 8002, "Invalid port number"},
        {ERROR_GEN_FAILURE, 8002, "Invalid port number"},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> asked;
        WinSerialPort port(RefusingOpener{c.win32, &asked});
        port.setCommPort(4);
        EXPECT_EQ(WinSerialPort::openErrorNumber(c.win32), c.number) << c.win32;
        EXPECT_TRUE(raisesError([&] { port.setPortOpen(true); }, c.number, "clsComm", c.description)) << c.win32;
        EXPECT_FALSE(port.PortOpen());
        EXPECT_EQ(port.CommID(), -1);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], L"\\\\.\\COM4");
    }
}

// A number alone becomes "\\.\COM" plus the number. A COM name in any case overrides the number
// and is upper-cased ("com12" gives "\\.\COM12"). A "\\.\" name or any other path is used as it
// stands.
TEST(WinSerialPort, PortNumbersAndNamesOpenTheirDevices) {
    struct Case {
        int port;
        const char* name;
        const wchar_t* device;
    };
    const Case cases[] = {
        {1, "", L"\\\\.\\COM1"},         {12, "", L"\\\\.\\COM12"},         {255, "", L"\\\\.\\COM255"},
        {1, "COM3", L"\\\\.\\COM3"},     {1, "com12", L"\\\\.\\COM12"},     {1, "\\\\.\\COM7", L"\\\\.\\COM7"},
        {1, "C:\\ports\\line", L"C:\\ports\\line"},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> asked;
        WinSerialPort port(RefusingOpener{ERROR_FILE_NOT_FOUND, &asked});
        port.setCommPort(static_cast<int16_t>(c.port));
        if (*c.name) port.setDevicePath(c.name);
        EXPECT_TRUE(raisesNumber([&] { port.setPortOpen(true); }, 8002));
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0], c.device) << c.port << " " << c.name;
    }
}

// Numbers outside 1 to 255 are refused with 8002 before the opener is called, so asked stays empty
// even though the opener would report success.
TEST(WinSerialPort, APortNumberWithoutACOMNameIs8002WithoutAskingTheSystem) {
    for (int n : {0, -1, 256, 32767}) {
        std::vector<std::wstring> asked;
        WinSerialPort port(RefusingOpener{ERROR_SUCCESS, &asked});
        port.setCommPort(static_cast<int16_t>(n));
        EXPECT_TRUE(raisesError([&] { port.setPortOpen(true); }, 8002, "clsComm", "Invalid port number")) << n;
        EXPECT_TRUE(asked.empty()) << n;
    }
}

// Uses the real opener on COM251, where the system's own refusal must map to 8002.
TEST(WinSerialPort, AMissingCOMPortIs8002FromTheSystemItself) {
    WinSerialPort port;
    port.setCommPort(251);
    EXPECT_TRUE(raisesError([&] { port.setPortOpen(true); }, 8002, "clsComm", "Invalid port number"));
    EXPECT_FALSE(port.PortOpen());
}

// A plain file can be opened but is not a port. The open must fail with 8002 and leave no handle
// behind, which the later remove checks.
TEST(WinSerialPort, AFileThatIsNoSerialPortIs8002AndIsNotLeftOpen) {
    vantor::testing::ScratchDir dir;
    std::string file = dir.write("not-a-port", std::string("data"));
    WinSerialPort port;
    port.setDevicePath(file);
    EXPECT_TRUE(raisesError([&] { port.setPortOpen(true); }, 8002, "clsComm", "Invalid port number"));
    EXPECT_FALSE(port.PortOpen());
    // Windows refuses to remove a file that is still open.
    EXPECT_TRUE(std::filesystem::remove(file));
}

// Good settings are compared by their rate only. The last good one leaves 921600. Each bad string
// must then raise 380 and leave Settings unchanged: empty, missing fields, parity E, 7 data bits,
// a rate that is non-standard, zero or a word, or a trailing comma.
TEST(WinSerialPort, SettingsTakeStandardRatesAndRefuseAnythingElseWith380) {
    WinSerialPort port;
    for (const char* good : {"9600,N,8,1", "38400,N,8,1", "300,N,8,1", "115200,n,8,2", "921600,N,8,1"}) {
        port.setSettings(good);
        EXPECT_EQ(port.Settings().substr(0, port.Settings().find(',')), std::string(good).substr(0, std::string(good).find(',')));
    }
    for (const char* bad : {"", "9600", "9600,E,8,1", "9600,N,7,1", "12345,N,8,1", "0,N,8,1", "fast,N,8,1", "9600,N,8,1,"}) {
        EXPECT_TRUE(raisesNumber([&] { port.setSettings(bad); }, 380)) << bad;
        EXPECT_EQ(port.Settings(), "921600,N,8,1") << bad;
    }
}

// On a closed port, the members that raise give 8018. GetCommState, SetCommState and waitForInput
// return false instead.
TEST(WinSerialPort, MembersThatNeedAnOpenPortSay8018) {
    WinSerialPort port;
    EXPECT_TRUE(raisesError([&] { port.Input(); }, 8018, "clsComm.Input", "Operation valid only when the port is open"));
    EXPECT_TRUE(raisesNumber([&] { port.Output(Bytes{1}); }, 8018));
    EXPECT_TRUE(raisesNumber([&] { port.InBufferCount(); }, 8018));
    EXPECT_TRUE(raisesNumber([&] { port.setBreak(true); }, 8018));
    EXPECT_TRUE(raisesNumber([&] { port.ClearInput(); }, 8018));
    int32_t baud = 0;
    EXPECT_FALSE(port.GetCommState(baud));
    EXPECT_FALSE(port.SetCommState(300));
    EXPECT_FALSE(port.waitForInput(10));
}

}  // namespace
