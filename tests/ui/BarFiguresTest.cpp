#include "ui/BarFigures.h"

#include <gtest/gtest.h>

namespace vantor::ui {
namespace {

TEST(BarFiguresTest, BytesAndDurationsReadAsATechnicianWritesThem) {
    struct Case {
        double bytes;
        const char* text;
    } bytes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {16384, "16.0 KiB"}, {1536 * 1024, "1.5 MiB"}};
    for (const Case& c : bytes) EXPECT_EQ(BarFigures::HumanBytes(c.bytes), c.text) << c.bytes;
    struct Span {
        double seconds;
        const char* text;
    } spans[] = {{0, "0:00"}, {4.6, "0:05"}, {59.4, "0:59"}, {61, "1:01"}, {3600, "60:00"}, {-3, "0:00"}};
    for (const Span& s : spans) EXPECT_EQ(BarFigures::Duration(s.seconds), s.text) << s.seconds;
}

TEST(BarFiguresTest, PercentageAloneUntilTheBarHasMovedLongEnoughForARate) {
    BarFigures f;
    f.observe(0, 10.0);
    EXPECT_EQ(f.text(4096), "0%  0 B of 4.0 KiB");
    f.observe(25, 11.0);
    EXPECT_EQ(f.text(4096), "25%  1.0 KiB of 4.0 KiB");
    f.observe(26, 11.2);  // 0.2 s after the start: too soon for a rate
    EXPECT_EQ(f.text(0), "26%");
}

TEST(BarFiguresTest, RateAndTimeLeftFollowFromTheStartOfMovement) {
    BarFigures f;
    f.observe(0, 0.0);
    f.observe(10, 5.0);   // the transfer starts here, five seconds after the bar appeared
    f.observe(50, 9.0);   // 40 % in 4 s: 10 % a second, 5 s left
    EXPECT_EQ(f.text(10240), "50%  5.0 KiB of 10.0 KiB  1.0 KiB/s  0:05 left");
    EXPECT_EQ(f.text(0), "50%  0:05 left");
    f.observe(100, 14.0);  // done: nothing left to estimate
    EXPECT_EQ(f.text(10240), "100%  10.0 KiB of 10.0 KiB");
}

TEST(BarFiguresTest, ABarThatStartsAgainForgetsTheOldRateAndOutOfRangeValuesAreClamped) {
    BarFigures f;
    f.observe(10, 0.0);
    f.observe(90, 1.0);
    f.observe(5, 2.0);  // a new transfer
    EXPECT_EQ(f.text(0), "5%");
    f.observe(250, 3.0);
    EXPECT_EQ(f.value(), 100.0f);
    f.observe(-4, 4.0);
    EXPECT_EQ(f.text(0), "0%");
}

}  // namespace
}  // namespace vantor::ui
