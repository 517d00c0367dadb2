// The table of error explanations: complete for every number the code raises, and the same as the
// page docs/errors.md generated from it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/ErrorHelp.h"

namespace vantor {
namespace {

TEST(ErrorHelp, EntriesAreSortedUniqueAndSayWhatToDo) {
    const auto& all = ErrorHelp::All();
    ASSERT_GT(all.size(), 60u);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].number);
        if (i > 0) {
            EXPECT_LT(all[i - 1].number, all[i].number);
        }
        EXPECT_FALSE(all[i].area.empty());
        EXPECT_GT(all[i].meaning.size(), 20u);
        EXPECT_GT(all[i].action.size(), 15u);
        // One line each: the page's table and the hint have no room for more.
        EXPECT_EQ(all[i].meaning.find('\n'), std::string_view::npos);
        EXPECT_EQ(all[i].action.find('\n'), std::string_view::npos);
        EXPECT_EQ(ErrorHelp::Find(all[i].number), &all[i]);
    }
    EXPECT_EQ(ErrorHelp::Find(8010), nullptr);
    EXPECT_EQ(ErrorHelp::StaticText(8010), nullptr);
}

TEST(ErrorHelp, TheTextNamesTheNumberTheMeaningAndWhatToDo) {
    const ErrorHelp::Entry* port = ErrorHelp::Find(8008);
    ASSERT_NE(port, nullptr);
    const std::string text = ErrorHelp::Text(*port);
    EXPECT_EQ(text.rfind("8008: ", 0), 0u) << text;
    EXPECT_NE(text.find("\nWhat to do: "), std::string::npos);
    EXPECT_NE(text.find("fuser"), std::string::npos);
    EXPECT_NE(text.find("Device Manager"), std::string::npos);
    EXPECT_EQ(ErrorHelp::NumberText(static_cast<int32_t>(0x80040002u)), "-2147221502 (0x80040002)");
    EXPECT_EQ(ErrorHelp::NumberText(11003), "11003");
}

TEST(ErrorHelp, NumbersAreReadAsUsersTypeThem) {
    struct Case {
        const char* text;
        bool ok;
        int32_t number;
    };
    const Case cases[] = {
        {"8008", true, 8008},
        {"-2147221502", true, static_cast<int32_t>(0x80040002u)},
        {"0x80040001", true, static_cast<int32_t>(0x80040001u)},
        {"0X1F4B", true, 8011},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"0x100000000", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"80O8", false, 0},
        {" 8008", false, 0},
        {"8008 ", false, 0},
        {"0xG1", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t n = 0;
        EXPECT_EQ(ErrorHelp::ParseNumber(c.text, n), c.ok);
        if (c.ok) {
            EXPECT_EQ(n, c.number);
        }
    }
}

#ifndef _WIN32

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The source without its comments, string and character literals (each literal becomes ""), so that
// a number in a comment or a message is not taken for one the code raises.
std::string codeOnly(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (text.compare(i, 2, "R\"") == 0) {
            size_t open = text.find('(', i);
            std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            size_t end = text.find(close, open);
            i = end == std::string::npos ? text.size() : end + close.size();
            out += "\"\"";
        } else if (text[i] == '"' || (text[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            const char quote = text[i++];
            while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
            ++i;
            out += "\"\"";
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool isWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// An integer literal (decimal or hexadecimal, with an optional u suffix) as a 32-bit number.
bool literal(std::string s, int32_t& number) {
    while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L')) s.pop_back();
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    try {
        size_t used = 0;
        unsigned long long v = std::stoull(s, &used, 0);
        if (used != s.size() || v > 0xFFFFFFFFull) return false;
        number = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    } catch (...) {
        return false;
    }
}

struct Scan {
    std::set<int32_t> raised;
    std::set<std::string> unresolved;  // "file: argument"
};

// Every error number the code raises: the first argument of each raise...() call and of each
// `throw Error(`, as a literal, a cast literal, or a named constant (kName = value anywhere in the
// code). An argument that is a plain variable (a number passed on) raises nothing new; a constant
// that cannot be found is reported, so a new way of naming a number cannot slip past.
Scan scanSources(const std::filesystem::path& root) {
    std::map<std::string, std::string> code;
    // Every folder whose code a user's failure can come from: the library, the command, the simulator
    // the demo runs, the windows and the ActiveX controls.
    for (const char* dir : {"src", "cli", "sim", "gui", "wingui", "activex"}) {
        if (!std::filesystem::is_directory(root / dir)) continue;
        for (const auto& f : std::filesystem::recursive_directory_iterator(root / dir)) {
            const auto ext = f.path().extension();
            if (ext == ".cpp" || ext == ".h") code[f.path().lexically_relative(root).string()] = codeOnly(readFile(f.path()));
        }
    }

    std::multimap<std::string, int32_t> constants;
    std::set<std::string> otherConstants;
    for (const auto& [file, text] : code)
        for (size_t at = 0; (at = text.find('k', at)) != std::string::npos; ++at) {
            if (at > 0 && (isWord(text[at - 1]) || text[at - 1] == ':')) continue;
            size_t end = at;
            while (end < text.size() && isWord(text[end])) ++end;
            size_t eq = text.find_first_not_of(" \t", end);
            if (eq == std::string::npos || text[eq] != '=' || text[eq + 1] == '=') continue;
            size_t valueAt = text.find_first_not_of(" \t", eq + 1);
            size_t valueEnd = valueAt;
            while (valueEnd < text.size() && isWord(text[valueEnd])) ++valueEnd;
            int32_t n = 0;
            if (literal(text.substr(valueAt, valueEnd - valueAt), n)) constants.emplace(text.substr(at, end - at), n);
            else otherConstants.insert(text.substr(at, end - at));  // a source text, a time-out, ...
        }

    Scan scan;
    auto resolve = [&](const std::string& file, std::string arg) {
        arg = trim(arg);
        // An error built in place and handed on (ComError::raise(Error(number, ...), iid)): its number.
        for (const char* built : {"vantor::Error(", "Error("})
            if (arg.rfind(built, 0) == 0) {
                arg = arg.substr(std::string(built).size());
                arg = arg.substr(0, arg.find(','));
                break;
            }
        if (arg.rfind("static_cast<", 0) == 0) {
            size_t open = arg.find('(');
            arg = trim(arg.substr(open + 1, arg.rfind(')') - open - 1));
        }
        int32_t n = 0;
        if (literal(arg, n)) {
            scan.raised.insert(n);
            return;
        }
        const std::string name = arg.substr(arg.rfind(':') == std::string::npos ? 0 : arg.rfind(':') + 1);
        if (name.size() < 2 || name[0] != 'k' || !std::isupper(static_cast<unsigned char>(name[1]))) return;
        auto [from, to] = constants.equal_range(name);
        if (from == to && !otherConstants.count(name)) scan.unresolved.insert(file + ": " + arg);
        for (auto it = from; it != to; ++it) scan.raised.insert(it->second);
    };
    for (const auto& [file, text] : code)
        for (size_t at = 0; at < text.size(); ++at) {
            const bool raiseCall = text.compare(at, 5, "raise") == 0 && (at == 0 || !isWord(text[at - 1]));
            const bool throwError = text.compare(at, 5, "throw") == 0 && (at == 0 || !isWord(text[at - 1]));
            if (!raiseCall && !throwError) continue;
            size_t name = at + 5;
            while (name < text.size() && isWord(text[name])) ++name;
            if (throwError) {
                size_t type = text.find_first_not_of(" \t\n", name);
                if (text.compare(type, 14, "vantor::Error(") == 0) name = type + 13;
                else if (text.compare(type, 6, "Error(") == 0) name = type + 5;
                else continue;
            }
            size_t open = text.find_first_not_of(" \t\n", name);
            if (open == std::string::npos || text[open] != '(') continue;
            int depth = 0;
            size_t end = open + 1;
            for (; end < text.size(); ++end) {
                if (text[end] == '(' || text[end] == '<') ++depth;
                else if ((text[end] == ')' || text[end] == '>') && depth > 0) --depth;
                else if ((text[end] == ',' || text[end] == ')') && depth == 0) break;
            }
            resolve(file, text.substr(open + 1, end - open - 1));
        }
    return scan;
}

TEST(ErrorHelp, EveryNumberTheCodeRaisesIsExplainedAndEveryExplanationIsRaised) {
    const Scan scan = scanSources(VANTOR_SOURCE_DIR);
    EXPECT_TRUE(scan.unresolved.empty()) << "raised with a constant whose value the scan cannot find: "
                                         << ::testing::PrintToString(scan.unresolved);
    // The scan must see the ways numbers are raised: literals, constants, the platform helpers' own
    // raises, the local helpers that take a number, and the cast 0x8004 numbers.
    for (int32_t known : {8008, 7005, 9, 13, 2000, 6005, 8006, 11003, 9302, static_cast<int32_t>(0x80040002u)})
        EXPECT_TRUE(scan.raised.count(known)) << known << " not found by the scan";
    for (int32_t n : scan.raised)
        EXPECT_NE(ErrorHelp::Find(n), nullptr) << "error " << n << " is raised in the code but has no explanation in "
                                                  "src/platform/ErrorHelp.cpp";
    for (const auto& e : ErrorHelp::All())
        EXPECT_TRUE(scan.raised.count(e.number)) << "error " << e.number << " is explained but raised nowhere";
}

TEST(ErrorHelp, ThePageIsTheTable) {
    const std::string page = readFile(std::filesystem::path(VANTOR_SOURCE_DIR) / "docs" / "errors.md");
    // Compared whole, but without printing both pages when they differ.
    EXPECT_TRUE(page == ErrorHelp::Markdown()) << "docs/errors.md differs from the table: regenerate it with "
                                              "`vantor explain --markdown > docs/errors.md`";
    for (const auto& e : ErrorHelp::All())
        EXPECT_NE(page.find("| " + ErrorHelp::NumberText(e.number) + " |"), std::string::npos) << e.number;
}

#endif

}  // namespace
}  // namespace vantor
