#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "silabs/QuvexSiLabs.h"
#include "sim/SiLabsLoaderModel.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/IntelHex.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// One Intel HEX record line without its line end, so a test can choose the line ends.
inline std::string HexRecord(uint16_t address, const Bytes& data) {
    std::string line = IntelHex::data(address, data);
    return line.substr(0, line.size() - 2);
}

// Sorted names of the entries in a folder.
inline std::vector<std::string> Entries(const ScratchDir& dir) {
    std::vector<std::string> names = dir.list();
    std::sort(names.begin(), names.end());
    return names;
}

// Count bytes that differ from their neighbours, so a shifted or dropped byte shows.
inline Bytes Pattern(size_t count, uint8_t seed = 1) {
    Bytes out(count);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// A hex file that loads exactly `image`: a loader record before 0x0400 (skipped), 16-byte records
// from 0x0400 on, an empty record at 0x5FE0 that ends the load, and an end-of-file record.
inline std::string HexFileFor(const Bytes& image) {
    std::string text = HexRecord(0x0000, Bytes{0xDE, 0xAD}) + "\r\n";
    uint16_t address = 0x0400;
    for (size_t pos = 0; pos < image.size(); pos += 16) {
        size_t n = std::min<size_t>(16, image.size() - pos);
        auto first = image.begin() + static_cast<long>(pos);
        text += HexRecord(address, Bytes(first, first + static_cast<long>(n))) + "\r\n";
        address = static_cast<uint16_t>(address + 16);
    }
    return text + HexRecord(0x5FE0, {}) + "\r\n:00000001FF\r\n";
}

// Whole milliseconds between two clock readings (the clock's seconds carry a little rounding).
inline long long Ms(double from, double to) { return std::llround((to - from) * 1000.0); }

// Catches a vantor::Error from f, failing the test when none is raised.
template <typename F>
Error CatchError(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error was raised";
    return Error(0, "", "");
}

// A QuvexSiLabs wired to the coprocessor loader model through the in-memory line, on virtual time.
class SiLabsTest : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        fresh();
    }
    // A new control, line and coprocessor, and a host that has shown nothing yet: one row of a table.
    void fresh() {
        control.reset();
        link.reset();
        host = ScriptedHost{};
        comm = std::make_shared<sim::VirtualComm>(clock);
        control = std::make_unique<QuvexSiLabs>([c = comm] { return c; });
        control->setComPort(3);
        attach();
    }
    void TearDown() override {
        control.reset();
        link.reset();
        VirtualTimeTest::TearDown();
    }

    // Replaces the simulated coprocessor by one made from these options.
    void attach(const sim::DeviceOptions& options = {}) {
        link.reset();
        model = sim::MakeSiLabsDeviceModel(options);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *model, clock);
    }

    // Loads image through a hex file and checks that the load gave exactly it.
    void load(const Bytes& image) {
        ASSERT_TRUE(control->Verify(dir.write("image.hex", HexFileFor(image))));
        ASSERT_EQ(control->FileSize(), static_cast<int32_t>(image.size()));
    }

    std::string box() const { return host.boxes.empty() ? "" : host.boxes.back(); }

    ScratchDir dir;
    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<sim::SiLabsLoaderModel> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::unique_ptr<QuvexSiLabs> control;
};

inline const std::string kBoxFirstLine = "An error was encountered during update SiLabs.";

}  // namespace vantor::testing
