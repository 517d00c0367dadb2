// The overview a first run prints: one line a command, within an 80-column terminal.
#include "cli/arguments/Usage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "VantorVersion.h"

namespace vantor::cli {
namespace {

// A command passes only if exactly one line starts with two spaces and the command name and also
// holds that command's summary, so a command listed twice, or a summary on the wrong line, fails.
TEST(Usage, EveryCommandHasOneLineWithItsSummary) {
    const std::string text = UsageText();
    for (const char* command : {"demo", "models", "ports", "verify", "flash", "info", "simulate", "silabs", "pack", "history"}) {
        std::string summary = CommandSummary(command);
        ASSERT_FALSE(summary.empty()) << command;
        std::istringstream lines(text);
        std::string line;
        int found = 0;
        while (std::getline(lines, line))
            if (line.rfind(std::string("  ") + command, 0) == 0 && line.find(summary) != std::string::npos) ++found;
        EXPECT_EQ(found, 1) << command << "\n" << text;
    }
    // An unknown command gives an empty summary, which is why the loop first asserts that each
    // summary is non-empty.
    EXPECT_EQ(CommandSummary("frobnicate"), "");
    EXPECT_NE(text.find("Examples:\n  vantor demo\n"), std::string::npos) << text;
    // The text opens with the program name, the version and a colon.
    EXPECT_EQ(text.rfind(std::string("vantor ") + kVersion + ": ", 0), 0u) << text;
}

// The limit is 79, so no line fills the 80th column.
TEST(Usage, FitsAnEightyColumnTerminal) {
    std::istringstream lines(UsageText());
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
}  // namespace vantor::cli
