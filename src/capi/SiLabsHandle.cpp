#include "capi/SiLabsHandle.h"

vantor_silabs::vantor_silabs(vantor::QuvexSiLabs::CommFactory makeComm) {
    within([&] { control = std::make_unique<vantor::QuvexSiLabs>(serialFactory(std::move(makeComm))); });
}

vantor_silabs::~vantor_silabs() {
    try {
        within([&] { control.reset(); });
    } catch (const vantor::Error&) {
        // Another thread's flash holds the module variables: the control goes without them.
        control.reset();
    }
}

void vantor_silabs::setPort(const std::string& value) {
    setPortOf(value, [this](int32_t n) { control->setComPort(n); });
}
