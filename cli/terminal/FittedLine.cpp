/*
 * Builds one display line from pieces: text, padded labels, optional text with a rank, and
 * progress bars. layout() decides which pieces stay and how wide each one is for a given width,
 * and render() turns that layout into the string. Widths are counted in UTF-8 characters, not
 * bytes, so a character is never split. Colour is added only after the columns are counted, so
 * escape codes play no part in the fit.
 */
#include "cli/terminal/FittedLine.h"

#include <algorithm>
#include <cmath>

namespace vantor::cli {

namespace {
// A byte of the form 10xxxxxx continues a UTF-8 character, so counting only the other bytes gives
// one column per character.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string paint(const std::string& text, const char* code) {
    return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}
}  // namespace

int FittedLine::columnsOf(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return !continuationByte(c); }));
}

std::string FittedLine::cut(const std::string& text, int columns) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (continuationByte(text[i])) continue;
        // Stops at the start of character number columns+1, so a multi-byte character is kept or
        // dropped whole; text with fewer characters comes back unchanged.
        if (seen == columns) return text.substr(0, i);
        ++seen;
    }
    return text;
}

FittedLine& FittedLine::text(const std::string& text, const char* color) {
    pieces_.push_back(Piece{Kind::Text, text, color});
    return *this;
}

FittedLine& FittedLine::label(const std::string& text, int columns, const char* color) {
    Piece p{Kind::Label, text, color};
    p.columns = columns;
    pieces_.push_back(p);
    return *this;
}

FittedLine& FittedLine::optional(const std::string& text, int rank) {
    Piece p{Kind::Optional, text};
    p.rank = rank;
    pieces_.push_back(p);
    return *this;
}

FittedLine& FittedLine::bar(float percent, int columns, int leastColumns) {
    Piece p{Kind::Bar, ""};
    // A NaN or infinite percent draws as an empty bar instead of reaching lround in pieceText().
    p.percent = std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) : 0.0f;
    p.columns = std::max(columns, 0);
    // least can never exceed columns, so shrinking a bar never makes it wider.
    p.least = std::clamp(leastColumns, 0, p.columns);
    pieces_.push_back(p);
    return *this;
}

int FittedLine::Layout::total() const {
    int sum = 0;
    for (size_t i = 0; i < widths.size(); ++i)
        if (kept[i]) sum += widths[i];
    return sum;
}

FittedLine::Layout FittedLine::layout(int columns) const {
    Layout l{std::vector<bool>(pieces_.size(), true), std::vector<int>(pieces_.size(), 0)};
    int highestRank = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& p = pieces_[i];
        int natural = columnsOf(p.text);
        // A bar's width counts its two brackets, hence the +2 here and in its floor below.
        l.widths[i] = p.kind == Kind::Label ? std::max(natural, p.columns) : p.kind == Kind::Bar ? p.columns + 2 : natural;
        if (p.kind == Kind::Optional) highestRank = std::max(highestRank, p.rank);
    }
    // Each pass drops every optional piece of one rank, highest rank first, and stops as soon as
    // the line fits; optional pieces of rank 0 are never dropped.
    for (int rank = highestRank; rank > 0 && l.total() > columns; --rank)
        for (size_t i = 0; i < pieces_.size(); ++i)
            if (pieces_[i].kind == Kind::Optional && pieces_[i].rank == rank) l.kept[i] = false;
    // What is left to give comes from the bars first, then from the labels' padding.
    for (Kind kind : {Kind::Bar, Kind::Label}) {
        for (size_t i = 0; i < pieces_.size() && l.total() > columns; ++i) {
            const Piece& p = pieces_[i];
            if (p.kind != kind) continue;
            int least = kind == Kind::Bar ? p.least + 2 : columnsOf(p.text);
            // Takes only the excess, and never goes below the floor: a 22-wide bar with least 5
            // (floor 7) and 10 columns too many becomes 12 wide, with 10 cells.
            l.widths[i] -= std::min(l.total() - columns, std::max(l.widths[i] - least, 0));
        }
    }
    return l;
}

std::string FittedLine::pieceText(const Piece& p, int width) const {
    if (p.kind == Kind::Label) return p.text + std::string(std::max(width - columnsOf(p.text), 0), ' ');
    if (p.kind != Kind::Bar) return p.text;
    int cells = std::max(width - 2, 0);
    // With 10 cells at 33%, 3.3 rounds to 3 filled and 7 empty.
    int filled = std::clamp(static_cast<int>(std::lround(p.percent / 100.0f * static_cast<float>(cells))), 0, cells);
    std::string text(1, '[');
    text.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(cells - filled), '-').push_back(']');
    return text;
}

std::string FittedLine::render(int columns, bool color) const {
    if (columns <= 0) return "";
    Layout l = layout(columns);
    std::string out;
    int left = columns;
    for (size_t i = 0; i < pieces_.size() && left > 0; ++i) {
        if (!l.kept[i]) continue;
        // Cutting to what is left is the last resort when the fitted widths still exceed the line;
        // once left reaches 0, no later piece is added.
        std::string text = cut(pieceText(pieces_[i], l.widths[i]), left);
        left -= columnsOf(text);
        // Columns were counted before painting, so SGR codes never shorten the line; an empty
        // piece is not painted, so no bare escape pair is written.
        out += color && pieces_[i].color && !text.empty() ? paint(text, pieces_[i].color) : text;
    }
    return out;
}

}  // namespace vantor::cli
