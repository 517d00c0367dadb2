/*
 * Checks the quoting that turns a list of arguments into one Windows command line. QuoteArgument
 * is checked against a table whose rows each pair an argument with its expected quoted form, and
 * CommandLine joins the quoted arguments. The table covers empty arguments, whitespace, embedded
 * quotes and runs of backslashes.
 */
#include "cli/arguments/CommandLine.h"

#include <gtest/gtest.h>

namespace vantor::cli {
namespace {

// One table row: the raw argument and its exact expected quoted text.
struct Case {
    const char* argument;
    const char* quoted;
};

// Each row: an argument and the text that a Windows runtime splits back into it.
const Case kCases[] = {
    {"flash", "flash"},
    {"", "\"\""},
    {"two words", "\"two words\""},
    {"tab\there", "\"tab\there\""},
    {"line\nbreak", "\"line\nbreak\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"\"", "\"\\\"\""},
    {"C:\\firmware\\app.mot", "C:\\firmware\\app.mot"},
    {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
    {"C:\\Program Files\\\\", "\"C:\\Program Files\\\\\\\\\""},
    {"\\\\server\\share dir\\a.mot", "\"\\\\server\\share dir\\a.mot\""},
    {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"a\\\"b c", "\"a\\\\\\\"b c\""},
    {"--trace=C:\\my logs\\{port}.log", "\"--trace=C:\\my logs\\{port}.log\""},
    {"no\\\\trailing\\", "no\\\\trailing\\"},
    {"COM*", "COM*"},
};

TEST(CommandLine, EachArgumentIsQuotedByTheWindowsRules) {
    for (const auto& c : kCases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << "argument: " << c.argument;
}

// The quoted arguments are joined by single spaces, and an empty argument stays as "" so it still
// takes a position.
TEST(CommandLine, ArgumentsAreJoinedBySingleSpaces) {
    EXPECT_EQ(CommandLine({"vantor.exe", "flash", "-p", "COM3", "C:\\my files\\a b.mot"}),
              "vantor.exe flash -p COM3 \"C:\\my files\\a b.mot\"");
    EXPECT_EQ(CommandLine({"vantor.exe", "", "x"}), "vantor.exe \"\" x");
}

}  // namespace
}  // namespace vantor::cli
