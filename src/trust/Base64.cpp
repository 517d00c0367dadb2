#include "trust/Base64.h"

namespace vantor {

namespace {

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<Bytes> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t group = 0; group < text.size(); group += 4) {
        bool last = group + 4 == text.size();
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k) {
            bool pad = last && k >= 4 - padding;
            int v = pad ? 0 : valueOf(text[group + k]);
            if (v < 0) return std::nullopt;
            bits = bits << 6 | static_cast<uint32_t>(v);
        }
        size_t bytes = last ? 3 - padding : 3;
        // The bits below the last whole byte must be zero: one text, one meaning.
        if (bytes < 3 && (bits & ((1u << (8 * (3 - bytes))) - 1)) != 0) return std::nullopt;
        for (size_t k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * k)));
    }
    return out;
}

}  // namespace vantor
