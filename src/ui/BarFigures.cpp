/*
 * Turns the readings of one progress bar into the text shown beside it. observe records each value
 * with its time and starts a new measurement when the value falls back or reaches zero; text then
 * works out bytes done, rate and time left from the first moving reading up to the latest one;
 * HumanBytes and Duration format those numbers.
 */
#include "ui/BarFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantor::ui {

namespace {
// Less than this after the bar started moving, a rate would be a guess.
constexpr double kLeastSecondsForRate = 0.5;
}  // namespace

void BarFigures::observe(float value, double now) {
    // NaN counts as 0 and anything outside 0 to 100 is clamped, so a stray reading restarts the
    // measurement instead of corrupting it.
    float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 100.0f);
    // A bar that went back to its start is a new transfer.
    if (v < value_ || v == 0) reset();
    value_ = v;
    // The start is the first nonzero reading after a reset, so time spent at 0% does not lower the
    // rate.
    if (v > 0 && startTime_ < 0) {
        startTime_ = now;
        startValue_ = v;
    }
    lastTime_ = now;
}

void BarFigures::reset() {
    value_ = 0;
    startValue_ = 0;
    startTime_ = -1;
    lastTime_ = -1;
}

std::string BarFigures::HumanBytes(double bytes) {
    char buf[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024 * 1024));
    else if (bytes >= 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.0f B", bytes);
    return buf;
}

std::string BarFigures::Duration(double seconds) {
    // Rounds to the nearest second and treats negative time as 0: 125.4 gives "2:05".
    long s = static_cast<long>(std::lround(std::max(seconds, 0.0)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

std::string BarFigures::text(long totalBytes) const {
    char pct[16];
    std::snprintf(pct, sizeof pct, "%.0f%%", std::floor(value_));
    std::string s = pct;
    if (totalBytes > 0) s += "  " + HumanBytes(totalBytes * value_ / 100.0) + " of " + HumanBytes(totalBytes);
    double elapsed = startTime_ < 0 ? 0 : lastTime_ - startTime_;
    // Requiring value_ above startValue_ keeps perSecond above zero before it is divided by; at
    // 100 the rate is dropped.
    if (elapsed >= kLeastSecondsForRate && value_ > startValue_ && value_ < 100) {
        // Example: from 10 to 40 over 3 s gives 10 per second, so 6 s left ("0:06 left"), and with
        // 30720 bytes that is 3072 bytes a second, "3.0 KiB/s".
        double perSecond = (value_ - startValue_) / elapsed;
        if (totalBytes > 0) s += "  " + HumanBytes(perSecond * totalBytes / 100.0) + "/s";
        s += "  " + Duration((100 - value_) / perSecond) + " left";
    }
    return s;
}

}  // namespace vantor::ui
