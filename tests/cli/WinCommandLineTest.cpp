// The quoting checked against Windows' own splitter: every argument of the table, alone and all
// together, comes back from CommandLineToArgvW exactly as it went in.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments/CommandLine.h"
#include "platform/WinText.h"

namespace vantor::cli {
namespace {

std::wstring wide(const std::string& s) { return vantor::wideFromUtf8(s); }

std::vector<std::wstring> split(const std::string& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(wide(line).c_str(), &count);
    std::vector<std::wstring> out;
    if (!argv) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

TEST(WinCommandLine, WindowsSplitsTheLineBackIntoTheArguments) {
    std::vector<std::string> arguments{"vantor.exe", "flash", "", "two words", "say \"hi\"", "\"",
                                       "C:\\Program Files\\", "C:\\Program Files\\\\", "a\\\\\"b",
                                       "a\\\"b c", "\\\\server\\share dir\\a.mot", "no\\\\trailing\\",
                                       "tab\there", "--trace=C:\\my logs\\{port}.log"};
    auto back = split(CommandLine(arguments));
    ASSERT_EQ(back.size(), arguments.size()) << CommandLine(arguments);
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(back[i], wide(arguments[i])) << "argument " << i;
}

}  // namespace
}  // namespace vantor::cli
