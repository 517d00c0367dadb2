#pragma once
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "control/StepDisplay.h"

namespace vantor::cli {

class JsonWriter;

// Draws the control's step display on the terminal: in place on a TTY (at most about 20 redraws a
// second), as plain lines elsewhere (one per step change and per 10 % of progress). Also turns step
// changes into JSON records when a writer is given.
class StepRenderer {
public:
    enum class Mode { Tty, Plain, Quiet };
    StepRenderer(std::FILE* out, Mode mode, bool color, JsonWriter* json);

    // Byte counts behind the bars, for the bytes, rate and time-left figures (0 = unknown).
    void setDownloadBytes(long bytes) { downloadBytes_ = bytes; }
    void setBootBytes(long bytes) { bootBytes_ = bytes; }

    // Looks at the display; redraws when due (force: now).
    void update(const StepDisplay& display, bool force = false);
    // Leaves the drawing as it is and moves below it.
    void finish(const StepDisplay& display);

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
    void reportChanges(const StepDisplay& d);
    std::string barText(const ProgressBar& bar, BarState& state, long bytes, int width);
    std::string paint(const std::string& text, const char* code) const;
    double now() const;

    std::FILE* out_;
    Mode mode_;
    bool color_;
    JsonWriter* json_;
    long downloadBytes_ = 0;
    long bootBytes_ = 0;
    int drawnLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::array<RowState, 4> rows_{};
    bool flashShown_ = false;
    bool verifyShown_ = false;
    BarState boot_, overall_, download_, verify_;
};

}  // namespace vantor::cli
