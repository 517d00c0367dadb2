/*
 * Changes the flag and timer only when they can be read and are not already as wanted, and keeps
 * an original only when its change succeeded.
 */
#include "comm/LowLatency.h"

namespace vantor {

void LowLatency::request() {
    std::optional<bool> flag = controls_.lowLatency();
    if (flag && !*flag && controls_.setLowLatency(true)) savedFlag_ = false;
    std::optional<int> timer = controls_.latencyTimerMs();
    // Example: a timer of 16 is set to 1 and 16 is kept; a timer of 1 is left alone.
    if (timer && *timer > kWantedTimerMs && controls_.setLatencyTimerMs(kWantedTimerMs)) savedTimerMs_ = *timer;
}

void LowLatency::restore() {
    if (savedFlag_) controls_.setLowLatency(*savedFlag_);
    if (savedTimerMs_) controls_.setLatencyTimerMs(*savedTimerMs_);
    savedFlag_.reset();
    savedTimerMs_.reset();
}

}  // namespace vantor
