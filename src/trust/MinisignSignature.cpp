/*
 * Parses a .minisig text into its parts and checks it against a key with libsodium's Ed25519
 * verify. Parse bounds the size and needs exactly four lines from MinisignText. It checks both
 * comment prefixes, strictly decodes both base64 lines, checks their lengths and reads the
 * algorithm bytes. Any failure raises kBadSignatureFile through refuseSignature. verify checks the
 * file's signature first and only then the global signature over the signature and the trusted
 * comment.
 */
#include "trust/MinisignSignature.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "platform/Error.h"
#include "trust/Base64.h"
#include "trust/MinisignText.h"
#include "trust/TrustErrors.h"

namespace vantor {

namespace {

const char* kSignatureReadSource = "Signature.Read";

[[noreturn]] void refuseSignature(const std::string& origin, const std::string& why) {
    raise(kBadSignatureFile, kSignatureReadSource,
          "The signature " + origin + " is damaged or incomplete (" + why +
              "). Sign the file again with `minisign -Sm FILE` and keep the new .minisig beside it.");
}

// Only a zero result means the signature is valid for this message under this key; any other
// result counts as a mismatch.
bool verifyDetached(const uint8_t* signature, const uint8_t* message, size_t length, const MinisignKey& key) {
    return crypto_sign_verify_detached(signature, message, length, key.publicKey().data()) == 0;
}

}  // namespace

MinisignSignature MinisignSignature::Parse(std::string_view text, const std::string& origin) {
    // The limit is 2 * 1024 + 8192 + 64 = 10304 bytes. It is checked before splitting, so a larger
    // text is never scanned.
    if (text.size() > kMaxFileBytes) refuseSignature(origin, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
    std::vector<std::string_view> lines;
    std::string why;
    // The trusted-comment line is the longest line allowed: its prefix plus 8192 bytes. The first
    // line gets the tighter 1024-byte check just below.
    size_t maxLine = MinisignText::kTrustedPrefix.size() + kMaxTrustedComment;
    if (!MinisignText::SplitLines(text, 4, maxLine, lines, why)) refuseSignature(origin, why);
    if (!MinisignText::StartsWith(lines[0], MinisignText::kUntrustedPrefix) || lines[0].size() > kMaxCommentLine)
        refuseSignature(origin, "the first line is not an untrusted comment");
    if (!MinisignText::StartsWith(lines[2], MinisignText::kTrustedPrefix))
        refuseSignature(origin, "the third line is not a trusted comment");

    auto body = DecodeBase64(lines[1]);
    if (!body) refuseSignature(origin, "the signature line is not base64");
    // 74 bytes: two algorithm bytes, the 8-byte key number and the 64-byte signature. This check
    // also keeps the b[0], b[1] reads and the copies below in range.
    if (body->size() != 2 + MinisignKey::kKeyIdBytes + kSignatureBytes)
        refuseSignature(origin, "the signature line holds " + std::to_string(body->size()) + " bytes instead of " +
                           std::to_string(2 + MinisignKey::kKeyIdBytes + kSignatureBytes));
    auto global = DecodeBase64(lines[3]);
    if (!global) refuseSignature(origin, "the comment signature line is not base64");
    if (global->size() != kSignatureBytes)
        refuseSignature(origin, "the comment signature holds " + std::to_string(global->size()) + " bytes instead of " +
                           std::to_string(kSignatureBytes));

    MinisignSignature sig;
    const Bytes& b = *body;
    // Case matters here. "Ed" signs the file bytes and "ED" signs their BLAKE2b-512 hash; "ed" or
    // anything else is refused.
    if (b[0] == 'E' && b[1] == 'd')
        sig.prehashed_ = false;
    else if (b[0] == 'E' && b[1] == 'D')
        sig.prehashed_ = true;
    else
        refuseSignature(origin, "its algorithm is neither Ed nor ED");
    std::copy_n(b.begin() + 2, MinisignKey::kKeyIdBytes, sig.keyId_.begin());
    std::copy_n(b.begin() + 2 + MinisignKey::kKeyIdBytes, kSignatureBytes, sig.signature_.begin());
    // Keeps every byte after the prefix, trailing spaces included, because the global signature
    // covers exactly these bytes.
    sig.trustedComment_ = std::string(lines[2].substr(MinisignText::kTrustedPrefix.size()));
    std::copy_n(global->begin(), kSignatureBytes, sig.globalSignature_.begin());
    return sig;
}

MinisignSignature::Outcome MinisignSignature::verify(const MinisignKey& key, const Bytes& content,
                                                     const Bytes& blake2b) const {
    // A prehashed signature covers the 64-byte digest, not the content. Checking it against the
    // other message would report FileDiffers for a good file.
    const Bytes& message = prehashed_ ? blake2b : content;
    if (!verifyDetached(signature_.data(), message.data(), message.size(), key)) return Outcome::FileDiffers;
    // The global signature covers the 64 signature bytes followed directly by the comment bytes. A
    // comment edited after signing fails here even when the file itself matches.
    Bytes signedComment(signature_.begin(), signature_.end());
    signedComment.insert(signedComment.end(), trustedComment_.begin(), trustedComment_.end());
    if (!verifyDetached(globalSignature_.data(), signedComment.data(), signedComment.size(), key))
        return Outcome::CommentDiffers;
    return Outcome::Good;
}

}  // namespace vantor
