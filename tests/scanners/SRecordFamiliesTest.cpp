// The download that the 3917 and 481X families share, run against each family's simulated scanner.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "files/clsMotFile.h"
#include "files/clsTabFile.h"
#include "scanners/cls3917.h"
#include "scanners/cls481X.h"
#include "sim/Family3917Model.h"
#include "sim/Family481XModel.h"
#include "support/FamilyHarness.h"

namespace vantor {
namespace {

using sim::DeviceOptions;

// A typed fixture; each Pair supplies the simulated model type, the protocol class and the class
// name, so every test runs once for each family.
template <typename Pair>
class SRecordFamilyTest : public testing::FamilyHarness<typename Pair::Model, typename Pair::Scanner> {
protected:
    using Base = testing::FamilyHarness<typename Pair::Model, typename Pair::Scanner>;

    // The generator has a fixed seed, so the same images come out on every run.
    Bytes randomImage(size_t n) {
        Bytes image(n);
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        return image;
    }
    // Builds the device, loads the image as an S-record file, then enters program mode; the file
    // must be loaded before entry.
    void flashReady(const Bytes& image, const DeviceOptions& options = {}) {
        this->build(options);
        this->verify(this->writeMot("fw", image));
        this->enter();
    }
    // Every download error text begins with the class name, ".DownloadSoftware:" and two spaces.
    std::string prefix() const { return std::string(Pair::name) + ".DownloadSoftware:  "; }

    std::mt19937 rng{3917};
};

struct Pair3917 {
    using Model = sim::Family3917Model;
    using Scanner = cls3917;
    static constexpr const char* name = "cls3917";
};
struct Pair481X {
    using Model = sim::Family481XModel;
    using Scanner = cls481X;
    static constexpr const char* name = "cls481X";
};
using Families = ::testing::Types<Pair3917, Pair481X>;
TYPED_TEST_SUITE(SRecordFamilyTest, Families);

// 5000 bytes is 39 full blocks of 128 (4992 bytes) plus a final block of 8.
TYPED_TEST(SRecordFamilyTest, FlashLeavesTheImageInTheScannerByteForByte) {
    Bytes image = this->randomImage(5000);
    this->flashReady(image);
    this->scanner->EraseMemory();
    std::string strErr;
    ASSERT_TRUE(this->scanner->DownloadSoftware(strErr)) << strErr;
    this->scanner->ExitProgramMode();

    EXPECT_EQ(this->model().erases(), 1);
    EXPECT_EQ(this->model().programStart(), 0);
    EXPECT_EQ(this->model().programmed(), image);
    EXPECT_TRUE(this->model().checksumOk());
    std::vector<int> blocks(39, 128);
    blocks.push_back(5000 - 39 * 128);
    EXPECT_EQ(this->model().blocks(), blocks);
    EXPECT_EQ(this->model().protocolErrors(), 0);
}

TYPED_TEST(SRecordFamilyTest, ImageIsAnnouncedInThreeByteNumbersAndSentInBlocksOf128) {
    Bytes image = this->randomImage(200);
    this->flashReady(image);
    std::string strErr;
    ASSERT_TRUE(this->scanner->DownloadSoftware(strErr)) << strErr;

    auto writes = this->writesSinceEntry();
    // 'P', the three-byte address and the three-byte length make 3 writes; each block is an XON
    // followed by one write per byte; the two-byte sum is the last write. That gives 3 + 1 + 128 +
    // 1 + 72 + 1 = 206 writes.
    ASSERT_EQ(writes.size(), 3 + 1 + 128 + 1 + 72 + 1u);
    EXPECT_EQ(writes[0], Bytes{'P'});
    EXPECT_EQ(writes[1], (Bytes{0x00, 0x00, 0x00}));
    // The length 200 is 0xC8.
    EXPECT_EQ(writes[2], (Bytes{0x00, 0x00, 0xC8}));
    EXPECT_EQ(writes[3], Bytes{0x11});
    EXPECT_EQ(writes[3 + 129], Bytes{0x11});
    uint32_t sum = std::accumulate(image.begin(), image.end(), 0u);
    // The sum is taken over all bytes and sent as its low 16 bits, high byte first.
    EXPECT_EQ(writes.back(), (Bytes{static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)}));

    auto progress = this->bench->progress.download;
    // For a 200-byte image, progress is counted against 199.
    std::vector<float> expected{0.0f, 0.0f, static_cast<float>(128.0 / 199 * 100), 100.0f};
    EXPECT_EQ(progress, expected);
}

TYPED_TEST(SRecordFamilyTest, DownloadFailuresReturnFalseWithTheirTexts) {
    const std::string p = this->prefix();
    struct Case {
        std::function<void(sim::FaultPlan&)> fault;
        std::string strErr;
    } cases[] = {
        {[](auto& f) { f.answer("program", 0x15); }, p + "The scanner rejected the program command and returned 0x15."},
        {[](auto& f) { f.answer("program-header", 0x0); },
         p + "The scanner rejected the starting address or file length and returned 0x0."},
        {[](auto& f) { f.answer("block 256", 0x13); },
         p + "The scanner encountered an error while writing a block and returned 0x13."},
        // A sum that the scanner rejects is a failed download for both families.
        {[](auto& f) { f.answer("checksum", 0x15); }, p + "The scanner could not validate the checksum and returned 0x15."},
        {[](auto& f) { f.silent("program"); }, p + "The scanner did not acknowledge the program command."},
        {[](auto& f) { f.silent("program-header"); }, p + "The scanner did not acknowledge the starting address or length."},
        {[](auto& f) { f.silent("block 128"); }, p + "The scanner did not acknowledge the packet starting at byte 128."},
        {[](auto& f) { f.silent("checksum"); }, p + "The scanner did not acknowledge the checksum for the download."},
    };
    // A 300-byte image is sent in blocks at 0, 128 and 256, so "block 256" is the last block.
    Bytes image = this->randomImage(300);
    // Each case builds a fresh device with its single fault, then reenters.
    for (auto& c : cases) {
        DeviceOptions options;
        c.fault(options.faults);
        this->flashReady(image, options);
        std::string strErr;
        EXPECT_FALSE(this->scanner->DownloadSoftware(strErr)) << c.strErr;
        EXPECT_EQ(strErr, c.strErr);
    }
}

TYPED_TEST(SRecordFamilyTest, AFirmwareFileOfAnotherFormatFailsWithoutSendingAnything) {
    this->flashReady(this->randomImage(10));
    // The firmware file is swapped after entry, so nothing after entry may reach the wire.
    this->scanner->setFile(std::make_shared<clsTabFile>());
    std::string strErr;
    EXPECT_FALSE(this->scanner->DownloadSoftware(strErr));
    EXPECT_EQ(strErr, this->prefix() + "Type mismatch");
    EXPECT_TRUE(this->writesSinceEntry().empty());
}

TYPED_TEST(SRecordFamilyTest, FileMembersComeFromTheSRecordFile) {
    // Bytes 4080 to 4084 hold the base number, and bytes 4094 and 4095 hold the id "120A".
    Bytes image(4097, 0x00);  // FileSize 4096: the first size that carries an id
    std::string base = "BASE1";
    std::copy(base.begin(), base.end(), image.begin() + 4080);
    image[4094] = 0x12;
    image[4095] = 0x0A;
    this->flashReady(image);
    EXPECT_EQ(this->scanner->FileID(), "120A");
    EXPECT_EQ(this->scanner->FileBaseNumber(), "BASE1");
    EXPECT_EQ(this->scanner->FileSize(), 4096);
    // EraseAllFlag still reads true after setEraseAll(false).
    this->scanner->setEraseAll(false);
    EXPECT_TRUE(this->scanner->EraseAllFlag());
}

}  // namespace
}  // namespace vantor
