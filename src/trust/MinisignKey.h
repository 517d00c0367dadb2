#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

// A minisign public key: the two algorithm bytes "Ed", an 8-byte key number and the 32-byte Ed25519
// key. Read from a .pub file (an untrusted comment line, then the base64 line) or from the bare
// base64 line alone.
class MinisignKey {
public:
    static constexpr size_t kKeyIdBytes = 8;
    static constexpr size_t kPublicKeyBytes = 32;
    // A .pub file is two short lines; anything much longer is not one.
    static constexpr size_t kMaxFileBytes = 4096;

    // Raises kBadTrustedKey naming `origin` when the text is not a public key.
    static MinisignKey Parse(std::string_view text, const std::string& origin);
    // Reads and parses a .pub file (kBadTrustedKey when it cannot be read or parsed).
    static MinisignKey Load(const std::string& path);

    const std::array<uint8_t, kKeyIdBytes>& keyId() const { return keyId_; }
    const std::array<uint8_t, kPublicKeyBytes>& publicKey() const { return publicKey_; }
    const std::string& origin() const { return origin_; }
    // The key identity as minisign prints it: 16 upper-case hexadecimal digits.
    std::string idText() const { return IdText(keyId_); }
    static std::string IdText(const std::array<uint8_t, kKeyIdBytes>& id);

private:
    std::array<uint8_t, kKeyIdBytes> keyId_{};
    std::array<uint8_t, kPublicKeyBytes> publicKey_{};
    std::string origin_;
};

}  // namespace vantor
