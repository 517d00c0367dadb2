#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "sim/FaultPlan.h"

namespace vantor::sim {

// The scanner's end of the line, as a device model sees it: the same for the in-memory link on
// virtual time and for the pseudo-terminal in real time.
class DeviceLine {
public:
    virtual ~DeviceLine() = default;
    // Sends bytes to the host, delayMs after now (the scanner's own thinking time).
    virtual void send(const Bytes& data, double delayMs = 0) = 0;
    // The baud rate the host's port is set to now.
    virtual int32_t hostBaud() const = 0;
    // Clock seconds (virtual or real), for models that time what the host does.
    virtual double now() const = 0;
    // The scanner moves its own end of the line to this rate. Where the device sees the rate the host
    // set (a pseudo-terminal, the in-memory link) there is nothing to move; a serial port's must.
    virtual void followRate(int32_t baud) { (void)baud; }
};

// A simulated scanner, written from the scanner's side of its protocol. A model consumes what the
// host sends, answers through the line, and keeps what was erased and written so tests can compare
// it with the file. Faults from the plan are applied by reply(); each model names its steps.
class DeviceModel {
public:
    virtual ~DeviceModel() = default;

    // The host opened or closed its port.
    virtual void onOpen(DeviceLine& line) { (void)line; }
    virtual void onClose(DeviceLine& line) { (void)line; }
    virtual void onBreak(DeviceLine& line) { (void)line; }
    virtual void onBaudChange(int32_t baud, DeviceLine& line) { (void)baud, (void)line; }

    // Bytes from the host. Counts them for the plan's line drop, then hands them to consume().
    void receive(const Bytes& data, DeviceLine& line);

    // What a flash left in the device, for `vantor simulate --dump` (empty where nothing was flashed).
    virtual Bytes flashedImage() const { return {}; }
    // How often the host has sent the command that returns the scanner to scan mode.
    virtual int exitCommands() const { return 0; }

    FaultPlan faults;
    // Every step the model reached, in order, with the bytes it had received and the clock then:
    // where a fault test finds the byte count at which to drop the line and the time a step began.
    struct StepSeen {
        std::string step;
        long bytesReceived;
        double time;
    };
    const std::vector<StepSeen>& stepsSeen() const { return stepsSeen_; }
    bool lineDropped() const { return dropped_; }
    bool silenced() const { return silenced_; }
    long bytesReceived() const { return received_; }

protected:
    virtual void consume(uint8_t byte, DeviceLine& line) = 0;

    // Sends the right answer for a named step, unless the fault plan says otherwise. Returns true
    // when the right answer went out (so the model may go on as the real scanner would).
    bool reply(const std::string& step, const Bytes& answer, DeviceLine& line, double delayMs = 0);
    bool reply(const std::string& step, uint8_t answer, DeviceLine& line, double delayMs = 0) {
        return reply(step, Bytes{answer}, line, delayMs);
    }
    // Remaining resend requests the plan wants at this step (consumes one each call).
    bool wantsResend(const std::string& step);

private:
    bool dropped_ = false;
    bool silenced_ = false;
    long received_ = 0;
    std::map<std::string, int> resendsDone_;
    std::vector<StepSeen> stepsSeen_;
};

}  // namespace vantor::sim
