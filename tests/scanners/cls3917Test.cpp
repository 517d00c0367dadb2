// The 3917 family's erase, table and read-back against its simulated scanner, on virtual time.
#include "scanners/cls3917.h"

#include <gtest/gtest.h>

#include <numeric>

#include "sim/Family3917Model.h"
#include "support/FamilyHarness.h"

namespace vantor {
namespace {

using sim::DeviceOptions;
using sim::Family3917Model;

// 3917-only tests on the shared family harness, and flashModeWrites counts the writes that entry
// made.
class Scanner3917Test : public testing::FamilyHarness<Family3917Model, cls3917> {
protected:
    // Every test starts from a 300-byte S-record image of 0x10 bytes, already in program mode.
    void ready(const DeviceOptions& options = {}) {
        build(options);
        verify(writeMot("fw", Bytes(300, 0x10)));
        enter();
    }
    // A scanner in read-back mode that holds image from address 0.
    void uploadReady(const Bytes& image, DeviceOptions options = {}) {
        // The option is set before building so the device starts in read-back mode, and the image
        // is preloaded only after entry.
        options.extra["upload"] = "1";
        ready(options);
        model().preload(image);
    }
};

// Only two writes follow entry, and both carry the same virtual time, so nothing is awaited
// between the command and the word.
TEST_F(Scanner3917Test, EraseSendsTheCommandAndTheWordAtOnceAndWaitsForTwoAcknowledgements) {
    ready();
    scanner->EraseMemory();
    auto& all = bench->comm->writes();
    ASSERT_EQ(all.size(), flashModeWrites + 2);
    EXPECT_EQ(all[flashModeWrites].data, Bytes{'E'});
    EXPECT_EQ(all[flashModeWrites + 1].data, (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(all[flashModeWrites + 1].time, all[flashModeWrites].time);
    EXPECT_EQ(model().erases(), 1);
}

// A NAK (0x15) on either acknowledgement raises 5000. Any other byte raises 5001 with that byte in
// the text, and silence on either raises 5001 with "did not respond".
TEST_F(Scanner3917Test, EraseFailures) {
    const std::string source = "cls3917.EraseMemory";
    struct Case {
        std::function<void(sim::FaultPlan&)> fault;
        int32_t number;
        std::string description;
    } cases[] = {
        {[](auto& f) { f.answer("erase-ack1", 0x15); }, 5000, "The scanner rejected the erase command."},
        {[](auto& f) { f.answer("erase-ack2", 0x15); }, 5000, "The scanner rejected the erase command."},
        {[](auto& f) { f.answer("erase-ack1", 0x0); }, 5001,
         "The scanner encountered an error while processing the erase and returned 0x0."},
        {[](auto& f) { f.silent("erase-ack1"); }, 5001,
         "The scanner encountered an error while processing the erase and did not respond."},
        {[](auto& f) { f.silent("erase-ack2"); }, 5001,
         "The scanner encountered an error while processing the erase and did not respond."},
    };
    for (auto& c : cases) {
        DeviceOptions options;
        c.fault(options.faults);
        ready(options);
        Error e = errorOf([&] { scanner->EraseMemory(); });
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.source, source);
        EXPECT_EQ(e.description, c.description);
    }
}

// The refusal sends nothing after entry.
TEST_F(Scanner3917Test, TableIsNotSupported) {
    ready();
    Error e = errorOf([&] { scanner->DownloadTable(); });
    EXPECT_EQ(e.number, 9000);
    EXPECT_EQ(e.source, "cls3917.DownloadTable");
    EXPECT_EQ(e.description, "This command is not supported by this scanner.");
    EXPECT_TRUE(writesSinceEntry().empty());
}

TEST_F(Scanner3917Test, UploadReadsTheScannersImageBackAndChecksItsSum) {
    Bytes image(300);
    // Six runs of 0..49 sum to 6 × 1225 = 7350.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 50);  // a sum below 0x8000
    uploadReady(image);
    std::string strErr;
    ASSERT_TRUE(scanner->UploadSoftware("unused.bin", strErr)) << strErr;
    EXPECT_TRUE(model().uploadClosed());

    // "P", XON after the ready byte, XON after the length, then request and acknowledgement for each
    // of the three blocks, and the closing XON after the sum.
    auto writes = writesSinceEntry();
    // 3 setup writes, 2 per block for 3 blocks, and 1 closing XON make 10 writes.
    std::vector<Bytes> expected{Bytes{'P'}, Bytes{0x11}, Bytes{0x11}};
    for (int b = 0; b < 3; ++b) {
        expected.push_back(Bytes{0x11});
        expected.push_back(Bytes{0x11});
    }
    expected.push_back(Bytes{0x11});
    EXPECT_EQ(writes, expected);
    // Upload progress is counted against the full 300 bytes.
    std::vector<float> progress{0.0f, static_cast<float>(128.0 / 300 * 100), static_cast<float>(256.0 / 300 * 100),
                                100.0f};
    EXPECT_EQ(bench->progress.download, progress);
}

TEST_F(Scanner3917Test, UploadWithAWrongChecksumNamesBothSums) {
    // The second block arrives inverted: the host adds 128 * 0xEF where the scanner counted
    // 128 * 0x10.
    DeviceOptions options;
    options.faults.corrupt("upload-block 128");
    // The host sums 128 × 0x10 + 128 × 0xEF + 44 × 0x10 = 2048 + 30592 + 704 = 33344, while the
    // scanner reports 300 × 0x10 = 4800.
    uploadReady(Bytes(300, 0x10), options);
    std::string strErr;
    EXPECT_FALSE(scanner->UploadSoftware("unused.bin", strErr));
    EXPECT_EQ(strErr, "cls3917.UploadSoftware:  Checksum error, calculated  33344, scanner returned  4800.");
    EXPECT_FALSE(model().uploadClosed());
}

// Silence at the ready byte, the length or block 0 reports the program-command text. Silence at
// block 128 names that offset, and silence at the sum names 3 × 128 = 384.
TEST_F(Scanner3917Test, UploadFailures) {
    const std::string p = "cls3917.UploadSoftware:  ";
    struct Case {
        std::function<void(DeviceOptions&)> setUp;
        Bytes image;
        std::string strErr;
    } cases[] = {
        {[](auto& o) { o.faults.answer("program", 0x15); }, Bytes(300, 1),
         p + "The scanner rejected the program command and returned 0x15."},
        {[](auto& o) { o.faults.silent("program"); }, Bytes(300, 1), p + "The scanner did not acknowledge the program command."},
        {[](auto& o) { o.faults.silent("upload-ready"); }, Bytes(300, 1),
         p + "The scanner did not acknowledge the program command."},
        {[](auto& o) { o.faults.silent("upload-length"); }, Bytes(300, 1),
         p + "The scanner did not acknowledge the program command."},
        {[](auto& o) { o.faults.silent("upload-block 0"); }, Bytes(300, 1),
         p + "The scanner did not acknowledge the program command."},
        {[](auto& o) { o.faults.silent("upload-block 128"); }, Bytes(300, 1),
         p + "The scanner did not acknowledge the packet starting at byte 128."},
        // While the sum is read, the offset is the one just past the last block.
        {[](auto& o) { o.faults.silent("upload-checksum"); }, Bytes(300, 1),
         p + "The scanner did not acknowledge the packet starting at byte 384."},
        // The length and the scanner's sum are held in 16 signed bits.
        {[](auto&) {}, Bytes(32768, 0), p + "Overflow"},
        {[](auto&) {}, Bytes(200, 0xFF), p + "Overflow"},
    };
    for (auto& c : cases) {
        DeviceOptions options;
        c.setUp(options);
        uploadReady(c.image, options);
        std::string strErr;
        EXPECT_FALSE(scanner->UploadSoftware("unused.bin", strErr)) << c.strErr;
        EXPECT_EQ(strErr, c.strErr);
    }
}

// A length of 32767 and a sum of 0x7F both fit, and an empty file name is accepted.
TEST_F(Scanner3917Test, UploadOfTheLargestImageThatFitsSucceeds) {
    Bytes image(32767, 0);
    image[0] = 0x7F;
    uploadReady(image);
    std::string strErr;
    EXPECT_TRUE(scanner->UploadSoftware("", strErr)) << strErr;
}

}  // namespace
}  // namespace vantor
