// The 481X family's erase, table and rejected-sum outcome against its simulated scanner.
#include "scanners/cls481X.h"

#include <gtest/gtest.h>

#include "sim/Family481XModel.h"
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

TEST_F(Scanner481XTest, EraseProblemsAreShownInABoxAndTheEraseReturns) {
    struct Case {
        std::function<void(sim::FaultPlan&)> fault;
        std::vector<Bytes> sent;
        std::string box;
    } cases[] = {
        {[](auto& f) { f.answer("erase-ack1", 0x15); }, {Bytes{'E'}}, "GetXOnerr = The scanner rejected the erase command."},
        {[](auto& f) { f.answer("erase-ack1", 0x42); }, {Bytes{'E'}},
         "GetXOnerr = The scanner encountered an error while processing the erase and returned 0x42."},
        {[](auto& f) { f.silent("erase-ack1"); }, {Bytes{'E'}},
         "GetXOnerr = The scanner encountered an error while processing the erase and did not respond."},
        {[](auto& f) { f.answer("erase-ack2", 0x15); }, {Bytes{'E'}, Bytes{0xFF, 0xFF}},
         "GetXOnerr = The scanner rejected the erase command."},
        {[](auto& f) { f.silent("erase-ack2"); }, {Bytes{'E'}, Bytes{0xFF, 0xFF}},
         "GetXOnerr = The scanner encountered an error while processing the erase and did not respond."},
    };
    for (auto& c : cases) {
        DeviceOptions options;
        c.fault(options.faults);
        ready(options);
        host.boxes.clear();
        scanner->EraseMemory();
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
