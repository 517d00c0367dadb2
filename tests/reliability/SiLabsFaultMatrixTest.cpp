// The coprocessor flash with the line failing at every step: silence, a wrong byte, a dead line.
#include <gtest/gtest.h>

#include <cmath>

#include "../silabs/SiLabsFixture.h"
#include "support/FaultMatrix.h"

namespace vantor::testing {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace silabs_fault_matrix {

const char* const kRead = "QuvexSiLabs.ReadByte";
const char* const kEnter = "QuvexSiLabs.EnterProgramMode";
const char* const kErase = "QuvexSiLabs.EraseMemory";
const char* const kDownload = "QuvexSiLabs.DownloadSoftwareEx";
const char* const kTimeout = "Read data timeout! ";

// The acknowledgement reads wait 2 s; the reads after "U" wait 10 s; "P" and the length are
// followed by a 1 s pause (and the length's last byte by its own 300 ms) before the read.
constexpr double kAck = 2.0;
constexpr double kSync = 10.0;

Outcome timedOut(double seconds) { return {2000, kRead, kTimeout, seconds}; }

StepRow row(const std::string& step, int displayRow, double wait, int32_t number, const char* source,
            const std::string& rejected) {
    return {step, displayRow, 0x13, timedOut(wait), {number, source, rejected, wait}, timedOut(wait)};
}

// A 129-byte image goes in two blocks (128 and 1 bytes).
const std::vector<StepRow> kRows = {
    row("FLAS2", 0, kAck, 2001, kEnter, "The scanner returned 0x13 for FLAS2 command, While 0x11 was expected."),
    // A wrong answer to "U" is read and the wait goes on for the next byte, which never comes.
    {"U", 0, 0x13, timedOut(kSync), timedOut(kSync), timedOut(kSync)},
    row("erase", 1, kAck, 2002, kErase, "The scanner rejected the erase command and returned 0x13."),
    row("erase2", 1, kAck, 2002, kErase, "The scanner rejected the second erase command and returned 0x13."),
    row("program", 2, 1.0 + kAck, 2003, kDownload, "The scanner rejected the program command and returned 0x13."),
    row("header", 2, 1.3 + kAck, 2003, kDownload,
        "The scanner rejected the starting address or file length and returned 0x13."),
    row("block 1", 2, kAck, 2003, kDownload, "The scanner encountered an error while writing a block and returned 0x13."),
    row("block 2", 2, kAck, 2003, kDownload, "The scanner encountered an error while writing a block and returned 0x13."),
    row("checksum", 2, kAck, 2003, kDownload, "The scanner could not validate the checksum and returned 0x13."),
};

class SiLabsFaultMatrix : public SiLabsTest, public ::testing::WithParamInterface<FaultCell> {
protected:
    // A fault-free run of the same image: where each step falls in time and in bytes.
    std::vector<sim::DeviceModel::StepSeen> referenceRun(const Bytes& image, double& start) {
        load(image);
        start = clock.now();
        EXPECT_TRUE(control->DownloadSoftware()) << box();
        EXPECT_EQ(model->programmed(), image);
        auto seen = model->stepsSeen();
        fresh();
        return seen;
    }
};

TEST_P(SiLabsFaultMatrix, EndsWithItsErrorAClosedPortAndTheFailedRowShown) {
    const FaultCell& cell = GetParam();
    const Outcome& expected = cell.outcome();
    const Bytes image = Pattern(129);
    double referenceStart = 0;
    const auto reference = referenceRun(image, referenceStart);
    const auto* reached = firstSeen(reference, cell.row.step);
    ASSERT_NE(reached, nullptr) << cell.row.step;

    sim::DeviceOptions options;
    applyFault(options.faults, cell, reference);
    attach(options);
    load(image);
    const double start = clock.now();
    EXPECT_FALSE(control->DownloadSoftware());
    const double waited = clock.now() - start - (reached->time - referenceStart);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(box(), kBoxFirstLine + "\r\nError Source: " + expected.source +
                         "\r\nError Description: " + expected.description);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_LE(waited, expected.maxSeconds + 0.05) << "waited too long after the step";
    EXPECT_GE(waited, expected.number == 2000 ? expected.maxSeconds - 0.1 : 0.0) << "gave up before the time-out";

    // The rows up to the failed one are lit, none after it; rows before it carry their check, the
    // failed one a cross when the scanner answered wrongly, and none carries a check from then on.
    const SiLabsDisplay& d = control->display();
    const auto labels = d.steps();
    for (int r = 0; r < 4; ++r) EXPECT_EQ(labels[r]->enabled, r <= cell.row.displayRow) << labels[r]->name;
    const SiLabsImage* ok[] = {&d.imgScannerPGMOK, &d.imgEraseOK, &d.imgPercentageOK, &d.imgScannerScanOK};
    const SiLabsImage* fail[] = {&d.imgScannerPGMFail, &d.imgEraseFail, &d.imgPercentageFail, nullptr};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(ok[r]->visible, r < cell.row.displayRow) << ok[r]->name;
        if (fail[r]) {
            EXPECT_EQ(fail[r]->visible, r == cell.row.displayRow && expected.number != 2000) << fail[r]->name;
        }
    }
    EXPECT_TRUE(std::isfinite(d.progress.value) && d.progress.value >= 0 && d.progress.value <= 100);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SiLabsFaultMatrix, ::testing::ValuesIn(cellsOf(kRows)), cellName);

}  // namespace silabs_fault_matrix
}  // namespace vantor::testing
