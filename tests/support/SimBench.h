#pragma once
#include <memory>

#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "sim/DeviceModel.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/ProgressRecorder.h"

namespace vantor::testing {

// A simulated scanner at the far end of an in-memory serial line on the test's virtual clock, with a
// progress relay that records what it is told. Build it in place (it is neither copied nor moved).
template <typename Model>
class SimBench {
public:
    SimBench(VirtualClock& clock, std::unique_ptr<Model> m)
        : comm(std::make_shared<sim::VirtualComm>(clock)),
          model(std::move(m)),
          link(std::make_unique<sim::VirtualDeviceLink>(*comm, *model, clock)),
          proxy(std::make_shared<clsEventProxy>()) {
        proxy->setListener(&progress);
    }
    ~SimBench() { proxy->setListener(nullptr); }
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<Model> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::shared_ptr<clsEventProxy> proxy;
    ProgressRecorder progress;
};

}  // namespace vantor::testing
