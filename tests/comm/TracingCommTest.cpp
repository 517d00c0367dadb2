/*
 * Checks that TracingComm passes settings through to the wrapped VirtualComm and logs each event
 * as a line: seconds with three decimals, right-aligned in ten characters, then "--" for opening,
 * ">>" for written bytes in hex and "<<" for each byte read.
 */
#include <gtest/gtest.h>

#include "comm/TracingComm.h"
#include "comm/modComm.h"
#include "sim/VirtualComm.h"
#include "support/VirtualTime.h"

using namespace vantor;

class Tracing : public vantor::testing::VirtualTimeTest {};

TEST_F(Tracing, LogsBothDirectionsAndPassesEverySettingThrough) {
    auto inner = std::make_shared<sim::VirtualComm>(clock);
    std::vector<std::string> lines;
    TracingComm traced(inner, [&](const std::string& l) { lines.push_back(l); });
    traced.setPortOpen(true);
    traced.setInputLen(1);
    EXPECT_EQ(inner->InputLen(), 1) << "the wrapped port must read one byte at a time";
    WriteWord(traced, 0x2E2C);
    // The clock is virtual, so both bytes that arrive after 1500 ms are stamped exactly 1.500.
    inner->deliver({0x11, 0x42}, 1500);
    EXPECT_EQ(ReadByte(traced, 3000), 0x11);
    EXPECT_EQ(ReadByte(traced, 3000), 0x42);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "     0.000 -- open");
    EXPECT_EQ(lines[1], "     0.000 >> 2E 2C");
    EXPECT_EQ(lines[2], "     1.500 << 11");
    EXPECT_EQ(lines[3], "     1.500 << 42");
}
