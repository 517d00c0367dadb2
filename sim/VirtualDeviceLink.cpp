/*
 * Relays between a VirtualComm and a device model: host output, breaks, baud settings, opening and
 * closing reach the model, and the model's answers go back through deliver.
 */
#include "sim/VirtualDeviceLink.h"

namespace vantor::sim {

VirtualDeviceLink::VirtualDeviceLink(VirtualComm& comm, DeviceModel& model, VirtualClock& clock)
    : comm_(comm), model_(model), clock_(clock) {
    comm_.setPeer(this);
}

VirtualDeviceLink::~VirtualDeviceLink() { comm_.setPeer(nullptr); }

void VirtualDeviceLink::send(const Bytes& data, double delayMs) {
    // After the model drops the line, its answers are discarded.
    if (model_.lineDropped()) return;
    comm_.deliver(data, delayMs);
}

void VirtualDeviceLink::onOutput(const Bytes& data, VirtualComm&) {
    model_.receive(data, *this);
    // Checked after each output, so a drop during this exchange stops every later delivery at the
    // comm.
    if (model_.lineDropped()) comm_.dropLine();
}

void VirtualDeviceLink::onBreak(bool on, VirtualComm&) {
    if (on) model_.onBreak(*this);
}

void VirtualDeviceLink::onSettings(const LineSettings& settings, VirtualComm&) {
    model_.onBaudChange(settings.baud, *this);
}

void VirtualDeviceLink::onOpen(VirtualComm&) { model_.onOpen(*this); }
void VirtualDeviceLink::onClose(VirtualComm&) { model_.onClose(*this); }

}  // namespace vantor::sim
