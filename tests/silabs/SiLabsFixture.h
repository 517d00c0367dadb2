#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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
#include "support/VirtualTime.h"

namespace vantor::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-silabs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string write(const std::string& name, const Bytes& content) const {
        return write(name, std::string(content.begin(), content.end()));
    }
    // Names of everything in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// One Intel HEX data record line (type 00, with its checksum), without a line end.
inline std::string HexRecord(uint16_t address, const Bytes& data, uint8_t type = 0) {
    uint8_t sum = static_cast<uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
    std::string line = ":" + hexPadded(static_cast<uint32_t>(data.size()), 2) + hexPadded(address, 4) + hexPadded(type, 2);
    for (uint8_t b : data) {
        line += hexPadded(b, 2);
        sum = static_cast<uint8_t>(sum + b);
    }
    return line + hexPadded(static_cast<uint8_t>(-sum), 2);
}

// count bytes that differ from their neighbours, so a shifted or dropped byte shows.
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

    TempDir dir;
    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<sim::SiLabsLoaderModel> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::unique_ptr<QuvexSiLabs> control;
};

inline const std::string kBoxFirstLine = "An error was encountered during update SiLabs.";

}  // namespace vantor::testing
