// The step display drawn in place, as a terminal of a given width shows it: a verify, the file's
// details, a flash from the first row to the last, and a failure report in the middle of a drawing.
#include "cli/terminal/StepRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/ScreenModel.h"

namespace vantor::cli {
namespace {

using vantor::testing::ScreenModel;

const char* kHeading = "Downloading software to scanner...";

// A display drawn into memory for a terminal of `columns`, then shown through a screen model.
class DrawnDisplay : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        out = open_memstream(&buffer, &size);
        ASSERT_NE(out, nullptr);
        renderer = std::make_unique<StepRenderer>(out, StepRenderer::Mode::Tty, true, nullptr);
        renderer->setColumns(GetParam());
    }
    void TearDown() override {
        renderer.reset();
        std::fclose(out);
        std::free(buffer);
    }
    void draw() { renderer->update(d, true); }
    // Text of the command's own, written between drawings as the session writes it.
    void write(const std::string& text) {
        renderer->detach(d);
        std::fputs(text.c_str(), out);
    }
    // What the terminal shows; the line discipline turns each newline into CR LF.
    ScreenModel screen() {
        std::fflush(out);
        std::string bytes;
        for (size_t i = 0; i < size; ++i) {
            if (buffer[i] == '\n') bytes += '\r';
            bytes += buffer[i];
        }
        ScreenModel model(GetParam(), 24);
        model.feed(bytes);
        return model;
    }
    void reach(int row) {
        d.lblStep[row].color = kRed;
        draw();
    }
    void done(int row) {
        d.imgStep[row].visible = true;
        draw();
    }
    void runBar(ProgressBar& bar) {
        bar.visible = true;
        for (int p = 0; p <= 100; p += 5) {
            bar.value = static_cast<float>(p);
            draw();
        }
        bar.visible = false;
    }
    void flashUntilRow(int lastRow, bool keepVerifyFrame = false) {
        d.fraVerify.visible = keepVerifyFrame;
        d.fraFlash.visible = true;
        d.BootDownloadProgress.top = StepDisplay::kRowTop[0];
        d.DownloadProgress.top = StepDisplay::kRowTop[2];
        d.OverallProgress.visible = d.BootDownloadProgress.visible = d.DownloadProgress.visible = false;
        draw();
        for (int row = 0; row <= lastRow; ++row) {
            reach(row);
            if (row == 0) runBar(d.BootDownloadProgress);
            if (row == 2) {
                d.DownloadProgress.visible = true;
                d.DownloadProgress.value = 22;
                if (row == lastRow) return draw();  // stops half-way through the download
                runBar(d.DownloadProgress);
            }
            if (row < lastRow) done(row);
        }
        done(lastRow);
    }
    static int count(const std::vector<std::string>& lines, const std::string& text) {
        int n = 0;
        for (auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    static size_t find(const std::vector<std::string>& lines, const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return lines.size();
    }

    StepDisplay d;
    std::FILE* out = nullptr;
    char* buffer = nullptr;
    size_t size = 0;
    std::unique_ptr<StepRenderer> renderer;
};

TEST_P(DrawnDisplay, AWholeRunShowsTheHeadingOnceAndFourRowsWithNothingOverwritten) {
    renderer->setDownloadBytes(16384);
    renderer->setBootBytes(1790);
    d.fraVerify.visible = true;
    runBar(d.VerifyProgress);
    d.VerifyProgress.visible = true;
    draw();
    write("File:        app.mot\nFileSize:    16383\n");
    flashUntilRow(3);
    renderer->finish(d);
    std::fputs("Result: success\n", out);

    ScreenModel s = screen();
    auto lines = s.lines();
    std::string all;
    for (auto& l : lines) all += l + "\n";
    EXPECT_EQ(s.wraps(), 0) << all;
    EXPECT_TRUE(s.unknownSequences().empty()) << all;
    for (auto& l : lines) EXPECT_LT(ScreenModel::width(l), GetParam()) << l;
    EXPECT_EQ(count(lines, "Please wait while verifying file..."), 1) << all;
    EXPECT_EQ(count(lines, kHeading), 1) << all;
    size_t heading = find(lines, kHeading);
    ASSERT_EQ(heading, find(lines, "FileSize:    16383") + 1) << all;
    const char* rows[] = {"Scanner in Flash Mode", "Erasing old software", "Downloading new software",
                          "Scanner in Scan Mode"};
    ASSERT_GE(lines.size(), heading + 6) << all;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(lines[heading + 1 + k], std::string(" \u2714 ") + rows[k]) << all;
    EXPECT_EQ(lines[heading + 5], "Result: success") << all;
    EXPECT_EQ(lines[0].rfind("Please wait while verifying file...", 0), 0u) << all;
    // Below 50 columns the system's long verify text leaves no room for the percentage.
    if (GetParam() >= 50) {
        EXPECT_NE(lines[0].find("100%"), std::string::npos) << all;
    }
    EXPECT_EQ(lines[1], "File:        app.mot") << all;
}

TEST_P(DrawnDisplay, TheDownloadRowKeepsItsBarAndPercentage) {
    renderer->setDownloadBytes(16384);
    flashUntilRow(2);
    auto lines = screen().lines();
    size_t row = find(lines, "Downloading new software");
    ASSERT_LT(row, lines.size());
    EXPECT_NE(lines[row].find("[#"), std::string::npos) << lines[row];
    EXPECT_NE(lines[row].find("  22%"), std::string::npos) << lines[row];
    // The byte counts are the first thing a narrow line keeps after the bar.
    bool roomForBytes = GetParam() >= 80;
    EXPECT_EQ(lines[row].find("3.5 KiB of 16.0 KiB") != std::string::npos, roomForBytes) << lines[row];
}

TEST_P(DrawnDisplay, AReportInTheMiddleOfADrawingIsNotDrawnOver) {
    flashUntilRow(1);
    reach(2);
    write("\n+-- message ---\n| Download failed.\n+-----\n");
    d.imgStep[6].visible = d.imgStep[7].visible = true;  // crosses on the failed row and the one after
    renderer->finish(d);
    std::fputs("Result: failed\n", out);

    auto lines = screen().lines();
    std::string all;
    for (auto& l : lines) all += l + "\n";
    size_t box = find(lines, "| Download failed.");
    ASSERT_LT(box, lines.size()) << all;
    EXPECT_EQ(lines[box - 1], "+-- message ---") << all;
    EXPECT_EQ(lines[box + 1], "+-----") << all;
    // The finished display follows the report, with its crosses; the one above it stays as it was.
    EXPECT_LT(find(lines, kHeading), box);
    size_t last = box + 2;
    ASSERT_GE(lines.size(), last + 6) << all;
    EXPECT_EQ(lines[last], kHeading) << all;
    EXPECT_EQ(lines[last + 3], " \u2718 Downloading new software") << all;
    EXPECT_EQ(lines[last + 4], " \u2718 Scanner in Scan Mode") << all;
    EXPECT_EQ(lines[last + 5], "Result: failed") << all;
}

TEST_P(DrawnDisplay, AVerifyLineThatStaysUpDuringTheFlashIsShownOnce) {
    // The Bluetooth cradle's flash keeps the verify frame visible beside the flash frame.
    d.fraVerify.visible = true;
    runBar(d.VerifyProgress);
    write("FileSize:    16383\n");
    flashUntilRow(3, true);
    renderer->finish(d);
    auto lines = screen().lines();
    std::string all;
    for (auto& l : lines) all += l + "\n";
    EXPECT_EQ(count(lines, "Please wait while verifying file..."), 1) << all;
    EXPECT_EQ(count(lines, kHeading), 1) << all;
    EXPECT_EQ(find(lines, kHeading), find(lines, "FileSize:    16383") + 1) << all;
    EXPECT_EQ(lines.back(), " \u2714 Scanner in Scan Mode") << all;
}

INSTANTIATE_TEST_SUITE_P(Widths, DrawnDisplay, ::testing::Values(40, 50, 80, 100, 160),
                         [](const auto& info) { return std::to_string(info.param) + "Columns"; });

}  // namespace
}  // namespace vantor::cli
