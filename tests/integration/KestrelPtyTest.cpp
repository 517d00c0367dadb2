// A whole Kestrel flash in real time: the real serial port against the simulated scanner behind a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>

#include "comm/PosixSerialPort.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsKestrel.h"
#include "sim/KestrelModel.h"
#include "sim/PtyDevice.h"
#include "support/ProgressRecorder.h"
#include "support/SRecordWriter.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedHost.h"

namespace vantor {
namespace {

TEST(KestrelPtyTest, FlashesFirmwareAndTableThroughThePseudoTerminal) {
    // The shared module state is reset before the settings below and again after the flash, so no
    // test sees another's globals.
    module().reset();
    module().gScannerModel = 1;
    module().gBootFlashBaudRate = 38400;  // the upload at the loader's rate keeps the test short
    testing::ScriptedHost host;
    setHost(&host);

    Bytes image(600), table(40);
    // Byte i holds i*7+1 modulo 256 (i=0 gives 1, i=37 gives 4), so a dropped or shifted byte
    // changes the image compared against model.programmed().
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0xA0 + i);
    testing::ScratchFolder folder;
    std::string mot = folder.write("fw.mot", testing::SRecordWriter::file(image));
    folder.write("fw.tab", std::string(table.begin(), table.end()));

    sim::DeviceOptions options;
    options.extra["romBaud"] = "38400";
    options.extra["eraseMs"] = "50";
    sim::KestrelModel model(options);
    sim::PtyDevice device(model);
    device.start();

    auto port = std::make_shared<PosixSerialPort>();
    // The real port opens the pseudo-terminal's slave side, which the simulated scanner answers
    // on.
    port->setDevicePath(device.slavePath());
    testing::ProgressRecorder progress;
    clsKestrel kestrel;
    kestrel.setCommObject(port);
    kestrel.setFlashEventProxy(progress.proxy());
    bool save = false;
    kestrel.VerifyFile(mot, save);

    std::string boot = "C0FFEE";
    // The six hex digits become the three boot-image bytes checked below as C0 FF EE.
    kestrel.EnterProgramMode(false, boot, false);
    kestrel.EraseMemory();
    std::string err;
    EXPECT_TRUE(kestrel.DownloadSoftware(err)) << err;
    kestrel.DownloadTable();
    kestrel.ExitProgramMode();

    // The device is stopped before the model is read, so its thread has finished with the
    // counters.
    device.stop();
    setHost(nullptr);
    module().reset();

    EXPECT_EQ(device.failure(), "");
    EXPECT_EQ(model.bootImage(), (Bytes{0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(model.erases(), 1);
    EXPECT_EQ(model.programmed(), image);
    EXPECT_TRUE(model.checksumOk());
    EXPECT_EQ(model.table(), table);
    EXPECT_EQ(model.exits(), 1);
    EXPECT_EQ(model.wrongBaudBytes(), 0);
    // The final download progress report must reach 100.
    EXPECT_EQ(progress.download.back(), 100);
}

}  // namespace
}  // namespace vantor
