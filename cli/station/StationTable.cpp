/*
 * Draws the station's view of its ports in one of three modes: Tty redraws a fixed table in place
 * with terminal escape codes, Plain prints one line for each port event, and Quiet prints nothing.
 * fit shares the width among the columns, row and lines format each port to those widths, and
 * redraw overwrites the previous drawing by moving the cursor up drawnLines_ lines. note erases
 * the table, prints its text and redraws the ports last shown, so messages scroll above the table.
 * summary draws the table a last time and prints a list of devices below it.
 */
#include "cli/station/StationTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>

#include "cli/station/StationOptions.h"
#include "cli/terminal/FittedLine.h"
#include "cli/terminal/TerminalColours.h"

namespace vantor::cli {

namespace {
// Unforced redraws closer together than this are skipped, which caps the table at ten redraws a
// second.
constexpr double kRedrawEverySeconds = 0.1;

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Cut to a width (never inside a character), with "~" where something was left out; padded.
std::string fitted(const std::string& text, int width) {
    if (width <= 0) return "";
    // Text wider than width keeps width-1 columns plus "~", so "ttyUSB0123" at width 6 becomes
    // "ttyUS~"; narrower text is padded with spaces to exactly width.
    int columns = FittedLine::columnsOf(text);
    if (columns <= width) return text + std::string(static_cast<size_t>(width - columns), ' ');
    return FittedLine::cut(text, width - 1) + "~";
}

std::string rateText(double bytesPerSecond) {
    if (bytesPerSecond <= 0) return "";
    char buf[32];
    // Rates from 1024 up are shown in KiB: 2048 gives "2.0 KiB/s" and 900 gives "900 B/s".
    if (bytesPerSecond >= 1024) std::snprintf(buf, sizeof buf, "%.1f KiB/s", bytesPerSecond / 1024);
    else std::snprintf(buf, sizeof buf, "%.0f B/s", bytesPerSecond);
    return buf;
}

std::string leftText(double seconds) {
    if (seconds < 0) return "";
    // Rounded to whole seconds, then split into minutes and seconds: 125.4 gives 2:05.
    long s = std::lround(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

std::string markFor(const StationPort& p) {
    const std::string& s = p.stepState();
    // Any state other than done or failed is shown as in progress.
    return s == "done" ? "[done]" : s == "failed" ? "[FAILED]" : "[....]";
}
}  // namespace

std::string StationTable::headline(const std::vector<const StationPort*>& ports) {
    int ok = 0, failed = 0;
    std::set<std::string> devices;
    for (const StationPort* p : ports) {
        (p->result() == StationPort::Result::Succeeded ? ok : failed)++;
        devices.insert(p->device());
    }
    auto counted = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // When each flash is on a different device the count is given in ports; repeats are shown as,
    // for example, "3 flashes on 2 ports".
    std::string head = devices.size() == ports.size()
                           ? counted(ports.size(), "port", "ports")
                           : counted(ports.size(), "flash", "flashes") + " on " + counted(devices.size(), "port", "ports");
    return "Summary: " + head + ", " + std::to_string(ok) + " succeeded, " + std::to_string(failed) + " failed";
}

std::string StationTable::resultText(const StationPort& port) {
    switch (port.result()) {
        case StationPort::Result::Waiting: return "waiting";
        // A running port shows nothing here; its bar and step show its state.
        case StationPort::Result::Running: return "";
        case StationPort::Result::Succeeded: return "success";
        case StationPort::Result::Failed: return "FAILED";
    }
    return "";
}

std::string StationTable::paint(const std::string& text, const char* code, bool colored) const {
    if (!colored || !color_) return text;
    return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

StationTable::Columns StationTable::fit(const std::vector<const StationPort*>& ports, int width) {
    // The name column is as wide as the longest port name, at least 4 for the PORT heading and at
    // most 16.
    int longest = 4;
    for (auto p : ports) longest = std::max(longest, FittedLine::columnsOf(PortName(p->device())));
    Columns c{std::min(longest, 16), 26, 24, 10, 5, 7};
    // Gaps between the columns and the percentage after the bar.
    auto total = [&] {
        // The 5 is the percentage after the bar, as in " 100%"; each 1 is a gap between columns.
        int t = c.name + 1 + c.step + 1 + c.bar + 5 + 1 + c.result;
        if (c.rate) t += c.rate + 1;
        if (c.left) t += c.left + 1;
        return t;
    };
    const int minBar = 6;
    // Columns give way in a fixed order: the bar down to 12, the rate dropped, the step down to
    // 16, the time left dropped, the bar down to 6, then the name and the step down to 8; when
    // even that is too wide, the loop stops and the table stays wider than the width.
    while (total() > width) {
        // Each shrink takes at most the overflow: with an 8-column name the full table needs 90
        // columns, and at width 80 the bar alone gives up 10 and becomes 14.
        if (c.bar > 12) c.bar = std::max(12, c.bar - (total() - width));
        else if (c.rate) c.rate = 0;
        else if (c.step > 16) c.step = std::max(16, c.step - (total() - width));
        else if (c.left) c.left = 0;
        else if (c.bar > minBar) c.bar = std::max(minBar, c.bar - (total() - width));
        else if (c.name > 8) c.name = std::max(8, c.name - (total() - width));
        else if (c.step > 8) c.step = std::max(8, c.step - (total() - width));
        else break;
    }
    return c;
}

std::string StationTable::row(const StationPort& p, const Columns& c, bool colored) const {
    std::string line = fitted(PortName(p.device()), c.name) + " ";
    std::string step = fitted(p.step(), c.step);
    // The step is gray while the port waits and red when its step failed; other steps keep the
    // terminal's colour.
    line += paint(step, p.stepState() == "failed" ? kRedCode : kGrayCode,
                  colored && (p.stepState() == "failed" || p.result() == StationPort::Result::Waiting)) +
            " ";
    // A succeeded port shows a full bar even when its last reported percent was lower.
    double v = p.result() == StationPort::Result::Succeeded ? 100 : p.percent();
    if (v >= 0) {
        v = std::clamp(v, 0.0, 100.0);
        int inner = c.bar - 2;
        // Rounded to the nearest cell: 50% of a 22-cell inside (a bar of 24) fills 11.
        int filled = static_cast<int>(v / 100.0 * inner + 0.5);
        char pct[8];
        std::snprintf(pct, sizeof pct, " %3.0f%%", v);
        line += '[';
        line.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(inner - filled), '-');
        line += ']';
        line += pct;
    } else {
        // Without a bar, the same width is left blank so that later columns stay aligned.
        line += std::string(c.bar + 5, ' ');
    }
    // Rate and time left are shown only while the port runs.
    bool live = p.result() == StationPort::Result::Running;
    // Appended piece by piece here and below: GCC 12 at -O3 reports a false overlap (-Wrestrict)
    // for a literal + a temporary.
    if (c.rate) line.append(" ").append(fitted(live ? rateText(p.bytesPerSecond()) : "", c.rate));
    if (c.left) line.append(" ").append(fitted(live ? leftText(p.secondsLeft()) : "", c.left));
    std::string result = resultText(p);
    const char* code = p.result() == StationPort::Result::Failed ? kRedCode : kGreenCode;
    line.append(" ").append(paint(result, code, colored && !result.empty()));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::vector<std::string> StationTable::lines(const std::vector<const StationPort*>& ports, int width) const {
    Columns c = fit(ports, width);
    std::string head = fitted("PORT", c.name) + " " + fitted("STEP", c.step) + " " + fitted("PROGRESS", c.bar + 5);
    if (c.rate) head.append(" ").append(fitted("RATE", c.rate));
    if (c.left) head.append(" ").append(fitted("LEFT", c.left));
    head += " RESULT";
    std::vector<std::string> out{head};
    // These rows are uncoloured; redraw builds its own coloured rows with the same widths.
    for (auto p : ports) out.push_back(row(*p, c, false));
    return out;
}

void StationTable::erase() {
    if (mode_ != Mode::Tty || drawnLines_ == 0) return;
    // Moves the cursor to the start of the first drawn line and clears to the end of the screen.
    std::fprintf(out_, "\x1b[%dF\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

void StationTable::note(const std::string& text) {
    if (mode_ == Mode::Quiet) return;
    erase();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    // The table comes back below the note, with the ports last passed to redraw.
    if (mode_ == Mode::Tty) redraw(shown_, true);
}

void StationTable::plain(const StationPort& port, const std::string& text) {
    if (mode_ != Mode::Plain) return;
    std::fprintf(out_, "%s: %s\n", port.device().c_str(), text.c_str());
    std::fflush(out_);
}

void StationTable::started(const StationPort& port) { plain(port, "started"); }

void StationTable::stepChanged(const StationPort& port) { plain(port, markFor(port) + " " + port.step()); }

void StationTable::ended(const StationPort& port) {
    if (port.result() == StationPort::Result::Succeeded) plain(port, "success");
    else plain(port, "FAILED: " + port.error());
}

void StationTable::redraw(const std::vector<const StationPort*>& ports, bool force) {
    // Remembered in every mode, so that note can redraw the table later.
    shown_ = ports;
    if (mode_ != Mode::Tty) return;
    double now = monotonicSeconds();
    if (!force && now - lastDraw_ < kRedrawEverySeconds) return;
    lastDraw_ = now;
    // fit and lines both get width_ - 1, so the heading and the rows share one set of column
    // widths.
    Columns c = fit(ports, width_ - 1);
    std::vector<std::string> text = lines(ports, width_ - 1);
    std::string out;
    // The cursor goes back to the top of the previous drawing, and each line is cleared before it
    // is rewritten.
    if (drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "F";
    out += "\x1b[2K" + text[0] + "\n";
    for (auto p : ports) out += "\x1b[2K" + row(*p, c, true) + "\n";
    int drawn = static_cast<int>(ports.size()) + 1;
    // When fewer lines are drawn than before, the leftover old lines are blanked; drawnLines_
    // keeps the larger count so the next redraw still moves up over all of them.
    for (int extra = drawn; extra < drawnLines_; ++extra) out += "\x1b[2K\n";
    drawnLines_ = std::max(drawnLines_, drawn);
    std::fputs(out.c_str(), out_);
    std::fflush(out_);
}

void StationTable::summary(const std::vector<const StationPort*>& ports, const std::string& headline) {
    if (mode_ == Mode::Quiet) return;
    if (mode_ == Mode::Tty) redraw(ports, true);
    // With no drawn lines counted, later erase calls leave this final table on screen.
    drawnLines_ = 0;
    std::fprintf(out_, "\n%s\n", headline.c_str());
    size_t width = 4;
    // The list shows full device paths rather than port names, so its column is sized to the
    // longest path.
    for (auto p : ports) width = std::max(width, p->device().size());
    for (auto p : ports) {
        std::string result = resultText(*p);
        // A flash that did not end is listed as unfinished instead of blank.
        if (result.empty()) result = "unfinished";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%6.1f s", p->seconds());
        std::string line = "  " + fitted(p->device(), static_cast<int>(width)) + "  " + fitted(result, 10) + " " + seconds;
        if (p->result() == StationPort::Result::Failed) line += "  " + p->error();
        std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
}

}  // namespace vantor::cli
