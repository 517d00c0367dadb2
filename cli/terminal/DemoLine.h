#pragma once
#include <memory>
#include <string>

#include "comm/clsComm.h"
#include "sim/DeviceModel.h"

namespace vantor::cli {

// Where the demo's simulated scanner sits, one implementation per platform: behind a
// pseudo-terminal that the control opens as its port (PosixDemoLine.cpp), or, where there are no
// pseudo-terminals, on the in-memory line paced in real time at the rate the host sets
// (WinDemoLine.cpp).
class DemoLine {
public:
    // The model is owned by the caller and must outlive the line.
    explicit DemoLine(sim::DeviceModel& model);
    ~DemoLine();
    DemoLine(const DemoLine&) = delete;
    DemoLine& operator=(const DemoLine&) = delete;

    // Where the scanner sits, for the demo's first line ("/dev/pts/3").
    std::string where() const;
    // The port the control opens, or "" when it takes serialObject() instead.
    std::string port() const;
    // The serial object that reaches the scanner when there is no port to open; nullptr otherwise.
    std::shared_ptr<clsComm> serialObject();
    // Stops the scanner; the model can be read afterwards. Safe to call more than once.
    void stop();
    // A failure inside the simulator that stopped it ("" while all is well).
    std::string failure() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace vantor::cli
