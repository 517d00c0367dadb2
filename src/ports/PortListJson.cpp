#include <nlohmann/json.hpp>

#include "ports/PortList.h"

namespace vantor {

std::string PortListJsonLines(const std::vector<PortInfo>& ports) {
    std::string text;
    for (const auto& p : ports) {
        nlohmann::ordered_json line = {{"path", p.device}, {"description", p.description}, {"number", p.number}};
        // Only what the system told: a key that is missing was not known, rather than empty.
        if (!p.usbVendor.empty()) line["usb_vendor"] = p.usbVendor;
        if (!p.usbProduct.empty()) line["usb_product"] = p.usbProduct;
        if (!p.usbSerial.empty()) line["usb_serial"] = p.usbSerial;
        // Names the system gives may hold bytes that are not UTF-8: replaced rather than refused.
        text += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
    }
    return text;
}

}  // namespace vantor
