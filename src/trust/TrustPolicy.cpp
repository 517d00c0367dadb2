/*
 * Decides whether a file may be sent by checking it against a minisign signature made with a
 * trusted key. The keys come from the added sources plus either the set folder or the environment
 * variable. check loads the keys, reads FILE.minisig, parses it and tries every key with the
 * matching number. Each refusal raises its own TrustError with a message saying what to do.
 * checkRead reads the file once, under a size bound, so the checked bytes are the bytes returned.
 * With the policy inactive, every call returns empty and reads nothing.
 */
#include "trust/TrustPolicy.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "trust/MinisignSignature.h"
#include "trust/TrustErrors.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

void initSodium() {
    // The function-local static calls sodium_init once and keeps its result. After a failed
    // initialisation, every later call raises again instead of retrying.
    static const bool ready = sodium_init() >= 0;
    if (!ready) raise(kBadTrustedKey, "TrustedKeys.Load", "The signature library could not be initialised.");
}

std::string signCommand(const std::string& path) { return "`minisign -Sm " + path + "`"; }

std::string idList(const std::vector<MinisignKey>& keys) {
    if (keys.empty()) return "none is given";
    std::string text;
    for (const auto& k : keys) text += (text.empty() ? "" : ", ") + k.idText();
    return text;
}

// The .pub files of a folder in name order, so that the same folder always reads the same way.
std::vector<std::string> publicKeysIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads keep a vanished or unreadable folder from throwing partway through;
    // the loop stops at the first error, which is raised after it. A .pub entry whose type cannot
    // be read counts as not a regular file and is skipped.
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->path().extension() == ".pub" && it->is_regular_file(typeError)) files.push_back(Utf8FromPath(it->path()));
    }
    if (ec)
        raise(kBadTrustedKey, "TrustedKeys.Load", "The trusted-keys folder " + folder + " cannot be read: " + ec.message());
    // Sorting fixes the order in which keys load and are listed in messages, whatever order the
    // directory returns.
    std::sort(files.begin(), files.end());
    // An existing folder without any key is an error rather than an empty key list, so a wrong
    // folder is noticed.
    if (files.empty())
        raise(kBadTrustedKey, "TrustedKeys.Load",
              "The trusted-keys folder " + folder + " holds no .pub file. Put the signers' public keys there "
              "(the .pub files that `minisign -G` wrote).");
    return files;
}

}  // namespace

std::vector<std::string> TrustPolicy::keySources() const {
    // Added sources always come first. The environment variable is used only when no folder is set
    // and the variable is not empty.
    std::vector<std::string> sources = added_;
    if (!folder_.empty()) {
        sources.push_back(folder_);
    } else if (std::string env = EnvironmentUtf8(kEnvironmentVariable); !env.empty()) {
        sources.push_back(env);
    }
    return sources;
}

std::vector<MinisignKey> TrustPolicy::loadKeys() const {
    std::vector<MinisignKey> keys;
    for (const std::string& source : keySources()) {
        std::error_code ec;
        // A folder gives every .pub file in it, and a regular file gives one key. Anything else,
        // or any one unreadable key, fails the whole load; nothing is skipped.
        if (fs::is_directory(PathFromUtf8(source), ec)) {
            for (const std::string& file : publicKeysIn(source)) keys.push_back(MinisignKey::Load(file));
        } else if (IsRegularFileAt(source)) {
            keys.push_back(MinisignKey::Load(source));
        } else {
            raise(kBadTrustedKey, "TrustedKeys.Load",
                  "The trusted public key " + source + " does not exist. Give a .pub file or a folder of them.");
        }
    }
    return keys;
}

Bytes TrustPolicy::Blake2b(const Bytes& content) {
    initSodium();
    // crypto_generichash_BYTES_MAX is 64, so this is the unkeyed BLAKE2b-512 digest that prehashed
    // signatures sign.
    Bytes hash(crypto_generichash_BYTES_MAX);
    crypto_generichash(hash.data(), hash.size(), content.data(), content.size(), nullptr, 0);
    return hash;
}

std::optional<FileSignature> TrustPolicy::check(const std::string& path, const Bytes& content,
                                                const std::string& source) const {
    if (!active()) return std::nullopt;
    initSodium();
    // Keys are reloaded on every check, and a bad key raises before the signature is even looked
    // at.
    std::vector<MinisignKey> keys = loadKeys();
    const std::string sigPath = path + kSignatureSuffix;
    // The signature is read once as well; only its absence makes a file unsigned. One that is there
    // but is a pipe, a folder or unreadable cannot vouch for anything and refuses the file.
    RegularFileRead sigFile = ReadRegularFile(sigPath, MinisignSignature::kMaxFileBytes);
    if (sigFile.outcome == RegularFileRead::Outcome::Missing) {
        // A missing .minisig is an error only when signatures are required. Otherwise the file
        // passes unsigned and the result is empty.
        if (!required_) return std::nullopt;
        raise(kUnsignedFile, source,
              "The file " + path + " is not signed (there is no " + sigPath +
                  "), and only signed firmware may be sent. Trusted keys: " + idList(keys) + ". Sign it with " +
                  signCommand(path) + " using a trusted key and keep the .minisig beside it.");
    }
    if (!sigFile.read())
        raise(kBadSignatureFile, source,
              "The signature " + sigFile.problem(sigPath, MinisignSignature::kMaxFileBytes) +
                  ", so the file " + path + " cannot be checked and is not sent. Put the .minisig file that " +
                  signCommand(path) + " wrote beside it.");
    MinisignSignature sig = MinisignSignature::Parse(
        std::string_view(reinterpret_cast<const char*>(sigFile.bytes.data()), sigFile.bytes.size()), sigPath);
    // The legacy check runs before the key checks, so a legacy signature is refused even when its
    // key is trusted.
    if (!sig.prehashed() && !allowLegacy_)
        raise(kBadSignatureFile, source,
              "The signature " + sigPath + " is of the legacy kind (algorithm Ed, made with `minisign -S -l`), "
              "which is accepted only when legacy signatures are allowed. Sign the file again with " +
                  signCommand(path) + " (prehashed, the default of minisign 0.8 and later).");
    if (keys.empty())
        raise(kBadTrustedKey, source,
              "The file " + path + " is signed with key " + sig.keyIdText() +
                  ", but no trusted public key is given to check it with. Give the signer's .pub file as a "
                  "trusted key.");

    // The digest is computed once for all keys and is also returned in the FileSignature.
    Bytes digest = Blake2b(content);
    bool knownKey = false;
    for (const MinisignKey& key : keys) {
        // Every trusted key whose number matches is tried, and the first Good result wins. A
        // CommentDiffers result raises at once, while FileDiffers moves on to the next matching
        // key.
        if (key.keyId() != sig.keyId()) continue;
        knownKey = true;
        auto outcome = sig.verify(key, content, digest);
        if (outcome == MinisignSignature::Outcome::Good)
            return FileSignature{path, key.idText(), sig.trustedComment(), sig.prehashed(), digest};
        if (outcome == MinisignSignature::Outcome::CommentDiffers)
            raise(kSignatureMismatch, source,
                  "The trusted comment in " + sigPath + " (key " + key.idText() +
                      ") was changed after signing, so the signature cannot be trusted. Sign the file again with " +
                      signCommand(path) + ".");
    }
    if (!knownKey)
        raise(kUntrustedKey, source,
              "The file " + path + " is signed with key " + sig.keyIdText() +
                  ", which is not a trusted key (trusted: " + idList(keys) + "). Sign it with " + signCommand(path) +
                  " using a trusted key, or, if key " + sig.keyIdText() + " is yours, add its public key to the "
                  "trusted keys.");
    // Reached only when at least one key had the matching number and none of them verified the
    // content.
    raise(kSignatureMismatch, source,
          "The file " + path + " does not match its signature " + sigPath + " (key " + sig.keyIdText() +
              "): it was changed after it was signed, or the signature belongs to another file. Do not send it: "
              "get the approved file again, or sign the right one with " + signCommand(path) + ".");
}

std::optional<FileSignature> TrustPolicy::checkRead(const std::string& path, Bytes& content,
                                                    const std::string& source) const {
    // Cleared first, so an early return or a failed read never leaves bytes from an earlier call
    // in content.
    content.clear();
    if (!active()) return std::nullopt;
    // The file is read only here, bounded by kMaxCheckedFileBytes. The same bytes are both checked
    // and handed back, so the caller can send exactly what was checked.
    RegularFileRead file = ReadRegularFile(path, kMaxCheckedFileBytes);
    if (!file.read()) refuseUnread(path, file, source);
    content = std::move(file.bytes);
    return check(path, content, source);
}

void TrustPolicy::refuseUnread(const std::string& path, const RegularFileRead& read, const std::string& source) {
    raise(kNotChecked, source,
          "The file " + read.problem(path, kMaxCheckedFileBytes) +
              ", so it cannot be read once and checked, and it is not sent. Give each file to send (firmware, "
              "table, boot file, package) as a regular file that can be read, a signed one with its .minisig "
              "beside it.");
}

// Keeps only the verdict; the bytes read for the check are dropped on return.
std::optional<FileSignature> TrustPolicy::checkFile(const std::string& path, const std::string& source) const {
    Bytes content;
    return checkRead(path, content, source);
}

}  // namespace vantor
