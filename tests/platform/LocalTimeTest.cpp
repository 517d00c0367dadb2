#include <gtest/gtest.h>

#include <ctime>

#include "platform/Clock.h"
#include "platform/LocalTime.h"

using namespace vantor;

// The offset must turn a moment into the local time of day that the C library's own local time
// shows, across the year (so daylight saving is met where the machine's zone has it).
TEST(LocalTime, TheOffsetGivesTheLocalTimeOfDay) {
    const std::time_t start = std::time(nullptr);
    for (int day = 0; day < 366; day += 15) {
        const std::time_t t = start + static_cast<std::time_t>(day) * 86400;
        const std::tm local = *std::localtime(&t);
        const long secondsOfDay = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
        const long offset = localUtcOffset(t);
        EXPECT_LE(offset, 14 * 3600L);
        EXPECT_GE(offset, -12 * 3600L);
        EXPECT_EQ(((static_cast<long long>(t) + offset) % 86400 + 86400) % 86400, secondsOfDay) << day;
    }
}

TEST(LocalTime, TheRealClocksTimerIsTheLocalTimeOfDay) {
    RealClock clock;
    const std::time_t before = std::time(nullptr);
    const double timer = clock.timer();
    const std::tm local = *std::localtime(&before);
    const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // A second boundary may pass between the two readings; midnight is allowed to as well.
    const double diff = timer - expected;
    EXPECT_TRUE((diff >= 0 && diff < 2.0) || diff < -86398.0) << timer << " vs " << expected;
}
