// The machine's serial ports: which device names are ports, their numbers, and what sysfs tells of
// the USB device behind one. Pseudo-terminals stand in for the devices, in a folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ports/PortList.h"
#include "support/ScratchDir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal, open for as long as the test needs its device to exist.
class PseudoTerminal {
public:
    PseudoTerminal() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ >= 0 && grantpt(fd_) == 0 && unlockpt(fd_) == 0) name_ = ptsname(fd_);
    }
    ~PseudoTerminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

// A device folder whose port names lead to pseudo-terminals, and a sysfs tty class folder in which
// ttyUSB0 is the port of a USB adapter as the kernel lays one out (device -> the port's folder under
// the interface, under the USB device, which names itself).
class PortListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(usb.name().empty());
        ASSERT_FALSE(acm.name().empty());
        ASSERT_FALSE(notUart.name().empty());
        fs::create_directories(dev());
        fs::create_symlink(usb.name(), dev() / "ttyUSB0");
        fs::create_symlink(acm.name(), dev() / "ttyACM1");
        fs::create_symlink(notUart.name(), dev() / "ttyS3");
        fs::create_symlink(usb.name(), dev() / "ttyX0");
        fs::create_symlink(usb.name(), dev() / "ttyUSB");

        fs::path adapter = fs::path(scratch.path()) / "devices/pci0000:00/usb1/1-2";
        fs::create_directories(adapter / "1-2:1.0/ttyUSB0");
        scratch.write("devices/pci0000:00/usb1/1-2/product", "FT232R USB UART\n");
        scratch.write("devices/pci0000:00/usb1/1-2/manufacturer", "FTDI\n");
        scratch.write("devices/pci0000:00/usb1/1-2/idVendor", "0403\n");
        scratch.write("devices/pci0000:00/usb1/1-2/idProduct", "6001\n");
        scratch.write("devices/pci0000:00/usb1/1-2/serial", "A50285BI\n");
        scratch.write("devices/pci0000:00/usb1/1-2/1-2:1.0/interface", "FT232R USB UART\n");
        fs::create_directories(ttyClass() / "ttyUSB0");
        fs::create_symlink(adapter / "1-2:1.0/ttyUSB0", ttyClass() / "ttyUSB0/device");
    }

    fs::path dev() const { return fs::path(scratch.path()) / "dev"; }
    fs::path ttyClass() const { return fs::path(scratch.path()) / "class/tty"; }

    testing::ScratchDir scratch;
    PseudoTerminal usb, acm, notUart;
};

TEST_F(PortListTest, PortsAreListedByNumberWithWhatTheSystemTellsOfThem) {
    auto ports = ListSerialPortsIn(dev().string(), ttyClass().string());
    ASSERT_EQ(ports.size(), 2u) << "ttyS3 is no UART, ttyX0 and ttyUSB are not port names";

    EXPECT_EQ(ports[0].device, (dev() / "ttyUSB0").string());
    EXPECT_EQ(ports[0].number, 101);
    EXPECT_EQ(ports[0].description, "FTDI FT232R USB UART");
    EXPECT_EQ(ports[0].usbVendor, "0403");
    EXPECT_EQ(ports[0].usbProduct, "6001");
    EXPECT_EQ(ports[0].usbSerial, "A50285BI");

    EXPECT_EQ(ports[1].device, (dev() / "ttyACM1").string());
    EXPECT_EQ(ports[1].number, 202);
    EXPECT_EQ(ports[1].description, "USB modem-class serial port") << "nothing in sysfs: named by its kind";
    EXPECT_EQ(ports[1].usbVendor, "");
    EXPECT_EQ(ports[1].usbProduct, "");
    EXPECT_EQ(ports[1].usbSerial, "");
}

TEST_F(PortListTest, EachPortIsOneLineOfJsonWithTheUsbFieldsOnlyWhereKnown) {
    auto ports = ListSerialPortsIn(dev().string(), ttyClass().string());
    std::string expected = "{\"path\":\"" + (dev() / "ttyUSB0").string() +
                           "\",\"description\":\"FTDI FT232R USB UART\",\"number\":101,\"usb_vendor\":\"0403\","
                           "\"usb_product\":\"6001\",\"usb_serial\":\"A50285BI\"}\n"
                           "{\"path\":\"" + (dev() / "ttyACM1").string() +
                           "\",\"description\":\"USB modem-class serial port\",\"number\":202}\n";
    EXPECT_EQ(PortListJsonLines(ports), expected);
    EXPECT_EQ(PortListJsonLines({}), "");
}

TEST(PortListFolders, AFolderThatIsNotThereHasNoPorts) {
    EXPECT_TRUE(ListSerialPortsIn("/no/such/folder", "/no/such/class").empty());
}

}  // namespace
}  // namespace vantor
