#include "capi/SiLabsHandle.h"

#include "comm/SerialPort.h"

vantor_silabs::vantor_silabs(vantor::QuvexSiLabs::CommFactory makeComm) {
    if (!makeComm) {
        serial_ = vantor::makeSerialPort();
        makeComm = [serial = serial_] { return serial; };
    }
    vantor::capi::CallbackHost::Installed installed(host);
    control = std::make_unique<vantor::QuvexSiLabs>(std::move(makeComm));
}

vantor_silabs::~vantor_silabs() {
    vantor::capi::CallbackHost::Installed installed(host);
    control.reset();
}

void vantor_silabs::setPort(const std::string& value) {
    if (isPortNumber(value)) {
        control->setComPort(std::stol(value));
        if (serial_) serial_->setDevicePath("");
    } else if (serial_) {
        serial_->setDevicePath(value);
    }
    port = value;
}
