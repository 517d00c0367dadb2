#pragma once
// A family's one-call flash through the control, against its simulated scanner on virtual time,
// with one fault from a matrix cell put into the scanner: the harness runs a fault-free flash
// first (where each step falls in time and in bytes), then the faulty one, and checks what the
// control shows for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "control/ControlFixture.h"
#include "control/PylonX.h"
#include "control/StepDisplay.h"
#include "platform/ModuleState.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/EventLog.h"
#include "support/FaultMatrix.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// How one family is flashed: the model, the mode, the simulated scanner and the firmware file.
struct FamilyRig {
    int32_t model;
    bool userMode;
    sim::DeviceOptions options;
    // Writes the firmware file (and any companion) into the folder and returns the path to verify.
    std::function<std::string(ScratchDir&)> firmware;
    // Flash the scanner's coprocessor through its main processor.
    bool coprocessor = false;
};

// A firmware image that states its base number and two-byte identity where the S-record file
// class looks for them, the rest bytes that differ from block to block.
inline Bytes firmwareImage(size_t size, uint16_t id, const std::string& base = "12345") {
    Bytes image(size);
    uint32_t x = 0x2468ACEu + static_cast<uint32_t>(size);
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t i = 0; i < base.size() && i < 5; ++i) image.at(0xFF0 + i) = static_cast<uint8_t>(base[i]);
    image.at(0xFFE) = static_cast<uint8_t>(id >> 8);
    image.at(0xFFF) = static_cast<uint8_t>(id & 0xFF);
    return image;
}

// The report box that the flash sequence shows for a failure.
inline std::string flashReport(const Outcome& o) {
    return "An error was encountered during the flash process.\r\nError Number: " + std::to_string(o.number) +
           "\r\nError Source: " + o.source + "\r\nError Description: " + o.description;
}

// A protocol's own refusal text, which the sequence shows alone (no report, no crosses).
inline Outcome refusal(const std::string& text, double maxSeconds) { return {0, "", text, maxSeconds, 1}; }
// An error raised while entering flash mode, which the sequence tries four times.
inline Outcome entry(int32_t number, const std::string& source, const std::string& text, double maxSeconds) {
    return {number, source, text, maxSeconds, 4};
}

class ControlFaultMatrix : public VirtualTimeTest, public ::testing::WithParamInterface<FaultCell> {
protected:
    void TearDown() override {
        control.reset();
        link.reset();
        device.reset();
        VirtualTimeTest::TearDown();
    }

    // One flash of the rig's firmware with this fault plan; true when the control reported success.
    bool flash(const FamilyRig& rig, const sim::FaultPlan& faults) {
        control.reset();
        link.reset();
        host.boxes.clear();
        host.questions.clear();
        events = EventLog{};
        module().reset();
        comm = std::make_shared<sim::VirtualComm>(clock);
        sim::DeviceOptions options = rig.options;
        options.faults = faults;
        device = sim::MakeDeviceModel(rig.model, options);
        EXPECT_NE(device, nullptr);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *device, clock);
        control = std::make_unique<TestablePylonX>([c = comm] { return c; });
        control->setEvents(&events);
        control->setScannerModel(rig.model);
        control->setUserMode(rig.userMode);
        const std::string file = rig.firmware(scratch);
        EXPECT_TRUE(control->VerifyFile(file)) << (host.boxes.empty() ? "" : host.boxes.back());
        host.boxes.clear();
        start = clock.now();
        return control->FlashScannerEx(rig.coprocessor);
    }

    // The whole cell: a fault-free reference flash, then the faulty one and everything it shows.
    void runCell(const FamilyRig& rig, const FaultCell& cell) {
        ASSERT_TRUE(flash(rig, {})) << "the fault-free flash failed: " << (host.boxes.empty() ? "" : host.boxes.back());
        const auto reference = device->stepsSeen();
        const auto* reached = firstSeen(reference, cell.row.step);
        ASSERT_NE(reached, nullptr) << "the fault-free flash never reached " << cell.row.step;
        const double stepAt = reached->time - start;

        sim::FaultPlan faults;
        applyFault(faults, cell, reference);
        const Outcome& expected = cell.outcome();
        // The user presses Cancel once the flash has run this long.
        if (expected.cancelAfter > 0)
            host.onTurn = [this, after = expected.cancelAfter] {
                if (clock.now() - start >= after) control->CancelFlash();
            };
        const bool flashed = flash(rig, faults);
        host.onTurn = nullptr;
        if (expected.succeeds) {
            EXPECT_TRUE(flashed) << (host.boxes.empty() ? "" : host.boxes.back());
            EXPECT_FALSE(comm->PortOpen()) << "the port was left open";
            EXPECT_TRUE(control->display().imgStep[3].visible) << "the scanner is not shown back in scan mode";
            return;
        }
        EXPECT_FALSE(flashed) << "the flash succeeded despite the fault";
        const double waited = clock.now() - start - stepAt;
        // A retry waits 5 s (on whole seconds, so up to 6) and starts from the beginning; it may meet a
        // scanner that the failed attempt left silent, whose wake-up then runs its full 5 s and a read.
        constexpr double kSilentAttempt = 0.6 + 5 + 2;
        const double allowed = expected.maxSeconds + (expected.attempts - 1) *
                                                         (stepAt + std::max(expected.maxSeconds, kSilentAttempt) + 7);

        // The one box: the report, or the protocol's refusal text alone (after the protocol's own box,
        // where it shows one).
        ASSERT_EQ(host.boxes.size(), expected.boxBefore.empty() ? 1u : 2u)
            << (host.boxes.empty() ? std::string("no box") : host.boxes.back());
        if (!expected.boxBefore.empty()) {
            EXPECT_EQ(host.boxes.front(), expected.boxBefore);
        }
        EXPECT_EQ(host.boxes.back(), expected.number ? flashReport(expected) : expected.description);
        EXPECT_FALSE(comm->PortOpen()) << "the port was left open";
        EXPECT_LE(waited, allowed) << "waited too long after the step";

        // The failed row is lit and has no check, nor has any row after it; a report crosses it and
        // every row after it, a refusal crosses nothing.
        const StepDisplay& d = control->display();
        const int failed = cell.row.displayRow;
        EXPECT_EQ(d.lblStep[static_cast<size_t>(failed)].color, kRed) << "row " << failed << " not lit";
        for (int r = failed; r < 4; ++r) EXPECT_FALSE(d.imgStep[static_cast<size_t>(r)].visible) << "check on row " << r;
        for (int r = 0; r < 4; ++r) {
            const bool crossed = d.imgStep[static_cast<size_t>(r + 4)].visible;
            if (!expected.number) {
                EXPECT_FALSE(crossed) << "cross on row " << r << " for a refusal";
            } else if (r >= failed) {
                EXPECT_TRUE(crossed) << "no cross on row " << r;
            } else if (!(r == 1 && failed == 2 && packageModel(rig.model))) {
                EXPECT_FALSE(crossed) << "cross on row " << r << " before the failed one";
            }
        }
        for (auto& [channel, p] : events.progress)
            EXPECT_TRUE(std::isfinite(p) && p >= 0 && p <= 100) << channel << " " << p;
    }

    static bool packageModel(int32_t model) { return model == 12 || model == 15 || model == 8; }

    ScratchDir scratch;
    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<sim::DeviceModel> device;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::unique_ptr<TestablePylonX> control;
    EventLog events;
    double start = 0;
};

}  // namespace vantor::testing
