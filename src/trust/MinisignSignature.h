#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Bytes.h"
#include "trust/MinisignKey.h"

namespace vantor {

// A minisign signature file (.minisig): an untrusted comment line; the base64 of the algorithm ("Ed"
// signs the file itself, "ED" its BLAKE2b-512 hash), the signer's key number and the 64-byte
// signature; a "trusted comment: " line; and the base64 of the global signature, which covers the
// signature and the trusted comment together.
class MinisignSignature {
public:
    static constexpr size_t kSignatureBytes = 64;
    // minisign's own limits: a comment line of 1024 bytes, a trusted comment of 8192.
    static constexpr size_t kMaxCommentLine = 1024;
    static constexpr size_t kMaxTrustedComment = 8192;
    static constexpr size_t kMaxFileBytes = 2 * kMaxCommentLine + kMaxTrustedComment + 64;

    enum class Outcome { Good, FileDiffers, CommentDiffers };

    // Raises kBadSignatureFile naming `origin` when the text is not a whole signature.
    static MinisignSignature Parse(std::string_view text, const std::string& origin);

    bool prehashed() const { return prehashed_; }
    const std::array<uint8_t, MinisignKey::kKeyIdBytes>& keyId() const { return keyId_; }
    std::string keyIdText() const { return MinisignKey::IdText(keyId_); }
    const std::string& trustedComment() const { return trustedComment_; }

    // Checks the signature over `content` and the global signature over the trusted comment with
    // `key` (whose key number the caller has matched). `blake2b` is the content's BLAKE2b-512 hash,
    // which the prehashed kind signs.
    Outcome verify(const MinisignKey& key, const Bytes& content, const Bytes& blake2b) const;

private:
    bool prehashed_ = false;
    std::array<uint8_t, MinisignKey::kKeyIdBytes> keyId_{};
    std::array<uint8_t, kSignatureBytes> signature_{};
    std::string trustedComment_;
    std::array<uint8_t, kSignatureBytes> globalSignature_{};
};

}  // namespace vantor
