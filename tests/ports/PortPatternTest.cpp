/*
 * Checks MatchesPortPattern, a case-insensitive glob matcher with *, ?, [set], [a-b] and [!set],
 * against a table of port names. Also checks that many stars against a long name return quickly.
 * ComPortName is checked for turning each form of a COM port entry into one canonical name.
 */
#include "ports/PortPattern.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

struct Match {
    const char* pattern;
    const char* name;
    bool matches;
};

// The table shows these rules: "*" also matches the empty name, an unclosed "[" is matched as
// itself, and an empty pattern does not match a non-empty name.
const Match kMatches[] = {
    {"COM*", "COM3", true},
    {"COM*", "com12", true},
    {"com*", "COM3", true},
    {"COM*", "LPT1", false},
    {"COM?", "COM3", true},
    {"COM?", "COM12", false},
    {"COM1?", "COM12", true},
    {"COM[34]", "COM4", true},
    {"COM[34]", "COM5", false},
    {"COM[3-5]", "COM5", true},
    {"COM[!3]", "COM3", false},
    {"COM[!3]", "COM4", true},
    {"*1*", "COM21", true},
    {"*", "", true},
    {"COM3", "COM3", true},
    {"COM3", "COM33", false},
    {"*3", "COM33", true},
    {"C*M*3", "COM13", true},
    {"COM[", "COM[", true},
    {"", "COM3", false},
};

TEST(PortPattern, WildcardsMatchPortNamesWithoutRegardToCase) {
    for (const auto& m : kMatches)
        EXPECT_EQ(MatchesPortPattern(m.pattern, m.name), m.matches) << m.pattern << " against " << m.name;
}

TEST(PortPattern, ALongNameWithManyStarsIsAnsweredAtOnce) {
    std::string name(5000, 'A');
    // No name made only of A's can end in B. A matcher that tried every split point for each of
    // the nine stars would take far too long on 5000 characters.
    EXPECT_FALSE(MatchesPortPattern("*A*A*A*A*A*A*A*A*B", name));
}

TEST(PortPattern, EveryWayOfWritingAComPortNamesTheSamePort) {
    const std::pair<const char*, const char*> cases[] = {
        {"3", "COM3"},      {"com3", "COM3"},   {"COM3", "COM3"}, {"\\\\.\\COM12", "COM12"},
        {"Com007", "COM7"}, {"0", "0"},         {"COM", "COM"},   {"COM3x", "COM3x"},
        {"257", "257"},     {"\\\\.\\X", "\\\\.\\X"}, {"/dev/ttyS0", "/dev/ttyS0"},
    };
    // The table shows these mappings: a bare number gains "COM", letter case is raised, the "\\.\"
    // prefix is dropped, and leading zeros are removed. Entries such as "0", "257", "COM3x" and
    // Unix paths are returned unchanged.
    for (const auto& [entry, name] : cases) EXPECT_EQ(ComPortName(entry), name) << entry;
}

}  // namespace
}  // namespace vantor
