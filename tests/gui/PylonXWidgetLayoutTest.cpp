// The step display drawn where the control lays it out: places in twips at 15 twips a pixel.
#include <QPalette>

#include "GuiFixture.h"
#include "PylonXWidget.h"

namespace vantor::testing {
namespace {

class PylonXWidgetLayoutTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        widget = std::make_unique<PylonXWidget>();
        widget->show();
    }
    void TearDown() override {
        widget.reset();
        GuiTest::TearDown();
    }
    StepDisplay& d() { return widget->control().display(); }
    QImage shot() { return Grab(*widget); }

    std::unique_ptr<PylonXWidget> widget;
};

TEST_F(PylonXWidgetLayoutTest, TheSurfaceIsTheSizeOfItsFramesInTwips) {
    // 4440 by 3120 twips.
    EXPECT_EQ(widget->sizeHint(), QSize(296, 208));
}

TEST_F(PylonXWidgetLayoutTest, ANewControlShowsNoFrame) {
    widget->resize(widget->sizeHint());
    EXPECT_TRUE(Plain(shot(), widget->rect()));
}

TEST_F(PylonXWidgetLayoutTest, MarksStandAtTheirRowsAndOnlyThere) {
    d().fraFlash.visible = true;
    d().BootDownloadProgress.visible = false;
    d().DownloadProgress.visible = false;
    d().image(0).visible = true;  // check, row 0
    d().image(6).visible = true;  // cross, row 2
    d().image(7).visible = true;  // cross, row 3
    const QImage s = shot();

    EXPECT_GT(Count(s, Px::mark(0), IsGreen), 15);
    EXPECT_EQ(Count(s, Px::mark(0), IsRed), 0);
    EXPECT_TRUE(Plain(s, Px::mark(1)));
    EXPECT_GT(Count(s, Px::mark(2), IsRed), 15);
    EXPECT_GT(Count(s, Px::mark(3), IsRed), 15);
    EXPECT_EQ(Count(s, Px::mark(2), IsGreen), 0);
    // Nothing spills out of the 16 by 16 places.
    for (int row = 0; row < 4; ++row) {
        const QRect m = Px::mark(row);
        EXPECT_TRUE(Plain(s, QRect(m.left() - 6, m.top(), 6, 16))) << row;
        EXPECT_TRUE(Plain(s, QRect(m.right() + 1, m.top(), 6, 16))) << row;
        EXPECT_TRUE(Plain(s, QRect(m.left(), m.bottom() + 1, 16, 6))) << row;
    }
}

TEST_F(PylonXWidgetLayoutTest, AMarkStaysInViewOverABarThatReachesUnderIt) {
    // In user mode the boot bar of row 0 is never hidden, and the row's check mark joins it.
    d().fraFlash.visible = true;
    d().BootDownloadProgress.visible = true;
    d().image(0).visible = true;
    const QImage s = shot();
    EXPECT_GT(Count(s, Px::mark(0), IsGreen), 15);
    EXPECT_FALSE(Plain(s, Px::barBeforeMark(0)));
}

TEST_F(PylonXWidgetLayoutTest, LabelsTakeTheirRowsAndColours) {
    d().fraFlash.visible = true;
    d().step(0).color = kRed;
    d().step(2).color = kBlack;
    const QImage s = shot();

    EXPECT_GT(Count(s, Px::label(0), IsRed), 20);
    // Row 1 still gray: its darkest ink is the gray itself.
    EXPECT_EQ(Count(s, Px::label(1), IsRed), 0);
    EXPECT_NEAR(Darkest(s, Px::label(1)), 128, 20);
    EXPECT_LT(Darkest(s, Px::label(2)), 40);
    // Text starts at the label's left edge, not before it.
    EXPECT_TRUE(Plain(s, QRect(Px::kLabelLeft - 6, Px::kRowTop[0], 5, Px::kRowHeight)));
    // The heading captions the outer frame at (240, 0).
    EXPECT_LT(Darkest(s, QRect(16, 0, 120, 14)), 40);
}

TEST_F(PylonXWidgetLayoutTest, TheFileProgressLabelTakesRowOneInsteadOfTheEraseLabel) {
    d().fraFlash.visible = true;
    d().step(1).visible = false;
    d().lblFileProgress.visible = true;
    d().lblFileProgress.color = kRed;
    EXPECT_GT(Count(shot(), Px::label(1), IsRed), 20);
}

TEST_F(PylonXWidgetLayoutTest, BarsFillFromTheLeftAndFollowTheirTop) {
    d().fraFlash.visible = true;
    d().BootDownloadProgress.visible = false;
    d().DownloadProgress.visible = true;
    d().DownloadProgress.value = 50;
    const QColor fill = widget->palette().color(QPalette::Highlight);
    auto filled = [&](const QImage& s, const QRect& r) {
        return Count(s, r, [&](QColor c) {
            return std::abs(c.red() - fill.red()) < 40 && std::abs(c.green() - fill.green()) < 40 &&
                   std::abs(c.blue() - fill.blue()) < 40;
        });
    };
    const QRect row2 = Px::bar(2);
    QImage s = shot();
    const QRect leftHalf(row2.left() + 3, row2.top() + 4, row2.width() / 2 - 8, 8);
    const QRect rightHalf(row2.left() + row2.width() / 2 + 6, row2.top() + 4, row2.width() / 2 - 10, 8);
    EXPECT_GT(filled(s, leftHalf), leftHalf.width() * leftHalf.height() / 2);
    EXPECT_EQ(filled(s, rightHalf), 0);
    EXPECT_TRUE(Plain(s, Px::bar(0).adjusted(0, 2, 0, -2)));

    // The download bar moved to the first row's height, as single steps do.
    d().DownloadProgress.top = d().image(0).top;
    d().DownloadProgress.value = 100;
    s = shot();
    EXPECT_GT(filled(s, Px::bar(0).adjusted(3, 4, -3, -4)), 0);
    EXPECT_TRUE(Plain(s, row2.adjusted(0, 2, 0, -2)));
}

TEST_F(PylonXWidgetLayoutTest, TheVerifyFrameShowsItsLabelAndBar) {
    d().fraVerify.visible = true;
    d().VerifyProgress.value = 100;
    const QImage s = shot();
    // Label1 at (240, 240) and VerifyProgress at (240, 600), 3495 wide, inside the frame at (0, 0).
    EXPECT_LT(Darkest(s, QRect(16, 16, 180, 14)), 40);
    const QColor fill = widget->palette().color(QPalette::Highlight);
    EXPECT_GT(Count(s, QRect(20, 44, 220, 8), [&](QColor c) { return c == fill || c.blue() > c.red() + 60; }),
              220 * 8 / 2);
    // Nothing of the flash display.
    EXPECT_TRUE(Plain(s, QRect(Px::kMarkLeft, Px::kRowTop[2], 16, 16)));
}

}  // namespace
}  // namespace vantor::testing
