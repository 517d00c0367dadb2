#pragma once
#include <deque>
#include <string>
#include <vector>

#include "comm/clsComm.h"
#include "platform/Clock.h"

namespace vantor::sim {

// An in-memory serial line on the virtual clock. Whatever the host writes goes to the peer (a
// simulated scanner); whatever the peer delivers becomes readable at its arrival time. Waiting for
// input moves the virtual clock to the next arrival, so time-outs cost no real time.
class VirtualComm : public clsComm {
public:
    class Peer {
    public:
        virtual ~Peer() = default;
        virtual void onOutput(const Bytes& data, VirtualComm& line) = 0;
        virtual void onBreak(bool on, VirtualComm& line) { (void)on, (void)line; }
        virtual void onSettings(const LineSettings& settings, VirtualComm& line) { (void)settings, (void)line; }
        virtual void onOpen(VirtualComm& line) { (void)line; }
        virtual void onClose(VirtualComm& line) { (void)line; }
    };

    explicit VirtualComm(VirtualClock& clock) : clock_(clock) {}

    void setPeer(Peer* peer) { peer_ = peer; }
    // Bytes from the scanner that arrive delayMs from now (after anything already on its way).
    void deliver(const Bytes& data, double delayMs = 0);
    // The scanner stops answering and nothing more arrives.
    void dropLine() { dropped_ = true; }

    // Opening then fails as a missing port (8002) or as one in use (8005).
    bool portExists = true;
    bool portInUse = false;
    // Whether the "port" takes 300 baud; a port that does not gets a zero byte instead of a break.
    bool accepts300Baud = true;

    // Everything the host wrote, each Output call separately, with the clock time of the call.
    struct Write {
        double time;
        Bytes data;
    };
    const std::vector<Write>& writes() const { return writes_; }
    Bytes allWritten() const;
    const std::vector<std::string>& settingsHistory() const { return settingsHistory_; }
    int breaks() const { return breaks_; }
    int opens() const { return opens_; }

    bool PortOpen() const override { return open_; }
    void setPortOpen(bool open) override;
    void setSettings(const std::string& settings) override;
    std::string Settings() const override { return settings_.text(); }
    const LineSettings& lineSettings() const { return settings_; }
    int16_t InBufferCount() override;
    void setInBufferCount(int16_t n) override;
    Bytes Input() override;
    void Output(const Bytes& data) override;
    using clsComm::Output;
    void setBreak(bool on) override;
    void ClearInput() override;
    intptr_t CommID() const override { return open_ ? 1 : -1; }
    bool GetCommState(int32_t& baud) override;
    bool SetCommState(int32_t baud) override;
    bool waitForInput(int ms) override;

private:
    struct Arrival {
        int64_t time;  // virtual clock microseconds
        uint8_t byte;
    };
    void requireOpen(const char* member) const;
    size_t arrived() const;

    VirtualClock& clock_;
    Peer* peer_ = nullptr;
    bool open_ = false;
    bool dropped_ = false;
    LineSettings settings_;
    int32_t dcbBaud_ = 9600;
    std::deque<Arrival> incoming_;
    std::vector<Write> writes_;
    std::vector<std::string> settingsHistory_;
    int breaks_ = 0;
    int opens_ = 0;
};

}  // namespace vantor::sim
