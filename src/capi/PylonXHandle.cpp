/*
 * Builds and destroys the flash control inside within(), makes this handle the control's event
 * sink, and passes each event to the host's callback when one is set.
 */
#include "capi/PylonXHandle.h"

#include "history/HostRecording.h"

vantor_pylonx::vantor_pylonx(vantor::PylonX::CommFactory makeComm) {
    within([&] {
        control = std::make_unique<vantor::PylonX>(serialFactory(std::move(makeComm)));
        // Events come back through the private PylonXEvents overrides, which all call event() with
        // their own kind.
        control->setEvents(this);
    });
}

vantor_pylonx::~vantor_pylonx() {
    try {
        within([&] { control.reset(); });
    } catch (const vantor::Error&) {
        // Another thread's flash holds the module variables: the control goes without them.
        control.reset();
    }
}

void vantor_pylonx::setPort(const std::string& value) {
    setPortOf(value, [this](int32_t n) { control->setComPort(n); });
}

void vantor_pylonx::event(int kind, float percent) {
    // Without a callback, events are dropped.
    if (eventFn_) eventFn_(eventUser_, kind, percent);
}
