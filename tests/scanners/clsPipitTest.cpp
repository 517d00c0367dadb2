// The Pipit family against its simulated scanner, on virtual time.
#include "scanners/clsPipit.h"

#include <gtest/gtest.h>

#include <random>

#include "files/clsObjFile.h"
#include "files/clsTabFile.h"
#include "sim/PipitModel.h"
#include "support/FamilyHarness.h"
#include "support/IntelHex.h"

namespace vantor {
namespace {

using sim::DeviceOptions;
using sim::PipitModel;
using testing::IntelHex;

// Two firmware pages: page 0 random, page 1 left empty (all 0xFF), and the information page.
std::string twoPageFile(std::mt19937& rng, bool fillSecondPage = false) {
    // Page 0 is always filled from rng before page 1 is considered, so with the same generator
    // state page 0 comes out the same whether or not page 1 is filled.
    std::string text;
    for (int page = 0; page < 2; ++page) {
        // The segment record for page 1 is written before the skip, so an unfilled page 1 still
        // has its segment in the file and only its data records are left out.
        if (page == 1) text += IntelHex::segment(0x1000);
        if (page == 1 && !fillSecondPage) continue;
        // Stepping by 32 up to 0x8000 gives 1024 records of 32 bytes per page, which is the 1024
        // blocks per page the tests below count.
        for (int a = 0; a < 0x8000; a += 32) {
            Bytes data(32);
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            text += IntelHex::data(static_cast<uint16_t>(a), data);
        }
    }
    // The two-byte-plus-text record at 0x70 under segment 0x4000 is where FileID "3C" and
    // FileBaseNumber "P1234" come from in the file-members test.
    return text + IntelHex::segment(0x4000) + IntelHex::data(0x70, {0x3C, 'P', '1', '2', '3', '4'}) +
           IntelHex::segment(0x5000) + IntelHex::end();
}

// Each test gets a bench holding a PipitModel and a clsPipit from the harness; build, verify,
// enter, model(), writesSinceEntry() and errorOf() all come from it.
class PipitTest : public testing::FamilyHarness<PipitModel, clsPipit> {
protected:
    // The order matters: the bench must exist before the file is verified into the scanner, and
    // program mode is entered last. Each call draws fresh bytes from rng, so every row of a table
    // gets a different page 0.
    void flashReady(const DeviceOptions& options = {}, bool fillSecondPage = false) {
        build(options);
        verify(scratch.write("pipit.hex", twoPageFile(rng, fillSecondPage)));
        enter();
    }
    // The reference cast throws std::bad_cast when the scanner holds a file of another type, so
    // only call it while a clsObjFile is loaded.
    clsObjFile& file() { return dynamic_cast<clsObjFile&>(*scanner->File()); }

    // A fixed seed keeps the random page contents the same from run to run.
    std::mt19937 rng{11};
};

// strErr starts non-empty to show that a successful download clears it. The empty page 1 is still
// started, sent and verified like page 0.
TEST_F(PipitTest, FlashSendsEveryPageWhichTheScannerHoldsByteForByte) {
    flashReady();
    scanner->EraseMemory();
    std::string strErr = "left over";
    ASSERT_TRUE(scanner->DownloadSoftware(strErr)) << strErr;
    EXPECT_EQ(strErr, "");
    scanner->ExitProgramMode();

    EXPECT_EQ(model().erases(), 1);
    EXPECT_EQ(model().eraseWord(), 0x00FF);
    EXPECT_EQ(model().pagesStarted(), (std::vector<int>{0, 1}));
    EXPECT_EQ(model().pagesVerified(), (std::vector<int>{0, 1}));
    for (int p = 0; p <= 1; ++p) {
        // 32768 bytes a page at 32 bytes a block gives 1024 blocks.
        EXPECT_EQ(model().blocksReceived(p), 1024);
        Bytes expected(32768);
        for (int a = 0; a < 32768; ++a) expected[static_cast<size_t>(a)] = file().GetByte(p, a);
        EXPECT_EQ(model().page(p), expected) << "page " << p;
    }
    // ExitProgramMode is what leaves the port closed.
    EXPECT_FALSE(bench->comm->PortOpen());
}

TEST_F(PipitTest, EachPageIsAnnouncedWithItsDigitAndTheFixedWindowAndClosedWithItsSum) {
    flashReady();
    std::string strErr;
    ASSERT_TRUE(scanner->DownloadSoftware(strErr)) << strErr;

    // Per page: "P", the digit, two words, then 1024 times XON and 32 single bytes, then the sum.
    auto writes = writesSinceEntry();
    // 4 opening writes, 1024 blocks of one XON plus 32 single-byte writes (33792), and 1 sum give
    // 33797 writes a page.
    const size_t perPage = 4 + 1024 * 33 + 1;
    ASSERT_EQ(writes.size(), 2 * perPage);
    for (size_t p = 0; p < 2; ++p) {
        size_t base = p * perPage;
        EXPECT_EQ(writes[base], Bytes{'P'});
        EXPECT_EQ(writes[base + 1], Bytes{static_cast<uint8_t>('0' + p)});
        EXPECT_EQ(writes[base + 2], (Bytes{0x80, 0x00}));
        EXPECT_EQ(writes[base + 3], (Bytes{0x80, 0x00}));
        // Each block opens with XON 0x11, so the next block's XON sits 33 writes after the first.
        EXPECT_EQ(writes[base + 4], Bytes{0x11});
        EXPECT_EQ(writes[base + 4 + 33], Bytes{0x11});
    }
    // Page 1 is empty: 32768 bytes of 0xFF sum to 8355840, which goes as 0x80 0x00.
    EXPECT_EQ(writes[2 * perPage - 1], (Bytes{0x80, 0x00}));
    // A uint32_t cannot overflow here: the largest page sum is 32768 × 255 = 8355840.
    uint32_t sum0 = 0;
    for (int a = 0; a < 32768; ++a) sum0 += file().GetByte(0, a);
    // Like page 1's, page 0's sum goes as its low 16 bits, high byte first.
    EXPECT_EQ(writes[perPage - 1], (Bytes{static_cast<uint8_t>((sum0 >> 8) & 0xFF), static_cast<uint8_t>(sum0 & 0xFF)}));
}

TEST_F(PipitTest, ProgressRunsOverAllPages) {
    flashReady();
    std::string strErr;
    ASSERT_TRUE(scanner->DownloadSoftware(strErr));
    auto values = bench->progress.download;
    // One starting value, one per block for both pages (2048), and the final 100 make 2050 values.
    ASSERT_EQ(values.size(), 1 + 2 * 1024 + 1u);
    EXPECT_EQ(values.front(), 0.0f);
    EXPECT_EQ(values[1], 0.0f);                   // the first block of page 0
    // A block's value is the share of all 65536 bytes sent before it, so page 1's first block, at
    // offset 32768, shows 50.
    EXPECT_EQ(values[1 + 1024], 50.0f);           // the first block of page 1
    // The second block starts at byte 32, so it shows 32/65536 × 100 ≈ 0.049; the float comparison
    // allows for rounding.
    EXPECT_FLOAT_EQ(values[2], 32.0f / 65536 * 100);
    EXPECT_EQ(values.back(), 100.0f);
}

// Fault names aim at one page ("program 0") or at one block by page and byte offset ("block
// 0:32736" is page 0's last block). The texts are compared exactly, including whether one or two
// spaces follow the colon.
TEST_F(PipitTest, DownloadFailuresReturnFalseWithTheirTexts) {
    const std::string p = "clsPipit.DownloadSoftware:";
    struct Case {
        std::function<void(sim::FaultPlan&)> fault;
        std::string strErr;
    } cases[] = {
        {[](auto& f) { f.answer("program 0", 0x15); }, p + " The scanner rejected the program command and returned 0x15."},
        {[](auto& f) { f.answer("header 1", 0x0); },
         p + " The scanner rejected the starting address or file length and returned 0x0."},
        {[](auto& f) { f.answer("block 0:32736", 0x13); },
         p + "  The scanner encountered an error while writing a block and returned 0x13."},
        {[](auto& f) { f.answer("checksum 1", 0x15); },
         p + "  The scanner could not validate the checksum and returned 0x15."},
        {[](auto& f) { f.silent("program 1"); }, p + "  The scanner did not acknowledge the program command."},
        {[](auto& f) { f.silent("header 0"); }, p + "  The scanner did not acknowledge the starting address or length."},
        {[](auto& f) { f.silent("block 1:64"); }, p + "  The scanner did not acknowledge the packet starting at byte 64."},
        {[](auto& f) { f.silent("checksum 0"); }, p + "  The scanner did not acknowledge the checksum for the download."},
    };
    // Each row rebuilds the bench, so one row's fault never carries into the next.
    for (auto& c : cases) {
        DeviceOptions options;
        c.fault(options.faults);
        flashReady(options);
        std::string strErr;
        EXPECT_FALSE(scanner->DownloadSoftware(strErr));
        EXPECT_EQ(strErr, c.strErr);
    }
}

// No EraseMemory is called here, yet the download still reports success, because success rests on
// the scanner's answers and not on what its flash ends up holding.
TEST_F(PipitTest, WithoutAnEraseTheSimulatedFlashKeepsItsOldBits) {
    flashReady({}, true);
    std::string strErr;
    ASSERT_TRUE(scanner->DownloadSoftware(strErr)) << strErr;
    Bytes expected(32768);
    for (int a = 0; a < 32768; ++a) expected[static_cast<size_t>(a)] = file().GetByte(0, a);
    EXPECT_EQ(model().page(0), Bytes(32768, 0x00));  // programming only clears bits of the fill
    EXPECT_NE(model().page(0), expected);
}

// flashModeWrites counts the writes up to program mode, so exactly two writes follow: 'E' and then
// the word 0x00 0xFF, which is the 0x00FF erase word sent high byte first, 25 ms apart within a
// microsecond.
TEST_F(PipitTest, EraseSendsTheCommandThenAfter25msTheWord) {
    flashReady();
    scanner->EraseMemory();
    auto& all = bench->comm->writes();
    ASSERT_EQ(all.size(), flashModeWrites + 2);
    EXPECT_EQ(all[flashModeWrites].data, Bytes{'E'});
    EXPECT_EQ(all[flashModeWrites + 1].data, (Bytes{0x00, 0xFF}));
    EXPECT_NEAR(all[flashModeWrites + 1].time - all[flashModeWrites].time, 0.025, 1e-6);
}

// 0x15 at either acknowledgement is error 5000. Any other value at the second is 5001 naming the
// value, and silence at either is 5001 with the not-erased text.
TEST_F(PipitTest, EraseFailures) {
    const std::string source = "clsPipit.EraseMemory";
    struct Case {
        std::function<void(sim::FaultPlan&)> fault;
        int32_t number;
        std::string source;
        std::string description;
    } cases[] = {
        {[](auto& f) { f.answer("erase-ack1", 0x15); }, 5000, source, "The scanner rejected the erase command."},
        {[](auto& f) { f.answer("erase-ack2", 0x15); }, 5000, source, "The scanner rejected the erase command."},
        {[](auto& f) { f.answer("erase-ack2", 0xA5); }, 5001, source,
         "The scanner encountered an error while processing the erase and returned 0xA5."},
        {[](auto& f) { f.silent("erase-ack1"); }, 5001, source, "The scanner did not successfully erase the old firmware."},
        {[](auto& f) { f.silent("erase-ack2"); }, 5001, source, "The scanner did not successfully erase the old firmware."},
    };
    for (auto& c : cases) {
        DeviceOptions options;
        c.fault(options.faults);
        flashReady(options);
        Error e = errorOf([&] { scanner->EraseMemory(); });
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.description, c.description);
    }
}

// DownloadTable raises 9000, while UploadSoftware returns false, leaves strErr untouched and
// writes nothing.
TEST_F(PipitTest, TableIsNotSupportedAndUploadDoesNothing) {
    flashReady();
    Error e = errorOf([&] { scanner->DownloadTable(); });
    EXPECT_EQ(e.number, 9000);
    EXPECT_EQ(e.source, "clsPipit.DownloadTable");
    EXPECT_EQ(e.description, "This command is not supported by this scanner.");
    std::string strErr = "kept";
    EXPECT_FALSE(scanner->UploadSoftware("ignored.bin", strErr));
    EXPECT_EQ(strErr, "kept");
    EXPECT_TRUE(writesSinceEntry().empty());
}

// A clsTabFile in place of the object file raises kTypeMismatch before the first write.
TEST_F(PipitTest, AFirmwareFileOfAnotherFormatIsATypeMismatchBeforeAnythingIsSent) {
    flashReady();
    scanner->setFile(std::make_shared<clsTabFile>());
    std::string strErr;
    Error e = errorOf([&] { scanner->DownloadSoftware(strErr); });
    EXPECT_EQ(e.number, kTypeMismatch);
    EXPECT_TRUE(writesSinceEntry().empty());
}

// FileSize counts only the two 32768-byte firmware pages (65536), and FileName stays empty even
// though a named file was verified.
TEST_F(PipitTest, FileMembersComeFromTheFileAndCarryOverToAnotherObject) {
    flashReady();
    EXPECT_EQ(scanner->FileID(), "3C");
    EXPECT_EQ(scanner->FileBaseNumber(), "P1234");
    EXPECT_EQ(scanner->FileSize(), 65536);
    EXPECT_EQ(scanner->FileName(), "");

    // The second object shares the same file object, so it reports the same members without
    // loading anything.
    clsPipit other;
    other.setFile(scanner->File());
    EXPECT_EQ(other.FileID(), "3C");
    EXPECT_EQ(other.FileSize(), 65536);

    // setEraseAll(false) has no effect; EraseAllFlag, UserMode and the scanner ID "000C" are
    // fixed.
    scanner->setEraseAll(false);
    EXPECT_TRUE(scanner->EraseAllFlag());
    EXPECT_TRUE(scanner->UserMode());
    EXPECT_EQ(scanner->GetScannerID(), "000C");
}

}  // namespace
}  // namespace vantor
