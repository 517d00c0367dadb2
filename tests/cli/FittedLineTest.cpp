// The fitting of one display line to the terminal's width: what goes first, and that nothing is
// ever wider than the width it was given.
#include "cli/terminal/FittedLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vantor::cli {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace fitted_line {

// The download row as the renderer builds it, with every figure present.
FittedLine downloadRow() {
    FittedLine line;
    line.text(" ").text("\u2714").text(" ").label("Downloading new software", 27);
    line.bar(22, 20, 5).text("  22%");
    line.optional("  3.5 KiB of 16.0 KiB", 1);
    line.optional("  3.5 KiB/s", 2).optional("  0:04 left", 2);
    return line;
}

struct Case {
    int columns;
    std::string expected;
};

TEST(FittedLine, TheDownloadRowGivesUpItsPiecesInOrder) {
    const std::string label = " \u2714 Downloading new software   ";
    const std::string bar20 = "[####----------------]";
    const std::vector<Case> cases = {
        // Everything fits.
        {120, label + bar20 + "  22%  3.5 KiB of 16.0 KiB  3.5 KiB/s  0:04 left"},
        {100, label + bar20 + "  22%  3.5 KiB of 16.0 KiB  3.5 KiB/s  0:04 left"},
        // The rate and the time left go together, before the byte counts.
        {99, label + bar20 + "  22%  3.5 KiB of 16.0 KiB"},
        {78, label + bar20 + "  22%  3.5 KiB of 16.0 KiB"},
        // Then the byte counts.
        {77, label + bar20 + "  22%"},
        {57, label + bar20 + "  22%"},
        // Then the bar shortens, down to five cells.
        {56, label + "[####---------------]  22%"},
        {49, label + "[###---------]  22%"},
        {42, label + "[#----]  22%"},
        // Then the label's padding goes.
        {41, " \u2714 Downloading new software  [#----]  22%"},
        {39, " \u2714 Downloading new software[#----]  22%"},
        // And only then is the line cut.
        {30, " \u2714 Downloading new software[#-"},
        {1, " "},
        {0, ""},
    };
    for (const auto& c : cases) {
        std::string line = downloadRow().render(c.columns, false);
        EXPECT_EQ(line, c.expected) << "at " << c.columns << " columns";
        EXPECT_LE(FittedLine::columnsOf(line), c.columns) << line;
    }
}

TEST(FittedLine, NoLineIsEverWiderThanItsWidth) {
    for (int columns = 0; columns <= 130; ++columns) {
        std::string line = downloadRow().render(columns, false);
        EXPECT_LE(FittedLine::columnsOf(line), columns) << line;
        // A line that is cut uses every column it has.
        if (columns <= 39) {
            EXPECT_EQ(FittedLine::columnsOf(line), columns) << line;
        }
    }
}

TEST(FittedLine, ColourTakesNoColumnsAndIsClosedAfterACut) {
    FittedLine line;
    line.text(" ").text("\u2714", "32").text(" ").label("Erasing old software", 27, "31");
    EXPECT_EQ(line.render(80, true), " \x1b[32m\u2714\x1b[0m \x1b[31mErasing old software       \x1b[0m");
    EXPECT_EQ(line.render(10, true), " \x1b[32m\u2714\x1b[0m \x1b[31mErasing\x1b[0m");
    EXPECT_EQ(line.render(2, true), " \x1b[32m\u2714\x1b[0m");
}

TEST(FittedLine, TheBarFillsInProportionAndKeepsItsBounds) {
    struct BarCase {
        float percent;
        std::string expected;
    };
    const std::vector<BarCase> cases = {{0, "[----------]"},   {4, "[----------]"},  {6, "[#---------]"},
                                        {50, "[#####-----]"},  {100, "[##########]"}, {150, "[##########]"},
                                        {-20, "[----------]"}, {NAN, "[----------]"}};
    for (const auto& c : cases) EXPECT_EQ(FittedLine().bar(c.percent, 10, 4).render(80, false), c.expected) << c.percent;
}

TEST(FittedLine, CutsNeverSplitACharacter) {
    const std::string text = "\u2714\u2718ab\u00e9";
    EXPECT_EQ(FittedLine::columnsOf(text), 5);
    EXPECT_EQ(FittedLine::cut(text, 1), "\u2714");
    EXPECT_EQ(FittedLine::cut(text, 2), "\u2714\u2718");
    EXPECT_EQ(FittedLine::cut(text, 4), "\u2714\u2718ab");
    EXPECT_EQ(FittedLine::cut(text, 9), text);
    EXPECT_EQ(FittedLine::cut(text, 0), "");
}

}  // namespace fitted_line
}  // namespace vantor::cli
