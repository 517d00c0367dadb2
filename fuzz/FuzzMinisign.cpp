// A trusted key, a signature and the signed bytes, as a form feed (0x0C) divides them: the key file
// (or its bare line), the .minisig text, the content. Both texts come from outside and are read as
// hostile; a signature that holds must stop holding when one byte of the content changes.
#include "FuzzTarget.h"
#include "trust/MinisignKey.h"
#include "trust/MinisignSignature.h"
#include "trust/TrustErrors.h"
#include "trust/TrustPolicy.h"

VANTOR_FUZZ_TARGET(Minisign) {
    using namespace vantor;
    using namespace vantor::fuzz;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t first = input.find('\f');
    size_t second = first == std::string::npos ? first : input.find('\f', first + 1);
    if (second == std::string::npos) raise(kBadSignatureFile, "Fuzz.Split", "no three parts");

    const MinisignKey key = MinisignKey::Parse(input.substr(0, first), "fuzz.pub");
    require(key.idText().size() == 16, "a key identity that is not 16 digits");
    const MinisignSignature sig = MinisignSignature::Parse(input.substr(first + 1, second - first - 1), "fuzz.minisig");
    require(sig.trustedComment().find_first_of(std::string("\n\0", 2)) == std::string::npos,
            "a trusted comment that holds a line break or a NUL");
    require(sig.trustedComment().size() <= MinisignSignature::kMaxTrustedComment, "a trusted comment beyond its limit");
    if (sig.keyId() != key.keyId()) raise(kUntrustedKey, "Fuzz.Verify", "another key");

    Bytes content = toBytes(input.substr(second + 1));
    auto outcome = sig.verify(key, content, TrustPolicy::Blake2b(content));
    if (outcome != MinisignSignature::Outcome::Good) raise(kSignatureMismatch, "Fuzz.Verify", "does not hold");
    for (size_t at : {size_t{0}, content.size() / 2, content.size() - 1}) {
        if (content.empty()) break;
        Bytes changed = content;
        changed[at] ^= 0x01;
        require(sig.verify(key, changed, TrustPolicy::Blake2b(changed)) == MinisignSignature::Outcome::FileDiffers,
                "a signature that holds for two contents");
    }
}
