#pragma once
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/StepDisplay.h"

namespace vantor::cli {

class FittedLine;
class JsonWriter;
class TerminalWidth;

// Draws the control's step display on the terminal: in place on a TTY (at most about 20 redraws a
// second, every line fitted to the terminal's width so that none wraps), as plain lines elsewhere
// (one per step change and per 10 % of progress). Also turns step changes into JSON records when a
// writer is given.
class StepRenderer {
public:
    enum class Mode { Tty, Plain, Quiet };
    StepRenderer(std::FILE* out, Mode mode, bool color, JsonWriter* json);
    ~StepRenderer();

    // Draws for this many columns instead of following the terminal's width (a file, a test).
    void setColumns(int columns) { fixedColumns_ = columns; }

    // Byte counts behind the bars, for the bytes, rate and time-left figures (0 = unknown).
    void setDownloadBytes(long bytes) { downloadBytes_ = bytes; }
    void setBootBytes(long bytes) { bootBytes_ = bytes; }

    // Looks at the display; redraws when due (force: now).
    void update(const StepDisplay& display, bool force = false);
    // Leaves the drawing as it is and moves below it.
    void finish(const StepDisplay& display);
    // Something else is about to be written to the terminal (a message, a question, a result line):
    // the drawing is brought up to date and left where it is, and the next one starts below that
    // text instead of drawing over it. A next drawing that would show nothing new is left out.
    void detach(const StepDisplay& display);

    enum class RowState { Pending, Reached, Done, Failed };
    static RowState rowState(const StepDisplay& d, int row);
    static const char* stateName(RowState s);

private:
    struct BarState {
        float lastDecile = -1;
        double startTime = -1;
        float startValue = 0;
    };
    void drawTty(const StepDisplay& d);
    std::vector<std::string> ttyLines(const StepDisplay& d);
    void reportChanges(const StepDisplay& d);
    void addBar(FittedLine& line, const ProgressBar& bar, BarState& state, long bytes, int columns);
    int columns();
    double now() const;

    std::FILE* out_;
    Mode mode_;
    bool color_;
    JsonWriter* json_;
    long downloadBytes_ = 0;
    long bootBytes_ = 0;
    std::unique_ptr<TerminalWidth> width_;
    int fixedColumns_ = 0;
    int drawnLines_ = 0;
    bool detached_ = false;
    std::vector<std::string> lastLines_;
    // The finished verify line left above text written since; while it stays up unchanged during a
    // flash (the Bluetooth cradle keeps it), it is not drawn a second time.
    std::string verifyLeftAbove_;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::array<RowState, 4> rows_{};
    bool flashShown_ = false;
    bool verifyShown_ = false;
    BarState boot_, overall_, download_, verify_;
};

}  // namespace vantor::cli
