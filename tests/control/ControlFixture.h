#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "control/PylonX.h"
#include "platform/Bytes.h"
#include "sim/VirtualComm.h"
#include "support/EventLog.h"
#include "support/StandInScanner.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// The control with its private routines opened up for tests.
class TestablePylonX : public PylonX {
public:
    using PylonX::PylonX;
    using PylonX::GetBootString;
    using PylonX::ReadFileAsHex;
    using PylonX::SwitchProtocol;
    using PylonX::WaitSeconds;
};

// A control whose protocol objects are stand-ins (see StandInScanner.h), on virtual time, with a
// serial object that nobody answers, and a resources folder of its own in which resource n holds
// the byte n - 100 eight times over ("0101010101010101" for 101) and boot4814u.bin holds B0 07.
class ControlTest : public VirtualTimeTest {
public:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        char pattern[] = "/tmp/vantor-control-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (int n = 101; n <= 107; ++n) writeText(folder + "/" + std::to_string(n) + ".txt", resourceText(n) + "\n");
        writeBytes(folder + "/boot4814u.bin", "\xB0\x07");
        comm = std::make_shared<sim::VirtualComm>(clock);
        control = std::make_unique<TestablePylonX>([this] { return comm; }, StandInMaker(script));
        control->bootImages().setFolder(folder);
        control->setEvents(&events);
    }
    void TearDown() override {
        control.reset();
        std::filesystem::remove_all(folder);
        VirtualTimeTest::TearDown();
    }

    static std::string resourceText(int n) {
        std::string text;
        for (int i = 0; i < 8; ++i) text += hexPadded(static_cast<uint32_t>(n - 100), 2);
        return text;
    }
    static constexpr const char* kDefaultBootHex = "B007";

    // Runs f with the working folder set to this test's own folder, so a relative name lands there.
    template <typename F>
    void inOwnFolder(F&& f) {
        auto old = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        f();
        std::filesystem::current_path(old);
    }

    static void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static void writeBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    StandInScanner& standIn() { return dynamic_cast<StandInScanner&>(*control->scanner()); }
    void loadFile(const std::string& id, const std::string& base = "12345", const std::string& name = "") {
        script->fileToLoad = std::make_shared<StubFile>(id, base, name, 100);
        control->scanner()->setFile(script->fileToLoad);
    }
    // How often a member was called, by its name ("EnterProgramMode", "GetScannerID", ...).
    int count(const std::string& member) const {
        int n = 0;
        for (auto& entry : script->log) {
            std::string call = entry.substr(entry.find('.') + 1);
            call = call.substr(0, call.find_first_of("(="));
            if (call == member) ++n;
        }
        return n;
    }
    std::vector<bool> checks() const {
        std::vector<bool> v;
        for (int k = 0; k < 4; ++k) v.push_back(control->display().imgStep[k].visible);
        return v;
    }
    std::vector<bool> crosses() const {
        std::vector<bool> v;
        for (int k = 4; k < 8; ++k) v.push_back(control->display().imgStep[k].visible);
        return v;
    }

    std::string folder;
    std::shared_ptr<StandInScript> script = std::make_shared<StandInScript>();
    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<TestablePylonX> control;
    EventLog events;
};

}  // namespace vantor::testing
