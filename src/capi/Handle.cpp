/*
 * Chooses the serial object for a handle's control and routes a port named by the C host either as
 * a port number or as a device path.
 */
#include "capi/Handle.h"

#include <utility>

#include "comm/SerialPort.h"

namespace vantor::capi {

Handle::CommFactory Handle::serialFactory(CommFactory given) {
    if (given) return given;
    serial_ = makeSerialPort();
    // Every call of the factory hands out the same port object, which setPortOf names later.
    return [serial = serial_] { return serial; };
}

void Handle::setPortOf(const std::string& value, const std::function<void(int32_t)>& setComPort) {
    if (isPortNumber(value)) {
        setComPort(std::stoi(value));
        if (serial_) serial_->setDevicePath("");
    } else if (serial_) {
        serial_->setDevicePath(value);
    }
    port = value;
}

}  // namespace vantor::capi
