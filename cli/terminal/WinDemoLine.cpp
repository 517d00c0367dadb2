#include <chrono>
#include <thread>

#include "cli/terminal/DemoLine.h"
#include "comm/ForwardingComm.h"
#include "platform/Clock.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"

namespace vantor::cli {

namespace {

// The virtual clock held to the wall clock: it never runs ahead, so every pause, time-out and
// byte time passes in real time and the live display moves as it would on a real line.
class PacedClock : public VirtualClock {
public:
    PacedClock() : VirtualClock(RealClock().now()), realStart_(std::chrono::steady_clock::now()), virtualStart_(micros()) {}

    void sleepMs(int64_t ms) override {
        VirtualClock::sleepMs(ms);
        catchUp();
    }
    // Waits until the wall clock has come as far as this clock.
    void catchUp() const { std::this_thread::sleep_until(realStart_ + std::chrono::microseconds(micros() - virtualStart_)); }

private:
    std::chrono::steady_clock::time_point realStart_;
    int64_t virtualStart_;
};

// The in-memory line with the wire's pace: each byte written takes ten bit times at the rate the
// host set before the scanner hears it, and every wait passes in real time.
class PacedLine : public ForwardingComm {
public:
    PacedLine(std::shared_ptr<sim::VirtualComm> line, PacedClock& clock) : ForwardingComm(line), line_(line), clock_(clock) {}

    void Output(const Bytes& data) override {
        const double baud = line_->lineSettings().baud;
        if (line_->PortOpen() && baud > 0) clock_.advance(static_cast<double>(data.size()) * 10.0 / baud);
        ForwardingComm::Output(data);
    }
    using clsComm::Output;

    bool waitForInput(int ms) override {
        bool waiting = ForwardingComm::waitForInput(ms);
        clock_.catchUp();
        return waiting;
    }
    // Not a system handle: nothing to close on a second Ctrl-C.
    intptr_t CommID() const override { return -1; }

private:
    std::shared_ptr<sim::VirtualComm> line_;
    PacedClock& clock_;
};

}  // namespace

struct DemoLine::Parts {
    explicit Parts(sim::DeviceModel& model)
        : line(std::make_shared<sim::VirtualComm>(clock)), link(*line, model, clock) {}
    PacedClock clock;
    std::shared_ptr<sim::VirtualComm> line;
    sim::VirtualDeviceLink link;
    bool running = true;
};

// The control's pauses go through the process clock, so it becomes the paced one for the demo.
DemoLine::DemoLine(sim::DeviceModel& model) : parts_(std::make_unique<Parts>(model)) { setClock(&parts_->clock); }

DemoLine::~DemoLine() { stop(); }

std::string DemoLine::where() const { return "the in-memory line"; }
std::string DemoLine::port() const { return ""; }
std::shared_ptr<clsComm> DemoLine::serialObject() { return std::make_shared<PacedLine>(parts_->line, parts_->clock); }

void DemoLine::stop() {
    if (!parts_->running) return;
    parts_->running = false;
    setClock(nullptr);
}

std::string DemoLine::failure() const { return ""; }

}  // namespace vantor::cli
