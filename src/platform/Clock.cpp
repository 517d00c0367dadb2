/*
 * Supplies the real clock and a per-thread choice of clock, plus helpers that derive the time of
 * day and the count of crossed seconds from clock readings.
 */
#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "platform/LocalTime.h"

namespace vantor {

double Clock::timer() {
    double t = now();
    // now() modulo a day: 90061.5 gives 3661.5. floor also maps negative readings into [0, 86400).
    return t - std::floor(t / 86400.0) * 86400.0;
}

double RealClock::now() {
    using namespace std::chrono;
    auto tp = system_clock::now();
    double secs = duration<double>(tp.time_since_epoch()).count();
    std::time_t tt = system_clock::to_time_t(tp);
    // Adding the local UTC offset puts local midnight on a multiple of 86400.
    return secs + static_cast<double>(localUtcOffset(tt));
}

double RealClock::monotonic() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepMs(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double VirtualClock::at(int hour, int minute, double second) {
    return 1780272000.0 + hour * 3600.0 + minute * 60.0 + second;
}

namespace {
RealClock gRealClock;
// One per thread, so that a test can run each thread's flash on a virtual clock of its own.
thread_local Clock* gClock = &gRealClock;
}  // namespace

Clock& clock() { return *gClock; }
void setClock(Clock* c) { gClock = c ? c : &gRealClock; }

int64_t wholeSecondsBetween(double from, double to) {
    // Counts integer boundaries crossed: from 0.9 to 1.1 gives 1, from 1.0 to 1.9 gives 0.
    return static_cast<int64_t>(std::floor(to)) - static_cast<int64_t>(std::floor(from));
}

}  // namespace vantor
