#pragma once
#include <memory>
#include <string>
#include <vector>

#include "control/clsEventProxy.h"
#include "platform/Clock.h"
#include "sim/DeviceModel.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"

namespace vantor::testing {

// Records every progress report that reaches a relay, channel by channel, in order.
class ProgressLog : public clsEventProxy::Listener {
public:
    struct Event {
        std::string channel;  // "download", "boot", "file", "verify"
        float value;
    };
    std::vector<Event> events;

    void DownloadProgress(float p) override { events.push_back({"download", p}); }
    void BootDownloadProgress(float p) override { events.push_back({"boot", p}); }
    void FileProgress(float p) override { events.push_back({"file", p}); }
    void FileVerifyProgress(float p) override { events.push_back({"verify", p}); }

    std::vector<float> of(const std::string& channel) const {
        std::vector<float> values;
        for (const auto& e : events)
            if (e.channel == channel) values.push_back(e.value);
        return values;
    }
};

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
    ProgressLog progress;
};

}  // namespace vantor::testing
