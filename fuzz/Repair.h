#pragma once
// Checksum repair for the text formats. A mutated line almost never keeps a valid checksum, so
// without help the fuzzer would spend its time on the checksum test and rarely reach the record
// routines behind it. A target that is asked to (by a bit of its configuration byte) rewrites each
// well-formed line's checksum before the parser sees it; lines that are not pairs of hexadecimal
// digits are left as they are.
#include <cstdint>
#include <string>

namespace vantor::fuzz {

namespace detail {
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Sums the bytes written as hexadecimal pairs in line[from, to); false when one is not a pair.
inline bool sumPairs(const std::string& line, size_t from, size_t to, unsigned& sum) {
    sum = 0;
    for (size_t i = from; i + 1 < to; i += 2) {
        int hi = hexValue(line[i]), lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        sum += static_cast<unsigned>(hi * 16 + lo);
    }
    return true;
}

inline void putByte(std::string& line, size_t at, unsigned value) {
    const char* digits = "0123456789ABCDEF";
    line[at] = digits[(value >> 4) & 0xF];
    line[at + 1] = digits[value & 0xF];
}

// Applies fix to every line of text (line ends kept).
template <typename Fix>
std::string eachLine(const std::string& text, Fix fix) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        fix(line);
        out += line;
        size_t next = end;
        while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) out += text[next++];
        start = next;
    }
    return out;
}
}  // namespace detail

// S-records: the checksum is the ones' complement of the sum from the count field on.
inline std::string repairSRecordChecksums(const std::string& text) {
    return detail::eachLine(text, [](std::string& line) {
        if (line.size() < 6 || line[0] != 'S' || line.size() % 2 != 0) return;
        unsigned sum;
        if (!detail::sumPairs(line, 2, line.size() - 2, sum)) return;
        detail::putByte(line, line.size() - 2, ~sum & 0xFF);
    });
}

// Intel HEX: the checksum makes the sum of all bytes after the colon zero.
inline std::string repairIntelHexChecksums(const std::string& text) {
    return detail::eachLine(text, [](std::string& line) {
        if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return;
        unsigned sum;
        if (!detail::sumPairs(line, 1, line.size() - 2, sum)) return;
        detail::putByte(line, line.size() - 2, (0x100 - (sum & 0xFF)) & 0xFF);
    });
}

}  // namespace vantor::fuzz
