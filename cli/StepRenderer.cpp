/*
 * Turns successive StepDisplay snapshots into terminal output and JSON records. Each update first
 * calls reportChanges, which compares the snapshot with the last state it saw (frame visibility,
 * the four row states, bar deciles). It emits records for what changed and, in Plain mode, prints
 * lines. In Tty mode update then redraws the whole block in place with cursor-up escapes, at most
 * once per 50 ms unless forced. Each bar's BarState remembers when it first moved, for rate and
 * time-left figures, and the last decile printed.
 */
#include "cli/StepRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/JsonWriter.h"

namespace vantor::cli {

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(50);
const char* kGrayCode = "90";
const char* kRedCode = "31";
const char* kGreenCode = "32";

// For example, 900 gives "900 B", 1536 gives "1.5 KiB" and 1048576 gives "1.0 MiB".
std::string humanBytes(double bytes) {
    char buf[32];
    if (bytes >= 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024 * 1024));
    else if (bytes >= 1024) std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024);
    else std::snprintf(buf, sizeof buf, "%.0f B", bytes);
    return buf;
}

// Rounds to whole seconds and does not cap minutes: 125.6 gives "2:06" and 3700 gives "61:40".
std::string duration(double seconds) {
    long s = static_cast<long>(std::lround(seconds));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}
}  // namespace

StepRenderer::StepRenderer(std::FILE* out, Mode mode, bool color, JsonWriter* json)
    : out_(out), mode_(mode), color_(color), json_(json) {}

// Seconds on the steady clock; only differences between two calls have meaning.
double StepRenderer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

StepRenderer::RowState StepRenderer::rowState(const StepDisplay& d, int row) {
    // The failure icon for a row is at row + 4 and is checked first, so a row showing both icons
    // counts as failed; a red label without an icon means the step has been reached.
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

std::string StepRenderer::paint(const std::string& text, const char* code) const {
    if (!color_) return text;
    // An ANSI colour escape around the text, followed by a reset.
    return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

std::string StepRenderer::barText(const ProgressBar& bar, BarState& st, long bytes, int width) {
    float v = std::clamp(bar.value, 0.0f, 100.0f);
    // The rate is measured from the first moment the bar is above zero, not from zero, so time
    // spent before the bar moved does not lower it.
    if (v > 0 && st.startTime < 0) {
        st.startTime = now();
        st.startValue = v;
    }
    // Rounds to the nearest cell: 55 % of 30 is 16.5, plus 0.5 gives 17 '#' and 13 '-'.
    int filled = static_cast<int>(v / 100.0f * width + 0.5f);
    std::string text = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
    char pct[16];
    std::snprintf(pct, sizeof pct, " %3.0f%%", v);
    text += pct;
    if (bytes > 0) text += "  " + humanBytes(bytes * v / 100.0) + " of " + humanBytes(bytes);
    double elapsed = st.startTime < 0 ? 0 : now() - st.startTime;
    // Requiring v above startValue keeps perSecond positive, so the division cannot be by zero.
    // For example, 10 % at start and 40 % six seconds later gives 5 %/s and "0:12 left"; with 1
    // MiB behind the bar that is 51.2 KiB/s.
    if (elapsed > 0.5 && v > st.startValue && v < 100) {
        double perSecond = (v - st.startValue) / elapsed;
        if (bytes > 0) text += "  " + humanBytes(perSecond * bytes / 100.0) + "/s";
        text += "  " + duration((100 - v) / perSecond) + " left";
    }
    return text;
}

void StepRenderer::reportChanges(const StepDisplay& d) {
    bool flash = d.fraFlash.visible, verify = d.fraVerify.visible;
    // Frame visibility is reported only when it changes; Plain mode prints the heading only when a
    // frame appears.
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
        // Row 1 shows the file-progress label instead of its step label whenever that label is
        // visible.
        const Label& label = row == 1 && d.lblFileProgress.visible ? d.lblFileProgress : d.lblStep[row];
        if (json_)
            json_->emit("step", {{"row", static_cast<long long>(row)}, {"label", label.text},
                                 {"state", std::string(stateName(s))}});
        // Pending rows print nothing; a reached row prints "....".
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
        // Prints once per new tenth, for example 37 % prints "30%". A value at or below zero is
        // skipped. If the decile drops, as when a bar starts over, lastDecile resets so the lower
        // decile is printed again.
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
    auto t = std::chrono::steady_clock::now();
    // The redraw is throttled, but reportChanges has already run, so JSON and plain output never
    // miss a change.
    if (!force && t - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = t;
    drawTty(d);
}

void StepRenderer::drawTty(const StepDisplay& d) {
    std::vector<std::string> lines;
    if (d.fraVerify.visible)
        lines.push_back(d.Label1.text + "  " + barText(d.VerifyProgress, verify_, 0, 30));
    if (d.fraFlash.visible) {
        lines.push_back(d.lblHeading.text);
        for (int row = 0; row < 4; ++row) {
            const Label& label = row == 1 && d.lblFileProgress.visible ? d.lblFileProgress : d.lblStep[row];
            RowState s = rowState(d, row);
            std::string mark = s == RowState::Done     ? paint("\u2714", kGreenCode)
                               : s == RowState::Failed ? paint("\u2718", kRedCode)
                                                       : " ";
            std::string text = label.text;
            // Pads or cuts the label to 28 columns so the bars after it line up.
            text.resize(28, ' ');
            std::string line = " " + mark + " " + paint(text, s == RowState::Pending ? kGrayCode : kRedCode);
            // Each bar goes on the row whose kRowTop equals the bar's top position.
            int top = StepDisplay::kRowTop[row];
            if (d.BootDownloadProgress.visible && d.BootDownloadProgress.top == top)
                line += barText(d.BootDownloadProgress, boot_, bootBytes_, 24);
            if (d.OverallProgress.visible && d.OverallProgress.top == top)
                line += barText(d.OverallProgress, overall_, 0, 24);
            if (d.DownloadProgress.visible && d.DownloadProgress.top == top)
                line += barText(d.DownloadProgress, download_, downloadBytes_, 24);
            lines.push_back(line);
        }
    }
    std::string out;
    // ESC[nF moves up to the first line drawn last time, and ESC[2K clears each line before it is
    // rewritten.
    if (drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "F";
    for (auto& l : lines) out += "\x1b[2K" + l + "\n";
    // Blanks lines left over from a taller earlier drawing; drawnLines_ never shrinks, so those
    // blank lines are overwritten next time too.
    for (int extra = static_cast<int>(lines.size()); extra < drawnLines_; ++extra) out += "\x1b[2K\n";
    drawnLines_ = std::max<int>(drawnLines_, static_cast<int>(lines.size()));
    std::fputs(out.c_str(), out_);
    std::fflush(out_);
}

void StepRenderer::finish(const StepDisplay& d) {
    update(d, true);
    // Forgets the drawn block, so the next drawing starts below it instead of moving up over it.
    drawnLines_ = 0;
}

}  // namespace vantor::cli
