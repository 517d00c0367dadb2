#pragma once
#include <string>
#include <vector>

namespace vantor::cli {

// One line of a live display, fitted to the width of the terminal before it is drawn. A drawn line
// that is wider than the terminal wraps onto a second row, and every later redraw, which moves the
// cursor up by the number of lines it drew, then lands one row too low.
//
// A line is a row of pieces. When they do not fit, the pieces that may be left out go first (the
// highest rank first, a whole rank at once), then the bars give up columns down to their least
// width, then padded labels give up their padding, and only then is the line cut at the width.
class FittedLine {
public:
    // Text that stays; it is cut only when nothing else is left to give up.
    FittedLine& text(const std::string& text, const char* color = nullptr);
    // Text padded with blanks to `columns`, so the pieces after it line up from row to row; the
    // padding goes before the line is cut.
    FittedLine& label(const std::string& text, int columns, const char* color = nullptr);
    // Text that is left out when the line is too wide: rank 2 goes before rank 1.
    FittedLine& optional(const std::string& text, int rank);
    // A bar "[####------]" with `columns` cells between the brackets, shortened down to `leastColumns`.
    FittedLine& bar(float percent, int columns, int leastColumns);

    // The line in at most `columns` display columns; with colour, pieces that have one are painted
    // with SGR codes (which take no columns).
    std::string render(int columns, bool color) const;

    // Display columns of UTF-8 text: one per character.
    static int columnsOf(const std::string& text);
    // The first `columns` characters of UTF-8 text, never splitting a character.
    static std::string cut(const std::string& text, int columns);

private:
    enum class Kind { Text, Label, Optional, Bar };
    struct Piece {
        Kind kind;
        std::string text;
        const char* color = nullptr;
        int rank = 0;       // Optional
        int columns = 0;    // Label: padded width; Bar: cells
        int least = 0;      // Bar: least cells
        float percent = 0;  // Bar
    };
    struct Layout {
        std::vector<bool> kept;
        std::vector<int> widths;
        int total() const;
    };
    Layout layout(int columns) const;
    std::string pieceText(const Piece& p, int width) const;

    std::vector<Piece> pieces_;
};

}  // namespace vantor::cli
