/*
 * Checks UTF-8 and repairs it with one decoder that returns each well-formed character's length,
 * or 0. Text that is already valid is returned unchanged.
 */
#include "platform/Utf8Text.h"

namespace vantor {

namespace {

// The length of the well-formed UTF-8 character at `at`, 0 when the bytes there are not one
// (a stray continuation byte, a cut sequence, an over-long form, a surrogate, past U+10FFFF).
size_t characterAt(const std::string& text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(at);
    if (c < 0x80) return 1;
    size_t length;
    unsigned code;
    // 0xC0 and 0xC1 are left out because they could only start an over-long two-byte form.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any byte past the end is read.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // E.g. E0 80 80 decodes to 0, below 0x800, so that over-long form is refused; F4 90 80 80
    // decodes to 0x110000, past the limit.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = characterAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ValidUtf8(const std::string& text, bool* repaired) {
    if (IsValidUtf8(text)) return text;
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        size_t n = characterAt(text, i);
        // Only the one bad byte is escaped and decoding restarts at the next byte, e.g. a lone
        // 0xE9 becomes \xe9 in lower case and the characters after it are kept.
        if (n == 0) {
            auto c = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    if (repaired) *repaired = true;
    return out;
}

}  // namespace vantor
