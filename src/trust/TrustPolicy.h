#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/RegularFile.h"
#include "trust/MinisignKey.h"

namespace vantor {

// What a checked file's signature told: who signed it and the comment the signer vouched for.
struct FileSignature {
    std::string file;
    std::string keyId;           // 16 hexadecimal digits, as minisign prints it
    std::string trustedComment;  // as signed; may hold any byte but NUL and line breaks
    bool prehashed = false;
    Bytes digest;                // BLAKE2b-512 of the checked content
};

// Which firmware the control accepts. Trusted keys come from .pub files or folders of them added one
// by one, plus the folder setting, or (when no folder is set) the VANTOR_TRUSTED_KEYS environment
// variable naming a folder of .pub files or one .pub file. With any key given, FILE.minisig beside a
// file is checked and a bad, foreign or damaged signature refuses the file; an unsigned file passes
// unless a signature is required.
class TrustPolicy {
public:
    static constexpr const char* kEnvironmentVariable = "VANTOR_TRUSTED_KEYS";
    static constexpr const char* kSignatureSuffix = ".minisig";

    void addTrustedKey(std::string fileOrFolder) {
        added_.push_back(std::move(fileOrFolder));
        ++generation_;
    }
    void clearTrustedKeys() {
        added_.clear();
        ++generation_;
    }
    const std::vector<std::string>& addedKeys() const { return added_; }
    void setFolder(std::string folder) {
        folder_ = std::move(folder);
        ++generation_;
    }
    const std::string& folderSetting() const { return folder_; }
    void setRequireSignature(bool required) {
        required_ = required;
        ++generation_;
    }
    bool requireSignature() const { return required_; }
    // Whether the legacy kind of minisign signature ("Ed", which signs the file itself) is accepted
    // besides the prehashed kind ("ED"). Off unless asked for: the algorithm bytes are not signed, so
    // a prehashed signature whose two bytes are changed verifies as a legacy one over other content.
    void setAllowLegacySignatures(bool allowed) {
        allowLegacy_ = allowed;
        ++generation_;
    }
    bool allowLegacySignatures() const { return allowLegacy_; }
    // Counts the changes of the settings, so that a file checked before a change is checked again.
    uint64_t generation() const { return generation_; }

    // The key files and folders in force now.
    std::vector<std::string> keySources() const;
    // Whether a file is checked at all: some key is given, or a signature is required.
    bool active() const { return required_ || !keySources().empty(); }
    // Every trusted key (kBadTrustedKey for a key that cannot be read or a folder without one).
    std::vector<MinisignKey> loadKeys() const;

    // The most a file checked here may hold: the largest image any family takes is 16 MiB (a
    // three-byte length), whose S-record text with short records is about three times that, and a
    // compressed package expands to at most 64 MiB. A larger file is no firmware and is refused.
    static constexpr size_t kMaxCheckedFileBytes = size_t{96} << 20;

    // Checks `content`, which came from `path`, against path.minisig. Nothing (no signature to show)
    // when the policy is not active or the file is unsigned and that is allowed; otherwise the
    // signature, or a refusal raised with `source`. A signature file that is there but cannot be
    // read refuses the file (kBadSignatureFile), whether or not signatures are required.
    std::optional<FileSignature> check(const std::string& path, const Bytes& content, const std::string& source) const;
    // Reads `path` once into `content` (a regular file of at most kMaxCheckedFileBytes) and checks
    // those bytes, which are then the ones to parse and send. While the policy is active, a path that
    // is missing, not a regular file, unreadable or too large is refused (kNotChecked): what cannot
    // be checked is not sent. When it is not active nothing is read and nothing is returned.
    std::optional<FileSignature> checkRead(const std::string& path, Bytes& content, const std::string& source) const;
    // The refusal (kNotChecked) of a file to be sent that could not be read as a regular file, with
    // or without a policy: what cannot be read once is neither checked nor sent.
    [[noreturn]] static void refuseUnread(const std::string& path, const RegularFileRead& read, const std::string& source);
    // The same when the content is not needed afterwards.
    std::optional<FileSignature> checkFile(const std::string& path, const std::string& source) const;

    static Bytes Blake2b(const Bytes& content);

private:
    std::vector<std::string> added_;
    std::string folder_;
    bool required_ = false;
    bool allowLegacy_ = false;
    uint64_t generation_ = 0;
};

}  // namespace vantor
