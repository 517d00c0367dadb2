// One-call flashes of real protocol families against their simulated scanners, on virtual time.
#include <gtest/gtest.h>

#include <functional>

#include "control/BootImageStore.h"
#include "control/SimulatedControl.h"
#include "files/EgretPackageBuilder.h"
#include "files/clsBootFile.h"
#include "history/FlashRecorder.h"
#include "platform/Sha256.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/Family481XModel.h"
#include "sim/KestrelModel.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace simulated_flash {

using Phases = std::vector<std::string>;
using Marks = std::vector<bool>;

// The first line of every wrapped failure report; the unacknowledged-block test looks for it to
// tell a report apart from text the protocol object shows on its own.
const char* kReportHead = "An error was encountered during the flash process.";

// Builds the report text that tests expect in host.boxes: the head, then number, source and
// description, each on its own line after CRLF; for example report(8001,
// "clsScanner.EnterProgramMode", d) ends with "\r\nError Number: 8001\r\nError Source:
// clsScanner.EnterProgramMode\r\nError Description: " followed by d.
std::string report(int32_t number, const std::string& source, const std::string& description) {
    return std::string(kReportHead) + "\r\nError Number: " + std::to_string(number) + "\r\nError Source: " + source +
           "\r\nError Description: " + description;
}

// Runs the stored resource string through clsBootFile verification and returns its image, which is
// the byte sequence a simulated scanner holds after the boot loader is uploaded.
Bytes resourceBytes(int number) {
    clsBootFile boot;
    boot.Verify(BootImageStore().LoadResString(number), false);
    return boot.image();
}

// Clears the fault plan of the device once the sequence has begun entry into flash mode `after`
// times, so that the next attempt succeeds.
class FaultLifter : public EventLog {
public:
    // Holds a reference to the test's pointer rather than a copy, because the lifter is installed
    // before connect() creates the device and the test fills in the pointer afterwards.
    FaultLifter(sim::DeviceModel*& device, int after) : device_(device), after_(after) {}
    void BootDownloadBegin() override {
        EventLog::BootDownloadBegin();
        // The base call runs first so the phase is still logged; with after_ at 2 the steps are
        // cleared on the third begin, and nothing is cleared while the pointer is still null.
        if (++begun_ > after_ && device_) device_->faults.steps.clear();
    }

private:
    sim::DeviceModel*& device_;
    int after_;
    int begun_ = 0;
};

class SimulatedFlashTest : public SimulatedControlTest {
protected:
    // Visibility of step images 0 to 3, read as the check marks of the four step rows; crosses()
    // reads images 4 to 7 the same way, one entry per row.
    Marks checks() const {
        Marks v;
        for (int k = 0; k < 4; ++k) v.push_back(control->display().imgStep[k].visible);
        return v;
    }
    Marks crosses() const {
        Marks v;
        for (int k = 4; k < 8; ++k) v.push_back(control->display().imgStep[k].visible);
        return v;
    }
    // A Plover (model 9, a 481X scanner) with identity 0x14 and a verified file for it.
    void plover(const sim::DeviceOptions& options, bool userMode) {
        // Connects a fresh model 9 scanner, so each call discards the previous device, and
        // verifies a 6000-byte image with identity 0x0014 and the default base "12345"; boxes,
        // phases and progress are then emptied so the assertions only see the flash.
        connect(9, options);
        control->setScannerModel(9);
        control->setUserMode(userMode);
        image = firmware(6000, 0x0014);
        ASSERT_TRUE(control->VerifyFile(writeMot("plover", image)));
        host.boxes.clear();
        events.phases.clear();
        events.progress.clear();
    }
    // Identity "0014" and base "12345" match what firmware(6000, 0x0014) writes into the image, so
    // both checks of file against scanner pass.
    static sim::DeviceOptions ploverOptions() {
        sim::DeviceOptions o;
        o.id = "0014";
        o.base = "12345";
        return o;
    }
    sim::Family481XModel& plover() { return deviceAs<sim::Family481XModel>(); }
    // Keeps the recorded values of one channel in the order they were reported.
    std::vector<float> progressOf(const std::string& channel) const {
        std::vector<float> v;
        for (auto& [name, p] : events.progress)
            if (name == channel) v.push_back(p);
        return v;
    }

    Bytes image;
};

TEST_F(SimulatedFlashTest, APloverIsFlashedThroughItsBootLoader) {
    plover(ploverOptions(), false);
    EXPECT_TRUE(control->FlashScanner());
    // The streamed message is only evaluated when the expectation fails, and the vector is then
    // non-empty, so front() shows the unexpected box.
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    // Resource 105 went up byte by byte, then the image down block by block.
    EXPECT_EQ(plover().bootImage(), resourceBytes(105));
    EXPECT_EQ(plover().programmed(), image);
    EXPECT_TRUE(plover().checksumOk());
    EXPECT_EQ(plover().erases(), 1);
    EXPECT_EQ(plover().exits(), 1);
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                     "SoftwareDownloadComplete"}));
    // Boot-loader progress must start at 0 and end at 100; the software channel is only checked to
    // finish at 100.
    auto boot = progressOf("BootDownloadProgress");
    ASSERT_FALSE(boot.empty());
    EXPECT_EQ(boot.front(), 0);
    EXPECT_EQ(boot.back(), 100);
    auto download = progressOf("DownloadProgress");
    ASSERT_FALSE(download.empty());
    EXPECT_EQ(download.back(), 100);
    EXPECT_EQ(control->display().DownloadProgress.value, 100);
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    // The port is closed after the flash, and the first settings the line received were
    // 9600,N,8,1.
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(comm->settingsHistory().front(), "9600,N,8,1");
}

// In user mode the scanner already runs its firmware: no boot image is sent and only the two
// software phases are reported.
TEST_F(SimulatedFlashTest, APloverRunningItsFirmwareIsFlashedInUserMode) {
    plover(ploverOptions(), true);
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_TRUE(plover().bootImage().empty());
    EXPECT_EQ(plover().programmed(), image);
    EXPECT_EQ(events.phases, (Phases{"SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_FALSE(comm->PortOpen());
}

// Scanner identity 0039 against file identity 0014 is refused with a box that lists both, nothing
// is erased, and flash mode is still left once.
TEST_F(SimulatedFlashTest, AScannerOfAnotherIdentityIsLeftUntouched) {
    auto options = ploverOptions();
    options.id = "0039";
    plover(options, true);
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "The selected file is not for the specified scanner.  Please select the correct scanner "
                              "to use with this file.\r\nScanner ID: 0039\r\nFile ID: 0014"});
    EXPECT_EQ(plover().erases(), 0);
    EXPECT_EQ(plover().exits(), 1);
    EXPECT_FALSE(comm->PortOpen());
}

// With the internal mode on, the mismatch becomes a question, and the single scripted answer
// decides: yes programs the image and returns true, no leaves programmed() empty; both leave flash
// mode once and close the port.
TEST_F(SimulatedFlashTest, AnInHouseHostMayFlashAScannerOfAnotherIdentity) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        auto options = ploverOptions();
        options.id = "0039";
        // Called inside the loop, so each answer runs against a newly connected scanner with an
        // empty programming record.
        plover(options, true);
        control->setInternalMode(true);
        host.questions.clear();
        host.answers = {yes};
        EXPECT_EQ(control->FlashScanner(), yes);
        EXPECT_EQ(host.questions, std::vector<std::string>{
                                      "The ID within the file does not match the ID retreived from the scanner.\r\n"
                                      "Scanner ID: 0039\r\nFile ID: 0014\r\nDo you wish to continue anyway?"});
        EXPECT_EQ(plover().programmed().empty(), !yes);
        EXPECT_EQ(plover().exits(), 1);
        EXPECT_FALSE(comm->PortOpen());
    }
}

TEST_F(SimulatedFlashTest, AFailedWakeUpIsRetriedFiveSecondsLater) {
    // Null until the scanner exists, so the lifter can't clear anything before plover() has
    // connected it.
    sim::DeviceModel* current = nullptr;
    FaultLifter lifter(current, 2);
    // Replaces the fixture's log, so the phases of this flash are recorded in lifter.phases, not
    // in events.phases.
    control->setEvents(&lifter);
    auto options = ploverOptions();
    // The scanner answers 0x01 to the wake step, which makes entry into flash mode fail until the
    // lifter empties the fault plan.
    options.faults.answer("wake", 0x01);
    plover(options, false);
    // Taken after plover(), since connect() inside it creates the device this pointer must name.
    current = device.get();
    double start = clock.now();
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_EQ(lifter.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "BootDownloadBegin",
                                     "BootDownloadComplete", "BootDownloadBegin", "BootDownloadComplete",
                                     "SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
    // Two waits of WaitSeconds(5) on top of three port set-ups.
    EXPECT_GT(clock.now() - start, 8.0);
    EXPECT_EQ(plover().programmed(), image);
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    // Three attempts with the third succeeding: the first two failures, cleared on the third
    // begin, each cost one opening of the port.
    EXPECT_EQ(comm->opens(), 3);
}

// With nothing to lift the fault, the sequence tries four times in all and then reports the
// scanner's answer; every row gets a cross.
TEST_F(SimulatedFlashTest, AWakeUpThatKeepsFailingEndsWithTheReport) {
    auto options = ploverOptions();
    options.faults.answer("wake", 0x01);
    plover(options, false);
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(comm->opens(), 4);
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(8001, "clsScanner.EnterProgramMode",
                                                          "The scanner returned 0x1 when 0x00 was expected.")});
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
    EXPECT_FALSE(comm->PortOpen());
}

// A port held by another application ends the flash at once, with no five-second wait, so under a
// second of virtual time passes.
TEST_F(SimulatedFlashTest, APortInUseIsNotRetried) {
    plover(ploverOptions(), false);
    comm->portInUse = true;
    double start = clock.now();
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_LT(clock.now() - start, 1.0);
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(8008, "clsScanner.EnterProgramMode",
                                                          "The specified port is already in use by another application.")});
    // The software phase is closed without ever having begun, because the failure came during
    // entry into flash mode.
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadComplete"}));
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
}

TEST_F(SimulatedFlashTest, CancelDuringTheRetriesStopsTheSequence) {
    auto options = ploverOptions();
    options.faults.answer("wake", 0x01);
    plover(options, false);
    // Fires on every turn of the host; it cancels once the first attempt has opened and closed the
    // port again, that is while the sequence waits to retry.
    host.onTurn = [&] {
        if (comm->opens() == 1 && !comm->PortOpen()) control->CancelFlash();
    };
    EXPECT_FALSE(control->FlashScanner());
    // The cancel is honoured before a second open, the flag in the module state is back to false
    // afterwards, and no row is crossed.
    EXPECT_EQ(comm->opens(), 1);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Flash procedure canceled."});
    EXPECT_FALSE(module().gCancelFlash);
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
}

TEST_F(SimulatedFlashTest, ABlockTheScannerDoesNotAcknowledgeIsShownAsTheProtocolSaysIt) {
    auto options = ploverOptions();
    // The scanner stays silent when block 256 arrives, so the download stops at that block.
    options.faults.silent("block 256");
    plover(options, false);
    EXPECT_FALSE(control->FlashScanner());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].find(kReportHead), std::string::npos);  // the protocol's text, alone
    // The box holds the protocol object's own message, which names the block, and the first two
    // rows are checked while the rest show nothing.
    EXPECT_NE(host.boxes[0].find("256"), std::string::npos) << host.boxes[0];
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin"}));
    EXPECT_EQ(checks(), (Marks{true, true, false, false}));
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    EXPECT_FALSE(comm->PortOpen());
}

// Model 10 is connected with default options and no file is verified; the refusal comes before the
// port is opened even once.
TEST_F(SimulatedFlashTest, APipitRefusesBootModeBeforeTouchingTheLine) {
    connect(10, {});
    control->setScannerModel(10);
    host.boxes.clear();
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(-2147221502, "PylonX.FlashScanner",
                                                          "Boot mode is not supported by the selected scanner.")});
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
    EXPECT_EQ(comm->opens(), 0);
}

// No boot loader is known for these scanners in boot-loader mode: the flash stops with its own error
// once, before the port is opened, instead of failing to load an empty image four times over.
TEST_F(SimulatedFlashTest, ScannersWithoutAKnownBootLoaderAreRefusedOnceBeforeTouchingTheLine) {
    // Each case gives a model, the identity its simulated scanner reports, and a maker that writes
    // a matching file into the scratch folder and returns its path.
    struct Case {
        int32_t model;
        std::string id;
        std::function<std::string(ScratchDir&)> file;
    } cases[] = {
        {5, "000D", [](ScratchDir& dir) { return dir.write("pdf.mot", SRecordWriter::file(firmware(6000, 0x000D))); }},
        {12, "000C",
         [](ScratchDir& dir) {
             // Model 12 takes a package rather than an S-record file; its identity "000C" matches
             // the scanner's, so verification succeeds and the refusal comes from the missing boot
             // loader.
             EgretPackageManifest m;
             m.softwareNumber = "50012";
             m.idNumber = "000C";
             m.softwareName = "Egret application";
             m.files = {{"\\APP\\main.bin", "06/01/2026 12:00:01", 1, Bytes(300, 0x42)}};
             EgretPackageBuilder::WritePackage(m, dir.path("egret.pkg"));
             return dir.path("egret.pkg");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        sim::DeviceOptions options;
        options.id = c.id;
        connect(c.model, options);
        control->setScannerModel(c.model);
        ASSERT_TRUE(control->VerifyFile(c.file(scratch)));
        host.boxes.clear();
        events.phases.clear();
        // Counted per case, because both cases share one virtual line and its open count.
        const int opensBefore = comm->opens();
        EXPECT_FALSE(control->FlashScanner());
        EXPECT_EQ(host.boxes,
                  std::vector<std::string>{report(8009, "clsScanner.EnterProgramMode",
                                                  "The scanner cannot be flashed: no boot loader is known for this "
                                                  "scanner in boot-loader mode; use user mode or give a boot-loader "
                                                  "file.")});
        EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadComplete"}));
        EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
        EXPECT_EQ(comm->opens(), opensBefore);
        // Nothing reached the scanner, confirming the refusal came before any byte was sent.
        EXPECT_EQ(device->bytesReceived(), 0);
    }
}

}  // namespace simulated_flash
}  // namespace vantor::testing

namespace vantor::testing {
namespace simulated_flash {

// The Kestrel family: boot loader by the file's identity, the table download and its failures.
class KestrelFlashTest : public SimulatedFlashTest {
protected:
    // Connects a model 1 scanner with the given identity and fault plan and verifies an image of
    // 5000 bytes carrying fileId; scanner and file identity can differ to test refusals.
    void kestrel(const std::string& scannerId, uint16_t fileId, bool userMode, sim::FaultPlan faults = {},
                 bool withTable = true) {
        sim::DeviceOptions options;
        options.id = scannerId;
        options.base = "12345";
        options.faults = std::move(faults);
        connect(1, options);
        control->setScannerModel(1);
        control->setUserMode(userMode);
        image = firmware(5000, fileId);
        table = Bytes(300);
        // Byte i of the table is i * 7 truncated to eight bits, for example 40 * 7 = 280 gives 24,
        // so a table sent out of order or shifted would not compare equal.
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
        std::string mot = writeMot("kestrel", image);
        // The table is written next to the firmware under the same stem before verification; with
        // withTable false no table file exists.
        if (withTable) scratch.write("kestrel.tab", table);
        ASSERT_TRUE(control->VerifyFile(mot));
        host.boxes.clear();
        events.phases.clear();
        events.progress.clear();
    }
    sim::KestrelModel& scanner() { return deviceAs<sim::KestrelModel>(); }
    Bytes table;
};

TEST_F(KestrelFlashTest, AKestrelIsFlashedThroughTheBootLoaderItsFileNames) {
    kestrel("000A", 0x000A, false);
    auto before = control->scanner();
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    // The flash swaps in a new protocol object chosen by the file's identity, which must still
    // hold the verified file.
    EXPECT_NE(control->scanner(), before);  // a fresh Kestrel object for the boot loader of 000A
    EXPECT_EQ(control->scanner()->ClassName(), "clsKestrel");
    EXPECT_EQ(control->scanner()->FileID(), "000A");  // still holding the verified file
    EXPECT_EQ(scanner().bootImage(), resourceBytes(102));
    EXPECT_EQ(scanner().programmed(), image);
    EXPECT_TRUE(scanner().checksumOk());
    // The first block of a file with identity 000A is 128 bytes long; the user-mode test below
    // sees 32 for identity 0001.
    EXPECT_EQ(scanner().blocks().front(), 128);
    EXPECT_EQ(scanner().tableAddress(), sim::KestrelModel::kTableAddress);
    EXPECT_EQ(scanner().table(), table);
    EXPECT_EQ(scanner().exits(), 1);
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                     "SoftwareDownloadComplete"}));
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    // After a successful flash all four step labels are red.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(control->display().lblStep[k].color, kRed);
    EXPECT_FALSE(comm->PortOpen());
}

TEST_F(KestrelFlashTest, AKestrelRunningItsFirmwareIsFlashedInUserMode) {
    kestrel("0001", 0x0001, true);
    EXPECT_TRUE(control->FlashScanner());
    EXPECT_TRUE(scanner().bootImage().empty());
    EXPECT_EQ(scanner().programmed(), image);
    EXPECT_EQ(scanner().blocks().front(), 32);  // the identity 0001 takes small blocks
    EXPECT_EQ(scanner().table(), table);
    EXPECT_EQ(events.phases, (Phases{"SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
    EXPECT_EQ(checks(), (Marks{true, true, true, true}));
    EXPECT_FALSE(comm->PortOpen());
}

// The scanner answers 0x15 to the first acknowledgement of the erase command.
TEST_F(KestrelFlashTest, ARejectedEraseEndsWithTheReportAndCrosses) {
    sim::FaultPlan faults;
    faults.answer("erase-ack1", 0x15);
    kestrel("0001", 0x0001, false, faults);
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(5000, "clsKestrel.EraseMemory",
                                                          "The scanner rejected the erase command.")});
    // Only the first row is checked; the failed erase crosses the remaining three, its label stays
    // red and the next is gray.
    EXPECT_EQ(checks(), (Marks{true, false, false, false}));
    EXPECT_EQ(crosses(), (Marks{false, true, true, true}));
    EXPECT_EQ(control->display().lblStep[1].color, kRed);
    EXPECT_EQ(control->display().lblStep[2].color, kGray);
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadComplete"}));
    EXPECT_TRUE(scanner().programmed().empty());
    EXPECT_EQ(scanner().exits(), 1);
    EXPECT_FALSE(comm->PortOpen());
}

// A refused checksum shows the protocol object's own text with no report head and no crosses, and
// the table is never sent.
TEST_F(KestrelFlashTest, ARejectedChecksumIsShownAsTheProtocolSaysIt) {
    sim::FaultPlan faults;
    faults.answer("checksum", 0x15);
    kestrel("0001", 0x0001, false, faults);
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "clsKestrel.DownloadSoftware:  The scanner could not validate the checksum and returned 0x15."});
    EXPECT_EQ(crosses(), (Marks{false, false, false, false}));
    EXPECT_EQ(scanner().table(), Bytes{});  // no table after a refused download
    EXPECT_FALSE(comm->PortOpen());
}

// A refused table leaves the first two rows checked and crosses the download row and the one after
// it, though both software phases are reported.
TEST_F(KestrelFlashTest, AFailedTableDownloadCrossesTheDownloadRow) {
    sim::FaultPlan faults;
    faults.answer("table", 0x15);
    kestrel("0001", 0x0001, false, faults);
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(6001, "clsKestrel.DownloadTable",
                                                          "The scanner rejected the table command and returned 0x15.")});
    EXPECT_EQ(checks(), (Marks{true, true, false, false}));
    EXPECT_EQ(crosses(), (Marks{false, false, true, true}));
    EXPECT_EQ(events.phases, (Phases{"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                     "SoftwareDownloadComplete"}));
}

TEST_F(KestrelFlashTest, AnInHouseYesStillNeedsAKestrelIdentity) {
    // The host lets the file go onto a scanner of another identity; that identity names no Kestrel
    // boot loader, so the sequence stops before erasing.
    kestrel("0004", 0x0001, true);
    // One yes is scripted for the identity question; the refusal that follows comes from choosing
    // a boot loader, not from the answer.
    control->setInternalMode(true);
    host.answers = {true};
    EXPECT_FALSE(control->FlashScanner());
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.boxes, std::vector<std::string>{report(
                              4008, "PylonX.FlashScanner",
                              "The selected file is not for the specified scanner.  Please select the correct scanner "
                              "to use with this file.")});
    EXPECT_EQ(scanner().erases(), 0);
    EXPECT_EQ(crosses(), (Marks{true, true, true, true}));
}

// Without trusted keys too, the flash sends the bytes that were read when the file was verified, and
// its record names those bytes: a firmware and table rewritten afterwards change neither.
TEST_F(KestrelFlashTest, FilesRewrittenAfterVerificationAreNeitherSentNorRecorded) {
    kestrel("000A", 0x000A, false);
    const std::string mot = scratch.path("kestrel.mot");
    // The file's S-record text as it stood when verified, which the record's hash and size must
    // name.
    const Bytes verifiedText = toBytes(SRecordWriter::file(image));
    Bytes otherImage = image;
    // Only bytes from 0x1000 on are changed, so the base at 0xFF0 and the identity at 0xFFE stay
    // the same and the rewritten file would still pass as matching.
    for (size_t i = 0x1000; i < otherImage.size(); ++i) otherImage[i] ^= 0x5A;
    scratch.write("kestrel.mot", SRecordWriter::file(otherImage));
    // The table is replaced with 400 bytes of 0x33, which differs from the verified 300-byte table
    // in both size and content.
    scratch.write("kestrel.tab", Bytes(400, 0x33));

    // The recorder observes the control across the flash; finish(true) returns the record of the
    // file and table that were sent.
    FlashRecorder recorder(*control);
    recorder.begin({"test", "COM1", mot, "", ""});
    ASSERT_TRUE(control->FlashScanner()) << host.boxes.front();
    FlashRecord record = recorder.finish(true);
    EXPECT_EQ(scanner().programmed(), image);
    EXPECT_EQ(scanner().table(), table);
    EXPECT_EQ(record.fileSha256, sha256Hex(verifiedText));
    EXPECT_EQ(record.fileSize, static_cast<long long>(verifiedText.size()));
    EXPECT_EQ(record.tableSha256, sha256Hex(table));
    EXPECT_EQ(record.tableSize, static_cast<long long>(table.size()));
}

}  // namespace simulated_flash
}  // namespace vantor::testing
