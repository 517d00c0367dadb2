#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/ModelRegistry.h"
#include "sim/NecV850ESModel.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/ErrorAssert.h"
#include "support/ProgressRecorder.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// A host that asks for a cancel on its n-th turn, as a user pressing Cancel during a wait would.
struct CancellingHost : ScriptedHost {
    int cancelOnTurn = -1;
    void doEvents() override {
        ScriptedHost::doEvents();
        if (turns == cancelOnTurn) module().gCancelFlash = true;
    }
};

// An NEC V850ES scanner on the far end of a virtual line, and the protocol object that talks to it.
class NecTest : public ::testing::Test {
protected:
    void SetUp() override {
        module().reset();
        setClock(&clock);
        setHost(&host);
        proxy->setListener(&progress);
    }
    void TearDown() override {
        link.reset();
        setClock(nullptr);
        setHost(nullptr);
        module().reset();
    }

    // Selects the model as the control does, then builds the simulated scanner and the protocol
    // object through their registries.
    void start(int32_t model, sim::DeviceOptions options = {}) {
        ModuleState& m = module();
        m.gScannerModel = model;
        m.gNecModel = m.gNecFamily = IsNecModel(model);
        m.gModelAvocetCP = model == AVOCET_CP;
        m.gModelPetrelRevK = model == Petrel_RevK;
        auto made = sim::MakeDeviceModel(model, options);
        device.reset(dynamic_cast<sim::NecV850ESModel*>(made.release()));
        ASSERT_TRUE(device);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *device, clock);
        scanner = MakeProtocolForModel(model);
        ASSERT_TRUE(scanner);
        ASSERT_EQ(scanner->ClassName(), "clsNEC_V850ES");
        scanner->setCommObject(comm);
        scanner->setFlashEventProxy(proxy);
    }

    void enter(bool userMode = false, bool flas2 = false) {
        std::string boot;
        scanner->EnterProgramMode(userMode, boot, flas2);
    }
    bool download() {
        std::string err;
        bool ok = scanner->DownloadSoftware(err);
        EXPECT_EQ(err, "");
        return ok;
    }
    void verify(const std::string& path) {
        bool save = false;
        scanner->VerifyFile(path, save);
    }

    // Every byte the host wrote since the write with index `from`.
    Bytes writtenSince(size_t from) const {
        Bytes all;
        for (size_t i = from; i < comm->writes().size(); ++i)
            all.insert(all.end(), comm->writes()[i].data.begin(), comm->writes()[i].data.end());
        return all;
    }
    // The two-byte writes, which are the block checksums.
    std::vector<Bytes> checksumWrites() const {
        std::vector<Bytes> out;
        for (auto& w : comm->writes())
            if (w.data.size() == 2) out.push_back(w.data);
        return out;
    }
    size_t countWritten(uint8_t byte, size_t from = 0) const {
        Bytes all = writtenSince(from);
        return static_cast<size_t>(std::count(all.begin(), all.end(), byte));
    }

    VirtualClock clock;
    CancellingHost host;
    std::shared_ptr<sim::VirtualComm> comm = std::make_shared<sim::VirtualComm>(clock);
    std::shared_ptr<clsEventProxy> proxy = std::make_shared<clsEventProxy>();
    ProgressRecorder progress;
    std::unique_ptr<sim::NecV850ESModel> device;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::shared_ptr<clsScanner> scanner;
    ScratchDir dir;
};

// Image contents that differ from block to block, so a block in the wrong place shows.
inline Bytes patternImage(size_t size, uint8_t seed = 3) {
    Bytes image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>((i * 7 + seed + i / 251) & 0xFF);
    return image;
}

// Device options with one family option set.
inline sim::DeviceOptions withOption(const std::string& name, const std::string& value) {
    sim::DeviceOptions o;
    o.extra[name] = value;
    return o;
}

// Image contents in 0x60..0x7F only: never a command letter, XON, ACK or ESC, so a test can find
// the commands on the wire by looking for their bytes.
inline Bytes quietImage(size_t size, uint8_t seed = 3) {
    Bytes image = patternImage(size, seed);
    for (auto& b : image) b = static_cast<uint8_t>(0x60 | (b & 0x1F));
    return image;
}

inline void put(Bytes& image, size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<long>(at));
}

}  // namespace vantor::testing
