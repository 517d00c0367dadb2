/*
 * Turns the layout's draw items, given in twips, into Qt painting on one widget. Each item's
 * rectangle is converted to pixels, then filled, framed, captioned, labelled, marked with a check
 * or a cross, or drawn as a native progress bar. Colours come from the widget's palette unless an
 * item carries its own RGB, and text always uses the 8-point Arial control font. The helpers that
 * change pen, font, clip or transform save and restore the painter around their work, so one
 * item's settings do not carry into the next.
 */
#include "StepPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "control/StepDisplay.h"
#include "ui/StepLayout.h"

namespace vantor {

namespace {
// The bar runs in tenths of a percent so that a fractional report still moves it.
constexpr int kBarSteps = 1000;
const QColor kCheckGreen(0, 128, 0);
const QColor kCrossRed(255, 0, 0);
}  // namespace

StepPainter::StepPainter(QPainter& painter, const QWidget& widget) : p_(painter), w_(widget) {}

// Divides as a double, then rounds to the nearest pixel with halves away from zero, so a fraction
// is not truncated first.
int StepPainter::Twips(int twips) { return static_cast<int>(std::lround(twips / double(kTwipsPerPixel))); }

// Each of the four values is rounded on its own, so Twips(left) plus Twips(width) can differ by
// one pixel from Twips(left + width).
QRect StepPainter::Twips(int left, int top, int width, int height) {
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

QFont StepPainter::ControlFont() {
    QFont f(QStringLiteral("Arial"));
    // The style hint lets font matching fall back to a sans-serif face where Arial is missing.
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

QColor StepPainter::Colour(const Rgb& rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

int StepPainter::CaptionWidth(const QString& caption) {
    return QFontMetrics(ControlFont()).horizontalAdvance(caption);
}

void StepPainter::frame(const QRect& r) {
    p_.save();
    // With antialiasing off, each one-pixel line stays on whole pixels. The darker Mid outline and
    // the Light one a pixel further in and to the lower right together give an etched edge.
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(w_.palette().color(QPalette::Mid));
    p_.drawRect(r.adjusted(0, 0, -2, -2));
    p_.setPen(w_.palette().color(QPalette::Light));
    p_.drawRect(r.adjusted(1, 1, -1, -1));
    p_.restore();
}

void StepPainter::captionedFrame(const QRect& r, const QString& caption, QPoint captionAt, const QColor& colour) {
    // Example: with a font height of 13, half is 6. The frame's top edge moves down by
    // captionAt.y() + 6 so it runs through the caption's middle, and the fill behind the caption
    // is 14 pixels tall, starting 2 pixels left of it and 4 pixels wider than the text.
    const int half = QFontMetrics(ControlFont()).height() / 2;
    frame(r.adjusted(0, captionAt.y() + half, 0, 0));
    // The caption's own background hides the edge behind it.
    QRect behind(r.left() + captionAt.x() - 2, r.top() + captionAt.y(), CaptionWidth(caption) + 4, 2 * half + 2);
    p_.fillRect(behind, w_.palette().color(QPalette::Window));
    label(QRect(r.topLeft() + captionAt, QSize(CaptionWidth(caption) + 1, Twips(kRowHeight))), caption, colour);
}

void StepPainter::label(const QRect& r, const QString& text, const QColor& colour) {
    p_.save();
    p_.setFont(ControlFont());
    p_.setPen(colour);
    // The clip stops text that is longer than its rectangle from spilling past it.
    p_.setClipRect(r);
    p_.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p_.restore();
}

void StepPainter::check(QPoint topLeft) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    // The strokes use local coordinates from topLeft and, with the pen's width and round caps,
    // stay within a 16 by 16 pixel square.
    p_.translate(topLeft);
    QPen pen(kCheckGreen, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p_.setPen(pen);
    QPainterPath path;
    path.moveTo(2.5, 8.5);
    path.lineTo(6.0, 12.5);
    path.lineTo(13.5, 3.0);
    p_.drawPath(path);
    p_.restore();
}

void StepPainter::cross(QPoint topLeft) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    // The cross uses the same local 16 by 16 square as the check.
    p_.translate(topLeft);
    p_.setPen(QPen(kCrossRed, 2.6, Qt::SolidLine, Qt::RoundCap));
    p_.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p_.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    p_.restore();
}

QColor StepPainter::tone(const ui::DrawItem& item) const {
    switch (item.tone) {
        // Text follows the palette's WindowText so it matches the current theme. Every other tone
        // uses the item's own RGB.
        case ui::Tone::Text: return w_.palette().color(QPalette::WindowText);
        default: return Colour(item.colour);
    }
}

void StepPainter::draw(const std::vector<ui::DrawItem>& items) {
    using Kind = ui::DrawItem::Kind;
    // Items are painted in list order, so a later item covers an earlier one where they overlap.
    for (const ui::DrawItem& i : items) {
        const QRect r = Twips(i.rect.left, i.rect.top, i.rect.width, i.rect.height);
        switch (i.kind) {
            case Kind::Panel: p_.fillRect(r, w_.palette().color(QPalette::Window)); break;
            case Kind::Frame: frame(r); break;
            case Kind::CaptionedFrame:
                captionedFrame(r, QString::fromStdString(i.text), QPoint(Twips(i.captionLeft), Twips(i.captionTop)),
                               tone(i));
                break;
            case Kind::Text: label(r, QString::fromStdString(i.text), tone(i)); break;
            case Kind::Check: check(r.topLeft()); break;
            case Kind::Cross: cross(r.topLeft()); break;
            case Kind::Bar: progressBar(r, i.value); break;
        }
    }
}

void StepPainter::progressBar(const QRect& r, float value) {
    QStyleOptionProgressBar opt;
    // initFrom copies the widget's palette, state and direction, so the style draws the bar as it
    // would for that widget.
    opt.initFrom(&w_);
    opt.rect = r;
    opt.minimum = 0;
    opt.maximum = kBarSteps;
    // Example: a value of 42.37 becomes 424 of 1000. NaN paints as 0, and 150 is clamped to 1000.
    double clamped = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 100.0);
    opt.progress = static_cast<int>(std::lround(clamped * kBarSteps / 100.0));
    opt.textVisible = false;
    opt.state |= QStyle::State_Horizontal;
    w_.style()->drawControl(QStyle::CE_ProgressBar, &opt, &p_, &w_);
}

}  // namespace vantor
