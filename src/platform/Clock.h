#pragma once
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
    virtual void sleepMs(int64_t ms) = 0;
};

class RealClock : public Clock {
public:
    double now() override;
    void sleepMs(int64_t ms) override;
};

class VirtualClock : public Clock {
public:
    // Starts at 2026-06-01 12:00:00.000 unless told otherwise.
    explicit VirtualClock(double start = 1780315200.0) : t_(start) {}
    double now() override { return t_; }
    void sleepMs(int64_t ms) override { advance(ms / 1000.0); }
    void advance(double seconds) {
        if (seconds > 0) t_ += seconds;
    }
    void set(double t) { t_ = t; }
    // A date-time at the given local time of day on the start date.
    static double at(int hour, int minute, double second);

private:
    double t_;
};

Clock& clock();
// Installs c for the whole process; nullptr restores the real clock.
void setClock(Clock* c);

// Whole seconds between two clock readings, counting the second boundaries crossed.
int64_t wholeSecondsBetween(double from, double to);

}  // namespace vantor
