/*
 * Matches port names against wildcard patterns, ignoring case, and turns the many ways of writing
 * a COM port into "COMn". MatchesPortPattern walks the pattern and the name with one index each.
 * It hands each '[...]' set to matchSet, and on a mismatch it goes back to the last '*' it passed.
 * ComPortName strips a leading "\\.\" and an optional "COM", then accepts one to three digits in
 * 1..256.
 */
#include "ports/PortPattern.h"

#include <cctype>

namespace vantor {

namespace {
// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
char fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A '[...]' set at p (just after '['); where it ends, or npos when it is not closed.
size_t matchSet(const std::string& pattern, size_t p, char c, bool& matched) {
    bool negate = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
    if (negate) ++p;
    bool in = false;
    size_t start = p;
    // A ']' straight after '[' (or after '!' or '^') is a member rather than the end, because p ==
    // start there, so "[]a]" is the set of ']' and 'a'.
    for (; p < pattern.size() && (pattern[p] != ']' || p == start); ++p) {
        // A range needs a character after the '-' other than ']', so "[a-]" holds a literal '-'.
        // Both ends are folded, so "[a-f]" accepts 'C'.
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            if (fold(pattern[p]) <= fold(c) && fold(c) <= fold(pattern[p + 2])) in = true;
            p += 2;
        } else if (fold(pattern[p]) == fold(c)) {
            in = true;
        }
    }
    // An unclosed set gives npos, and the caller then takes the '[' as an ordinary character.
    if (p >= pattern.size()) return std::string::npos;
    // For "[!0-9]" against '5', in is true and negate is true, so matched is false.
    matched = in != negate;
    return p + 1;
}
}  // namespace

bool MatchesPortPattern(const std::string& pattern, const std::string& name) {
    // Iterative, with one point to go back to for the last '*': linear in practice, never recursive.
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        // The '*' first matches nothing; starP and starN record where to resume if the rest fails.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                ++p, ++n;
                continue;
            }
            if (pattern[p] == '[') {
                bool matched = false;
                size_t after = matchSet(pattern, p + 1, name[n], matched);
                if (after != std::string::npos) {
                    if (matched) {
                        p = after, ++n;
                        continue;
                    }
                } else if (name[n] == '[') {  // not a set: a literal '['
                    ++p, ++n;
                    continue;
                }
            } else if (fold(pattern[p]) == fold(name[n])) {
                ++p, ++n;
                continue;
            }
        }
        // On a mismatch after a '*', the star takes one more character of the name and the pattern
        // restarts after it. For "COM*5" against "COM15", the '5' meets '1' and fails, then the
        // star takes '1' and "5" matches.
        if (starP == std::string::npos) return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string ComPortName(const std::string& entry) {
    std::string s = entry;
    if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
    std::string digits = s;
    // For "\\.\com07" the prefix goes, "com" goes, and "07" gives 7, so the result is "COM7" with
    // the leading zero dropped.
    if (s.size() > 3 && fold(s[0]) == 'C' && fold(s[1]) == 'O' && fold(s[2]) == 'M') digits = s.substr(3);
    if (digits.empty() || digits.size() > 3) return entry;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return entry;
    int n = std::stoi(digits);
    // COM0 and numbers above 256 come back unchanged as given.
    if (n < 1 || n > 256) return entry;
    return "COM" + std::to_string(n);
}

}  // namespace vantor
