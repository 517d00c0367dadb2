#include "history/UtcTime.h"

#include <cctype>
#include <cstdio>

namespace vantor {

std::string UtcText(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto ms = floor<milliseconds>(t);
    auto day = floor<days>(ms);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> hms{ms - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buf;
}

std::string UtcNow() { return UtcText(std::chrono::system_clock::now()); }

bool ParseUtcPrefix(const std::string& text, std::string& normal) {
    // Digits where the pattern has 9, the separators as they are; the pattern may end early at a field's end.
    static const std::string kPattern = "9999-99-99T99:99:99.999";
    std::string s = text;
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
    if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
    if (s.size() < 10 || s.size() > kPattern.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
        if (kPattern[i] == '9' ? !digit : s[i] != kPattern[i]) return false;
    }
    bool endsAtField = s.size() == 10 || s.size() == 16 || s.size() == 19 || s.size() == 23;
    if (!endsAtField) return false;
    // The calendar decides, so that a day the month does not have (2026-02-30, 2025-02-29) is refused
    // rather than compared as text against every record of the month's end.
    using namespace std::chrono;
    year_month_day date{year{std::stoi(s.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(s.substr(5, 2)))},
                        day{static_cast<unsigned>(std::stoi(s.substr(8, 2)))}};
    if (!date.ok()) return false;
    normal = s;
    return true;
}

}  // namespace vantor
