#pragma once
#include <optional>
#include <string>

#include "trust/TrustPolicy.h"

namespace vantor {

class PylonX;

// Loads a firmware file into the current protocol object and checks that it is meant for the
// selected model: by the identity the file states, or, for the models that have none, by the
// software name inside it. An in-house host (InternalMode) is asked instead of refused.
class FileVerification {
public:
    explicit FileVerification(PylonX& control) : c_(control) {}

    bool VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor, const std::string& strFileIDtoLookFor,
                       bool& SaveFile);

private:
    void load(const std::string& strFile, bool& SaveFile);
    // Reads the firmware (and its table) once before anything reads it as firmware, checking it under
    // the trust policy, and then keeps what the protocol object loaded with it; a refusal is kept for
    // the flash that may still be asked for.
    void readFilesOnce(const std::string& strFile);
    void checkSignaturesAfter();
    // Reads `path` once (and checks it under the trust policy); its bytes are what the file class
    // will parse. False when there is no such file: its loader then says so in its own words.
    bool readOnce(const std::string& path, Bytes& content, std::optional<FileSignature>& signature);
    void probePetrelIdentity();
    // Raises the refusal when the file is not for the model; returns normally when it is.
    void checkFor(bool bFlashCoProcessor, const std::string& strFileIDtoLookFor);
    // Whether the model has identity rules; when it has, applies them (raising the refusal).
    bool applyIdentityRules(int32_t model);
    void applyNameRules(int32_t model, bool bFlashCoProcessor);
    bool askAboutOldShrikeSoftware();
    bool refuse();

    PylonX& c_;
    // The bytes read once (and checked under the trust policy), and the table's path ("" for none).
    Bytes firmware_, table_;
    bool firmwareRead_ = false;
    std::string tablePath_;
};

}  // namespace vantor
