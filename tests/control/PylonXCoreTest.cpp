/*
 * Tests PylonX apart from its flash sequence: construction through a comm factory backed by
 * VirtualComm on the test's virtual clock, reporting of a failed initialisation, the event relay,
 * property defaults and ranges, and the module globals each constructor resets. It also checks the
 * fixed layout of the step display and the static ErrorReport format. Each test builds its own
 * control through make().
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/PylonX.h"
#include "platform/Error.h"
#include "sim/VirtualComm.h"
#include "support/VirtualTime.h"

using namespace vantor;

namespace {

// Records the control's events together with the bar value seen at the time of each event.
class EventLog : public PylonXEvents {
public:
    // Keeps a reference to the control so each event can read the matching bar at the moment it
    // arrives.
    explicit EventLog(PylonX& control) : control_(control) {}
    std::vector<std::string> log;
    void DownloadProgress(float p) override { note("DownloadProgress", p, control_.display().DownloadProgress.value); }
    void BootDownloadProgress(float p) override {
        note("BootDownloadProgress", p, control_.display().BootDownloadProgress.value);
    }
    // File progress is paired with the OverallProgress bar, not a bar named after the event.
    void FileProgress(float p) override { note("FileProgress", p, control_.display().OverallProgress.value); }
    void FileVerifyProgress(float p) override { note("FileVerifyProgress", p, control_.display().VerifyProgress.value); }

private:
    void note(const char* name, float p, float bar) {
        log.push_back(std::string(name) + " " + std::to_string(p) + " bar " + std::to_string(bar));
    }
    PylonX& control_;
};

class ControlCore : public vantor::testing::VirtualTimeTest {
protected:
    // The factory is called by the constructor to create the serial object, each time giving a
    // fresh VirtualComm on the test clock.
    std::unique_ptr<PylonX> make() {
        return std::make_unique<PylonX>([this] { return std::make_shared<sim::VirtualComm>(clock); });
    }
};

TEST_F(ControlCore, InitialisationFailureIsReportedInTheFourLineBox) {
    // The factory raises 429. The constructor catches it, shows one four-line box, leaves no
    // protocol object and skips the later steps, so the baud rate stays 0.
    PylonX control([]() -> std::shared_ptr<clsComm> { raise(429, "PylonX", "ActiveX component can't create object"); });
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0],
              "Error whie initializing PylonX.\r\nError Number: 429\r\nError Source: PylonX\r\n"
              "Error Description: ActiveX component can't create object");
    EXPECT_FALSE(control.scanner());
    EXPECT_EQ(control.BootFlashBaudRate(), 0) << "the steps after the failure are skipped";
    // With no protocol object, setting the model raises error 91.
    try {
        control.setScannerModel(21);
        ADD_FAILURE() << "no protocol object to hand the serial object to";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 91);
    }
}

TEST_F(ControlCore, RelayMovesTheBarBeforeRaisingTheEvent) {
    auto control = make();
    EventLog events(*control);
    control->setEvents(&events);
    // Each bar already holds the event's value when the event is raised, so a handler reading the
    // bar sees the new value.
    control->eventProxy()->RaiseDownloadProgress(37.5f);
    control->eventProxy()->RaiseBootDownloadProgress(12.0f);
    control->eventProxy()->RaiseFileProgress(50.25);
    control->eventProxy()->RaiseFileVerifyProgress(100.0f);
    EXPECT_EQ(events.log, (std::vector<std::string>{
                              "DownloadProgress 37.500000 bar 37.500000",
                              "BootDownloadProgress 12.000000 bar 12.000000",
                              "FileProgress 50.250000 bar 50.250000",
                              "FileVerifyProgress 100.000000 bar 100.000000",
                          }));
}

TEST_F(ControlCore, PropertiesKeepWhatTheHostSets) {
    auto control = make();
    EXPECT_EQ(control->BootFlashBaudRate(), 9600);
    EXPECT_FALSE(control->EraseAll());
    EXPECT_FALSE(control->UserMode());
    EXPECT_FALSE(control->InternalMode());
    EXPECT_EQ(control->comm()->InitOption(), 1);
    // Any baud rate is stored as given, even a negative one.
    control->setBootFlashBaudRate(-5);  // unchecked
    EXPECT_EQ(control->BootFlashBaudRate(), -5);
    control->setComPort(-32768);
    EXPECT_EQ(control->ComPort(), -32768);
    control->setComPort(32767);
    EXPECT_EQ(control->ComPort(), 32767);
    // ComPort accepts only the 16-bit signed range. Values outside it raise kOverflow and leave
    // the last good value, 32767.
    for (int64_t bad : {32768LL, -32769LL, 70000LL}) {
        try {
            control->setComPort(bad);
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.number, kOverflow);
        }
    }
    EXPECT_EQ(control->ComPort(), 32767);
    EXPECT_FALSE(module().gCancelFlash);
    control->CancelFlash();
    EXPECT_TRUE(module().gCancelFlash);
}

// Constructing a second control clears the cancel flag and sets the baud rate back to 9600, which
// the first control then reads. Both values are therefore shared, not per control.
TEST_F(ControlCore, EveryControlResetsTheSharedCancelFlagAndBaudRate) {
    auto first = make();
    first->setBootFlashBaudRate(19200);
    first->CancelFlash();
    auto second = make();
    EXPECT_FALSE(module().gCancelFlash);
    EXPECT_EQ(first->BootFlashBaudRate(), 9600);
}

TEST_F(ControlCore, StepDisplayHasEveryElementInItsPlace) {
    auto control = make();
    StepDisplay& d = control->display();
    const char* texts[] = {"Scanner in Flash Mode", "Erasing old software", "Downloading new software",
                           "Scanner in Scan Mode"};
    // The four rows sit 600 apart; each check and cross image shares its row's top.
    const int tops[] = {360, 960, 1560, 2160};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(d.step(k).text, texts[k]);
        EXPECT_EQ(d.step(k).top, tops[k]);
        EXPECT_EQ(d.image(k).left, 3720);
        EXPECT_EQ(d.image(k).top, tops[k]);
        EXPECT_TRUE(d.image(k).check);
        EXPECT_FALSE(d.image(k + 4).check) << "indices 4 to 7 are the crosses";
        EXPECT_EQ(d.image(k + 4).top, tops[k]);
    }
    EXPECT_EQ(d.lblHeading.text, "Downloading software to scanner...");
    EXPECT_EQ(d.lblFileProgress.text, "Overall Download Progress");
    EXPECT_EQ(d.lblFileProgress.top, d.step(1).top);
    EXPECT_EQ(d.Label1.text, "Please wait while verifying file...");
    EXPECT_EQ(d.BootDownloadProgress.left, 2520);
    EXPECT_EQ(d.BootDownloadProgress.width, 1455);
    EXPECT_EQ(d.BootDownloadProgress.top, 360);
    EXPECT_EQ(d.OverallProgress.top, 960);
    EXPECT_EQ(d.DownloadProgress.top, 1560);
    EXPECT_FALSE(d.fraFlash.visible);
    EXPECT_FALSE(d.fraVerify.visible);
    // step() accepts 0 to 3 and raises kSubscriptOutOfRange outside that; image() stops at 7.
    for (int bad : {-1, 4}) {
        try {
            d.step(bad);
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.number, kSubscriptOutOfRange);
        }
    }
    EXPECT_THROW(d.image(8), Error);
}

TEST(ErrorReport, JoinsTheFourLinesWithCarriageReturnLineFeed) {
    // Static, so it needs no control: the head line, then number, source and description, joined
    // by CR LF.
    EXPECT_EQ(PylonX::ErrorReport("Error erasing scanner.", Error(5001, "clsKestrel.EraseMemory", "x")),
              "Error erasing scanner.\r\nError Number: 5001\r\nError Source: clsKestrel.EraseMemory\r\n"
              "Error Description: x");
}

}  // namespace
