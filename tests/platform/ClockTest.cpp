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

// A jump of the local time moves the date and time and the time of day, never the steady reading
// that waits count on; setting the clock puts both in one place again.
TEST(VirtualClock, AJumpOfTheLocalTimeLeavesTheSteadyClockAlone) {
    VirtualClock c(VirtualClock::at(2, 59, 59.5));
    const double steady = c.monotonic();
    c.jumpWallClock(-3600);
    EXPECT_DOUBLE_EQ(c.timer(), VirtualClock::at(1, 59, 59.5) - VirtualClock::at(0, 0, 0));
    EXPECT_DOUBLE_EQ(c.monotonic(), steady);
    c.sleepMs(1500);
    EXPECT_DOUBLE_EQ(c.monotonic(), steady + 1.5);
    EXPECT_DOUBLE_EQ(c.now(), VirtualClock::at(2, 0, 1.0));
    c.set(VirtualClock::at(10, 0, 0));
    EXPECT_DOUBLE_EQ(c.now(), c.monotonic());
}
