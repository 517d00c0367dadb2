#include "ui/StepLayout.h"

namespace vantor::ui {

namespace {

using Kind = DrawItem::Kind;

// Where the containers stand. The elements inside them carry their own places in the display model:
// the heading in fraFlash, the rows in Frame1, the verify label and bar in fraVerify.
constexpr TwipRect kFraFlash{0, 0, 4440, 3120};
constexpr TwipRect kFrame1{120, 240, 4200, 2760};  // inside fraFlash
constexpr TwipRect kFraVerify{0, 0, 4440, 1095};
constexpr int kStepLabelWidth = 2160;
constexpr int kVerifyLabelWidth = 3495;
// A bar's figures take the line under it, from the row's label to the inner frame's right edge;
// the next row starts 600 twips below, so they never reach it.
constexpr int kFiguresLeft = 240;
constexpr int kFiguresGap = 15;
constexpr int kFiguresWidth = kFrame1.width - 120 - kFiguresLeft;
// The verify frame has no room under its bar: the percentage stands beside it.
constexpr int kVerifyFiguresGap = 60;

// The coprocessor control's surface, laid out like the main control's step display: a frame
// captioned by the heading, an inner frame with one row per step, the result marks in a column on
// the right and the progress bar beside the download row, clear of the mark that ends that row.
constexpr int kSiLabsLabelLeft = 240;
constexpr int kSiLabsLabelWidth = 1860;
constexpr int kSiLabsBarLeft = 2160;
constexpr int kSiLabsDownloadRow = 2;
constexpr Rgb kDisabledGray{128, 128, 128};

DrawItem item(Kind kind, TwipRect r) {
    DrawItem i;
    i.kind = kind;
    i.rect = r;
    return i;
}

TwipRect at(int left, int top, TwipRect r) { return {left + r.left, top + r.top, r.width, r.height}; }

void label(std::vector<DrawItem>& out, int left, int top, const Label& l, int width) {
    if (!l.visible) return;
    DrawItem i = item(Kind::Text, {left + l.left, top + l.top, width, StepLayout::kRowHeight});
    i.text = l.text;
    i.colour = l.color;
    i.tone = StepLayout::ToneOf(l.color);
    out.push_back(i);
}

void mark(std::vector<DrawItem>& out, int left, int top, bool check) {
    out.push_back(item(check ? Kind::Check : Kind::Cross, {left, top, StepLayout::kMarkTwips, StepLayout::kMarkTwips}));
}

void captionedFrame(std::vector<DrawItem>& out, TwipRect r, const std::string& text, int left, int top, Rgb colour) {
    DrawItem f = item(Kind::CaptionedFrame, r);
    f.text = text;
    f.captionLeft = left;
    f.captionTop = top;
    f.colour = colour;
    f.tone = StepLayout::ToneOf(colour);
    out.push_back(f);
}

}  // namespace

Tone StepLayout::ToneOf(const Rgb& c) {
    if (c == kBlack) return Tone::Text;
    if (c == kGray) return Tone::Dimmed;
    if (c == kRed) return Tone::Alert;
    return Tone::Exact;
}

void StepLayout::bar(std::vector<DrawItem>& out, int left, int top, const ProgressBar& b, BarFigures& f, long bytes,
                     double now) {
    f.observe(b.value, now);
    if (!b.visible) return;
    DrawItem i = item(Kind::Bar, {left + b.left, top + b.top, b.width, kRowHeight});
    i.value = b.value;
    out.push_back(i);
    if (f.value() <= 0) return;
    DrawItem t = item(Kind::Text, {left + kFiguresLeft, top + b.top + kRowHeight + kFiguresGap,
                                   kFiguresWidth, kRowHeight});
    t.text = f.text(bytes);
    out.push_back(t);
}

void StepLayout::verifyFrame(std::vector<DrawItem>& out, const StepDisplay& d, double now) {
    const TwipRect r = kFraVerify;
    out.push_back(item(Kind::Panel, r));
    out.push_back(item(Kind::Frame, r));
    label(out, r.left, r.top, d.Label1, kVerifyLabelWidth);
    verify_.observe(d.VerifyProgress.value, now);
    const ProgressBar& b = d.VerifyProgress;
    if (!b.visible) return;
    DrawItem i = item(Kind::Bar, {r.left + b.left, r.top + b.top, b.width, kRowHeight});
    i.value = b.value;
    out.push_back(i);
    const int textLeft = b.left + b.width + kVerifyFiguresGap;
    DrawItem t = item(Kind::Text, {textLeft, r.top + b.top, r.width - textLeft - kVerifyFiguresGap, kRowHeight});
    const std::string figures = verify_.text(0);
    t.text = figures.substr(0, figures.find(' '));
    out.push_back(t);
}

void StepLayout::flashFrame(std::vector<DrawItem>& out, const StepDisplay& d, double now) {
    const TwipRect outer = kFraFlash;
    out.push_back(item(Kind::Panel, outer));
    const Label& h = d.lblHeading;
    if (h.visible)
        captionedFrame(out, outer, h.text, h.left, h.top, h.color);
    else
        out.push_back(item(Kind::Frame, outer));
    if (!d.Frame1.visible) {
        // The bars keep their figures' start while the frame is hidden.
        boot_.observe(d.BootDownloadProgress.value, now);
        overall_.observe(d.OverallProgress.value, now);
        download_.observe(d.DownloadProgress.value, now);
        return;
    }
    const TwipRect inner = at(outer.left, outer.top, kFrame1);
    out.push_back(item(Kind::Frame, inner));
    const int x = inner.left, y = inner.top;
    for (const Label& l : d.lblStep) label(out, x, y, l, kStepLabelWidth);
    label(out, x, y, d.lblFileProgress, kStepLabelWidth);
    bar(out, x, y, d.BootDownloadProgress, boot_, bootBytes_, now);
    bar(out, x, y, d.OverallProgress, overall_, 0, now);
    bar(out, x, y, d.DownloadProgress, download_, downloadBytes_, now);
    // A bar reaches under its row's mark (2520 + 1455 > 3720); the mark, once shown, stays in view.
    for (const StepImage& img : d.imgStep)
        if (img.visible) mark(out, x + img.left, y + img.top, img.check);
}

std::vector<DrawItem> StepLayout::items(const StepDisplay& d, double now) {
    std::vector<DrawItem> out;
    if (d.fraVerify.visible) verifyFrame(out, d, now);
    // Drawn last: a sequence that leaves the verify frame up still shows where it stands.
    if (d.fraFlash.visible) flashFrame(out, d, now);
    return out;
}

std::vector<DrawItem> StepLayout::items(const SiLabsDisplay& d, double now) {
    std::vector<DrawItem> out;
    const TwipRect outer = kFraFlash;
    out.push_back(item(Kind::Panel, outer));
    const Rgb headingColour = d.lblFormHeading.enabled ? kBlack : kDisabledGray;
    captionedFrame(out, outer, d.lblFormHeading.text, 240, 0, headingColour);
    const TwipRect inner = at(outer.left, outer.top, kFrame1);
    out.push_back(item(Kind::Frame, inner));
    const int x = inner.left, y = inner.top;
    const auto steps = d.steps();
    for (int row = 0; row < 4; ++row) {
        Label l{"", steps[row]->text, steps[row]->enabled ? kBlack : kDisabledGray, true, kSiLabsLabelLeft,
                StepDisplay::kRowTop[row]};
        label(out, x, y, l, kSiLabsLabelWidth);
    }
    // Each step's check and cross share the step's place; only one of them is ever shown.
    const auto marks = d.images();
    constexpr int kMarkRow[7] = {0, 0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 7; ++i)
        if (marks[i]->visible) mark(out, x + StepDisplay::kMarkLeft, y + StepDisplay::kRowTop[kMarkRow[i]], marks[i]->ok);
    ProgressBar b = d.progress;
    b.left = kSiLabsBarLeft;
    b.top = StepDisplay::kRowTop[kSiLabsDownloadRow];
    bar(out, x, y, b, siLabs_, downloadBytes_, now);
    return out;
}

}  // namespace vantor::ui
