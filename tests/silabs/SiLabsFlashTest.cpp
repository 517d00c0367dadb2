/*
 * Runs whole flashes of QuvexSiLabs against the SiLabs loader model and checks the exact bytes
 * sent, their timing on virtual time, the progress bar, and the per-byte pause read from the boot
 * file name. ExpectedWire is the byte stream of a good run. kFailures drives the failure table,
 * where each row must end in one box, a false result, a closed port, its own fail mark and the
 * right number of enabled steps. Rows call fresh() and then attach() with their fault plan before
 * load(), because attach replaces the model that the line talks to.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SiLabsFixture.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

// Everything the host should write for one run that flashes image.
Bytes ExpectedWire(const Bytes& image) {
    // The stream is "FLAS2U", 'E' with the word FF FF, 'P', a three-byte zero address, and the
    // length as three bytes high first. For 1000 bytes, 0x0003E8 goes as 00 03 E8. The image
    // follows, and then the two-byte sum and 'X'.
    uint32_t n = static_cast<uint32_t>(image.size());
    Bytes w = toBytes("FLAS2U");
    w.insert(w.end(), {'E', 0xFF, 0xFF, 'P', 0, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    uint16_t sum = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        // An XON comes before bytes 0, 128, 256 and so on, so a 129-byte image has two and a
        // 128-byte image has one.
        if (i % 128 == 0) w.push_back(0x11);
        w.push_back(image[i]);
        // The cast wraps the sum at 16 bits, which is the checksum the loader compares.
        sum = static_cast<uint16_t>(sum + image[i]);
    }
    w.insert(w.end(), {uint8_t(sum >> 8), uint8_t(sum & 0xFF), 'X'});
    return w;
}

// The box text is the fixed first line, then the source and the description, each on its own line
// after CR LF.
std::string Box(const std::string& source, const std::string& description) {
    return kBoxFirstLine + "\r\nError Source: " + source + "\r\nError Description: " + description;
}

class SiLabsFlash : public SiLabsTest {
protected:
    // A clean run shows no box, leaves the port closed, enables all four steps, shows just the OK
    // images, leaves the progress bar visible at 100, and has the loader see the exit.
    void expectCleanSuccess() {
        const SiLabsDisplay& d = control->display();
        EXPECT_TRUE(host.boxes.empty()) << box();
        EXPECT_FALSE(comm->PortOpen());
        for (auto* l : d.steps()) EXPECT_TRUE(l->enabled) << l->name;
        for (auto* i : d.images()) EXPECT_EQ(i->visible, i->ok) << i->name;
        EXPECT_TRUE(d.progress.visible);
        EXPECT_EQ(d.progress.value, 100);
        EXPECT_TRUE(model->exited());
    }
};

// 1000 bytes make seven full blocks (896 bytes) and one of 104. The line starts at 9600 and moves
// to 38400, on the port 3 set by fresh(), with one break.
TEST_F(SiLabsFlash, AFullFlashDeliversTheImageByteForByte) {
    Bytes image = Pattern(1000);
    load(image);
    EXPECT_TRUE(control->DownloadSoftware());
    expectCleanSuccess();
    EXPECT_EQ(model->programmed(), image);
    EXPECT_EQ(model->startAddress(), 0u);
    EXPECT_EQ(model->declaredLength(), 1000u);
    EXPECT_EQ(model->blockSizes(), (std::vector<int>{128, 128, 128, 128, 128, 128, 128, 104}));
    EXPECT_TRUE(model->checksumMatched());
    EXPECT_EQ(model->erases(), 1);
    EXPECT_EQ(model->commands(), "EPX");
    EXPECT_EQ(model->noiseBytes(), 0);
    EXPECT_EQ(comm->allWritten(), ExpectedWire(image));
    EXPECT_EQ(comm->settingsHistory(), (std::vector<std::string>{"9600,N,8,1", "38400,N,8,1"}));
    EXPECT_EQ(comm->CommPort(), 3);
    EXPECT_EQ(comm->InputLen(), 1);
    EXPECT_EQ(comm->breaks(), 1);
}

// These sizes sit on the block edges: 128 makes one block, 129 two, and 257 three.
TEST_F(SiLabsFlash, ImagesOf128And129BytesAreFramedAsOneAndTwoBlocks) {
    for (size_t n : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(256), size_t(257)}) {
        SCOPED_TRACE(n);
        fresh();
        Bytes image = Pattern(n, static_cast<uint8_t>(n));
        load(image);
        ASSERT_TRUE(control->DownloadSoftware()) << box();
        EXPECT_EQ(comm->allWritten(), ExpectedWire(image));
        EXPECT_EQ(model->programmed(), image);
        std::vector<int> blocks;
        // Each pass takes off at most 128 bytes, so 257 gives blocks of 128, 128 and 1.
        for (size_t left = n; left > 0; left -= std::min<size_t>(left, 128)) blocks.push_back(int(std::min<size_t>(left, 128)));
        EXPECT_EQ(model->blockSizes(), blocks);
    }
}

TEST_F(SiLabsFlash, BytesGoOutOneAtATimeWithTheirPauses) {
    Bytes image = Pattern(129);
    load(image);
    double start = clock.now();
    ASSERT_TRUE(control->DownloadSoftware()) << box();
    auto& w = comm->writes();
    // Only the start address travels as one write; every other byte by itself.
    size_t multi = 0;
    // Writes 0 to 5 are "FLAS2U", 6 to 8 the erase, 9 'P', 10 the address and 11 to 13 the length
    // bytes, which sets the indexes used below.
    for (size_t k = 0; k < w.size(); ++k) {
        if (w[k].data.size() != 1) {
            EXPECT_EQ(w[k].data, (Bytes{0, 0, 0}));
            ++multi;
        }
    }
    // The three-byte address is the only write longer than one byte.
    EXPECT_EQ(multi, 1u);
    // The break is held 500 ms before "FLAS2".
    EXPECT_GE(Ms(start, w[0].time), 500);
    // After "P" and after the length the loader gets a second before its answer is read.
    size_t p = 9, address = 10, length = 11;
    ASSERT_EQ(w[p].data, Bytes{'P'});
    EXPECT_GE(Ms(w[p].time, w[address].time), 1000);
    // The first length byte goes right after the address. The length bytes follow 300 ms apart,
    // and the first XON waits those 300 ms plus the loader's second, so at least 1300 ms.
    EXPECT_EQ(Ms(w[address].time, w[length].time), 0);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(Ms(w[length + k].time, w[length + k + 1].time), 300) << k;
    EXPECT_GE(Ms(w[length + 2].time, w[length + 3].time), 1300);
}

// The watcher records the bar's value on every host turn while it is visible, keeping only
// changes. Values are block start offsets over the image size: 0, 128/300 and 256/300 of 100. The
// final 100 is read from the display after the run.
TEST_F(SiLabsFlash, ProgressShowsEachBlocksStartOffsetThenHundred) {
    struct Watcher : ScriptedHost {
        const QuvexSiLabs* control = nullptr;
        std::vector<float> seen;
        void doEvents() override {
            ScriptedHost::doEvents();
            const ProgressBar& p = control->display().progress;
            if (p.visible && (seen.empty() || seen.back() != p.value)) seen.push_back(p.value);
        }
    } watcher;
    watcher.control = control.get();
    load(Pattern(300));
    setHost(&watcher);
    bool ok = control->DownloadSoftware();
    // The fixture's host is put back before any further check.
    setHost(&host);
    EXPECT_TRUE(ok) << (watcher.boxes.empty() ? "" : watcher.boxes[0]);
    EXPECT_EQ(watcher.seen, (std::vector<float>{0.0f, 128.0f / 300.0f * 100.0f, 256.0f / 300.0f * 100.0f}));
    EXPECT_EQ(control->display().progress.value, 100);
}

// The name is read as a leading number rounded half to even (4.5 gives 4, 5.5 gives 6), and
// exponents count ("1e1" gives 10). 20, a negative number or no number gives 0, yet 19.6 is kept
// and rounds to 20.
TEST_F(SiLabsFlash, TheBootFileNameCarriesThePerBytePause) {
    struct Case {
        std::string text;
        int pauseMs;
    } cases[] = {
        {"5", 5}, {"0", 0}, {"20", 0}, {"-3", 0}, {"abc", 0}, {"", 0},  {"19", 19}, {" 7 ms", 7},
        {"4.5", 4}, {"5.5", 6}, {"0.4", 0}, {"19.6", 20}, {"1e1", 10}, {"3abc", 3}, {".", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        fresh();
        Bytes image = Pattern(3);
        load(image);
        ASSERT_TRUE(control->FlashScannerEx2(false, c.text)) << box();
        EXPECT_EQ(model->programmed(), image);
        // The last writes are the three data bytes, the two checksum bytes and "X".
        auto& w = comm->writes();
        // With a three-byte image the last six writes are the data, the sum and 'X', so the gaps
        // measured are those between the three data bytes.
        size_t first = w.size() - 6;
        for (size_t k = first; k < first + 2; ++k)
            EXPECT_EQ(Ms(w[k].time, w[k + 1].time), c.pauseMs);
    }
}

// FlashScannerEx3's extra arguments change nothing here: "8" still puts 8 ms between the two data
// bytes, the fifth and fourth writes from the end.
TEST_F(SiLabsFlash, FlashScannerEx3IsFlashScannerEx2) {
    load(Pattern(2));
    ASSERT_TRUE(control->FlashScannerEx3(true, "8", 64)) << box();
    auto& w = comm->writes();
    EXPECT_EQ(Ms(w[w.size() - 5].time, w[w.size() - 4].time), 8);  // between the two data bytes
}

// A 3000 ms delay before the loader answers U still leads to a clean run.
TEST_F(SiLabsFlash, ALateXOnToUStillEntersProgramMode) {
    sim::DeviceOptions o;
    o.extra["u-delay-ms"] = "3000";
    attach(o);
    load(Pattern(10));
    EXPECT_TRUE(control->DownloadSoftware()) << box();
    expectCleanSuccess();
}

// Describes one failure: its label, the fault plan, the expected box source and description, the
// fail mark that must show, and how many of the four steps end up enabled.
struct FailCase {
    const char* what;
    std::function<void(sim::DeviceOptions&)> plan;
    std::string source;
    std::string description;
    SiLabsImage SiLabsDisplay::*failImage;  // nullptr: a time-out shows no mark
    // The count of step labels enabled in order: 1 is only the program-mode step, 3 reaches the
    // download.
    int stepsReached;
};

// The trailing space is part of the exact text compared.
const std::string kTimeout = "Read data timeout! ";
const std::string kEnter = "QuvexSiLabs.EnterProgramMode";
const std::string kErase = "QuvexSiLabs.EraseMemory";
const std::string kDownload = "QuvexSiLabs.DownloadSoftwareEx";

// Rows run from program mode (1 step) through erase (2) to download (3). Every time-out is
// reported from ReadByte and shows no fail mark. Values print without padding, so the second erase
// shows 0x5.
const FailCase kFailures[] = {
    {"FLAS2 answered 0x13", [](auto& o) { o.faults.answer("FLAS2", 0x13); }, kEnter,
     "The scanner returned 0x13 for FLAS2 command, While 0x11 was expected.", &SiLabsDisplay::imgScannerPGMFail, 1},
    {"FLAS2 unanswered", [](auto& o) { o.faults.silent("FLAS2"); }, "QuvexSiLabs.ReadByte", kTimeout, nullptr, 1},
    {"U answered 0x15 only after two seconds",
     [](auto& o) {
         // The U rejection is held back by the delay set on the next line.
         o.faults.answer("U", 0x15);
         o.extra["u-delay-ms"] = "2500";
     },
     kEnter, "The scanner returned 0x15 for U command, While 0x11 was expected.", &SiLabsDisplay::imgScannerPGMFail, 1},
    {"U answered 0x15 and then nothing", [](auto& o) { o.faults.answer("U", 0x15); }, "QuvexSiLabs.ReadByte", kTimeout,
     nullptr, 1},
    {"erase answered 0x15", [](auto& o) { o.faults.answer("erase", 0x15); }, kErase,
     "The scanner rejected the erase command and returned 0x15.", &SiLabsDisplay::imgEraseFail, 2},
    {"erase unanswered", [](auto& o) { o.faults.silent("erase"); }, "QuvexSiLabs.ReadByte", kTimeout, nullptr, 2},
    {"second erase answered 0x5", [](auto& o) { o.faults.answer("erase2", 0x05); }, kErase,
     "The scanner rejected the second erase command and returned 0x5.", &SiLabsDisplay::imgEraseFail, 2},
    {"program answered 0x15", [](auto& o) { o.faults.answer("program", 0x15); }, kDownload,
     "The scanner rejected the program command and returned 0x15.", &SiLabsDisplay::imgPercentageFail, 3},
    {"start and length answered 0x15", [](auto& o) { o.faults.answer("header", 0x15); }, kDownload,
     "The scanner rejected the starting address or file length and returned 0x15.", &SiLabsDisplay::imgPercentageFail, 3},
    {"second block answered 0x13", [](auto& o) { o.faults.answer("block 2", 0x13); }, kDownload,
     "The scanner encountered an error while writing a block and returned 0x13.", &SiLabsDisplay::imgPercentageFail, 3},
    {"checksum answer corrupted", [](auto& o) { o.faults.corrupt("checksum"); }, kDownload,
     "The scanner could not validate the checksum and returned 0xEE.", &SiLabsDisplay::imgPercentageFail, 3},
    {"line dead inside the first block", [](auto& o) { o.faults.dropAfter(30); }, "QuvexSiLabs.ReadByte", kTimeout,
     nullptr, 3},
};

// For each row, only that row's fail mark among the fail images is visible, the scan OK mark never
// shows, and the loader never sees the exit.
TEST_F(SiLabsFlash, EachFailureEndsInOneBoxAFalseResultAndAClosedPort) {
    for (const FailCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        fresh();
        sim::DeviceOptions o;
        c.plan(o);
        attach(o);
        load(Pattern(300));
        EXPECT_FALSE(control->DownloadSoftware());
        EXPECT_EQ(host.boxes, std::vector<std::string>{Box(c.source, c.description)});
        EXPECT_FALSE(comm->PortOpen());
        EXPECT_FALSE(model->exited());
        const SiLabsDisplay& d = control->display();
        for (auto* i : d.images())
            if (!i->ok) {
                // The member pointer is applied to this display, and a null pointer stops the test
                // before it is used, so time-out rows expect every fail mark hidden.
                EXPECT_EQ(i->visible, c.failImage && i == &(d.*c.failImage)) << i->name;
            }
        EXPECT_FALSE(d.imgScannerScanOK.visible);
        auto steps = d.steps();
        for (int k = 0; k < 4; ++k) EXPECT_EQ(steps[k]->enabled, k < c.stepsReached) << steps[k]->name;
    }
}

// When the port does not exist, the open fails with clsComm's own error, which is shown in the
// same box format before anything is written.
TEST_F(SiLabsFlash, AMissingPortIsReportedLikeAnyOtherFailure) {
    comm->portExists = false;
    load(Pattern(10));
    EXPECT_FALSE(control->DownloadSoftware());
    EXPECT_EQ(host.boxes, std::vector<std::string>{Box("clsComm", "Invalid port number")});
    EXPECT_TRUE(comm->writes().empty());
}

// The run starts one second before midnight, and the two-second read wait still ends on time: the
// 0.5 s break plus 2 s. host.turns shows the wait gave the host turns.
TEST_F(SiLabsFlash, ATimeOutAcrossMidnightEndsAfterTwoSeconds) {
    clock.set(VirtualClock::at(23, 59, 59.0));
    sim::DeviceOptions o;
    o.faults.silent("FLAS2");
    attach(o);
    load(Pattern(10));
    double start = clock.now();
    EXPECT_FALSE(control->DownloadSoftware());
    EXPECT_EQ(host.boxes, std::vector<std::string>{Box("QuvexSiLabs.ReadByte", kTimeout)});
    EXPECT_NEAR(clock.now() - start, 2.5, 0.05);  // the break, then the two-second wait
    EXPECT_GT(host.turns, 0);
}

// The first run leaves the erase fail mark showing, and expectCleanSuccess on the second run
// proves that the display was reset.
TEST_F(SiLabsFlash, EachRunStartsFromAFreshDisplay) {
    sim::DeviceOptions o;
    o.faults.answer("erase", 0x15);
    attach(o);
    load(Pattern(10));
    EXPECT_FALSE(control->DownloadSoftware());
    EXPECT_TRUE(control->display().imgEraseFail.visible);
    // attach() with no options gives a loader without faults, and the boxes are cleared because a
    // clean run must show none.
    attach();
    host.boxes.clear();
    EXPECT_TRUE(control->DownloadSoftware());
    expectCleanSuccess();
}

// The failed run closed the port, so the second run opens it again, making two openings, and then
// delivers the whole image.
TEST_F(SiLabsFlash, AnotherRunAfterAFailureReopensThePort) {
    sim::DeviceOptions o;
    o.faults.answer("program", 0x15);
    attach(o);
    load(Pattern(200));
    EXPECT_FALSE(control->DownloadSoftware());
    attach();
    host.boxes.clear();
    EXPECT_TRUE(control->DownloadSoftware());
    EXPECT_EQ(comm->opens(), 2);
    EXPECT_EQ(model->programmed(), Pattern(200));
}

// --- An empty image is refused before the scanner hears anything ---

const std::string kNothingLoaded =
    "No firmware is loaded (no file was loaded, or the file held no data from address 0x0400 on). Load a SiLabs "
    "firmware file and try again; nothing was sent to the scanner.";

// Four different loads each leave FileSize at 0. Both entry points then refuse with the same box
// and never open the port, break, write, erase, or change the display.
TEST_F(SiLabsFlash, ARunWithAnEmptyImageIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::function<void()> load;
    } cases[] = {
        {"no file loaded", [] {}},
        {"a file without a 0x0400 record",
         [this] { ASSERT_TRUE(control->Verify(dir.write("no0400.hex", HexRecord(0x0410, {1, 2}) + "\r\n"))); }},
        {"an empty flat file", [this] { control->OldVerify(dir.write("empty.bin", "")); }},
        {"a load that failed after a good one",
         [this] {
             load(Pattern(50));
             // The failed load does not keep the earlier 50 bytes: the size check below expects 0.
             EXPECT_THROW(control->Verify(dir.write("bad.hex", HexRecord(0x0400, {1}) + "\r\nbad\r\n")), Error);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        c.load();
        ASSERT_EQ(control->FileSize(), 0);
        // Both DownloadSoftware and FlashScannerEx2 are tried for each case, with the boxes
        // cleared between them.
        for (bool viaEx2 : {false, true}) {
            host.boxes.clear();
            EXPECT_FALSE(viaEx2 ? control->FlashScannerEx2(false, "5") : control->DownloadSoftware());
            EXPECT_EQ(host.boxes, std::vector<std::string>{Box(kDownload, kNothingLoaded)});
        }
        EXPECT_EQ(comm->opens(), 0);
        EXPECT_TRUE(comm->writes().empty());
        EXPECT_EQ(comm->breaks(), 0);
        EXPECT_EQ(model->erases(), 0);
        for (auto* l : control->display().steps()) EXPECT_FALSE(l->enabled);
        for (auto* i : control->display().images()) EXPECT_FALSE(i->visible);
    }
}

}  // namespace

namespace {

// Under a trust policy a flash sends nothing the policy did not pass: not a file it refused (the
// refusal is the flash's error too), and not one loaded before its settings changed.
TEST_F(SiLabsFlash, AFileTheTrustPolicyDidNotPassIsNeverSent) {
    // A file refused at load gives 11000, which the flash then reports; a file loaded before the
    // requirement is refused only at the flash, with 11005. Either way the port is never opened
    // and the loader receives no byte.
    struct Case {
        const char* what;
        std::function<void()> load;
        int32_t number;
    } cases[] = {
        {"an unsigned file while a signature is required",
         [this] {
             control->trust().setRequireSignature(true);
             Error e = CatchError([&] { control->Verify(dir.write("image.hex", HexFileFor(Pattern(50)))); });
             EXPECT_EQ(e.number, 11000) << e.description;
             EXPECT_EQ(e.source, "QuvexSiLabs.Verify_helper");
         },
         11000},
        {"a flat file refused the same way",
         [this] {
             control->trust().setRequireSignature(true);
             Error e = CatchError([&] { control->OldVerify(dir.write("image.bin", Pattern(50))); });
             EXPECT_EQ(e.number, 11000) << e.description;
         },
         11000},
        {"a file loaded before a signature was required",
         [this] {
             // With no signature required yet, this load succeeds, so only the later setting
             // change can stop the flash.
             load(Pattern(50));
             control->trust().setRequireSignature(true);
         },
         11005},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        c.load();
        EXPECT_FALSE(control->DownloadSoftware());
        // LastError keeps the number of whichever refusal ended the run, which tells the load-time
        // case from the flash-time one.
        ASSERT_TRUE(control->LastError());
        EXPECT_EQ(control->LastError()->number, c.number) << box();
        EXPECT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(comm->opens(), 0);
        EXPECT_EQ(model->bytesReceived(), 0);
        // No firmware signature is reported for any of these files.
        EXPECT_FALSE(control->FirmwareSignature());
    }
}

}  // namespace
