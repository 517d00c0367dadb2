#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

#include <vector>

namespace vantor {

struct Rgb;
namespace ui {
struct DrawItem;
}

// Draws the parts that the controls' step displays are made of: etched frames, labels, the check
// and cross marks and progress bars. The surfaces are laid out in twips, as the controls have always
// been; Twips() turns a place given in twips into pixels at 15 twips a pixel.
class StepPainter {
public:
    static constexpr int kTwipsPerPixel = 15;
    // The marks are 16 by 16 pixels wherever they stand.
    static constexpr int kMarkSize = 16;
    // Labels and progress bars are one row of text high.
    static constexpr int kRowHeight = 255;

    StepPainter(QPainter& painter, const QWidget& widget);

    static int Twips(int twips);
    static QRect Twips(int left, int top, int width, int height);
    // Arial at eight points, or the closest face installed.
    static QFont ControlFont();
    static QColor Colour(const Rgb& rgb);

    // An etched rectangle, as a frame without a caption is drawn.
    void frame(const QRect& r);
    // An etched rectangle whose top edge runs through the middle of its caption, which sits at
    // captionAt in the frame's own pixels.
    void captionedFrame(const QRect& r, const QString& caption, QPoint captionAt, const QColor& colour);
    // Text in the control font, left and top aligned, cut at the label's width.
    void label(const QRect& r, const QString& text, const QColor& colour);
    void check(QPoint topLeft);
    void cross(QPoint topLeft);
    // A 0 to 100 bar; values outside that range are drawn at its ends.
    void progressBar(const QRect& r, float value);

    // Draws a control's surface as the shared layout lists it.
    void draw(const std::vector<ui::DrawItem>& items);
    QColor tone(const ui::DrawItem& item) const;

    // The pixel width that a caption takes in the control font.
    static int CaptionWidth(const QString& caption);

private:
    QPainter& p_;
    const QWidget& w_;
};

}  // namespace vantor
