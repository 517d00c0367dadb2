/*
 * Backs the demo line on POSIX with a pseudo-terminal started at construction: where() and port()
 * both give its slave path, no serial object is handed out, and stopping and failure text pass
 * through to the device.
 */
#include "cli/terminal/DemoLine.h"

#include "sim/PtyDevice.h"

namespace vantor::cli {

struct DemoLine::Parts {
    explicit Parts(sim::DeviceModel& model) : pty(model) {}
    sim::PtyDevice pty;
};

DemoLine::DemoLine(sim::DeviceModel& model) : parts_(std::make_unique<Parts>(model)) { parts_->pty.start(); }

DemoLine::~DemoLine() { stop(); }

std::string DemoLine::where() const { return parts_->pty.slavePath(); }
std::string DemoLine::port() const { return parts_->pty.slavePath(); }
std::shared_ptr<clsComm> DemoLine::serialObject() { return nullptr; }
void DemoLine::stop() { parts_->pty.stop(); }
std::string DemoLine::failure() const { return parts_->pty.failure(); }

}  // namespace vantor::cli
