#pragma once
#include <string>
#include <vector>

#include "control/StepDisplay.h"
#include "silabs/SiLabsDisplay.h"
#include "ui/BarFigures.h"

namespace vantor::ui {

// A place on a control's surface, in twips (1440 to an inch; 15 to a pixel at 96 dots an inch).
struct TwipRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TwipRect&) const = default;
};

// How a text or mark is coloured, for a window to map onto its own palette: the window's text, the
// system's greyed text, the control's red for a step reached, or exactly the colour given.
enum class Tone { Text, Dimmed, Alert, Exact };

// One thing to draw, in drawing order. Every window draws the same list.
struct DrawItem {
    enum class Kind {
        Panel,           // the surface's background over rect
        Frame,           // an etched rectangle
        CaptionedFrame,  // an etched rectangle whose top edge runs through text at (captionLeft, captionTop)
        Text,            // one line, left and top aligned, cut at the rect
        Check,           // a green check mark, 16 by 16 pixels at the rect's top left
        Cross,           // a red cross, likewise
        Bar,             // a 0 to 100 progress bar
    };
    Kind kind = Kind::Text;
    TwipRect rect;
    std::string text;
    Tone tone = Tone::Text;
    Rgb colour;
    float value = 0;
    int captionLeft = 0;
    int captionTop = 0;
    bool operator==(const DrawItem&) const = default;
};

// What the two controls' step displays show, laid out once for every window that draws them: the
// frames, the step rows and their colours, the marks, the bars, and under each running bar its
// figures (percentage, bytes, rate, time left).
class StepLayout {
public:
    static constexpr int kRowHeight = 255;
    // The marks are 16 pixels square at any size; in twips at 96 dots an inch.
    static constexpr int kMarkTwips = 240;
    static TwipRect Surface() { return {0, 0, 4440, 3120}; }

    // Bytes behind the download and boot-loader bars (0 = unknown: the figures leave the bytes out).
    void setDownloadBytes(long bytes) { downloadBytes_ = bytes; }
    void setBootBytes(long bytes) { bootBytes_ = bytes; }
    long downloadBytes() const { return downloadBytes_; }

    // The flash control's surface as the display stands at `now` (seconds on a steady clock; the
    // rates are measured from successive calls).
    std::vector<DrawItem> items(const StepDisplay& d, double now);
    // The coprocessor control's surface.
    std::vector<DrawItem> items(const SiLabsDisplay& d, double now);

    static Tone ToneOf(const Rgb& c);

private:
    void flashFrame(std::vector<DrawItem>& out, const StepDisplay& d, double now);
    void verifyFrame(std::vector<DrawItem>& out, const StepDisplay& d, double now);
    void bar(std::vector<DrawItem>& out, int left, int top, const ProgressBar& b, BarFigures& f, long bytes,
             double now);

    long downloadBytes_ = 0;
    long bootBytes_ = 0;
    BarFigures boot_, overall_, download_, verify_, siLabs_;
};

}  // namespace vantor::ui
