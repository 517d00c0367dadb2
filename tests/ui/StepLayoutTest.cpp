/*
 * Checks how `StepLayout` turns the state of a step display into an ordered list of draw items,
 * measured in twips. In the flash frame, each step row sits 600 twips below the one above. Row
 * text starts 240 twips inside the frame, and the tick or cross mark sits at the row's right end.
 * The layout object keeps state between calls: the byte count set with `setDownloadBytes` and the
 * previous progress sample with its time. From these it works out the figures line under a running
 * bar. The later tests cover the overall bar taking the erase row, the verify frame, and the
 * separate coprocessor display, in which disabled labels are drawn dimmed.
 */
#include "ui/StepLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantor::ui {
namespace {

using Kind = DrawItem::Kind;

// Keeps the items of one kind in the order they were drawn, so a test can look at the n-th check
// or bar.
std::vector<DrawItem> ofKind(const std::vector<DrawItem>& items, Kind k) {
    std::vector<DrawItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out), [&](const DrawItem& i) { return i.kind == k; });
    return out;
}

// Returns the first text item with exactly this text, or null. The tests use null to prove a row
// is not drawn.
const DrawItem* textAt(const std::vector<DrawItem>& items, const std::string& text) {
    for (const DrawItem& i : items)
        if (i.kind == Kind::Text && i.text == text) return &i;
    return nullptr;
}

// Edges may touch: an item that ends exactly on the outer edge still counts as inside.
bool inside(TwipRect r, TwipRect outer) {
    return r.left >= outer.left && r.top >= outer.top && r.left + r.width <= outer.left + outer.width &&
           r.top + r.height <= outer.top + outer.height;
}

// Only the flash frame is visible. Every step and bar keeps the default state of a new display.
StepDisplay flashing() {
    StepDisplay d;
    d.fraFlash.visible = true;
    return d;
}

TEST(StepLayoutTest, AFreshDisplayDrawsNothing) {
    StepLayout layout;
    // The second argument is the sample time in seconds. With nothing visible, not even the panel
    // is drawn.
    EXPECT_TRUE(layout.items(StepDisplay{}, 0).empty());
}

TEST(StepLayoutTest, RowsAreGrayUntilReachedRedOnceReachedAndMarkedAtTheirRow) {
    StepDisplay d = flashing();
    // Colouring a step red marks it as reached, and it is drawn with the Alert tone. Steps left at
    // the default stay Dimmed.
    d.step(0).color = kRed;
    d.image(0).visible = true;  // row 0 done
    d.step(1).color = kRed;
    // Image 0 puts a tick on row 0 and image 5 puts a cross on row 1, so the failure images are
    // numbered after the success ones.
    d.image(5).visible = true;  // row 1 failed
    StepLayout layout;
    auto items = layout.items(d, 0);

    // Drawing order is panel, then captioned frame, then inner frame, so each one paints over the
    // one before.
    ASSERT_EQ(items[0].kind, Kind::Panel);
    ASSERT_EQ(items[1].kind, Kind::CaptionedFrame);
    EXPECT_EQ(items[1].text, "Downloading software to scanner...");
    EXPECT_EQ(items[1].captionLeft, 240);
    EXPECT_EQ(items[2].kind, Kind::Frame);
    EXPECT_EQ(items[2].rect, (TwipRect{120, 240, 4200, 2760}));

    struct Row {
        const char* text;
        Tone tone;
        int top;
    } rows[] = {{"Scanner in Flash Mode", Tone::Alert, 240 + 360},
                {"Erasing old software", Tone::Alert, 240 + 960},
                {"Downloading new software", Tone::Dimmed, 240 + 1560},
                {"Scanner in Scan Mode", Tone::Dimmed, 240 + 2160}};
    for (const Row& r : rows) {
        const DrawItem* t = textAt(items, r.text);
        ASSERT_NE(t, nullptr) << r.text;
        EXPECT_EQ(t->tone, r.tone) << r.text;
        // Every row has the same left edge and size. Only the top changes: 240 + 360 + 600·n for
        // row n.
        EXPECT_EQ(t->rect, (TwipRect{120 + 240, r.top, 2160, 255})) << r.text;
    }
    auto checks = ofKind(items, Kind::Check), crosses = ofKind(items, Kind::Cross);
    ASSERT_EQ(checks.size(), 1u);
    ASSERT_EQ(crosses.size(), 1u);
    // Marks are 240 twips square, 3720 twips into the frame, with the same top as their row.
    EXPECT_EQ(checks[0].rect, (TwipRect{120 + 3720, 240 + 360, 240, 240}));
    EXPECT_EQ(crosses[0].rect, (TwipRect{120 + 3720, 240 + 960, 240, 240}));
    // The marks come after the bars, so a bar reaching under a mark never hides it.
    auto lastBar = std::find_if(items.rbegin(), items.rend(), [](const DrawItem& i) { return i.kind == Kind::Bar; });
    auto firstMark = std::find_if(items.begin(), items.end(), [](const DrawItem& i) { return i.kind == Kind::Check; });
    // `rend() - lastBar - 1` turns the reverse iterator back into a forward index, so this
    // compares the position of the last bar with the position of the first tick.
    EXPECT_LT(items.rend() - lastBar - 1, firstMark - items.begin());
}

TEST(StepLayoutTest, ARunningBarCarriesItsFiguresOnTheLineBelowIt) {
    StepDisplay d = flashing();
    StepLayout layout;
    // 20480 bytes is 20.0 KiB, the total that the figures quote.
    layout.setDownloadBytes(20480);
    d.DownloadProgress.value = 10;
    // The first sample, 10% at 100 s, gives the layout a starting point for the rate. Its result
    // is not used.
    layout.items(d, 100.0);
    d.DownloadProgress.value = 60;
    auto items = layout.items(d, 105.0);  // 50 % in 5 s: 10 % a second
    // From 10% to 60% in 5 s is 10% a second. 60% of 20480 bytes is 12288 bytes, or 12.0 KiB. 10%
    // of 20 KiB is 2.0 KiB/s. The remaining 40% at 10% a second takes 4 s, shown as "0:04".
    const DrawItem* figures = textAt(items, "60%  12.0 KiB of 20.0 KiB  2.0 KiB/s  0:04 left");
    ASSERT_NE(figures, nullptr);
    // The figures line sits 15 twips under the download row's text, which is 255 twips high.
    EXPECT_EQ(figures->rect.top, 240 + 1560 + 255 + 15);
    EXPECT_EQ(figures->rect.left, 120 + 240);
    // Bars that have not moved show no figures; the overall bar is hidden.
    EXPECT_EQ(ofKind(items, Kind::Bar).size(), 2u);
    // Four row texts plus a single figures line: the bar that has not moved adds no text.
    EXPECT_EQ(ofKind(items, Kind::Text).size(), 4u + 1u);
    for (const DrawItem& i : items) EXPECT_TRUE(inside(i.rect, StepLayout::Surface())) << i.text;
    // The figures line ends above the next row.
    EXPECT_LE(figures->rect.top + figures->rect.height, 240 + 2160);
}

TEST(StepLayoutTest, TheOverallLabelAndBarTakeTheEraseRowWhenShown) {
    StepDisplay d = flashing();
    // Hiding the erase step frees its row. Once the overall label and bar are shown, they take
    // that row.
    d.step(1).visible = false;
    d.lblFileProgress.visible = true;
    d.lblFileProgress.color = kRed;
    d.OverallProgress.visible = true;
    d.OverallProgress.value = 30;
    StepLayout layout;
    auto items = layout.items(d, 0);
    EXPECT_EQ(textAt(items, "Erasing old software"), nullptr);
    const DrawItem* l = textAt(items, "Overall Download Progress");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->rect.top, 240 + 960);
    EXPECT_EQ(l->tone, Tone::Alert);
    ASSERT_NE(textAt(items, "30%"), nullptr);
    // The percentage sits 270 twips below the label, which is the top of its row.
    EXPECT_EQ(textAt(items, "30%")->rect.top, 240 + 960 + 270);
}

TEST(StepLayoutTest, TheVerifyFrameShowsItsLabelBarAndPercentageBeneathTheFlashFrame) {
    StepDisplay d = flashing();
    d.fraVerify.visible = true;
    // 42.7 is shown as "42%": the percentage is cut down to a whole number, not rounded.
    d.VerifyProgress.value = 42.7f;
    StepLayout layout;
    auto items = layout.items(d, 0);
    const DrawItem* label = textAt(items, "Please wait while verifying file...");
    const DrawItem* pct = textAt(items, "42%");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(pct, nullptr);
    EXPECT_EQ(pct->rect.top, 600);
    // The percentage sits to the right of the bar, at least 3495 twips into the verify frame.
    EXPECT_GE(pct->rect.left, 240 + 3495);
    // The verify frame comes first, so the flash frame's panel covers it.
    EXPECT_LT(label - items.data(), std::find_if(items.begin() + 1, items.end(), [](const DrawItem& i) {
                                         return i.kind == Kind::CaptionedFrame;
                                     }) - items.begin());
    d.fraFlash.visible = false;
    auto verifyOnly = layout.items(d, 0);
    // Without the flash frame, only the verify frame's single bar is left, and there is no
    // captioned frame.
    EXPECT_EQ(ofKind(verifyOnly, Kind::CaptionedFrame).size(), 0u);
    EXPECT_EQ(ofKind(verifyOnly, Kind::Bar).size(), 1u);
}

TEST(StepLayoutTest, TheCoprocessorDisplayGreysStepsUntilTheyStartAndMarksEachRow) {
    SiLabsDisplay d;
    // On this display, enabled labels are drawn in the Text tone and disabled ones are dimmed. The
    // heading and the two steps that have started are enabled here.
    d.lblFormHeading.enabled = true;
    d.lblInPgmMode.enabled = true;
    d.imgScannerPGMOK.visible = true;
    d.lblErase.enabled = true;
    d.imgEraseFail.visible = true;
    d.progress.visible = true;
    d.progress.value = 50;
    StepLayout layout;
    // 2048 bytes at 50% gives the "1.0 KiB of 2.0 KiB" figures. There is only one sample, so no
    // rate or time left is shown.
    layout.setDownloadBytes(2048);
    auto items = layout.items(d, 0);
    ASSERT_EQ(ofKind(items, Kind::CaptionedFrame).size(), 1u);
    EXPECT_EQ(ofKind(items, Kind::CaptionedFrame)[0].tone, Tone::Text);
    auto texts = ofKind(items, Kind::Text);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0].tone, Tone::Text);
    EXPECT_EQ(texts[1].tone, Tone::Text);
    EXPECT_EQ(texts[2].tone, Tone::Dimmed);
    EXPECT_EQ(texts[3].tone, Tone::Dimmed);
    ASSERT_EQ(ofKind(items, Kind::Check).size(), 1u);
    ASSERT_EQ(ofKind(items, Kind::Cross).size(), 1u);
    // The cross marks the erase step, on the second row, 960 twips below the frame top.
    EXPECT_EQ(ofKind(items, Kind::Cross)[0].rect.top, 240 + 960);
    auto bars = ofKind(items, Kind::Bar);
    ASSERT_EQ(bars.size(), 1u);
    // The coprocessor's single bar sits in the third row, to the right of the row text (2160 twips
    // wide), not under it.
    EXPECT_EQ(bars[0].rect.left, 120 + 2160);
    EXPECT_EQ(bars[0].rect.top, 240 + 1560);
    EXPECT_NE(textAt(items, "50%  1.0 KiB of 2.0 KiB"), nullptr);
    for (const DrawItem& i : items) EXPECT_TRUE(inside(i.rect, StepLayout::Surface())) << i.text;
}

}  // namespace
}  // namespace vantor::ui
