/*
 * Reads a minisign public key from a .pub file or from its bare base64 line, and prints key
 * numbers the way minisign does. Load caps how much of the file it reads and hands the text to
 * Parse. Parse splits the lines with MinisignText, strictly decodes the last line and copies out
 * the key number and the Ed25519 key. Every failure raises kBadTrustedKey with a reason through
 * refuseKey.
 */
#include "trust/MinisignKey.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/Error.h"
#include "trust/Base64.h"
#include "trust/MinisignText.h"
#include "trust/TrustErrors.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kKeyLoadSource = "TrustedKeys.Load";
// Bounds each line for SplitLines. A key's 42 bytes are 56 base64 characters, far below this
// limit.
constexpr size_t kMaxLine = 1024;

// It never returns, so each check in Parse and Load needs no else branch after it.
[[noreturn]] void refuseKey(const std::string& origin, const std::string& why) {
    raise(kBadTrustedKey, kKeyLoadSource,
          "The trusted public key " + origin + " cannot be used: " + why +
              ". Give the .pub file that `minisign -G` wrote (or its base64 line).");
}

}  // namespace

std::string MinisignKey::IdText(const std::array<uint8_t, kKeyIdBytes>& id) {
    // minisign prints the key number as a little-endian 64-bit number.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Walks the bytes from last to first so the most significant byte of the little-endian number
    // prints first. The test i-- > 0 stops after index 0 without wrapping the unsigned counter.
    // Example: bytes 01 00 00 00 00 00 00 AB print as AB00000000000001.
    for (size_t i = id.size(); i-- > 0;) {
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 0x0F];
    }
    return text;
}

MinisignKey MinisignKey::Parse(std::string_view text, const std::string& origin) {
    // Text that begins with the untrusted prefix is a .pub file and must have exactly two lines.
    // Any other text must be the bare base64 line alone. Either way, the key is the last line.
    bool commented = MinisignText::StartsWith(text, MinisignText::kUntrustedPrefix);
    std::vector<std::string_view> lines;
    std::string why;
    if (!MinisignText::SplitLines(text, commented ? 2 : 1, kMaxLine, lines, why)) refuseKey(origin, why);
    auto decoded = DecodeBase64(lines.back());
    if (!decoded) refuseKey(origin, "its key line is not base64");
    const Bytes& raw = *decoded;
    // The size check (2 + 8 + 32 = 42 bytes) also keeps the reads of raw[0] and raw[1] and both
    // copies below in range.
    if (raw.size() != 2 + kKeyIdBytes + kPublicKeyBytes)
        refuseKey(origin, "its key is " + std::to_string(raw.size()) + " bytes instead of " +
                           std::to_string(2 + kKeyIdBytes + kPublicKeyBytes));
    if (raw[0] != 'E' || raw[1] != 'd') refuseKey(origin, "it is not an Ed25519 key");
    MinisignKey key;
    std::copy_n(raw.begin() + 2, kKeyIdBytes, key.keyId_.begin());
    std::copy_n(raw.begin() + 2 + kKeyIdBytes, kPublicKeyBytes, key.publicKey_.begin());
    key.origin_ = origin;
    return key;
}

MinisignKey MinisignKey::Load(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) refuseKey(path, "it cannot be opened");
    // Asks for one byte more than the limit. A 5000-byte file then reads back 4097 bytes and is
    // refused, instead of being cut to 4096 and parsed.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) refuseKey(path, "it cannot be read");
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) refuseKey(path, "it is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    return Parse(text, path);
}

}  // namespace vantor
