#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "cli/station/StationPort.h"

namespace vantor::cli {

// How a station shows its ports. On a terminal: one live table redrawn in place (port, step,
// progress, rate, time left, result), fitted to the terminal's width. Elsewhere: one line per port
// per step change. Quiet: nothing (the --json stream says it all). A summary at the end in the
// first two.
//
// The table fits its columns to the width itself rather than line by line (FittedLine), so that
// every row and the heading keep the same columns: the bars give up columns first, then the rate
// goes, the step column narrows, the time left goes, and the bars shrink to their least.
class StationTable {
public:
    enum class Mode { Tty, Plain, Quiet };
    StationTable(std::FILE* out, Mode mode, bool color) : out_(out), mode_(mode), color_(color) {}

    // The terminal's width in columns (the table fits itself into it).
    void setWidth(int columns) { width_ = columns; }
    // A line above the table (a device that appeared, what the station waits for).
    void note(const std::string& text);
    void started(const StationPort& port);
    void stepChanged(const StationPort& port);
    void ended(const StationPort& port);
    // Redraws the table when due (force: now); only on a terminal.
    void redraw(const std::vector<const StationPort*>& ports, bool force = false);
    // Leaves the table as drawn and writes the summary below it.
    void summary(const std::vector<const StationPort*>& ports, const std::string& headline);

    // The table's lines for a width, the heading first (what redraw() draws, without colour).
    std::vector<std::string> lines(const std::vector<const StationPort*>& ports, int width) const;
    static std::string resultText(const StationPort& port);
    // The summary's first line. It counts flashes, which are ports unless a watched device came back
    // and was flashed again: then it names both counts.
    static std::string headline(const std::vector<const StationPort*>& ports);

private:
    struct Columns {
        int name, step, bar, rate, left, result;
    };
    static Columns fit(const std::vector<const StationPort*>& ports, int width);
    std::string row(const StationPort& port, const Columns& c, bool colored) const;
    std::string paint(const std::string& text, const char* code, bool colored) const;
    void erase();
    void plain(const StationPort& port, const std::string& text);

    std::FILE* out_;
    Mode mode_;
    bool color_;
    int width_ = 80;
    int drawnLines_ = 0;
    double lastDraw_ = 0;
    std::vector<const StationPort*> shown_;
};

}  // namespace vantor::cli
