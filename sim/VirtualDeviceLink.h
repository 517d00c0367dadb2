#pragma once
#include "sim/DeviceModel.h"
#include "sim/VirtualComm.h"

namespace vantor::sim {

// Puts a device model at the far end of a VirtualComm, on the virtual clock.
class VirtualDeviceLink : public VirtualComm::Peer, public DeviceLine {
public:
    VirtualDeviceLink(VirtualComm& comm, DeviceModel& model, VirtualClock& clock);
    ~VirtualDeviceLink() override;

    void send(const Bytes& data, double delayMs = 0) override;
    int32_t hostBaud() const override { return comm_.lineSettings().baud; }
    // The scanner's own time: the host's local clock may be set meanwhile, the scanner's never is.
    double now() const override { return clock_.monotonic(); }

    void onOutput(const Bytes& data, VirtualComm& line) override;
    void onBreak(bool on, VirtualComm& line) override;
    void onSettings(const LineSettings& settings, VirtualComm& line) override;
    void onOpen(VirtualComm& line) override;
    void onClose(VirtualComm& line) override;

private:
    VirtualComm& comm_;
    DeviceModel& model_;
    VirtualClock& clock_;
};

}  // namespace vantor::sim
