/*
 * Draws the control's step display and reports its changes. Every update goes through
 * reportChanges, which emits JSON records and, in plain mode, prints lines only when a frame, row
 * state or progress decile changes. On a TTY it then throttles redraws, builds one fitted line per
 * visible row in ttyLines, and overwrites the previous drawing with cursor-up and clear-line
 * escapes. finish and detach end a drawing so that the next one starts below it; detach also keeps
 * the last lines, so that an unchanged drawing is not repeated.
 */
#include "cli/terminal/StepRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/output/JsonWriter.h"
#include "cli/terminal/FittedLine.h"
#include "cli/terminal/TerminalColours.h"
#include "cli/terminal/TerminalWidth.h"

namespace vantor::cli {

namespace {
// 50 ms allows at most 20 redraws a second; a forced update or a resize draws at once regardless.
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);
// The bars' own widths; a narrow terminal shortens them down to kLeastBarCells.
constexpr int kRowBarCells = 20;
constexpr int kVerifyBarCells = 30;
constexpr int kLeastBarCells = 5;
// What a line too wide for the terminal leaves out: the rate and time left first, then the bytes.
constexpr int kRankRate = 2;
constexpr int kRankBytes = 1;

// Picks the largest unit the value reaches: 1536 gives "1.5 KiB", 3145728 gives "3.0 MiB", 900
// gives "900 B".
std::string humanBytes(double bytes) {
    char buf[32];
    if (bytes >= 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024 * 1024));
    else if (bytes >= 1024) std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024);
    else std::snprintf(buf, sizeof buf, "%.0f B", bytes);
    return buf;
}

// Rounds to whole seconds and prints minutes:seconds with no hours, so 125.4 gives "2:05" and 3700
// gives "61:40".
std::string duration(double seconds) {
    long s = static_cast<long>(std::lround(seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}
}  // namespace

StepRenderer::StepRenderer(std::FILE* out, Mode mode, bool color, JsonWriter* json)
    : out_(out), mode_(mode), color_(color), json_(json) {
    if (mode_ == Mode::Tty) width_ = std::make_unique<TerminalWidth>(fileno(out_));
}

StepRenderer::~StepRenderer() = default;

int StepRenderer::columns() {
    // A width set with setColumns wins, then the live terminal width; without a TerminalWidth
    // (non-TTY modes) kFallback is used.
    int c = fixedColumns_ > 0 ? fixedColumns_ : width_ ? width_->columns() : TerminalWidth::kFallback;
    // The last column stays free: some terminals wrap as soon as it is written.
    return std::max(c - 1, 1);
}

double StepRenderer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

StepRenderer::RowState StepRenderer::rowState(const StepDisplay& d, int row) {
    // A row's failure mark sits four entries after its done mark and is checked first, so a row
    // showing both counts as Failed; a red label without either mark means Reached.
    if (d.imgStep[row + 4].visible) return RowState::Failed;
    if (d.imgStep[row].visible) return RowState::Done;
    if (d.lblStep[row].color == kRed) return RowState::Reached;
    return RowState::Pending;
}

const char* StepRenderer::stateName(RowState s) {
    switch (s) {
        case RowState::Pending: return "pending";
        case RowState::Reached: return "reached";
        case RowState::Done: return "done";
        case RowState::Failed: return "failed";
    }
    return "";
}

void StepRenderer::addBar(FittedLine& line, const ProgressBar& bar, BarState& st, long bytes, int cells) {
    float v = std::clamp(bar.value, 0.0f, 100.0f);
    // Timing starts at the first nonzero value, so the rate counts only progress made since then;
    // a bar first seen at 40 % measures from 40.
    if (v > 0 && st.startTime < 0) {
        st.startTime = now();
        st.startValue = v;
    }
    line.bar(v, cells, kLeastBarCells);
    char pct[16];
    std::snprintf(pct, sizeof pct, " %3.0f%%", v);
    line.text(pct);
    if (bytes > 0) line.optional("  " + humanBytes(bytes * v / 100.0) + " of " + humanBytes(bytes), kRankBytes);
    double elapsed = st.startTime < 0 ? 0 : now() - st.startTime;
    // Rate and time left wait for 0.5 s and real progress, so perSecond is never zero. Example:
    // start at 10 %, 30 % two seconds later gives 10 %/s, so 70 % left is "0:07 left"; with 1 MiB
    // behind the bar the rate is "102.4 KiB/s".
    if (elapsed > 0.5 && v > st.startValue && v < 100) {
        double perSecond = (v - st.startValue) / elapsed;
        if (bytes > 0) line.optional("  " + humanBytes(perSecond * bytes / 100.0) + "/s", kRankRate);
        line.optional("  " + duration((100 - v) / perSecond) + " left", kRankRate);
    }
}

// Runs in every mode, so JSON records are written even while a TTY is drawn in place; the stored
// frame flags and rows_ make each change reported once.
void StepRenderer::reportChanges(const StepDisplay& d) {
    bool flash = d.fraFlash.visible, verify = d.fraVerify.visible;
    if (verify != verifyShown_) {
        verifyShown_ = verify;
        if (json_) json_->emit("display", {{"frame", std::string("verify")}, {"visible", verify}});
        if (mode_ == Mode::Plain && verify) std::fprintf(out_, "%s\n", d.Label1.text.c_str());
    }
    if (flash != flashShown_) {
        flashShown_ = flash;
        if (json_) json_->emit("display", {{"frame", std::string("flash")}, {"visible", flash}});
        if (mode_ == Mode::Plain && flash) std::fprintf(out_, "%s\n", d.lblHeading.text.c_str());
    }
    for (int row = 0; row < 4; ++row) {
        RowState s = rowState(d, row);
        if (s == rows_[row]) continue;
        rows_[row] = s;
        // Row 1 shows the file progress label instead of its step label whenever that label is
        // visible.
        const Label& label = row == 1 && d.lblFileProgress.visible ? d.lblFileProgress : d.lblStep[row];
        if (json_)
            json_->emit("step", {{"row", static_cast<long long>(row)}, {"label", label.text},
                                 {"state", std::string(stateName(s))}});
        // Pending rows print nothing; a reached row prints "...." before its label.
        if (mode_ == Mode::Plain && s != RowState::Pending)
            std::fprintf(out_, "[%s] %s\n", s == RowState::Done ? "done" : s == RowState::Failed ? "FAILED" : "....",
                         label.text.c_str());
    }
    if (mode_ != Mode::Plain) return;
    struct {
        const ProgressBar& bar;
        BarState& state;
        const char* name;
    } bars[] = {{d.BootDownloadProgress, boot_, "Boot loader"},
                {d.OverallProgress, overall_, "Overall"},
                {d.DownloadProgress, download_, "Download"},
                {d.VerifyProgress, verify_, "Verify"}};
    for (auto& b : bars) {
        // Example: 37 % gives decile 3 and prints "30%". A decile lower than the last one (a bar
        // that started over) resets lastDecile to -1, so the new decile prints again; a value of 0
        // or less prints nothing.
        float decile = std::floor(std::clamp(b.bar.value, 0.0f, 100.0f) / 10.0f);
        if (b.bar.value <= 0 || decile == b.state.lastDecile) continue;
        if (decile < b.state.lastDecile) b.state.lastDecile = -1;
        if (decile > b.state.lastDecile) {
            b.state.lastDecile = decile;
            std::fprintf(out_, "  %s %3.0f%%\n", b.name, decile * 10);
        }
    }
    std::fflush(out_);
}

void StepRenderer::update(const StepDisplay& d, bool force) {
    reportChanges(d);
    if (mode_ != Mode::Tty) return;
    // After a resize the drawing is fitted to the new width at once.
    bool resized = width_ && width_->resized();
    auto t = std::chrono::steady_clock::now();
    // An unforced, non-resize update within 50 ms of the last drawing is dropped.
    if (!force && !resized && t - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = t;
    drawTty(d);
}

std::vector<std::string> StepRenderer::ttyLines(const StepDisplay& d) {
    const int width = columns();
    std::vector<std::string> lines;
    if (d.fraVerify.visible) {
        FittedLine line;
        line.label(d.Label1.text, FittedLine::columnsOf(d.Label1.text) + 2);
        addBar(line, d.VerifyProgress, verify_, 0, kVerifyBarCells);
        std::string text = line.render(width, color_);
        // A verify line identical to the one left above by detach is not drawn a second time.
        if (text != verifyLeftAbove_) lines.push_back(text);
    } else {
        // Forgetting the left-above line once verification is hidden lets a later verify line draw
        // again.
        verifyLeftAbove_.clear();
    }
    if (!d.fraFlash.visible) return lines;
    lines.push_back(FittedLine().text(d.lblHeading.text).render(width, color_));
    // The bars line up behind the longest label the rows can show.
    int labelColumns = FittedLine::columnsOf(d.lblFileProgress.text);
    for (const Label& l : d.lblStep) labelColumns = std::max(labelColumns, FittedLine::columnsOf(l.text));
    labelColumns += 2;
    for (int row = 0; row < 4; ++row) {
        const Label& label = row == 1 && d.lblFileProgress.visible ? d.lblFileProgress : d.lblStep[row];
        RowState s = rowState(d, row);
        FittedLine line;
        line.text(" ");
        if (s == RowState::Done) line.text("\u2714", kGreenCode);
        else if (s == RowState::Failed) line.text("\u2718", kRedCode);
        else line.text(" ");
        line.text(" ").label(label.text, labelColumns, s == RowState::Pending ? kGrayCode : kRedCode);
        // Each bar goes on the row whose fixed top matches the bar's top; several bars may share a
        // row and none may match.
        int top = StepDisplay::kRowTop[row];
        if (d.BootDownloadProgress.visible && d.BootDownloadProgress.top == top)
            addBar(line, d.BootDownloadProgress, boot_, bootBytes_, kRowBarCells);
        if (d.OverallProgress.visible && d.OverallProgress.top == top)
            addBar(line, d.OverallProgress, overall_, 0, kRowBarCells);
        if (d.DownloadProgress.visible && d.DownloadProgress.top == top)
            addBar(line, d.DownloadProgress, download_, downloadBytes_, kRowBarCells);
        lines.push_back(line.render(width, color_));
    }
    return lines;
}

void StepRenderer::drawTty(const StepDisplay& d) {
    std::vector<std::string> lines = ttyLines(d);
    if (detached_) {
        // Drawn above the text that was written since; a copy below it would show nothing new.
        if (lines == lastLines_) return;
        detached_ = false;
    }
    lastLines_ = lines;
    std::string out;
    // ESC[nF moves the cursor to the start of the line n lines up, back to the top of the previous
    // drawing; ESC[2K clears each line before it is rewritten.
    if (drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "F";
    for (auto& l : lines) out += "\x1b[2K" + l + "\n";
    // A drawing shorter than the last one blanks the leftover lines, and drawnLines_ never
    // shrinks, so the cursor always returns to the top of the tallest drawing.
    for (int extra = static_cast<int>(lines.size()); extra < drawnLines_; ++extra) out += "\x1b[2K\n";
    drawnLines_ = std::max<int>(drawnLines_, static_cast<int>(lines.size()));
    std::fputs(out.c_str(), out_);
    std::fflush(out_);
}

void StepRenderer::finish(const StepDisplay& d) {
    update(d, true);
    // With no lines counted, the next drawing starts below this one instead of overwriting it.
    drawnLines_ = 0;
}

void StepRenderer::detach(const StepDisplay& d) {
    if (mode_ != Mode::Tty) return;
    update(d, true);
    // The verify line stays behind above the text that follows, so it is remembered and ttyLines
    // will not add it again while it is unchanged.
    if (d.fraVerify.visible && verifyLeftAbove_.empty() && !lastLines_.empty()) verifyLeftAbove_ = lastLines_.front();
    drawnLines_ = 0;
    detached_ = true;
}

}  // namespace vantor::cli
