// The control's state, model table, protocol switch, relay and wait, with the real protocol families.
#include <gtest/gtest.h>

#include <cmath>

#include "control/ControlFixture.h"
#include "control/SimulatedControl.h"
#include "platform/ModuleState.h"
#include "scanners/clsKestrel.h"
#include "scanners/clsScanner.h"
#include "sim/KestrelModel.h"

namespace vantor::testing {
namespace {

class ControlCoreTest : public SimulatedControlTest {};

// Options for a simulated Kestrel device that reports identity 0001.
sim::DeviceOptions kestrelOptions() {
    sim::DeviceOptions o;
    o.id = "0001";
    o.base = "12345";
    return o;
}

TEST_F(ControlCoreTest, ANewControlStartsAsAKestrelControl) {
    // A clean start puts up no message box; front() is read only for the failure message, when the
    // list is not empty.
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    EXPECT_EQ(control->ScannerModel(), 1);
    EXPECT_EQ(control->BootFlashBaudRate(), 9600);
    EXPECT_FALSE(control->EraseAll());
    EXPECT_FALSE(control->UserMode());
    EXPECT_FALSE(control->InternalMode());
    EXPECT_FALSE(module().gCancelFlash);
    // Construction has already initialised the serial object with option 1.
    EXPECT_EQ(comm->InitOption(), 1);
    ASSERT_NE(control->scanner(), nullptr);
    EXPECT_EQ(control->scanner()->ClassName(), "clsKestrel");

    // The protocol object already talks through this control's serial object and reports through
    // its relay: a Kestrel scanner is flashed by the single steps without anything more being set.
    connect(1, kestrelOptions());
    control->setUserMode(true);
    Bytes image = SimulatedControlTest::firmware(4200, 0x0001);
    // The steps run in the order enter, erase, download, exit, and the simulated device must end
    // up holding exactly the bytes written to the file.
    ASSERT_TRUE(control->VerifyFile(writeMot("k", image)));
    ASSERT_TRUE(control->EnterFlashMode());
    ASSERT_TRUE(control->EraseSoftware());
    ASSERT_TRUE(control->DownloadSoftware());
    ASSERT_TRUE(control->ExitFlashMode());
    EXPECT_EQ(deviceAs<sim::KestrelModel>().programmed(), image);
    EXPECT_FALSE(events.progress.empty());
    // Both bars end at 100 after a complete download.
    EXPECT_EQ(control->display().DownloadProgress.value, 100);
    EXPECT_EQ(control->display().VerifyProgress.value, 100);
}

TEST_F(ControlCoreTest, ModelZeroIsRefusedButKeepsTheProtocolObject) {
    connect(1, kestrelOptions());
    auto before = control->scanner();
    try {
        // Model 0 throws error 1, but the value is still stored and the old protocol object is
        // kept.
        control->setScannerModel(0);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 1);
        EXPECT_EQ(e.source, "PylonX.ScannerModel");
        EXPECT_EQ(e.description, "The selected scanner model does not support flash updates.");
    }
    EXPECT_EQ(control->ScannerModel(), 0);
    EXPECT_EQ(control->scanner(), before);
    // The old object still serves the single steps.
    control->setUserMode(true);
    ASSERT_TRUE(control->EnterFlashMode());
    // The kept Kestrel object still reads the simulated device's identity 0001.
    EXPECT_EQ(control->GetScannerID(), "0001");
    EXPECT_TRUE(control->ExitFlashMode());
}

TEST_F(ControlCoreTest, Model21MakesNothingAndSaysNothing) {
    auto before = control->scanner();
    // Both 21 and a value outside the table such as 12345 are accepted silently and leave the
    // protocol object unchanged.
    EXPECT_NO_THROW(control->setScannerModel(21));
    EXPECT_EQ(control->ScannerModel(), 21);
    EXPECT_EQ(control->scanner(), before);
    EXPECT_NO_THROW(control->setScannerModel(12345));
    EXPECT_EQ(control->scanner(), before);
}

TEST_F(ControlCoreTest, TheNecFlagsFollowTheModel) {
    ModuleState& m = module();
    m.gFileBootVersion = "B1234";
    m.gFileMainVersion = "M1234";
    // Model 17228 sets the NEC family flags and clears both file version strings set just above.
    control->setScannerModel(17228);
    EXPECT_TRUE(m.gNecModel && m.gNecFamily && m.gModelAvocetCP);
    EXPECT_FALSE(m.gModelPetrelRevK);
    EXPECT_EQ(m.gFileBootVersion, "");
    EXPECT_EQ(m.gFileMainVersion, "");
    EXPECT_EQ(control->scanner()->ClassName(), "clsNEC_V850ES");
    control->setScannerModel(17474);
    EXPECT_TRUE(m.gNecModel && m.gNecFamily && m.gModelPetrelRevK);
    EXPECT_FALSE(m.gModelAvocetCP);
    // A model outside the NEC family clears all four flags.
    control->setScannerModel(12);
    EXPECT_FALSE(m.gNecModel || m.gNecFamily || m.gModelAvocetCP || m.gModelPetrelRevK);
    EXPECT_EQ(control->scanner()->ClassName(), "clsEgret");
}

TEST_F(ControlCoreTest, EveryModelGetsItsProtocolClass) {
    for (const auto& t : ScannerTypes()) {
        if (t.value == 0) continue;
        SCOPED_TRACE(t.name);
        // Each type is reached from model 1, so a table entry with no protocol class leaves the
        // Kestrel object that this first call made.
        control->setScannerModel(1);
        control->setScannerModel(t.value);
        std::string expected = *t.protocolClass ? t.protocolClass : "clsKestrel";  // nothing made: the old one stays
        EXPECT_EQ(control->scanner()->ClassName(), expected);
    }
    // EgretBT_2 is checked by name on its own because it uses the NEC class.
    control->setScannerModel(ScannerType::EgretBT_2);
    EXPECT_EQ(control->scanner()->ClassName(), "clsNEC_V850ES");
}

TEST_F(ControlCoreTest, AProtocolSwitchKeepsTheFileAndUserMode) {
    control->setUserMode(true);
    // k.tab is written before the Kestrel object verifies k.mot, so there is a table file to carry
    // across switches.
    scratch.write("k.tab", Bytes{1, 2, 3});
    ASSERT_TRUE(control->VerifyFile(writeMot("k", firmware(4200, 0x0015))));
    auto table = dynamic_cast<clsKestrel&>(*control->scanner()).TableFile();
    ASSERT_NE(table, nullptr);
    control->scanner()->setUserMode(true);
    auto file = control->scanner()->File();
    ASSERT_NE(file, nullptr);
    // "E" selects cls481X and "A" selects clsKestrel; either way the same file object and user
    // mode move to the new object.
    control->SwitchProtocol("E");
    EXPECT_EQ(control->scanner()->ClassName(), "cls481X");
    EXPECT_EQ(control->scanner()->File(), file);
    EXPECT_EQ(control->scanner()->FileID(), "0015");
    EXPECT_TRUE(control->scanner()->UserMode());
    control->SwitchProtocol("A");
    EXPECT_EQ(control->scanner()->ClassName(), "clsKestrel");
    EXPECT_EQ(control->scanner()->File(), file);

    // From one Kestrel object to the next, the table file travels with the firmware.
    control->SwitchProtocol("A");
    auto before = control->scanner();
    ASSERT_TRUE(control->VerifyFile(writeMot("k", firmware(4200, 0x0015))));
    // Switching to the same family still makes a new object, and the table file moves with it.
    control->SwitchProtocol("A");
    EXPECT_NE(control->scanner(), before);
    EXPECT_EQ(dynamic_cast<clsKestrel&>(*control->scanner()).TableFile(),
              dynamic_cast<clsKestrel&>(*before).TableFile());
    EXPECT_NE(dynamic_cast<clsKestrel&>(*control->scanner()).TableFile(), nullptr);
}

// Erase-all is not carried over: a family that honours it would see its own default.
class SwitchEraseAllTest : public ControlTest {};

TEST_F(SwitchEraseAllTest, TheNewObjectDoesNotInheritEraseAll) {
    control->scanner()->setEraseAll(false);
    control->scanner()->setUserMode(true);
    control->SwitchProtocol("E");
    EXPECT_FALSE(standIn().eraseAllWasSet());
    EXPECT_TRUE(standIn().UserMode());
}

TEST_F(ControlCoreTest, TheRelaySetsTheBarBeforeRaisingTheEvent) {
    // Each override records the bar's value minus the event argument, so a zero shows the bar
    // already held the new value when the event fired.
    struct Check : EventLog {
        PylonX* control = nullptr;
        std::vector<float> barsSeen;
        void DownloadProgress(float p) override { barsSeen.push_back(control->display().DownloadProgress.value - p); }
        void BootDownloadProgress(float p) override {
            barsSeen.push_back(control->display().BootDownloadProgress.value - p);
        }
        void FileProgress(float p) override { barsSeen.push_back(control->display().OverallProgress.value - p); }
        void FileVerifyProgress(float p) override { barsSeen.push_back(control->display().VerifyProgress.value - p); }
    } check;
    check.control = control.get();
    control->setEvents(&check);
    auto& relay = *control->eventProxy();
    relay.RaiseDownloadProgress(37.5f);
    relay.RaiseBootDownloadProgress(12.5f);
    relay.RaiseFileProgress(99.0);
    relay.RaiseFileVerifyProgress(3.0f);
    // Four zeros mean every bar was updated before its event was raised.
    EXPECT_EQ(check.barsSeen, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(control->display().DownloadProgress.value, 37.5f);
    EXPECT_EQ(control->display().OverallProgress.value, 99.0f);
}

TEST_F(ControlCoreTest, WaitSecondsCountsWholeSeconds) {
    for (double fraction : {0.0, 0.001, 0.5, 0.999}) {
        SCOPED_TRACE(fraction);
        // Starts at several fractions past a whole second; the wait must last between 1 and 2
        // seconds wherever in the second it began.
        clock.set(std::floor(clock.now()) + 1 + fraction);
        double start = clock.now();
        int turns = host.turns;
        control->WaitSeconds(2);
        double waited = clock.now() - start;
        EXPECT_GE(waited, 1.0);
        EXPECT_LE(waited, 2.0 + 0.026);  // the last 25 ms sleep may cross the boundary
        // The host must get at least one turn during the wait.
        EXPECT_GT(host.turns, turns);
    }
}

TEST_F(ControlCoreTest, ThePortNumberIsSixteenBits) {
    control->setComPort(3);
    EXPECT_EQ(control->ComPort(), 3);
    // The port number is passed on to the serial object.
    EXPECT_EQ(comm->CommPort(), 3);
    try {
        // 40000 is past 32767, the largest signed 16-bit value, so it raises error 6 and the port
        // stays 3.
        control->setComPort(40000);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 6);
    }
    EXPECT_EQ(control->ComPort(), 3);
}

TEST_F(ControlCoreTest, AFailedInitialisationIsReportedAndTheControlStillExists) {
    host.boxes.clear();
    // A factory that returns a null serial object makes initialisation fail; the constructor
    // reports this in a message box instead of throwing.
    PylonX broken([] { return std::shared_ptr<clsComm>(); });
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].rfind("Error whie initializing PylonX.\r\nError Number: 91\r\nError Source: ", 0), 0u)
        << host.boxes[0];
    // No protocol object is made after the failure.
    EXPECT_EQ(broken.scanner(), nullptr);
    // Without a protocol object every step fails with its own report instead of crashing.
    EXPECT_FALSE(broken.FlashScanner());
    EXPECT_FALSE(broken.EnterFlashMode());
    EXPECT_EQ(broken.GetScannerID(), "");
    EXPECT_FALSE(broken.VerifyFile("x.mot"));
}

}  // namespace
}  // namespace vantor::testing
