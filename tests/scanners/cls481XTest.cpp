// The 481X family's erase, table and rejected-sum outcome against its simulated scanner.
#include "scanners/cls481X.h"

#include <gtest/gtest.h>

#include "sim/Family481XModel.h"
#include "support/ErrorAssert.h"
#include "support/FamilyHarness.h"

namespace vantor {
namespace {

using sim::DeviceOptions;
using sim::Family481XModel;

class Scanner481XTest : public testing::FamilyHarness<Family481XModel, cls481X> {
protected:
    void ready(const DeviceOptions& options = {}) {
        build(options);
        verify(writeMot("fw", image));
        enter();
    }
    Bytes image = Bytes(300, 0x5A);
};

TEST_F(Scanner481XTest, EraseWaitsForTheCommandsAcknowledgementBeforeSendingTheWord) {
    ready();
    scanner->EraseMemory();
    EXPECT_EQ(writesSinceEntry(), (std::vector<Bytes>{Bytes{'E'}, Bytes{0xFF, 0xFF}}));
    EXPECT_EQ(model().erases(), 1);
    EXPECT_TRUE(host.boxes.empty());
}

// Every problem is shown in its box. A scanner that refused the erase or never took up the command
// has erased nothing, so the erase then fails and the flash cannot go on to program unerased flash;
// silence after the word leaves the erase to finish in its own time, as it always did.
TEST_F(Scanner481XTest, EraseProblemsAreShownInABoxAndARefusedEraseFails) {
    const std::string notErased =
        "The scanner did not erase the old firmware, so the new firmware was not sent.  Check the scanner and try "
        "the flash again.";
    struct Case {
        std::function<void(sim::FaultPlan&)> fault;
        std::vector<Bytes> sent;
        std::string box;
        bool fails;
    } cases[] = {
        {[](auto& f) { f.answer("erase-ack1", 0x15); }, {Bytes{'E'}}, "GetXOnerr = The scanner rejected the erase command.",
         true},
        {[](auto& f) { f.answer("erase-ack1", 0x42); }, {Bytes{'E'}},
         "GetXOnerr = The scanner encountered an error while processing the erase and returned 0x42.", true},
        {[](auto& f) { f.silent("erase-ack1"); }, {Bytes{'E'}},
         "GetXOnerr = The scanner encountered an error while processing the erase and did not respond.", true},
        {[](auto& f) { f.answer("erase-ack2", 0x15); }, {Bytes{'E'}, Bytes{0xFF, 0xFF}},
         "GetXOnerr = The scanner rejected the erase command.", true},
        {[](auto& f) { f.answer("erase-ack2", 0x42); }, {Bytes{'E'}, Bytes{0xFF, 0xFF}},
         "GetXOnerr = The scanner encountered an error while processing the erase and returned 0x42.", true},
        {[](auto& f) { f.silent("erase-ack2"); }, {Bytes{'E'}, Bytes{0xFF, 0xFF}},
         "GetXOnerr = The scanner encountered an error while processing the erase and did not respond.", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.box);
        DeviceOptions options;
        c.fault(options.faults);
        ready(options);
        host.boxes.clear();
        if (c.fails) {
            EXPECT_TRUE(testing::raisesError([&] { scanner->EraseMemory(); }, 5001, "cls481X.EraseMemory", notErased));
        } else {
            scanner->EraseMemory();
        }
        EXPECT_EQ(writesSinceEntry(), c.sent);
        EXPECT_EQ(host.boxes, std::vector<std::string>{c.box});
    }
}

TEST_F(Scanner481XTest, ASumThatTheScannerRejectsIsAFailedDownload) {
    DeviceOptions options;
    options.faults.answer("checksum", 0x15);
    ready(options);
    scanner->EraseMemory();
    std::string strErr;
    EXPECT_FALSE(scanner->DownloadSoftware(strErr));
    EXPECT_EQ(strErr, "cls481X.DownloadSoftware:  The scanner could not validate the checksum and returned 0x15.");
    EXPECT_EQ(model().programmed(), image);  // every block went; only the sum was refused
}

TEST_F(Scanner481XTest, FlashSucceedsWithAnEmptyErrorText) {
    ready();
    scanner->EraseMemory();
    std::string strErr;
    EXPECT_TRUE(scanner->DownloadSoftware(strErr));
    EXPECT_EQ(strErr, "");
    EXPECT_EQ(model().programmed(), image);
}

TEST_F(Scanner481XTest, TableAndUploadDoNothing) {
    ready();
    scanner->DownloadTable();
    std::string strErr = "kept";
    EXPECT_FALSE(scanner->UploadSoftware("x.bin", strErr));
    EXPECT_EQ(strErr, "kept");
    EXPECT_TRUE(writesSinceEntry().empty());
}

}  // namespace
}  // namespace vantor
