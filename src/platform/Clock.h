#pragma once
#include <cmath>
#include <cstdint>

namespace vantor {

// Date, time of day and sleeps. The protocols count their time-outs on this clock, so tests swap in
// a virtual one that moves only when somebody sleeps or waits.
class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time as seconds since 1970-01-01 00:00 local time (continuous across midnight).
    virtual double now() = 0;
    // Seconds since the last local midnight, with fractions.
    double timer();
    // Seconds on a clock that only goes forward at the pace of real time, from an arbitrary start:
    // what waits and time-outs count on, so that a change of the local time (daylight saving time,
    // somebody setting the clock) neither stretches nor cuts them.
    virtual double monotonic() = 0;
    virtual void sleepMs(int64_t ms) = 0;
};

class RealClock : public Clock {
public:
    double now() override;
    double monotonic() override;
    void sleepMs(int64_t ms) override;
};

class VirtualClock : public Clock {
public:
    // Starts at 2026-06-01 12:00:00.000 unless told otherwise.
    explicit VirtualClock(double start = 1780315200.0) { set(start); }
    double now() override { return static_cast<double>(us_ + wallOffsetUs_) / 1e6; }
    // The local time as it was before any jump: the two agree until the local clock is set.
    double monotonic() override { return static_cast<double>(us_) / 1e6; }
    void sleepMs(int64_t ms) override {
        if (ms > 0) us_ += ms * 1000;
    }
    void advance(double seconds) {
        if (seconds > 0) us_ += static_cast<int64_t>(seconds * 1e6 + 0.5);
    }
    void set(double t) {
        us_ = static_cast<int64_t>(t * 1e6 + 0.5);
        wallOffsetUs_ = 0;
    }
    // The local date and time jump (daylight saving time begins or ends, somebody sets the clock);
    // the time that passes does not.
    void jumpWallClock(double seconds) { wallOffsetUs_ += static_cast<int64_t>(std::llround(seconds * 1e6)); }
    int64_t micros() const { return us_; }
    void setMicros(int64_t us) { us_ = us; }
    // A date-time at the given local time of day on the start date.
    static double at(int hour, int minute, double second);

private:
    // Whole microseconds, so that sums of sleeps land exactly on second boundaries.
    int64_t us_ = 0;
    int64_t wallOffsetUs_ = 0;
};

Clock& clock();
// Installs c for the calling thread; nullptr restores the real clock.
void setClock(Clock* c);

// Whole seconds between two clock readings, counting the second boundaries crossed.
int64_t wholeSecondsBetween(double from, double to);

}  // namespace vantor
