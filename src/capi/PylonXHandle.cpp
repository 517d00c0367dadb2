#include "capi/PylonXHandle.h"

#include "comm/SerialPort.h"
#include "history/HostRecording.h"

vantor_pylonx::vantor_pylonx(vantor::PylonX::CommFactory makeComm) {
    if (!makeComm) {
        serial_ = vantor::makeSerialPort();
        makeComm = [serial = serial_] { return serial; };
    }
    vantor::capi::CallbackHost::Installed installed(host);
    control = std::make_unique<vantor::PylonX>(std::move(makeComm));
    control->setEvents(this);
}

vantor_pylonx::~vantor_pylonx() {
    vantor::capi::CallbackHost::Installed installed(host);
    control.reset();
}

void vantor_pylonx::setPort(const std::string& value) {
    if (isPortNumber(value)) {
        control->setComPort(std::stol(value));
        if (serial_) serial_->setDevicePath("");
    } else if (serial_) {
        serial_->setDevicePath(value);
    }
    port = value;
}

void vantor_pylonx::event(int kind, float percent) {
    if (eventFn_) eventFn_(eventUser_, kind, percent);
}
