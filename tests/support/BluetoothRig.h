#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/clsMotFile.h"
#include "files/clsQuvFile.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsBluetooth.h"
#include "sim/BluetoothCradleModel.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/ProgressRecorder.h"
#include "support/QuvPackages.h"
#include "support/ScratchFolder.h"
#include "support/VirtualTime.h"

namespace vantor::testing {

// A clsBluetooth on virtual time with a simulated cradle at the other end of the line, and packages
// built in the test.
class BluetoothRig : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        module().gScannerModel = 8;
        proxy->setListener(&progress);
        bt.setCommObject(comm);
        bt.setFlashEventProxy(proxy);
    }
    void TearDown() override {
        proxy->setListener(nullptr);
        link.reset();
        VirtualTimeTest::TearDown();
    }

    sim::BluetoothCradleModel& connect(const sim::DeviceOptions& options = {}) {
        link.reset();
        model = std::make_unique<sim::BluetoothCradleModel>(options);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *model, clock);
        return *model;
    }

    static sim::DeviceOptions options(std::map<std::string, std::string> extra, const std::string& id = "",
                                      sim::FaultPlan faults = {}) {
        sim::DeviceOptions o;
        o.id = id;
        o.extra = std::move(extra);
        o.faults = std::move(faults);
        return o;
    }

    // Writes the package and loads it the way the control does.
    void load(const std::map<int, Bytes>& entries) {
        std::string path = dir.path("package" + std::to_string(++packages) + ".quv");
        PackageBuilder builder;
        for (auto& [n, content] : entries) builder.setEntry(n, content);
        builder.write(path);
        bool save = false;
        bt.VerifyFile(path, save);
    }

    static Bytes mot(const Bytes& image) { return QuvImages::bytesOf(QuvImages::mot(image)); }
    static Bytes cradleMot(const Bytes& image) { return QuvImages::bytesOf(QuvImages::cradleMot(image)); }

    std::shared_ptr<clsMotFile> entry(int n) {
        return std::dynamic_pointer_cast<clsMotFile>(std::dynamic_pointer_cast<clsQuvFile>(bt.File())->Files(n));
    }

    void enter(bool userMode) {
        std::string boot;
        bt.EnterProgramMode(userMode, boot, false);
    }

    // Enter, download, leave; the error (if any) is kept in `failure` and the port is then left the
    // way the control leaves it, through ExitProgramMode.
    bool flash(bool userMode) {
        failure.reset();
        bool ok = false;
        try {
            enter(userMode);
            std::string err;
            ok = bt.DownloadSoftware(err);
            EXPECT_EQ(err, "");
        } catch (const Error& e) {
            failure = e;
        }
        bt.ExitProgramMode();
        return ok;
    }

    // The image device `label` kept, or an empty array.
    Bytes written(const std::string& label) const {
        auto* w = model->image(label);
        return w ? w->data : Bytes{};
    }

    ScratchFolder dir;
    std::shared_ptr<sim::VirtualComm> comm = std::make_shared<sim::VirtualComm>(clock);
    std::shared_ptr<clsEventProxy> proxy = std::make_shared<clsEventProxy>();
    ProgressRecorder progress;
    clsBluetooth bt;
    std::unique_ptr<sim::BluetoothCradleModel> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::optional<Error> failure;
    int packages = 0;
};

}  // namespace vantor::testing
