#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "sim/ModelRegistry.h"
#include "support/ScratchDir.h"
#include "support/SimBench.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// A family's protocol object wired to its simulated scanner on virtual time, with a scratch folder
// for firmware files. Tests build the pair, verify a file and enter flash mode in user mode (the
// short way in), then drive the family's own commands.
template <typename Model, typename Scanner>
class FamilyHarness : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        module().gBootFlashBaudRate = 9600;
    }

    void build(const sim::DeviceOptions& options = {}) {
        bench = std::make_unique<SimBench<Model>>(clock, std::make_unique<Model>(options));
        scanner = std::make_shared<Scanner>();
        scanner->setCommObject(bench->comm);
        scanner->setFlashEventProxy(bench->proxy);
    }

    void verify(const std::string& path) {
        bool save = false;
        scanner->VerifyFile(path, save);
    }

    void enter() {
        std::string unused;
        scanner->EnterProgramMode(true, unused, false);
        ASSERT_TRUE(model().inFlashMode());
        flashModeWrites = bench->comm->writes().size();
    }

    Model& model() { return *bench->model; }

    // Everything written since flash mode was entered, each Output call separately.
    std::vector<Bytes> writesSinceEntry() const {
        std::vector<Bytes> out;
        const auto& all = bench->comm->writes();
        for (size_t i = flashModeWrites; i < all.size(); ++i) out.push_back(all[i].data);
        return out;
    }
    Bytes bytesSinceEntry() const {
        Bytes out;
        for (auto& w : writesSinceEntry()) out.insert(out.end(), w.begin(), w.end());
        return out;
    }

    // An S-record file of image (from address 0) as srecord writes it.
    // A file written once is reused while its image stays the same.
    std::string writeMot(const std::string& name, const Bytes& image) {
        auto known = motImages_.find(name);
        if (known != motImages_.end() && known->second == image) return scratch.path(name + ".mot");
        motImages_[name] = image;
        std::string bin = scratch.write(name + ".bin", image);
        std::string mot = scratch.path(name + ".mot");
        std::string cmd = "srec_cat '" + bin + "' -Binary -o '" + mot + "' -Motorola";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return mot;
    }

    static Error errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "no error was raised";
        return Error(0, "", "");
    }

    std::unique_ptr<SimBench<Model>> bench;
    std::shared_ptr<Scanner> scanner;
    ScratchDir scratch;
    size_t flashModeWrites = 0;

private:
    std::map<std::string, Bytes> motImages_;
};

}  // namespace vantor::testing
