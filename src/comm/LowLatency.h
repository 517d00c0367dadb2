#pragma once
#include <optional>

namespace vantor {

// A USB-serial adapter holds what it receives for its latency timer (16 ms on common chips) before
// passing it on; a protocol that waits for an acknowledgement after every block pays that per block.
// On opening a port we ask the driver for low latency and lower the adapter's timer, and put both
// back as they were when the port closes, so the next program finds the device as we found it.
//
// The policy is kept apart from the calls that do it so that a refusal can be tested without a
// device: where the device has neither setting (a pseudo-terminal) or refuses a change (no
// permission), nothing is changed and nothing fails.
class LowLatency {
public:
    // What a device offers; each member reports failure (nothing there, or refused) by its result.
    class Controls {
    public:
        virtual ~Controls() = default;
        virtual std::optional<bool> lowLatency() = 0;
        virtual bool setLowLatency(bool on) = 0;
        virtual std::optional<int> latencyTimerMs() = 0;
        virtual bool setLatencyTimerMs(int ms) = 0;
    };

    // The timer the adapter is asked for: its smallest useful value.
    static constexpr int kWantedTimerMs = 1;

    explicit LowLatency(Controls& controls) : controls_(controls) {}
    // Asks for low latency; remembers what it changed.
    void request();
    // Puts back what request() changed; does nothing the second time.
    void restore();

    bool flagChanged() const { return savedFlag_.has_value(); }
    bool timerChanged() const { return savedTimerMs_.has_value(); }

private:
    Controls& controls_;
    std::optional<bool> savedFlag_;
    std::optional<int> savedTimerMs_;
};

}  // namespace vantor
