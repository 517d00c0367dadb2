/*
 * Drives PylonX's flash sequence end to end through the ControlTest fixture. Each test calls
 * select() to set the model, user mode and loaded file, then calls one FlashScanner entry point.
 * It then checks five things: the protocol object's call log in script->log, the boot and software
 * phase events, the check and cross marks on the four step rows, the host's message boxes, and
 * whether the port was left closed. The script, events, host, clock and module() globals live for
 * the whole test, so loops re-run select() and clear whatever they compare.
 */
#include <gtest/gtest.h>

#include "control/ControlFixture.h"
#include "platform/ModuleState.h"

namespace vantor::testing {
namespace {

using Phases = std::vector<std::string>;
using Marks = std::vector<bool>;

// First line of the four-line error box that report() rebuilds.
const char* kReportHead = "An error was encountered during the flash process.";
// Shared by the identity refusals: most append the scanner and file IDs, while the 4008 refusal
// uses it bare as the error description.
const char* kNotForScanner =
    "The selected file is not for the specified scanner.  Please select the correct scanner to use with this file.";

// An Error numbered 7005 with empty source and description. Queued in enterResults, it is the
// entry failure the sequence retries, unlike 8006 through 8009 and 4007.
Error timeout() { return Error(7005, "", ""); }

// Adds setup and report helpers on top of ControlTest; every test below shares one fresh fixture
// instance.
class FlashSequenceTest : public ControlTest {
protected:
    // Model m with a file of identity id loaded in its (stand-in) protocol object.
    void select(int32_t m, const std::string& id, bool userMode = false) {
        // Each call resets the model, user mode, file, the ID the script reports and the call log.
        // The scanner ID defaults to the file's ID, so identities match unless a test overrides
        // scannerId afterwards.
        control->setScannerModel(m);
        control->setUserMode(userMode);
        loadFile(id);
        script->scannerId = id;
        // Only the call log is cleared here, so count() sees just the next sequence; events.phases
        // and host.boxes keep growing unless a test clears them.
        script->log.clear();
    }
    // Rebuilds the box the control shows for a raised error. For example, report(5001, "s", "d")
    // gives the head line, then "Error Number: 5001", "Error Source: s" and "Error Description:
    // d", joined by CR LF.
    std::string report(int32_t number, const std::string& source, const std::string& description) {
        return std::string(kReportHead) + "\r\nError Number: " + std::to_string(number) + "\r\nError Source: " +
               source + "\r\nError Description: " + description;
    }
    StepDisplay& d() { return control->display(); }
};

// The baseline: model 1 outside user mode, with a boot loader and no failures.
TEST_F(FlashSequenceTest, AKestrelFlashRunsEveryStepAndEndsWithFourChecks) {
    select(1, "000A");
    // Made visible first, to show that the sequence hides the verify frame.
    d().fraVerify.visible = true;
    EXPECT_TRUE(control->FlashScanner());

    // The boot string is resource 102 and the download runs on the fresh Kestrel object.
    EXPECT_EQ(script->made.back(), "clsKestrel");
    EXPECT_EQ(standIn().lastBootString, resourceText(102));
    EXPECT_EQ(standIn().FileID(), "000A");
    // EnterProgramMode gets False and 16 here; the user-mode test below sees True and 0.
    EXPECT_EQ(script->log, (std::vector<std::string>{
                               "clsKestrel.EraseAll=True",  // step 2: outside user mode
                               "clsKestrel.EraseAll=True",  // the boot-image choice
                               "clsKestrel.EnterProgramMode(False,16,False)",
                               "clsKestrel.EraseMemory",
                               "clsKestrel.DownloadSoftware",
                               "clsKestrel.DownloadTable",
                               "clsKestrel.ExitProgramMode",
                           }));
    // One boot pair and one software pair, each opened and closed once.
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                     "SoftwareDownloadComplete"}));
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    // After success every step label keeps the current-row colour.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d().lblStep[k].color, kRed) << k;
    // End state: the flash frame stays up, all progress bars and the file-progress label are
    // hidden, and the erase label is shown.
    EXPECT_TRUE(d().fraFlash.visible);
    EXPECT_FALSE(d().fraVerify.visible);
    EXPECT_FALSE(d().BootDownloadProgress.visible);
    EXPECT_FALSE(d().DownloadProgress.visible);
    EXPECT_FALSE(d().OverallProgress.visible);
    EXPECT_TRUE(d().lblStep[1].visible);
    EXPECT_FALSE(d().lblFileProgress.visible);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_TRUE(host.boxes.empty());
    // FlashScanner passes no write size, so the module global ends at 1; FlashScannerEx3 with 16
    // leaves 16.
    EXPECT_EQ(module().gBytesPerWrite, 1);
}

// Pre-dirties the marks and labels to prove the sequence clears them before its first step.
TEST_F(FlashSequenceTest, TheDisplayIsResetAtTheStartOfEverySequence) {
    select(1, "0001");
    for (auto& mark : d().imgStep) mark.visible = true;
    for (auto& label : d().lblStep) label.color = kRed;
    // What the display shows while the scanner enters flash mode.
    std::vector<bool> marksSeen;
    std::vector<Rgb> coloursSeen;
    // Runs inside EnterProgramMode, so it sees the display after the reset but before any later
    // step repaints it.
    script->duringEnter = [&] {
        for (auto& mark : d().imgStep) marksSeen.push_back(mark.visible);
        for (auto& label : d().lblStep) coloursSeen.push_back(label.color);
        EXPECT_TRUE(d().BootDownloadProgress.visible);
        EXPECT_EQ(events.phases, Phases{"BootDownloadBegin"});
    };
    EXPECT_TRUE(control->FlashScanner());
    // Eight marks: four checks and then four crosses, all hidden at entry.
    EXPECT_EQ(marksSeen, std::vector<bool>(8, false));
    // Only the flash-mode row is current (red); the other three start gray.
    EXPECT_EQ(coloursSeen, (std::vector<Rgb>{kRed, kGray, kGray, kGray}));
}

// Two queued failures and then a default success give three entries, each wrapped in its own boot
// begin and complete pair.
TEST_F(FlashSequenceTest, EntryIsRetriedFiveSecondsApart) {
    select(1, "0001");
    script->enterResults = {timeout(), timeout()};
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_EQ(count("EnterProgramMode"), 3);
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "BootDownloadBegin",
                                     "BootDownloadComplete", "BootDownloadBegin", "BootDownloadComplete",
                                     "SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
    // enterTimes records the clock at every EnterProgramMode call, so the gaps measure the retry
    // wait.
    ASSERT_EQ(script->enterTimes.size(), 3u);
    for (int i = 1; i < 3; ++i) {
        double gap = script->enterTimes[i] - script->enterTimes[i - 1];
        // WaitSeconds(5) counts whole seconds: between four and five seconds of the clock.
        EXPECT_GT(gap, 4.0) << i;
        EXPECT_LE(gap, 5.1) << i;
    }
    // Retries that end in success leave no cross and no box.
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_TRUE(host.boxes.empty());
}

// Three 7005 failures and then 8006 use up the four attempts. The fifth queued result, a success,
// is never reached, which proves the cap.
TEST_F(FlashSequenceTest, EntryIsTriedFourTimesAtMost) {
    select(1, "0001");
    Error last(8006, "clsScanner.EnterProgramMode", "The scanner did not respond at command number 0.");
    script->enterResults = {timeout(), timeout(), timeout(), last, std::nullopt};
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(count("EnterProgramMode"), 4);
    ASSERT_EQ(host.boxes.size(), 1u);
    // Only the last failure is reported; the earlier 7005 failures show nothing.
    EXPECT_EQ(host.boxes[0], report(8006, "clsScanner.EnterProgramMode",
                                    "The scanner did not respond at command number 0."));
    // Every attempt is closed once; the failure adds only the software-download close.
    Phases expected;
    // Four closed boot pairs, then a software close with no matching begin, because the download
    // never started.
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"BootDownloadBegin", "BootDownloadComplete"});
    expected.push_back("SoftwareDownloadComplete");
    EXPECT_EQ(events.phases, expected);
    // An entry failure crosses every row, including the rows never reached.
    EXPECT_EQ(checks(), (Marks{false, false, false, false}));
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
    EXPECT_EQ(count("EraseMemory"), 0);
    EXPECT_FALSE(comm->PortOpen());
}

// A port that is missing or busy, and a boot loader that is missing or too large to announce, stay
// so however long the sequence waits.
TEST_F(FlashSequenceTest, EntryFailuresThatWaitingCannotMendAreNotRetried) {
    // Each of these ends after one attempt. The clock advancing by under a second shows that no
    // five-second wait ran.
    const std::pair<int32_t, const char*> failures[] = {
        {8007, "The specified port does not exist on the system."},
        {8008, "The specified port is already in use by another application."},
        {8009,
         "The scanner cannot be flashed: no boot loader is known for this scanner in boot-loader mode; use user mode "
         "or give a boot-loader file."},
        {4007,
         "The boot-loader image holds 65536 bytes, but its length travels in 16 bits, so at most 65535 bytes can be "
         "uploaded.  Give the boot-loader file for this scanner."},
    };
    for (const auto& [number, description] : failures) {
        SCOPED_TRACE(number);
        // select() resets the file and log but not the phases or boxes, hence the two clears that
        // follow.
        select(1, "0001");
        events.phases.clear();
        host.boxes.clear();
        double start = clock.now();
        Error e(number, "clsScanner.EnterProgramMode", description);
        script->enterResults = {e};
        EXPECT_FALSE(control->FlashScanner());
        EXPECT_EQ(count("EnterProgramMode"), 1);
        EXPECT_LT(clock.now() - start, 1.0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0], report(number, e.source, e.description));
        EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadComplete"}));
        EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
    }
}

// Cancels from the host turn after the first failed entry, so the request arrives while the
// sequence waits to retry.
TEST_F(FlashSequenceTest, CancelDuringTheRetriesEndsAfterTheWait) {
    select(1, "0001");
    script->enterResults = {timeout(), timeout(), timeout()};
    host.onTurn = [&] {
        if (script->enterTimes.size() == 1) control->CancelFlash();
    };
    // The sequence stops before a second entry; this path shows no report, only the cancel
    // message.
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(count("EnterProgramMode"), 1);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Flash procedure canceled."});
    // The shared flag is cleared on the way out, so it cannot stop the next flash.
    EXPECT_FALSE(module().gCancelFlash);
    // Flash mode is still left, even though entry never succeeded.
    EXPECT_EQ(script->log.back(), "clsKestrel.ExitProgramMode");
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete"}));
    // A cancel crosses no row, unlike an entry failure.
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
}

// The cancel is checked after a successful entry and before the erase, so no erase happens and the
// flag is cleared.
TEST_F(FlashSequenceTest, CancelDuringASuccessfulEntryLeavesFlashMode) {
    select(1, "0001");
    script->duringEnter = [&] { control->CancelFlash(); };
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Flash procedure canceled."});
    EXPECT_EQ(count("EraseMemory"), 0);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(module().gCancelFlash);
}

// Model 10 outside user mode is refused before any entry attempt, with this error number from
// PylonX.FlashScanner, and every row is crossed.
TEST_F(FlashSequenceTest, BootModeRefusedShowsTheReportWithCrossesOnAllRows) {
    select(10, "1234");
    EXPECT_FALSE(control->FlashScanner());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], report(-2147221502, "PylonX.FlashScanner",
                                    "Boot mode is not supported by the selected scanner."));
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
    EXPECT_EQ(count("EnterProgramMode"), 0);
    // The boot string was never chosen: no boot-download phase to close.
    EXPECT_EQ(events.phases, Phases{"SoftwareDownloadComplete"});
}

// An erase failure leaves the flash-mode row checked and crosses the erase row and every row after
// it.
TEST_F(FlashSequenceTest, AFailedEraseCrossesItsRowAndTheRest) {
    select(1, "0001");
    script->failAt = "EraseMemory";
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(5001, "clsStandIn.EraseMemory",
                                                          "The scanner did not successfully erase the old firmware.")});
    EXPECT_EQ(checks(), (Marks{true, false, false, false}));
    EXPECT_EQ(crosses(), (Marks{false, true, true, true}));
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadComplete"}));
    // Flash mode is still exited and the port closed after the failure.
    EXPECT_EQ(script->log.back(), "clsKestrel.ExitProgramMode");
    EXPECT_FALSE(comm->PortOpen());
}

// The second BootDownloadComplete comes from the failure path, which closes the boot phase again
// when the failure comes before the erase.
TEST_F(FlashSequenceTest, AFailureBeforeTheEraseClosesTheBootPhaseAgain) {
    // An NEC model is identified outside user mode; a failed identity read comes before the erase.
    select(29, "001D");
    script->failAt = "GetScannerIDEx2";
    script->failError = Error(10001, "clsScanner.GetScannerID", "An error occured while trying to read the ID byte from the scanner.");
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "BootDownloadComplete",
                                     "SoftwareDownloadComplete"}));
    EXPECT_EQ(count("EnterProgramMode"), 1);
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
}

// A false download that carries its own error text is shown verbatim. There is no report and no
// cross, and the software phase stays unclosed.
TEST_F(FlashSequenceTest, ADownloadRefusalIsShownAloneWithoutCrosses) {
    select(1, "0001");
    script->downloadResult = false;
    script->downloadErr = "clsKestrel.DownloadSoftware:  The scanner did not acknowledge the checksum for the download.";
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{script->downloadErr});
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin"}));
    EXPECT_EQ(checks(), (Marks{true, true, false, false}));
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    EXPECT_EQ(script->log.back(), "clsKestrel.ExitProgramMode");
    // Once the software download fails, the table download is skipped.
    EXPECT_EQ(count("DownloadTable"), 0);
}

// The same false result with no text turns into a 6000 report and crosses the download and
// scan-mode rows.
TEST_F(FlashSequenceTest, ADownloadThatFailsWithoutAnExplanationIsNotASuccess) {
    select(1, "0001");
    script->downloadResult = false;
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(6000, "PylonX.FlashScanner",
                                                          "The new software was not downloaded to the scanner.")});
    EXPECT_EQ(checks(), (Marks{true, true, false, false}));
    EXPECT_EQ(crosses(), (Marks{false, false, true, true}));
    EXPECT_EQ(count("DownloadTable"), 0);
    EXPECT_FALSE(comm->PortOpen());
}

// Everything up to the return to scan mode succeeded, so only the last row is crossed. The phases
// are already complete and nothing is raised twice.
TEST_F(FlashSequenceTest, AFailedReturnToScanModeCrossesOnlyTheLastRow) {
    select(1, "0001");
    script->failAt = "ExitProgramMode";
    script->failError = Error(8018, "clsComm.Output", "Operation valid only when the port is open");
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(checks(), (Marks{true, true, true, false}));
    EXPECT_EQ(crosses(), (Marks{false, false, false, true}));
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(8018, "clsComm.Output",
                                                          "Operation valid only when the port is open")});
    // The download had completed; nothing is raised twice.
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                     "SoftwareDownloadComplete"}));
    EXPECT_FALSE(comm->PortOpen());
}

// In user mode with EraseAll false, no boot string is sent. The identity and base number are read
// after entry and before the erase.
TEST_F(FlashSequenceTest, UserModeComparesIdentitiesBeforeErasing) {
    select(1, "0001", true);
    control->setEraseAll(false);
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_EQ(standIn().lastBootString, "");
    EXPECT_EQ(script->log, (std::vector<std::string>{
                               "clsKestrel.EraseAll=False",
                               "clsKestrel.EnterProgramMode(True,0,False)",
                               "clsKestrel.GetScannerIDEx2(0001)",
                               "clsKestrel.GetBaseNumber",
                               "clsKestrel.EraseMemory",
                               "clsKestrel.DownloadSoftware",
                               "clsKestrel.DownloadTable",
                               "clsKestrel.ExitProgramMode",
                           }));
    // No boot loader, so no boot-download events.
    EXPECT_EQ(events.phases, (Phases{"SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
}

// At entry the protocol object's EraseAll flag follows the host's setting only in user mode;
// outside user mode it is always true.
TEST_F(FlashSequenceTest, UserModeHandsTheHostsEraseAllWish) {
    struct Case {
        bool userMode, eraseAll, expected;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
    for (auto c : cases) {
        select(12, "002C", c.userMode);
        control->setEraseAll(c.eraseAll);
        // Checked during EnterProgramMode, which is when the flag must already be in place.
        script->duringEnter = [&] { EXPECT_EQ(standIn().eraseAllFlag(), c.expected); };
        EXPECT_TRUE(control->FlashScanner());
    }
}

// With the scanner base fixed at 12345, a different file base forces EraseAll=True on models 1, 5,
// 7, 9 and 16 but not on 20 or 13. A matching base never forces it.
TEST_F(FlashSequenceTest, ADifferentBaseNumberErasesEverything) {
    struct Case {
        int32_t model;
        const char* fileBase;
        bool erasesAll;
    } cases[] = {{1, "99999", true}, {1, "12345", false}, {5, "99999", true}, {7, "99999", true},
                 {9, "99999", true}, {16, "99999", true}, {20, "99999", false}, {13, "99999", false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.model);
        control->setScannerModel(c.model);
        control->setUserMode(true);
        control->setEraseAll(false);
        // Builds the file directly instead of calling select(), so that the file's base number can
        // be set.
        script->fileToLoad = std::make_shared<StubFile>("0001", c.fileBase);
        control->scanner()->setFile(script->fileToLoad);
        script->scannerId = "0001";
        script->scannerBase = "12345";
        script->log.clear();
        EXPECT_TRUE(control->FlashScanner());
        // Searched under made.back(), because the protocol class created depends on the model and
        // file.
        bool sawErase = std::find(script->log.begin(), script->log.end(), script->made.back() + ".EraseAll=True") !=
                        script->log.end();
        EXPECT_EQ(sawErase, c.erasesAll);
    }
}

// Model 1 with file identity 0015 switches to a cls481X object for the whole download; file 000A
// stays on clsKestrel.
TEST_F(FlashSequenceTest, AKestrelScannerChoosesItsProtocolByItsIdentity) {
    select(1, "0015", true);
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_EQ(script->made.back(), "cls481X");
    EXPECT_EQ(control->scanner()->ClassName(), "cls481X");
    EXPECT_EQ(control->scanner()->FileID(), "0015");
    EXPECT_EQ(count("DownloadSoftware"), 1);
    EXPECT_NE(std::find(script->log.begin(), script->log.end(), "cls481X.DownloadSoftware"), script->log.end());

    select(1, "000A", true);
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_EQ(control->scanner()->ClassName(), "clsKestrel");
}

// A model 1 file with identity 0009 is refused as 4008 before any erase, with every row crossed
// and the port closed.
TEST_F(FlashSequenceTest, AKestrelScannerOfAnotherIdentityIsRefused) {
    select(1, "0009", true);
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(4008, "PylonX.FlashScanner", kNotForScanner)});
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
    EXPECT_EQ(count("EraseMemory"), 0);
    EXPECT_FALSE(comm->PortOpen());
}

// A mismatch found by reading the scanner is shown as the plain message with both IDs. It crosses
// nothing, raises no phase in user mode, and still leaves flash mode.
TEST_F(FlashSequenceTest, AnIdentityMismatchIsRefused) {
    select(1, "0001", true);
    script->scannerId = "000A";
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{std::string(kNotForScanner) + "\r\nScanner ID: 000A\r\nFile ID: 0001"});
    EXPECT_EQ(script->log.back(), "clsKestrel.ExitProgramMode");
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    EXPECT_EQ(checks(), (Marks{false, false, false, false}));
    EXPECT_TRUE(events.phases.empty());
    EXPECT_FALSE(comm->PortOpen());
}

// With internal mode on, the mismatch becomes a yes/no question. Yes carries on to the download;
// no ends the call with false. Both leave flash mode.
TEST_F(FlashSequenceTest, AnInHouseHostIsAskedAboutAnIdentityMismatch) {
    const std::string question =
        "The ID within the file does not match the ID retreived from the scanner.\r\nScanner ID: 000A\r\nFile ID: "
        "0001\r\nDo you wish to continue anyway?";
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        select(1, "0001", true);
        control->setInternalMode(true);
        script->scannerId = "000A";
        host.questions.clear();
        host.answers = {yes};
        EXPECT_EQ(control->FlashScanner(), yes);
        EXPECT_EQ(host.questions, std::vector<std::string>{question});
        EXPECT_EQ(count("DownloadSoftware"), yes ? 1 : 0);
        EXPECT_EQ(script->log.back(), "clsKestrel.ExitProgramMode");
    }
}

// Model 42 treats 001D and 002A as the same, and model 16 treats 002B and 0020 as the same, in
// either order. Model 29 does not accept the 42 pair, and model 47 rejects 0031 against 002F.
TEST_F(FlashSequenceTest, IdentityPairsThatMatch) {
    struct Case {
        int32_t model;
        const char* scannerId;
        const char* fileId;
        bool matches;
    } cases[] = {
        {42, "001D", "002A", true},  {42, "002A", "001D", true},  {42, "002A", "002A", true},
        {42, "001D", "001E", false}, {16, "002B", "0020", true},  {16, "0020", "002B", true},
        {16, "0020", "0020", true},  {16, "002B", "0014", false}, {29, "001D", "002A", false},
        {12, "002C", "002C", true},  {47, "0031", "002F", false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.scannerId + "/" + c.fileId);
        // User mode, so the identity comparison runs; the file ID comes from select() and the
        // scanner ID is overridden next.
        select(c.model, c.fileId, true);
        script->scannerId = c.scannerId;
        host.boxes.clear();
        EXPECT_EQ(control->FlashScanner(), c.matches);
        if (!c.matches) {
            EXPECT_EQ(host.boxes, std::vector<std::string>{std::string(kNotForScanner) + "\r\nScanner ID: " + c.scannerId +
                                                           "\r\nFile ID: " + c.fileId});
        }
    }
}

// Models 12 and 15 report a newer or older revision instead of the mismatch message or question.
// They end without exiting flash mode, without writing to the port and without crossing a row.
TEST_F(FlashSequenceTest, ThePackageModelsTellTheRevisionAndLetThePortGo) {
    struct Case {
        int32_t model;
        const char* scannerId;
        const char* fileId;
        const char* text;
    } cases[] = {
        {12, "000C", "0025",
         "The flash file is for a newer rev of scanner.  Flash file ID = 0025, and the scanner ID = 000C"},
        {15, "0025", "000C",
         "The flash file is for an older rev of scanner.  Flash file ID = 000C, and the scanner ID = 0025"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.model);
        select(c.model, c.fileId, true);
        control->setInternalMode(true);  // no question: the revision message comes first
        script->scannerId = c.scannerId;
        host.boxes.clear();
        host.questions.clear();
        // Taken before the call, so an unchanged count shows the whole call wrote nothing through
        // comm.
        size_t writesBefore = comm->writes().size();
        EXPECT_FALSE(control->FlashScanner());
        EXPECT_EQ(host.boxes, std::vector<std::string>{c.text});
        EXPECT_TRUE(host.questions.empty());
        EXPECT_EQ(count("ExitProgramMode"), 0);  // the scanner stays in flash mode
        EXPECT_EQ(comm->writes().size(), writesBefore);
        EXPECT_FALSE(comm->PortOpen());
        EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    }
}

// For package model 12 the file-progress label takes the erase row during the download. The
// overall bar shows beside it, there is no erase or table step, and the bar is hidden again at the
// end.
TEST_F(FlashSequenceTest, APackageModelShowsItsOverallRow) {
    select(12, "002C");
    bool overallShown = false;
    script->duringDownload = [&] {
        overallShown = d().OverallProgress.visible && d().lblFileProgress.color == kRed;
        EXPECT_TRUE(d().lblFileProgress.visible);
        EXPECT_FALSE(d().lblStep[1].visible);
    };
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_TRUE(overallShown);
    EXPECT_EQ(count("EraseMemory"), 0);
    EXPECT_EQ(count("DownloadTable"), 0);
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_FALSE(d().OverallProgress.visible);
}

// When a package download fails on model 15, the flash-mode row stays checked and the overall row
// is crossed with the rows after it.
TEST_F(FlashSequenceTest, APackageDownloadFailureCrossesTheOverallRowToo) {
    select(15, "002C");
    script->failAt = "DownloadSoftware";
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(crosses(), (Marks{false, true, true, true}));
    EXPECT_EQ(checks(), (Marks{true, false, false, false}));
    // No erase call: the boot phase was still open until the download began.
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                     "SoftwareDownloadComplete"}));
}

// Model 46 has no erase step: its row gets neither a check nor a cross and its label stays gray.
TEST_F(FlashSequenceTest, AnNecModelHasNoEraseRow) {
    select(46, "002E");
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_EQ(count("EraseMemory"), 0);
    EXPECT_EQ(count("GetScannerIDEx2"), 0);  // 46 is not identified outside user mode
    EXPECT_EQ(checks(), (Marks{true, false, true, true}));
    EXPECT_EQ(d().lblStep[1].color, kGray);
}

// The keyword passed as the boot-loader file name sets the force flag and sends no boot string.
TEST_F(FlashSequenceTest, TheKeywordForcesTheBootLoaderAndIsNoFileName) {
    select(42, "002A");
    inOwnFolder([&] {
        // A file with the keyword's name sits in the working folder, so reading it as a path would
        // be detected.
        writeBytes("ForceBootLoaderReplace", "\x01");  // in the working folder: must not be read
        EXPECT_TRUE(control->FlashScannerEx3(false, "ForceBootLoaderReplace", 16));
    });
    EXPECT_TRUE(module().gForceBootLoaderReplace);
    EXPECT_EQ(module().gBytesPerWrite, 16);
    EXPECT_EQ(standIn().lastBootString, "");

    // A real path on the next call clears the force flag again, and the boot string comes from
    // that file.
    select(1, "0001");
    EXPECT_TRUE(control->FlashScannerEx2(false, folder + "/boot4814u.bin"));
    EXPECT_FALSE(module().gForceBootLoaderReplace);
    EXPECT_EQ(standIn().lastBootString, kDefaultBootHex);
}

// The co-processor choice reaches EnterProgramMode as its third argument. For model 13 the boot
// string is resource 106.
TEST_F(FlashSequenceTest, ACoProcessorFlashReachesTheProtocolObject) {
    // Time from entering flash mode to the end of the sequence, without and with the co-processor.
    double spent[2] = {0, 0};
    for (bool coProcessor : {false, true}) {
        select(13, "1234");
        double entered = 0;
        script->duringEnter = [&] { entered = clock.now(); };
        EXPECT_TRUE(control->FlashScannerEx(coProcessor));
        // Indexed by the bool, so spent[0] is without the co-processor and spent[1] with it.
        spent[coProcessor] = clock.now() - entered;
        EXPECT_EQ(count("EnterProgramMode"), 1);
        EXPECT_NE(std::find(script->log.begin(), script->log.end(),
                            std::string("cls481X.EnterProgramMode(False,16,") + (coProcessor ? "True)" : "False)")),
                  script->log.end());
        EXPECT_EQ(standIn().lastBootString, resourceText(106));
    }
    // The co-processor of model 13 gets 400 ms more before the erase.
    EXPECT_NEAR(spent[1] - spent[0], 0.4, 1e-6);
}

// The Bluetooth variant.

TEST_F(FlashSequenceTest, TheBluetoothCradleTakesItsOwnSequence) {
    // Model 8 takes the cradle sequence. The verify frame and write size are preset to show that
    // this path leaves both alone.
    select(8, "");
    d().fraVerify.visible = true;
    module().gBytesPerWrite = 7;
    // The 64-byte write size passed here is not stored.
    EXPECT_TRUE(control->FlashScannerEx3(false, "", 64));
    EXPECT_EQ(module().gBytesPerWrite, 7);  // the count is dropped
    EXPECT_TRUE(d().fraVerify.visible);
    // No boot-download events for the cradle, and it erases as part of its download.
    EXPECT_EQ(events.phases, (Phases{"SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
    EXPECT_EQ(count("EraseMemory"), 0);
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_TRUE(d().lblFileProgress.visible);
}

// One failed entry is retried even though a cancel was requested, and the keyword still applies.
TEST_F(FlashSequenceTest, TheBluetoothVariantKeepsTheKeywordAndIgnoresCancel) {
    select(1, "0001");
    script->enterResults = {timeout()};
    host.onTurn = [&] {
        if (script->enterTimes.size() == 1) control->CancelFlash();
    };
    EXPECT_TRUE(control->FlashScannerEx2_KESTREL_BT(false, "ForceBootLoaderReplace"));
    EXPECT_EQ(count("EnterProgramMode"), 2);
    // The variant does not honour the cancel; the request ends with the flash it was asked for, so
    // that it cannot stop the next one.
    EXPECT_FALSE(module().gCancelFlash);
    // Both shared flags are cleared at the end, whatever the call did with them.
    EXPECT_FALSE(module().gForceBootLoaderReplace);
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "BootDownloadBegin",
                                     "BootDownloadComplete", "SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
}

// This variant reads the identity with GetScannerID and compares IDs exactly, with no revision
// message, no model 16 pairing and no base-number read.
TEST_F(FlashSequenceTest, TheBluetoothVariantComparesPlainIdentities) {
    // Model 15 takes the ordinary erase here, and the revision message is not used.
    select(15, "000C", true);
    script->scannerId = "0025";
    EXPECT_FALSE(control->FlashScannerEx2_KESTREL_BT(false, ""));
    EXPECT_EQ(host.boxes, std::vector<std::string>{std::string(kNotForScanner) + "\r\nScanner ID: 0025\r\nFile ID: 000C"});
    EXPECT_EQ(count("GetScannerID"), 1);
    EXPECT_EQ(count("GetScannerIDEx2"), 0);

    select(15, "000C", true);
    EXPECT_TRUE(control->FlashScannerEx2_KESTREL_BT(false, ""));
    // Model 15 runs a normal erase under this variant.
    EXPECT_EQ(count("EraseMemory"), 1);
    // Model 16 pairs do not count, nor does its base number.
    select(16, "0020", true);
    script->scannerId = "002B";
    EXPECT_FALSE(control->FlashScannerEx2_KESTREL_BT(false, ""));
    select(16, "0020", true);
    script->scannerBase = "00000";
    EXPECT_TRUE(control->FlashScannerEx2_KESTREL_BT(false, ""));
    EXPECT_EQ(count("GetBaseNumber"), 0);
}

// Under this variant the cradle in user mode is never identified, so a mismatched ID still
// flashes.
TEST_F(FlashSequenceTest, TheBluetoothCradleInUserModeIsNotIdentified) {
    select(8, "0005", true);
    script->scannerId = "0009";
    EXPECT_TRUE(control->FlashScannerEx2_KESTREL_BT(false, ""));
    EXPECT_EQ(count("GetScannerID"), 0);
}

}  // namespace
}  // namespace vantor::testing
