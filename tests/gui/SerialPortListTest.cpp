// The ports that the host window offers, found in a /dev folder.
#include <gtest/gtest.h>

#include "SerialPortList.h"
#include "support/ScratchDir.h"

namespace vantor::testing {
namespace {

TEST(SerialPortListTest, DeviceNamesMapToThePortNumbersThatOpenThem) {
    // A name maps to a number only when it is ttyS, ttyUSB or ttyACM followed by 0 to 98: ttyS n
    // gives n+1, ttyUSB n gives 101+n, ttyACM n gives 201+n, so ttyACM3 gives 204. Anything else
    // gives 0.
    struct Case {
        const char* name;
        int number;
    } cases[] = {
        {"ttyS0", 1},    {"ttyS98", 99},   {"ttyS99", 0},    {"ttyUSB0", 101}, {"ttyUSB98", 199},
        {"ttyUSB99", 0}, {"ttyACM3", 204}, {"ttyACM", 0},    {"ttyUSBx", 0},   {"tty0", 0},
        {"pts", 0},      {"ttyS-1", 0},    {"ttyACM0x", 0},  {"ttyUSB0001", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialPortList::NumberFor(c.name), c.number) << c.name;
}

TEST(SerialPortListTest, FindsAdaptersInPortOrderAndSkipsUartsWithoutAChip) {
    ScratchDir dev;
    // tty1 and null map to no number and ttyS4 is left out as well, so three ports remain, sorted
    // by number: 101, 103, 202.
    for (const char* name : {"ttyACM1", "ttyUSB2", "ttyUSB0", "ttyS4", "tty1", "null"}) dev.write(name, Bytes{});
    const auto ports = SerialPortList::Find(dev.path());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].number, 101);
    EXPECT_EQ(ports[0].device, dev.path("ttyUSB0"));
    EXPECT_EQ(ports[1].number, 103);
    EXPECT_EQ(ports[2].number, 202);
    EXPECT_EQ(ports[2].device, dev.path("ttyACM1"));
}

TEST(SerialPortListTest, AMissingFolderFindsNothing) {
    // A folder that does not exist yields an empty list, not an error.
    EXPECT_TRUE(SerialPortList::Find("/nonexistent-vantor-dev").empty());
}

}  // namespace
}  // namespace vantor::testing
