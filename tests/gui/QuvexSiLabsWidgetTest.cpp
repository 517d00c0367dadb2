// The coprocessor control as a widget: a flash run against the simulated coprocessor loader on
// virtual time, its marks on the screen, and its failure box.
#include <QSignalSpy>

#include "BoxAnswerer.h"
#include "GuiFixture.h"
#include "QuvexSiLabsWidget.h"
#include "platform/Error.h"
#include "silabs/SiLabsFixture.h"
#include "sim/SiLabsLoaderModel.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"

namespace vantor::testing {
namespace {

class QuvexSiLabsWidgetTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        setClock(&clock);
        line = std::make_shared<sim::VirtualComm>(clock);
        // The factory hands the widget the same line the test holds, so the test can later check
        // whether the widget left the port open.
        widget = std::make_unique<QuvexSiLabsWidget>(nullptr, [l = line] { return l; });
        widget->show();
    }
    void TearDown() override {
        widget.reset();
        link.reset();
        GuiTest::TearDown();
    }
    // Each test calls this before any download so a loader model answers on the line; the link
    // keeps references to the line and the model, so both must outlive it.
    void attach(const sim::DeviceOptions& options = {}) {
        model = sim::MakeSiLabsDeviceModel(options);
        link = std::make_unique<sim::VirtualDeviceLink>(*line, *model, clock);
    }
    std::string hexFile(const Bytes& image) { return dir.write("image.hex", HexFileFor(image)); }

    VirtualClock clock;
    ScratchDir dir;
    std::shared_ptr<sim::VirtualComm> line;
    std::unique_ptr<sim::SiLabsLoaderModel> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    std::unique_ptr<QuvexSiLabsWidget> widget;
};

TEST_F(QuvexSiLabsWidgetTest, AFlashRunEndsWithAMarkOnEveryRow) {
    attach();
    // Three hundred bytes of pattern; FileSize afterwards reports the image's byte count, not the
    // size of the hex text.
    const Bytes image = Pattern(300);
    ASSERT_TRUE(widget->Verify(QString::fromStdString(hexFile(image))));
    EXPECT_EQ(widget->property("FileSize").toInt(), 300);
    // The spy starts after Verify, so its two signals are the download's own busy on and busy off.
    QSignalSpy busy(widget.get(), &QuvexSiLabsWidget::busyChanged);
    BoxAnswerer boxes;

    EXPECT_TRUE(widget->DownloadSoftware());

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(model->programmed(), image);
    EXPECT_TRUE(model->checksumMatched());
    EXPECT_EQ(busy.count(), 2);
    const QImage s = Grab(*widget);
    for (int row = 0; row < 4; ++row) {
        EXPECT_GT(Count(s, Px::mark(row), IsGreen), 15) << row;
        EXPECT_LT(Darkest(s, Px::label(row)), 40) << row;  // enabled: black
    }
    // The bar stands on the download row at 2160 twips, full, and ends before the mark column.
    const QRect bar(Px::kInnerLeft + 144, Px::kRowTop[2], 97, Px::kRowHeight);
    // The inset box is 91 pixels wide, so at least 85 blue pixels per line means the bar is close
    // to full.
    EXPECT_GT(Count(s, bar.adjusted(3, 4, -3, -4), [](QColor c) { return c.blue() > c.red() + 60; }), 85 * 8);
    // From two pixels past the bar's right edge up to the mark column nothing is drawn.
    EXPECT_TRUE(Plain(s, QRect(bar.right() + 2, bar.top(), Px::kMarkLeft - bar.right() - 2, bar.height())));
}

TEST_F(QuvexSiLabsWidgetTest, ARejectedEraseShowsTheBoxAndACrossOnTheEraseRow) {
    sim::DeviceOptions options;
    // The fault makes the loader answer the erase command with 0x15, the code that appears in the
    // box's description.
    options.faults.answer("erase", 0x15);
    attach(options);
    ASSERT_TRUE(widget->Verify(QString::fromStdString(hexFile(Pattern(40)))));
    BoxAnswerer boxes;

    EXPECT_FALSE(widget->DownloadSoftware());

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "An error was encountered during update SiLabs.\nError Source: QuvexSiLabs.EraseMemory\n"
              "Error Description: The scanner rejected the erase command and returned 0x15.");
    const QImage s = Grab(*widget);
    // Row 0 (the step before erase) has a green check, row 1 a red cross, and rows 2 and 3 have no
    // mark at all.
    EXPECT_GT(Count(s, Px::mark(0), IsGreen), 15);
    EXPECT_GT(Count(s, Px::mark(1), IsRed), 15);
    EXPECT_TRUE(Plain(s, Px::mark(2)));
    EXPECT_TRUE(Plain(s, Px::mark(3)));
    // Rows not reached stay greyed out.
    EXPECT_LT(Darkest(s, Px::label(1)), 40);
    EXPECT_NEAR(Darkest(s, Px::label(2)), 128, 20);
    // The widget closes the port even when the run fails.
    EXPECT_FALSE(line->PortOpen());
}

TEST_F(QuvexSiLabsWidgetTest, ALoadErrorIsPassedOnToTheCaller) {
    // "xx" is no valid hex record, so Verify throws rather than returning false, and busy must
    // still be false after the throw.
    const std::string bad = dir.write("bad.hex", std::string("xx\r\n"));
    try {
        widget->Verify(QString::fromStdString(bad));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 1000);
        EXPECT_EQ(e.source, "QuvexSiLabs.Verify_helper");
    }
    EXPECT_FALSE(widget->busy());
}

}  // namespace
}  // namespace vantor::testing
