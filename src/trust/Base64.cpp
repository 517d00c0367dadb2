#include "trust/Base64.h"

#include <sodium/utils.h>

namespace vantor {

// libsodium's decoder with the original alphabet and padding, no characters ignored and no text
// allowed after the end: it refuses stray bits in the last group and padding anywhere but the end.
std::optional<Bytes> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace vantor
