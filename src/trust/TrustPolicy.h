#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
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
    // Counts the changes of the settings, so that a file checked before a change is checked again.
    uint64_t generation() const { return generation_; }

    // The key files and folders in force now.
    std::vector<std::string> keySources() const;
    // Whether a file is checked at all: some key is given, or a signature is required.
    bool active() const { return required_ || !keySources().empty(); }
    // Every trusted key (kBadTrustedKey for a key that cannot be read or a folder without one).
    std::vector<MinisignKey> loadKeys() const;

    // Checks `content`, which came from `path`, against path.minisig. Nothing (no signature to show)
    // when the policy is not active or the file is unsigned and that is allowed; otherwise the
    // signature, or a refusal raised with `source`.
    std::optional<FileSignature> check(const std::string& path, const Bytes& content, const std::string& source) const;
    // The same for a file read here; nothing when the file cannot be read (its loader says why).
    std::optional<FileSignature> checkFile(const std::string& path, const std::string& source) const;
    // Refuses (kSignatureMismatch) when the file no longer holds what was checked: a file replaced
    // between the check and its loading must not be sent in the name of the checked one.
    static void confirmUnchanged(const FileSignature& checked, const std::string& source);

    static Bytes Blake2b(const Bytes& content);

private:
    std::vector<std::string> added_;
    std::string folder_;
    bool required_ = false;
    uint64_t generation_ = 0;
};

}  // namespace vantor
