#pragma once
#include <string>

namespace vantor::ui {

// The figures beside a progress bar: its percentage, and where the bytes behind the bar are known,
// how many of them have gone, the rate and the time left. The rate is measured from the first moment
// the bar moved, so a pause before the transfer starts does not make it look slow.
class BarFigures {
public:
    // The bar's value (0 to 100, clamped) at this moment, in seconds on any steady clock.
    void observe(float value, double now);
    // Forgets the start, for a bar that begins again.
    void reset();

    // "42%", "42%  12.0 KiB of 30.0 KiB", and once the rate is known "...  3.1 KiB/s  0:05 left"
    // (the time left without a byte count when totalBytes is 0).
    std::string text(long totalBytes) const;
    float value() const { return value_; }

    static std::string HumanBytes(double bytes);
    // Whole seconds as m:ss.
    static std::string Duration(double seconds);

private:
    float value_ = 0;
    float startValue_ = 0;
    double startTime_ = -1;
    double lastTime_ = -1;
};

}  // namespace vantor::ui
