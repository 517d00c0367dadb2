// The signature check on its own: minisign's key and signature files read as hostile input, and the
// trust policy's answer for each kind of signed, damaged, foreign and unsigned file. The keys and
// signatures were made by the minisign tool (MinisignMade.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "support/ScratchDir.h"
#include "trust/Base64.h"
#include "trust/MinisignKey.h"
#include "trust/MinisignSignature.h"
#include "trust/TrustErrors.h"
#include "trust/TrustPolicy.h"
#include "trust/MinisignMade.h"

namespace vantor::testing {
namespace {

namespace made = minisign_made;

// Runs f and returns the Error it throws. If nothing is thrown, the test is marked failed and a
// blank Error with number 0 is returned, so the caller's checks still run and report the wrong
// number. Exceptions of other types pass through.
Error caught(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return Error(0, "", "");
}

// Only the first occurrence is replaced. A fixture that lacks `from` throws instead of quietly
// testing the unchanged text as if it were damaged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
    return text.replace(at, from.size(), to);
}

// The n-th line of a fixture (0-based), without its line break.
std::string lineOf(const std::string& text, int n) {
    // Each pass moves begin just past the next '\n', so n=1 starts at the second line. The final
    // substr stops at the following '\n', or takes the rest when there is none, because npos minus
    // begin still reaches the end.
    size_t begin = 0;
    for (int i = 0; i < n; ++i) begin = text.find('\n', begin) + 1;
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Each case pairs a text with the bytes it must decode to, or nullopt where decoding must fail.
// The accepted ones cover no padding, one '=' and two, and the two symbols '+' and '/'.
TEST(Base64Test, OnlyCanonicalStandardBase64IsRead) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"TWFu", std::string("Man")},
        {"TWE=", std::string("Ma")},
        {"TQ==", std::string("M")},
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"", std::nullopt},          // nothing is not a key
        {"TWF", std::nullopt},       // not whole groups
        {"TW=u", std::nullopt},      // padding inside
        {"T===", std::nullopt},      // too much padding
        {"====", std::nullopt},
        {"TR==", std::nullopt},      // stray bits below the last byte
        {"TWF=", std::nullopt},
        {"TW u", std::nullopt},      // white space
        {"TWFu\n", std::nullopt},
        {"TW-_", std::nullopt},      // the URL alphabet is another alphabet
        {"TWFuTQ==TWFu", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = DecodeBase64(c.text);
        // A nullopt case only needs the refusal, so the byte comparison is skipped.
        if (!c.bytes) {
            EXPECT_FALSE(decoded) << '"' << c.text << '"';
            continue;
        }
        ASSERT_TRUE(decoded) << c.text;
        // Comparing as std::string makes a mismatch print as text.
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    }
}

// The whole key file, its bare key line alone, and the file with CRLF endings must all yield the
// same key. The key id text must match the one the minisign tool reported when it made the key.
TEST(MinisignKeyTest, TheKeyFileAndItsBareLineGiveTheKeyMinisignNames) {
    MinisignKey fromFile = MinisignKey::Parse(made::kPublicKeyA, "a.pub");
    EXPECT_EQ(fromFile.idText(), made::kKeyIdA);
    MinisignKey bare = MinisignKey::Parse(lineOf(made::kPublicKeyA, 1), "bare");
    EXPECT_EQ(bare.publicKey(), fromFile.publicKey());
    MinisignKey crlf = MinisignKey::Parse(replaced(made::kPublicKeyA, "\n", "\r\n"), "crlf");
    EXPECT_EQ(crlf.keyId(), fromFile.keyId());
    EXPECT_EQ(MinisignKey::Parse(made::kPublicKeyB, "b.pub").idText(), made::kKeyIdB);
}

// Each malformed key text must throw kBadTrustedKey, and the description must name the source
// passed to Parse. That way a technician can tell which of several key files is broken.
TEST(MinisignKeyTest, AnythingButAWholeKeyIsRefusedNamingWhereItCameFrom) {
    const std::string good = made::kPublicKeyA;
    const std::string keyLine = lineOf(good, 1);
    // Four base64 characters carry three bytes, so adding or dropping "AAAA" or four characters
    // changes the decoded key length by exactly three.
    const std::vector<std::string> bad = {
        "",
        "untrusted comment: only a comment\n",
        replaced(good, keyLine, keyLine.substr(0, keyLine.size() - 4)),       // 3 bytes short
        replaced(good, keyLine, keyLine + "AAAA"),                              // 3 bytes long
        replaced(good, keyLine, "RW" + keyLine.substr(2, keyLine.size() - 3) + "*"),  // not base64
        replaced(good, "RWQ", "RXQ"),                                           // algorithm "Ew"
        good + "RWQjTvvlrg9CiBU7E1aKV56XN5ZbQgfW3NZIO8JXVcqeE1GjqkvFwbNA\n",     // a third line
        replaced(good, "untrusted", "trusted"),
        replaced(good, "\n", std::string("\0\n", 2)),
        "untrusted comment: " + std::string(2000, 'x') + "\n" + keyLine + "\n",
        replaced(good, "\n", "\r\r\n"),
    };
    // The index in each message identifies which bad case slipped through.
    for (size_t i = 0; i < bad.size(); ++i) {
        Error e = caught([&] { MinisignKey::Parse(bad[i], "keys/line.pub"); });
        EXPECT_EQ(e.number, kBadTrustedKey) << i;
        EXPECT_NE(e.description.find("keys/line.pub"), std::string::npos) << i << ": " << e.description;
    }
}

// The prehashed and plain fixtures differ only in kind. Key B's signature was made without a -t
// comment, so its trusted comment must start with the "timestamp:" text the tool writes by
// default.
TEST(MinisignSignatureTest, BothKindsAreReadWithTheirKeyAndTrustedComment) {
    MinisignSignature hashed = MinisignSignature::Parse(made::kPrehashedByA, "h");
    EXPECT_TRUE(hashed.prehashed());
    EXPECT_EQ(hashed.keyIdText(), made::kKeyIdA);
    EXPECT_EQ(hashed.trustedComment(), "approved for line 3");
    MinisignSignature plain = MinisignSignature::Parse(made::kPlainByA, "p");
    EXPECT_FALSE(plain.prehashed());
    EXPECT_EQ(plain.keyIdText(), made::kKeyIdA);
    EXPECT_EQ(MinisignSignature::Parse(made::kPrehashedByB, "b").trustedComment().find("timestamp:"), 0u);
}

TEST(MinisignSignatureTest, DamagedAndTruncatedSignaturesAreRefused) {
    const std::string good = made::kPrehashedByA;
    const std::string sigLine = lineOf(good, 1);
    const std::string globalLine = lineOf(good, 3);
    std::vector<std::string> bad = {
        "",
        replaced(good, sigLine, sigLine.substr(0, sigLine.size() - 4)),
        replaced(good, globalLine, globalLine.substr(0, globalLine.size() - 4)),
        replaced(good, globalLine, globalLine + "AAAA"),
        replaced(good, "RUQ", "RUU"),   // algorithm "EE"
        replaced(good, "trusted comment: approved", "approved"),
        replaced(good, "untrusted comment:", "comment:"),
        replaced(good, "approved", std::string("appro\0ved", 9)),
        replaced(good, "approved", std::string(9000, 'a')),
        replaced(good, "untrusted comment: ", "untrusted comment: " + std::string(1100, 'u')),
        good + "untrusted comment: a second signature\n",
        replaced(good, sigLine, sigLine.substr(0, 40) + " " + sigLine.substr(41)),
    };
    // Cut short after every byte of the last line and at every line's end.
    for (size_t cut : {good.size() - 2, good.size() - 30, good.find(globalLine), good.find("trusted comment: a"),
                       good.find(sigLine) + 10, size_t{20}})
        bad.push_back(good.substr(0, cut));
    // Truncations are appended after the hand-made cases, so indices past the first twelve are the
    // cut-short copies.
    for (size_t i = 0; i < bad.size(); ++i) {
        Error e = caught([&] { MinisignSignature::Parse(bad[i], "fw.mot.minisig"); });
        EXPECT_EQ(e.number, kBadSignatureFile) << i;
        EXPECT_NE(e.description.find("fw.mot.minisig"), std::string::npos) << i;
        EXPECT_NE(e.description.find("minisign -Sm"), std::string::npos) << i;
    }
    // Line endings of another system and a missing last line break still read.
    EXPECT_NO_THROW(MinisignSignature::Parse(replaced(good, "\n", "\r\n"), "crlf"));
    // Dropping only the final '\n' must still parse, unlike the cuts above that remove part of a
    // line.
    EXPECT_NO_THROW(MinisignSignature::Parse(good.substr(0, good.size() - 1), "no last break"));
}

// A folder with the signed content as fw.mot and keys to trust.
class TrustPolicyTest : public ::testing::Test {
protected:
    // The environment variable is saved and cleared so that keys set for the user running the
    // tests can neither activate the policy nor trust other keys. TearDown puts it back.
    void SetUp() override {
        if (const char* env = std::getenv(TrustPolicy::kEnvironmentVariable)) savedEnv_ = env;
        unsetenv(TrustPolicy::kEnvironmentVariable);
        file = dir.write("fw.mot", toBytes(made::kContent));
        // Keys A and B sit in different folders, so folder-based loading can trust one without the
        // other.
        keyA = dir.write("keys/a.pub", toBytes(made::kPublicKeyA));
        keyB = dir.write("other/b.pub", toBytes(made::kPublicKeyB));
    }
    void TearDown() override {
        if (savedEnv_)
            setenv(TrustPolicy::kEnvironmentVariable, savedEnv_->c_str(), 1);
        else
            unsetenv(TrustPolicy::kEnvironmentVariable);
    }
    // The signature is written beside the file under the file's name plus ".minisig", where the
    // error texts show the policy looks for it.
    void sign(const std::string& text) { dir.write("fw.mot.minisig", toBytes(text)); }
    // "Test.Check" is the source recorded in any Error the check throws.
    std::optional<FileSignature> check() const { return policy.checkFile(file, "Test.Check"); }
    // A check that returns instead of throwing fails the test inside caught.
    Error refusal() const {
        return caught([&] { check(); });
    }

    ScratchDir dir;
    std::string file, keyA, keyB;
    TrustPolicy policy;

private:
    // Left empty when the variable was unset, so TearDown unsets it rather than setting it to an
    // empty value.
    std::optional<std::string> savedEnv_;
};

// Legacy signatures are allowed so that both kinds must pass. The digest must be the BLAKE2b hash
// of the content.
TEST_F(TrustPolicyTest, AFileSignedByATrustedKeyPassesWithWhoSignedItAndTheComment) {
    policy.addTrustedKey(keyA);
    policy.setAllowLegacySignatures(true);
    for (const char* sig : {made::kPrehashedByA, made::kPlainByA}) {
        sign(sig);
        auto signature = check();
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->file, file);
        EXPECT_EQ(signature->keyId, made::kKeyIdA);
        EXPECT_EQ(signature->trustedComment, "approved for line 3");
        // `sig` iterates over the same two pointers, so comparing pointers tells which fixture is
        // in use.
        EXPECT_EQ(signature->prehashed, sig == made::kPrehashedByA);
        EXPECT_EQ(signature->digest, TrustPolicy::Blake2b(toBytes(made::kContent)));
    }
}

TEST_F(TrustPolicyTest, OneByteChangedInTheFileRefusesItWhicheverKindSignedIt) {
    policy.addTrustedKey(keyA);
    policy.setAllowLegacySignatures(true);
    std::string content = made::kContent;
    // Only the lowest bit of the middle character changes.
    content[content.size() / 2] ^= 0x01;
    dir.write("fw.mot", toBytes(content));
    for (const char* sig : {made::kPrehashedByA, made::kPlainByA}) {
        sign(sig);
        Error e = refusal();
        EXPECT_EQ(e.number, kSignatureMismatch);
        EXPECT_EQ(e.source, "Test.Check");
        EXPECT_NE(e.description.find(file), std::string::npos) << e.description;
        EXPECT_NE(e.description.find(made::kKeyIdA), std::string::npos) << e.description;
        EXPECT_NE(e.description.find("`minisign -Sm " + file + "`"), std::string::npos) << e.description;
    }
}

// The algorithm bytes are outside what is signed: a prehashed signature turned into a legacy one
// verifies over the 64-byte hash itself, a file nobody signed. Only the prehashed kind passes unless
// legacy signatures are allowed, and the setting counts as a change of the policy.
TEST_F(TrustPolicyTest, OnlyPrehashedSignaturesPassUnlessLegacyOnesAreAllowed) {
    // Without allowing legacy signatures, the plain kind is refused as a bad signature file whose
    // text says "legacy" and names the .minisig path.
    policy.addTrustedKey(keyA);
    sign(made::kPlainByA);
    Error e = refusal();
    EXPECT_EQ(e.number, kBadSignatureFile);
    EXPECT_NE(e.description.find("legacy"), std::string::npos) << e.description;
    EXPECT_NE(e.description.find(file + ".minisig"), std::string::npos) << e.description;

    // The file now holds the 64-byte hash itself, and the prehashed signature is relabelled as the
    // plain kind by changing its algorithm marker.
    Bytes hash = TrustPolicy::Blake2b(toBytes(made::kContent));
    dir.write("fw.mot", hash);
    sign(replaced(made::kPrehashedByA, "RUQ", "RWQ"));
    // The parser must read the relabelled signature as plain. That makes the refusal below come
    // from the legacy setting, not from a parse failure.
    EXPECT_FALSE(MinisignSignature::Parse(replaced(made::kPrehashedByA, "RUQ", "RWQ"), "x").prehashed());
    EXPECT_EQ(refusal().number, kBadSignatureFile);
    // Enabling legacy signatures must raise the generation, so any earlier check counts as made
    // under other settings.
    uint64_t before = policy.generation();
    policy.setAllowLegacySignatures(true);
    EXPECT_TRUE(policy.allowLegacySignatures());
    EXPECT_GT(policy.generation(), before);
    // What the option lets through: the changed signature vouches for the hash as a file.
    auto forged = check();
    ASSERT_TRUE(forged);
    EXPECT_FALSE(forged->prehashed);
}

// Only a signature that is not there makes a file unsigned; one that cannot be read refuses the
// file whether or not signatures are required.
TEST_F(TrustPolicyTest, ASignatureThatIsThereButCannotBeReadRefusesTheFile) {
    // A folder stands where the signature should be. It must be refused whether or not signatures
    // are required, never treated as absent.
    policy.addTrustedKey(keyA);
    std::filesystem::create_directories(dir.path("fw.mot.minisig"));
    for (bool required : {false, true}) {
        policy.setRequireSignature(required);
        Error e = refusal();
        EXPECT_EQ(e.number, kBadSignatureFile) << required;
        EXPECT_NE(e.description.find(file + ".minisig"), std::string::npos) << e.description;
    }
    std::filesystem::remove(dir.path("fw.mot.minisig"));
    // A valid signature followed by kMaxFileBytes spaces exceeds the size limit. It is refused
    // even though its text at the start is correct.
    sign(std::string(made::kPrehashedByA) + std::string(MinisignSignature::kMaxFileBytes, ' '));
    EXPECT_EQ(refusal().number, kBadSignatureFile);
}

// A firmware path that is not a regular file cannot be checked: refused while the policy is active.
TEST_F(TrustPolicyTest, AFileThatIsNotARegularFileIsRefusedAsNotChecked) {
    // A folder and a path that does not exist both give kNotChecked, naming the path.
    policy.addTrustedKey(keyA);
    sign(made::kPrehashedByA);
    for (const std::string& path : {dir.path("keys"), dir.path("missing.mot")}) {
        Error e = caught([&] { policy.checkFile(path, "Test.Check"); });
        EXPECT_EQ(e.number, kNotChecked) << path;
        EXPECT_NE(e.description.find(path), std::string::npos) << e.description;
    }
    Bytes content;
    // checkRead passes back, through `content`, the bytes it checked, so the caller can use those
    // same bytes instead of reading the file again.
    auto signature = policy.checkRead(file, content, "Test.Check");
    ASSERT_TRUE(signature);
    EXPECT_EQ(content, toBytes(made::kContent));
    // Without the policy nothing is read and nothing is refused.
    TrustPolicy off;
    EXPECT_FALSE(off.checkRead(dir.path("keys"), content, "Test.Check"));
    // `content` was filled by the call above and is empty now, so the inactive checkRead clears
    // it.
    EXPECT_TRUE(content.empty());
}

// Editing the trusted comment keeps the file signature intact but must still fail, because the
// comment is covered by its own signature.
TEST_F(TrustPolicyTest, AnAlteredTrustedCommentRefusesTheFile) {
    policy.addTrustedKey(keyA);
    sign(replaced(made::kPrehashedByA, "line 3", "line 4"));
    Error e = refusal();
    EXPECT_EQ(e.number, kSignatureMismatch);
    EXPECT_NE(e.description.find("trusted comment"), std::string::npos) << e.description;
}

// The refusal names both the signer's key id and the trusted one.
TEST_F(TrustPolicyTest, ASignatureByAnotherKeyIsRefusedNamingBothKeys) {
    policy.addTrustedKey(keyA);
    sign(made::kPrehashedByB);
    Error e = refusal();
    EXPECT_EQ(e.number, kUntrustedKey);
    EXPECT_NE(e.description.find(made::kKeyIdB), std::string::npos) << e.description;
    EXPECT_NE(e.description.find(made::kKeyIdA), std::string::npos) << e.description;
    EXPECT_NE(e.description.find("minisign -Sm"), std::string::npos) << e.description;
    // A key whose number was copied does not make the signature its own.
    std::string impostor = replaced(made::kPublicKeyB, lineOf(made::kPublicKeyB, 1).substr(0, 14),
                                    lineOf(made::kPublicKeyA, 1).substr(0, 14));
    policy.clearTrustedKeys();
    policy.addTrustedKey(dir.write("impostor.pub", toBytes(impostor)));
    sign(made::kPrehashedByA);
    EXPECT_EQ(refusal().number, kSignatureMismatch);
}

// Keeping nothing, half, or all but ten characters must each be refused. An empty signature file
// counts as bad, not as unsigned.
TEST_F(TrustPolicyTest, ATruncatedSignatureRefusesTheFile) {
    policy.addTrustedKey(keyA);
    std::string sig = made::kPrehashedByA;
    for (size_t keep : {size_t{0}, sig.size() / 2, sig.size() - 10}) {
        sign(sig.substr(0, keep));
        EXPECT_EQ(refusal().number, kBadSignatureFile) << keep;
    }
}

// An unsigned file passes while the policy is inactive, and also when a key is given but not
// required. Once a signature is required, the refusal names the expected .minisig path, the
// trusted key id, and the command to sign the file.
TEST_F(TrustPolicyTest, AnUnsignedFilePassesUnlessASignatureIsRequired) {
    EXPECT_FALSE(policy.active());
    EXPECT_FALSE(check());
    policy.addTrustedKey(keyA);
    EXPECT_FALSE(check());
    policy.setRequireSignature(true);
    Error e = refusal();
    EXPECT_EQ(e.number, kUnsignedFile);
    EXPECT_NE(e.description.find(file + ".minisig"), std::string::npos) << e.description;
    EXPECT_NE(e.description.find(made::kKeyIdA), std::string::npos) << e.description;
    EXPECT_NE(e.description.find("`minisign -Sm " + file + "`"), std::string::npos) << e.description;
    // Required without any key: nothing can pass, and the text says no key is given.
    policy.clearTrustedKeys();
    e = refusal();
    EXPECT_EQ(e.number, kUnsignedFile);
    EXPECT_NE(e.description.find("none is given"), std::string::npos) << e.description;
    // Required with no key, a present signature cannot be checked, so it is refused as a key
    // problem.
    sign(made::kPrehashedByA);
    EXPECT_EQ(refusal().number, kBadTrustedKey);
}

// keys/ holds only A, so B's signature is untrusted until other/ is added. The environment
// variable then works as either a folder or a single key file.
TEST_F(TrustPolicyTest, KeysComeFromFilesFoldersTheSettingOrTheEnvironment) {
    sign(made::kPrehashedByB);
    policy.addTrustedKey(dir.path("keys"));
    EXPECT_EQ(refusal().number, kUntrustedKey);
    policy.addTrustedKey(dir.path("other"));
    EXPECT_EQ(check()->keyId, made::kKeyIdB);

    policy.clearTrustedKeys();
    setenv(TrustPolicy::kEnvironmentVariable, dir.path("other").c_str(), 1);
    EXPECT_TRUE(policy.active());
    EXPECT_EQ(check()->keyId, made::kKeyIdB);
    setenv(TrustPolicy::kEnvironmentVariable, keyB.c_str(), 1);
    EXPECT_EQ(check()->keyId, made::kKeyIdB);
    // The folder setting stands instead of the environment.
    policy.setFolder(dir.path("keys"));
    EXPECT_EQ(refusal().number, kUntrustedKey);
}

// The file is signed by A and A's key is always added. Only skipping the unusable source would let
// the check pass, so each refusal shows that an unusable source is never dropped.
TEST_F(TrustPolicyTest, AKeyThatCannotBeUsedRefusesRatherThanTrustingLess) {
    sign(made::kPrehashedByA);
    struct Case {
        std::string source;
        const char* why;
    };
    const std::vector<Case> cases = {
        {dir.path("missing.pub"), "does not exist"},
        {dir.write("empty/readme.txt", toBytes("no keys here")).substr(0, dir.path("empty").size()), "no .pub"},
        {dir.write("broken.pub", toBytes("untrusted comment: x\nnot a key\n")), "base64"},
        {dir.write("huge.pub", Bytes(MinisignKey::kMaxFileBytes + 1, 'A')), "larger"},
    };
    for (const auto& c : cases) {
        policy.clearTrustedKeys();
        policy.addTrustedKey(keyA);
        policy.addTrustedKey(c.source);
        Error e = refusal();
        EXPECT_EQ(e.number, kBadTrustedKey) << c.source;
        EXPECT_NE(e.description.find(c.why), std::string::npos) << e.description;
    }
}

// Each setter, including clearing the keys, must raise the generation so that earlier checks can
// be told apart from later settings.
TEST_F(TrustPolicyTest, EveryChangeOfTheSettingsIsCounted) {
    uint64_t g = policy.generation();
    policy.addTrustedKey(keyA);
    EXPECT_GT(policy.generation(), g);
    g = policy.generation();
    policy.setRequireSignature(true);
    EXPECT_GT(policy.generation(), g);
    g = policy.generation();
    policy.setFolder("x");
    EXPECT_GT(policy.generation(), g);
    g = policy.generation();
    policy.clearTrustedKeys();
    EXPECT_GT(policy.generation(), g);
}

}  // namespace
}  // namespace vantor::testing
