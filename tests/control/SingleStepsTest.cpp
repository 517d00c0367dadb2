#include <gtest/gtest.h>

#include <functional>

#include "comm/modComm.h"
#include "control/ControlFixture.h"
#include "platform/ModuleState.h"

namespace vantor::testing {
namespace {

class SingleStepsTest : public ControlTest {
protected:
    // Sets model and mode, loads a file of the given identity, then empties the script log so it
    // holds only the calls made by the step under test.
    void select(int32_t m, const std::string& id, bool userMode = false) {
        control->setScannerModel(m);
        control->setUserMode(userMode);
        loadFile(id);
        script->log.clear();
    }
    // The same report layout as the flash tests, with the head as a parameter and number, source
    // and description taken from an Error.
    static std::string report(const std::string& head, const Error& e) {
        return head + "\r\nError Number: " + std::to_string(e.number) + "\r\nError Source: " + e.source +
               "\r\nError Description: " + e.description;
    }
};

TEST_F(SingleStepsTest, EnterFlashModeInUserModeSendsNoBootLoader) {
    select(1, "0001", true);
    EXPECT_TRUE(control->EnterFlashMode());
    // User mode enters program mode with the first flag True and 0, and leaves the erase-all flag
    // unset.
    EXPECT_EQ(script->log, std::vector<std::string>{"clsKestrel.EnterProgramMode(True,0,False)"});
    EXPECT_FALSE(standIn().eraseAllWasSet());
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SingleStepsTest, EnterFlashModeChoosesTheBootStringAndMovesTheBar) {
    select(1, "000A");
    int topDuringEntry = 0;
    script->duringEnter = [&] { topDuringEntry = control->display().DownloadProgress.top; };
    EXPECT_TRUE(control->EnterFlashModeEx2(false, ""));
    EXPECT_EQ(standIn().lastBootString, resourceText(102));
    EXPECT_EQ(control->scanner()->ClassName(), "clsKestrel");
    // While entry runs, the bar sits at 360; after entry it is moved to 1560.
    EXPECT_EQ(topDuringEntry, 360);  // the "Scanner in Flash Mode" row
    EXPECT_EQ(control->display().DownloadProgress.top, 1560);
}

// Resource 106 is chosen only when both co-processor and direct are set; the third flag of the
// call is True only for co-processor without direct.
TEST_F(SingleStepsTest, TheCoProcessorFlagsChooseBootStringAndFlag) {
    struct Case {
        bool coProcessor, direct;
        const char* expectedCall;
        int resource;
    } cases[] = {
        {true, true, "cls481X.EnterProgramMode(False,16,False)", 106},
        {true, false, "cls481X.EnterProgramMode(False,16,True)", 104},
        {false, true, "cls481X.EnterProgramMode(False,16,False)", 104},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.expectedCall);
        select(9, "0009");  // the boot-image choice gives resource 104
        int topDuringEntry = 0;
        script->duringEnter = [&] { topDuringEntry = control->display().DownloadProgress.top; };
        EXPECT_TRUE(control->EnterFlashModeEx3(c.coProcessor, c.direct, ""));
        EXPECT_EQ(script->log.back(), c.expectedCall);
        EXPECT_EQ(standIn().lastBootString, resourceText(c.resource));
        EXPECT_TRUE(standIn().eraseAllFlag());
        // The bar moves to row 0 only when the boot string came from the boot-image choice.
        EXPECT_EQ(topDuringEntry, c.resource == 106 ? 1560 : 360);
        // Leaving flash mode at the end of each case lets the next case enter afresh.
        EXPECT_TRUE(control->ExitFlashMode());
    }
}

TEST_F(SingleStepsTest, TheKeywordForcesTheBootLoaderOnlyForTheNecModels) {
    struct Case {
        int32_t model;
        bool forced;
    } cases[] = {{40, true}, {42, true}, {29, true}, {1, false}, {46, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.model);
        select(c.model, "1234");
        // Set to the opposite of the expected value first, so the assertion below sees the step
        // change the flag, not a leftover.
        module().gForceBootLoaderReplace = !c.forced;
        inOwnFolder([&] {
            writeBytes("ForceBootLoaderReplace", "\x01");  // in the working folder: must not be read
            EXPECT_TRUE(control->EnterFlashModeEx3(false, false, "ForceBootLoaderReplace"));
        });
        EXPECT_EQ(module().gForceBootLoaderReplace, c.forced);
        EXPECT_EQ(standIn().lastBootString, "");
        EXPECT_TRUE(control->ExitFlashMode());
    }
}

// A scripted entry failure is wrapped under the entry head and the bar still ends at 1560; model
// 11 is refused by the control itself without EnterProgramMode being called.
TEST_F(SingleStepsTest, EnterFlashModeFailuresAreReported) {
    select(1, "0001");
    Error e(8002, "clsScanner.EnterProgramMode", "The scanner returned 0x0 in response to 0x55.");
    script->enterResults = {e};
    EXPECT_FALSE(control->EnterFlashMode());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report("An error was encountered while attempting to enter flash mode.", e)});
    EXPECT_EQ(control->display().DownloadProgress.top, 1560);

    host.boxes.clear();
    select(11, "1234");
    EXPECT_FALSE(control->EnterFlashMode());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(
                              "An error was encountered while attempting to enter flash mode.",
                              Error(-2147221502, "PylonX.FlashScanner", "Boot mode is not supported by the selected scanner."))});
    EXPECT_EQ(count("EnterProgramMode"), 0);
}

TEST_F(SingleStepsTest, EraseSoftwareTellsTheProtocolWhatToErase) {
    struct Case {
        bool userMode, eraseAll, expected;
    } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
    for (auto c : cases) {
        select(1, "0001", c.userMode);
        control->setEraseAll(c.eraseAll);
        EXPECT_TRUE(control->EraseSoftware());
        EXPECT_EQ(standIn().eraseAllFlag(), c.expected);
        EXPECT_EQ(script->log.back(), "clsKestrel.EraseMemory");
    }
}

// Each step that reports its failure: what it shows, and what it returns then.
TEST_F(SingleStepsTest, EveryStepReportsItsFailure) {
    // Each call returns true when the step gave its failure result, so the same lambda checks
    // failure with a scripted fault and success without one; an empty head means that step shows
    // no box.
    struct Case {
        const char* member;
        const char* head;  // "" = no box
        std::function<bool(PylonX&)> call;  // true when the result is the failure result
    } cases[] = {
        {"ExitProgramMode", "An error was encountered while attempting to exit flash mode.",
         [](PylonX& c) { return !c.ExitFlashMode(); }},
        {"TestDevice", "", [](PylonX& c) { return !c.TestScannerComm(); }},
        {"GetScannerID", "An error was encountered while attempting to get the scanner ID.",
         [](PylonX& c) { return c.GetScannerID().empty(); }},
        {"GetBaseNumber", "An error was encountered while attempting to get the scanner's base number.",
         [](PylonX& c) { return c.GetScannerBaseNumber().empty(); }},
        {"EraseMemory", "An error was encountered while attempting to erase the current software.",
         [](PylonX& c) { return !c.EraseSoftware(); }},
        {"DownloadTable", "An error was encountered while attempting to download new software.",
         [](PylonX& c) { return !c.DownloadTable(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.member);
        select(1, "0001");
        host.boxes.clear();
        script->failAt = c.member;
        // The error's source names the failing member, and the expected box must carry this exact
        // error.
        script->failError = Error(10002, std::string("clsScanner.") + c.member, "something went wrong");
        EXPECT_TRUE(c.call(*control));
        if (*c.head) {
            EXPECT_EQ(host.boxes, std::vector<std::string>{report(c.head, script->failError)});
        } else {
            EXPECT_TRUE(host.boxes.empty());
        }
        // And the same step succeeds without a word when nothing fails.
        script->failAt.clear();
        host.boxes.clear();
        EXPECT_FALSE(c.call(*control));
        EXPECT_TRUE(host.boxes.empty());
    }
}

// Scanner identity and base are whatever the script answers; file identity and base come from the
// loaded file.
TEST_F(SingleStepsTest, StepsReturnWhatTheProtocolObjectAnswers) {
    select(1, "0001");
    script->scannerId = "000A";
    script->scannerBase = "54321";
    EXPECT_EQ(control->GetScannerID(), "000A");
    EXPECT_EQ(control->GetScannerBaseNumber(), "54321");
    loadFile("0015", "77777");
    EXPECT_EQ(control->GetFileID(), "0015");
    EXPECT_EQ(control->GetFileBaseNumber(), "77777");
}

TEST_F(SingleStepsTest, DownloadSoftwareReportsARefusalWithItsText) {
    select(1, "0001");
    script->downloadResult = false;
    script->downloadErr = "clsKestrel.DownloadSoftware:  The scanner did not acknowledge the program command.";
    EXPECT_FALSE(control->DownloadSoftware());
    // A refusal reported as text has number 0 and an empty source; its description is an empty
    // error text, then ", ", then the refusal text.
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "An error was encountered while attempting to download new software.\r\nError Number: "
                              "0\r\nError Source: \r\nError Description: , clsKestrel.DownloadSoftware:  The scanner "
                              "did not acknowledge the program command."});

    host.boxes.clear();
    script->failAt = "DownloadSoftware";
    script->failError = Error(13, "clsKestrel.DownloadSoftware", "Type mismatch");
    EXPECT_FALSE(control->DownloadSoftware());
    // A thrown error keeps its number and source, and its description is followed by ", " and the
    // empty refusal text.
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "An error was encountered while attempting to download new software.\r\nError Number: "
                              "13\r\nError Source: clsKestrel.DownloadSoftware\r\nError Description: Type mismatch, "});

    host.boxes.clear();
    script->failAt.clear();
    script->downloadResult = true;
    script->downloadErr.clear();
    EXPECT_TRUE(control->DownloadSoftware());
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SingleStepsTest, FileIdentityErrorsPassToTheCaller) {
    // A control whose initialisation could not make a protocol object.
    auto bare = std::make_unique<PylonX>([this] { return comm; }, PylonX::ProtocolMaker{
                                                                     [](int32_t) { return nullptr; },
                                                                     [](const std::string&) { return nullptr; }});
    host.boxes.clear();
    EXPECT_THROW(bare->GetFileID(), Error);
    EXPECT_THROW(bare->GetFileBaseNumber(), Error);
}

// A scanner that answers the direct identity request: XON to "FLASH", two bytes to "I".
class IdentityAnswerer : public sim::VirtualComm::Peer {
public:
    IdentityAnswerer(Bytes id, bool answerFlash = true) : id_(std::move(id)), answerFlash_(answerFlash) {}
    // Each byte is recorded; an 'H', the last letter of "FLASH", is answered with 0x11 when
    // answerFlash_ is set, and each 'I' with the identity bytes.
    void onOutput(const Bytes& data, sim::VirtualComm& line) override {
        for (uint8_t b : data) {
            received.push_back(b);
            if (b == 'H' && answerFlash_) line.deliver({0x11}, 5);
            if (b == 'I') line.deliver(id_, 5);
        }
    }
    // Counts only the moments the break is switched on.
    void onBreak(bool on, sim::VirtualComm&) override { breaks += on; }
    Bytes received;
    int breaks = 0;

private:
    Bytes id_;
    bool answerFlash_;
};

TEST_F(SingleStepsTest, GetScannerID6208ReadsTwoBytesDirectly) {
    IdentityAnswerer scanner({0x0A, 0x3F});
    comm->setPeer(&scanner);
    // The two identity bytes come back as four upper-case hex digits, 0x0A and 0x3F giving "0A3F",
    // after "FLASH", "I" and "X" were written and one break was sent.
    EXPECT_EQ(control->GetScannerID_6208(), "0A3F");
    EXPECT_EQ(scanner.received, toBytes("FLASHIX"));
    EXPECT_EQ(scanner.breaks, 1);
    EXPECT_EQ(comm->Settings(), "9600,N,8,1");
    EXPECT_FALSE(comm->PortOpen());
    comm->setPeer(nullptr);
}

TEST_F(SingleStepsTest, GetScannerID6208KeepsTheLastByteReadWhenAReadTimesOut) {
    // The scanner answers FLASH with XON and then says nothing: b1 keeps the XON.
    IdentityAnswerer scanner({}, true);
    comm->setPeer(&scanner);
    // The XON answer to "FLASH" is the last byte read before the reads time out, so the first byte
    // is 11 and the second is 00.
    EXPECT_EQ(control->GetScannerID_6208(), "1100");
    comm->setPeer(nullptr);
}

// With no peer every read times out and the result is "0000"; the same comes back when the port
// doesn't exist, and the port is left closed in both cases.
TEST_F(SingleStepsTest, GetScannerID6208WithNoScannerGivesZerosAndClosesThePort) {
    double start = clock.now();
    EXPECT_EQ(control->GetScannerID_6208(), "0000");
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_TRUE(host.boxes.empty());
    // Three reads of a second each (whole seconds), plus the fixed pauses.
    EXPECT_GE(clock.now() - start, 3.0);
    EXPECT_LE(clock.now() - start, 7.0);
    EXPECT_EQ(comm->allWritten(), toBytes("FLASHIX"));

    comm->portExists = false;
    EXPECT_EQ(control->GetScannerID_6208(), "0000");
    EXPECT_FALSE(comm->PortOpen());
}

}  // namespace
}  // namespace vantor::testing
