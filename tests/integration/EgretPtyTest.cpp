// An Egret flash through the real serial port, against the Egret scanner model behind a
// pseudo-terminal, in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "comm/PosixSerialPort.h"
#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"
#include "files/EgretPackageBuilder.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/EgretModel.h"
#include "sim/ModelRegistry.h"
#include "sim/PtyDevice.h"
#include "support/ScratchDir.h"
#include "support/ScriptedHost.h"

namespace vantor {
namespace {

TEST(EgretPtyTest, APackageFlashedOverThePseudoTerminalLandsInTheFileSystem) {
    module().reset();
    module().gScannerModel = Curlew;
    module().gBootFlashBaudRate = 9600;
    module().gBytesPerWrite = 256;
    testing::ScriptedHost host;
    setHost(&host);
    auto made = sim::MakeDeviceModel(Curlew, sim::DeviceOptions{});
    auto* model = dynamic_cast<sim::EgretModel*>(made.get());
    ASSERT_TRUE(model);
    sim::PtyDevice device(*made);
    device.start();

    EgretPackageManifest m;
    m.softwareNumber = "50012";
    m.idNumber = "000C";
    m.softwareName = "Curlew application";
    Bytes app(3000), cfg = toBytes("beep=on\r\n");
    for (size_t i = 0; i < app.size(); ++i) app[i] = static_cast<uint8_t>(i * 31 + 7);
    m.files = {{"\\CFG\\scan.cfg", "06/01/2026 12:00:00", 0, cfg}, {"\\APP\\main.bin", "06/01/2026 12:00:01", 1, app}};
    testing::ScratchDir dir;
    EgretPackageBuilder::WritePackage(m, dir.path("curlew.pkg"));

    auto port = std::make_shared<PosixSerialPort>();
    port->setDevicePath(device.slavePath());
    auto scanner = MakeProtocolForModel(Curlew);
    scanner->setCommObject(port);
    bool save = false;
    scanner->VerifyFile(dir.path("curlew.pkg"), save);

    std::string boot = "0A0B0C0D", err;
    scanner->EnterProgramMode(false, boot, false);
    bool ok = scanner->DownloadSoftware(err);
    scanner->ExitProgramMode();
    // The device thread may still be reading the last bytes off the line: give it a moment.
    for (int i = 0; i < 200; ++i) {
        if (device.withModel([&](sim::DeviceModel&) { return model->exits() > 0; })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device.stop();
    setHost(nullptr);

    EXPECT_TRUE(ok);
    EXPECT_EQ(device.failure(), "");
    EXPECT_FALSE(port->PortOpen());
    // The loader hears the files only at 115200, so the stored bytes prove the change of rate.
    EXPECT_EQ(model->commands(), "SFSP");
    EXPECT_EQ(model->files().at("/CFG/scan.cfg").contents, cfg);
    EXPECT_EQ(model->files().at("/APP/main.bin").contents, app);
    EXPECT_EQ(model->files().at("/APP/main.bin").timestamp, "06/01/2026 12:00:01");
    EXPECT_EQ(model->wrongBaudBytes(), 0);
    EXPECT_EQ(model->exits(), 1);
    module().reset();
}

}  // namespace
}  // namespace vantor
