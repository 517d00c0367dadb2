#pragma once
// A small model of a terminal screen, fed with what a program wrote to its terminal, so that a test
// sees what a user would see: text placed at the cursor, automatic wrap at the right margin (counted,
// because a live display that wraps is broken), lines scrolled off the top kept as history, and the
// few control sequences a live display uses. Any other sequence is recorded, so that a test notices
// output the model does not understand instead of passing on a wrong picture.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantor::testing {

class ScreenModel {
public:
    ScreenModel(int columns, int rows)
        : columns_(columns), rows_(rows), screen_(rows, Row(columns)), continued_(rows, false) {}

    // Bytes as the terminal receives them (after the line discipline: "\r\n" for a newline).
    void feed(const std::string& bytes) {
        for (char c : bytes) feedByte(static_cast<unsigned char>(c));
    }

    // The terminal window is made narrower or wider: like xterm, rows keep their cells (cut at the new
    // margin) and nothing is reflowed.
    void resize(int columns) {
        columns_ = columns;
        for (auto& row : screen_) row.resize(static_cast<size_t>(columns));
        col_ = std::min(col_, columns_ - 1);
        pendingWrap_ = false;
    }

    // Everything shown so far, the history first, each line without its trailing blanks, and without
    // the blank lines below the last text. A line that wrapped is given whole, joined with the rows
    // it wrapped onto (as `tmux capture-pane -J` does), so a test can tell it from two lines.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        auto add = [&](const std::string& row, bool continued) {
            if (continued && !out.empty()) out.back() += row;
            else out.push_back(row);
        };
        for (size_t i = 0; i < history_.size(); ++i) add(history_[i], historyContinued_[i]);
        for (size_t i = 0; i < screen_.size(); ++i)
            add(text(screen_[i], i + 1 < screen_.size() && continued_[i + 1]), continued_[i]);
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    int wraps() const { return wraps_; }
    const std::vector<std::string>& unknownSequences() const { return unknown_; }
    int columns() const { return columns_; }

    // Display columns of a line as lines() gives it (one per character).
    static int width(const std::string& line) {
        return static_cast<int>(std::count_if(line.begin(), line.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    }

private:
    using Row = std::vector<std::string>;  // one UTF-8 character per cell; "" is blank

    // A row's text; a row that continues onto the next keeps its trailing blanks, they are part of the line.
    static std::string text(const Row& row, bool keepBlanks = false) {
        std::string s;
        for (const auto& cell : row) s += cell.empty() ? " " : cell;
        return keepBlanks ? s : s.substr(0, s.find_last_not_of(' ') + 1);
    }

    void feedByte(unsigned char c) {
        if (!escape_.empty()) return feedEscape(c);
        if (utf8Left_ > 0) {
            utf8_ += static_cast<char>(c);
            if (--utf8Left_ == 0) put(utf8_);
            return;
        }
        switch (c) {
            case 0x1B: escape_ = "\x1b"; return;
            case '\r': col_ = 0; pendingWrap_ = false; return;
            case '\n': lineFeed(); pendingWrap_ = false; return;
            case '\b': if (col_ > 0) --col_; pendingWrap_ = false; return;
            case '\a': return;
            default: break;
        }
        if (c < 0x20) {
            unknown_.push_back(std::string(1, static_cast<char>(c)));
            return;
        }
        if (c >= 0xC0) {
            utf8_ = std::string(1, static_cast<char>(c));
            utf8Left_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            return;
        }
        put(std::string(1, static_cast<char>(c)));
    }

    void feedEscape(unsigned char c) {
        escape_ += static_cast<char>(c);
        if (escape_.size() == 2) {
            if (c != '[') {
                unknown_.push_back(escape_);
                escape_.clear();
            }
            return;
        }
        if (c < 0x40 || c > 0x7E) return;  // parameters and intermediates until the final byte
        std::string params = escape_.substr(2, escape_.size() - 3);
        std::string sequence = escape_;
        escape_.clear();
        int n = params.empty() ? 0 : std::atoi(params.c_str());
        switch (c) {
            case 'm': return;  // colours take no room
            case 'K':
                if (n == 2) std::fill(screen_[row_].begin(), screen_[row_].end(), "");
                else if (n == 0) std::fill(screen_[row_].begin() + col_, screen_[row_].end(), "");
                else unknown_.push_back(sequence);
                if (col_ == 0 || n == 2) continued_[row_] = false;
                return;
            case 'J':
                if (n != 0) return unknown_.push_back(sequence);
                std::fill(screen_[row_].begin() + col_, screen_[row_].end(), "");
                for (int r = row_ + 1; r < rows_; ++r) {
                    std::fill(screen_[r].begin(), screen_[r].end(), "");
                    continued_[r] = false;
                }
                return;
            case 'F':
            case 'A':
                row_ = std::max(row_ - std::max(n, 1), 0);
                if (c == 'F') col_ = 0;
                pendingWrap_ = false;
                return;
            default: unknown_.push_back(sequence);
        }
    }

    void put(const std::string& ch) {
        if (pendingWrap_) {
            ++wraps_;
            col_ = 0;
            lineFeed();
            continued_[row_] = true;
            pendingWrap_ = false;
        }
        screen_[row_][col_] = ch;
        if (col_ == columns_ - 1) pendingWrap_ = true;
        else ++col_;
    }

    void lineFeed() {
        if (row_ < rows_ - 1) {
            ++row_;
            return;
        }
        history_.push_back(text(screen_.front(), continued_[1]));
        historyContinued_.push_back(continued_.front());
        screen_.erase(screen_.begin());
        continued_.erase(continued_.begin());
        screen_.push_back(Row(static_cast<size_t>(columns_)));
        continued_.push_back(false);
    }

    int columns_, rows_;
    std::vector<Row> screen_;
    std::vector<bool> continued_;  // the row goes on from the one above (a wrap)
    std::vector<std::string> history_;
    std::vector<bool> historyContinued_;
    int row_ = 0, col_ = 0;
    bool pendingWrap_ = false;
    int wraps_ = 0;
    std::string escape_;
    std::string utf8_;
    int utf8Left_ = 0;
    std::vector<std::string> unknown_;
};

}  // namespace vantor::testing
