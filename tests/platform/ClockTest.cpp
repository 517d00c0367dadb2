#include <gtest/gtest.h>

#include "platform/Clock.h"

using namespace vantor;

TEST(VirtualClock, MovesOnlyOnSleep) {
    VirtualClock c(VirtualClock::at(23, 59, 58.5));
    EXPECT_DOUBLE_EQ(c.timer(), 86398.5);
    c.sleepMs(2000);
    EXPECT_NEAR(c.timer(), 0.5, 1e-6);  // past midnight the time of day starts again
    EXPECT_EQ(wholeSecondsBetween(VirtualClock::at(23, 59, 58.5), c.now()), 2);
}
