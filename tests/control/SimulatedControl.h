#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "control/ControlFixture.h"
#include "control/PylonX.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/EventLog.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// A control with the real protocol families, its serial object wired to a simulated scanner on
// virtual time, the shipped boot images, and a scratch folder for firmware files.
class SimulatedControlTest : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        comm = std::make_shared<sim::VirtualComm>(clock);
        control = std::make_unique<TestablePylonX>([this] { return comm; });
        control->setEvents(&events);
    }
    void TearDown() override {
        control.reset();
        link.reset();
        device.reset();
        VirtualTimeTest::TearDown();
    }

    // Puts a simulated scanner of this model at the far end of the line.
    void connect(int32_t model, const sim::DeviceOptions& options) {
        link.reset();
        device = sim::MakeDeviceModel(model, options);
        ASSERT_NE(device, nullptr);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *device, clock);
    }
    template <typename Model>
    Model& deviceAs() {
        return dynamic_cast<Model&>(*device);
    }

    // A firmware image that states a base number and a two-byte identity where the S-record file
    // class looks for them, the rest filled with bytes that differ from block to block.
    static Bytes firmware(size_t size, uint16_t id, const std::string& base = "12345") {
        Bytes image(size);
        uint32_t x = 0x1234567u + static_cast<uint32_t>(size);
        for (auto& b : image) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        for (size_t i = 0; i < 5 && i < base.size(); ++i) image.at(0xFF0 + i) = static_cast<uint8_t>(base[i]);
        image.at(0xFFE) = static_cast<uint8_t>(id >> 8);
        image.at(0xFFF) = static_cast<uint8_t>(id & 0xFF);
        return image;
    }
    std::string writeMot(const std::string& name, const Bytes& image) {
        return scratch.write(name + ".mot", SRecordWriter::file(image));
    }

    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<sim::DeviceModel> device;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::unique_ptr<TestablePylonX> control;
    EventLog events;
    ScratchDir scratch;
};

}  // namespace vantor::testing
