// An NEC V850ES flash through the real serial port, against the boot-loader model behind a
// pseudo-terminal, in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "comm/PosixSerialPort.h"
#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/ModelRegistry.h"
#include "sim/NecV850ESModel.h"
#include "sim/PtyDevice.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/ScriptedHost.h"

namespace vantor {
namespace {

TEST(NecV850ESPtyTest, APowerUpFlashOverThePseudoTerminalDeliversTheImage) {
    module().reset();
    module().gScannerModel = Kestrel_N;
    module().gNecModel = module().gNecFamily = true;
    testing::ScriptedHost host;
    setHost(&host);
    sim::DeviceOptions options;
    options.extra["wakeAfter"] = "2";
    auto made = sim::MakeDeviceModel(Kestrel_N, options);
    auto* model = dynamic_cast<sim::NecV850ESModel*>(made.get());
    ASSERT_TRUE(model);
    sim::PtyDevice device(*made);
    device.start();

    Bytes image(300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    testing::ScratchDir dir;
    std::shared_ptr<PosixSerialPort> port = std::make_shared<PosixSerialPort>();
    port->setDevicePath(device.slavePath());
    auto scanner = MakeProtocolForModel(Kestrel_N);
    scanner->setCommObject(port);
    bool save = false;
    scanner->VerifyFile(dir.write("fw.mot", testing::SRecordWriter::file(image)), save);

    std::string unused, err;
    scanner->EnterProgramMode(false, unused, false);
    bool ok = scanner->DownloadSoftware(err);
    scanner->ExitProgramMode();
    // The device thread may still be reading the last bytes off the line: give it a moment.
    for (int i = 0; i < 200; ++i) {
        bool exited = device.withModel([&](sim::DeviceModel&) { return model->runningApplication(); });
        if (exited) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device.stop();
    setHost(nullptr);

    EXPECT_TRUE(ok);
    EXPECT_EQ(device.failure(), "");
    EXPECT_FALSE(port->PortOpen());
    // The loader hears the blocks only at 115200, so the image proves the change of rate.
    EXPECT_EQ(model->written()[0], image);
    EXPECT_EQ(model->commands(), "!SBP!!X");
    EXPECT_GE(model->wakeWords(), 3);
    EXPECT_EQ(model->baudMismatches(), 0);
    module().reset();
}

}  // namespace
}  // namespace vantor
