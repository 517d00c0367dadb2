/*
 * Flashes a full Egret package into a simulated scanner, once for each of four model numbers, and
 * checks what the scanner ends up holding. The device model comes from the simulator registry and
 * the protocol from MakeProtocolForModel, joined by a VirtualComm and a VirtualDeviceLink on the
 * virtual clock. The package is verified before EnterProgramMode, so FileID is known when the
 * scanner ID is checked. DownloadSoftware then runs, and ExitProgramMode closes the port.
 */
#include <gtest/gtest.h>

#include "control/ProtocolFactory.h"
#include "files/EgretPackageBuilder.h"
#include "platform/ModuleState.h"
#include "scanners/clsEgret.h"
#include "sim/EgretModel.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/ProgressRecorder.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

using namespace vantor;
using vantor::sim::EgretModel;
using vantor::testing::ScratchDir;

namespace {

// Byte i is seed + 13·i kept to 8 bits, so pattern(3, 250) is 250, 7, 20, and the same arguments
// always give the same bytes.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// A whole flash of each Egret model, as the control runs it: the handshake, the download and the
// return to scan mode, with the scanner made by the simulator registry and the protocol by the
// model table.
class EgretFullFlash : public vantor::testing::VirtualTimeTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(EgretFullFlash, StoresEveryFileByteForByteFromBootLoaderMode) {
    int32_t scannerModel = GetParam();
    module().gScannerModel = scannerModel;
    module().gBootFlashBaudRate = 9600;
    sim::DeviceOptions options;
    options.id = "000C";
    options.extra["block"] = "512";
    auto made = sim::MakeDeviceModel(scannerModel, options);
    auto* model = dynamic_cast<EgretModel*>(made.get());
    ASSERT_NE(model, nullptr);
    Bytes unchanged = pattern(64, 99);
    // Same name, date and bytes as the first package entry, so the download only asks its size and
    // date, which is the leading "SD" expected below.
    model->store("/CFG/keep.cfg", "05/01/2026 09:00:00", unchanged);

    auto comm = std::make_shared<sim::VirtualComm>(clock);
    sim::VirtualDeviceLink link(*comm, *made, clock);
    auto egret = MakeProtocolForModel(scannerModel);
    ASSERT_TRUE(egret);
    vantor::testing::ProgressRecorder progress;
    egret->setCommObject(comm);
    egret->setFlashEventProxy(progress.proxy());
    // Agrees with the simulator's "block" option of 512 set above, so host and scanner split data
    // at the same size.
    static_cast<clsEgret&>(*egret).SetBlockSize(512);
    module().gBytesPerWrite = 64;

    ScratchDir dir;
    EgretPackageManifest m;
    m.softwareNumber = "50012";
    m.idNumber = "000C";
    m.softwareName = "Egret application";
    // The 20000-byte program entry needs 40 blocks of 512 (39 full and one of 32), and the
    // 513-byte data entry needs one full block and one of a single byte.
    m.files = {{"\\CFG\\keep.cfg", "05/01/2026 09:00:00", 0, unchanged},
               {"\\CFG\\scan.cfg", "06/01/2026 12:00:00", 0, pattern(700, 1)},
               {"\\APP\\main.bin", "06/01/2026 12:00:01", 1, pattern(20000, 2)},
               {"", "", 2, pattern(513, 3)}};
    EgretPackageBuilder::WritePackage(m, dir.path("release.pkg"));
    bool save = false;
    egret->VerifyFile(dir.path("release.pkg"), save);
    EXPECT_EQ(egret->FileID(), "000C");

    std::string boot = "0A0B0C0D";
    egret->EnterProgramMode(false, boot, false);
    EXPECT_EQ(model->bootImage(), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(comm->settingsHistory().back(), "115200,N,8,1");
    EXPECT_EQ(egret->GetScannerIDEx2(egret->FileID()), "000C");
    std::string strErr;
    EXPECT_TRUE(egret->DownloadSoftware(strErr));
    egret->ExitProgramMode();

    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(model->exits(), 1);
    EXPECT_EQ(model->wrongBaudBytes(), 0);
    EXPECT_EQ(model->protocolErrors(), 0);
    // scan.cfg and main.bin are not held, so only their size is asked before F or P, and the
    // type-2 entry goes with K and no size query.
    EXPECT_EQ(model->commands(), "SD" "SF" "SP" "K");
    EXPECT_EQ(model->files().at("/CFG/keep.cfg").contents, unchanged);
    EXPECT_EQ(model->files().at("/CFG/scan.cfg").contents, m.files[1].contents);
    EXPECT_EQ(model->files().at("/CFG/scan.cfg").timestamp, "06/01/2026 12:00:00");
    EXPECT_EQ(model->files().at("/APP/main.bin").contents, m.files[2].contents);
    EXPECT_EQ(model->dataOnly().at('K').contents, m.files[3].contents);
    EXPECT_EQ(progress.file.back(), 100.0f);
    EXPECT_EQ(progress.boot.back(), 100.0f);
}

INSTANTIATE_TEST_SUITE_P(Models, EgretFullFlash, ::testing::Values(12, 15, 38, 39));

}  // namespace
