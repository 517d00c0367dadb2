// The coprocessor control through the real serial port, against the loader model behind a
// pseudo-terminal, in real time.
#include <gtest/gtest.h>

#include <memory>

#include "comm/PosixSerialPort.h"
#include "platform/ModuleState.h"
#include "silabs/QuvexSiLabs.h"
#include "sim/PtyDevice.h"
#include "sim/SiLabsLoaderModel.h"
#include "support/IntelHex.h"
#include "support/ScratchDir.h"
#include "support/ScriptedHost.h"

namespace vantor {
namespace {

TEST(SiLabsPtyTest, AFlashOverThePseudoTerminalDeliversTheImage) {
    module().reset();
    testing::ScriptedHost host;
    setHost(&host);
    sim::SiLabsLoaderModel model;
    sim::PtyDevice device(model);
    device.start();

    Bytes image;
    for (int i = 0; i < 200; ++i) image.push_back(static_cast<uint8_t>(i * 7 + 3));
    std::string hex = testing::IntelHex::data(0x0400, Bytes(image.begin(), image.begin() + 100)) +
                      testing::IntelHex::data(0x5FE0, Bytes(image.begin() + 100, image.end())) + testing::IntelHex::end();
    testing::ScratchDir dir;

    std::shared_ptr<PosixSerialPort> port = std::make_shared<PosixSerialPort>();
    port->setDevicePath(device.slavePath());
    QuvexSiLabs control([port] { return port; });
    ASSERT_TRUE(control.Verify(dir.write("fw.hex", hex)));
    // The loader answers commands only at 38400 baud, so a full run proves the change of rate.
    bool ok = control.FlashScannerEx2(false, "1");
    device.stop();
    setHost(nullptr);

    EXPECT_TRUE(ok) << (host.boxes.empty() ? "" : host.boxes[0]);
    EXPECT_EQ(device.failure(), "");
    EXPECT_FALSE(port->PortOpen());
    EXPECT_EQ(model.programmed(), image);
    EXPECT_EQ(model.blockSizes(), (std::vector<int>{128, 72}));
    EXPECT_TRUE(model.checksumMatched());
    EXPECT_EQ(model.commands(), "EPX");
    EXPECT_EQ(model.noiseBytes(), 0);
}

}  // namespace
}  // namespace vantor
