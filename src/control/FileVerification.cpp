#include "control/FileVerification.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

#include "control/PylonX.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "files/CheckedContent.h"
#include "files/clsTabFile.h"
#include "platform/Sha256.h"
#include "scanners/clsKestrel.h"
#include "scanners/clsScanner.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kVerifyFileSource = "PylonX.VerifyFile";
const char* kDoesNotMatch = "The scanner model identified within the file does not match what was expected.";

[[noreturn]] void raiseMismatch() { raise(4008, kVerifyFileSource, kDoesNotMatch); }

// The file identities each model accepts. From model 29 on, the identity is the model number.
const std::map<int32_t, std::vector<std::string>>& identityRules() {
    static const std::map<int32_t, std::vector<std::string>> rules = {
        {1, {"0015", "000A", "0004", "0001"}},
        {5, {"000D", "0009"}},
        {9, {"0040", "0039", "0014"}},
        {12, {"002C", "0025", "000C"}},
        {16, {"0014", "002B"}},
        {20, {"0020"}},
        {22, {"0022"}},
        {29, {"001D"}},
        {38, {"0026"}},
        {39, {"0027"}},
        {40, {"0028", "0031"}},
        {42, {"002A", "001D"}},
        {46, {"002E"}},
        {47, {"002F", "0031"}},
        {59, {"003B"}},
        {17220, {"4344", "4442"}},
        {17228, {"434C"}},
        {17230, {"434E"}},
        {17474, {"4442"}},
    };
    return rules;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
    return s;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void acceptOnly(int32_t model, std::initializer_list<int32_t> models) {
    if (std::find(models.begin(), models.end(), model) == models.end()) raiseMismatch();
}

}  // namespace

bool FileVerification::VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor,
                                     const std::string& strFileIDtoLookFor, bool& SaveFile) {
    try {
        load(strFile, SaveFile);
    } catch (const Error& e) {
        c_.Report("An error was encountered while trying to verify the file.", e);
        return false;
    }
    try {
        checkFor(bFlashCoProcessor, strFileIDtoLookFor);
        return true;
    } catch (const Error& e) {
        c_.NoteError(e);
        return refuse();
    }
}

void FileVerification::load(const std::string& strFile, bool& SaveFile) {
    c_.display_.fraFlash.visible = false;
    c_.display_.fraVerify.visible = true;
    host().doEvents();
    readFilesOnce(strFile);
    if (module().gScannerModel == 17220) probePetrelIdentity();
    // The file classes parse the bytes read here, never the path again: what is parsed, recorded and
    // sent is one reading of the file, whatever happens to the folder meanwhile. A file that was not
    // there is not pinned, and its loader says so in its own words.
    CheckedContent::Pin pin;
    if (firmwareRead_)
        pin.add(strFile, firmware_);
    else
        pin.addMissing(strFile);
    if (!tablePath_.empty()) pin.add(tablePath_, table_);
    c_.protocol().VerifyFile(strFile, SaveFile);
    checkSignaturesAfter();
}

// Before the Petrel's probe touches the line and before a parser reads a byte of the file: the
// firmware and (for the family that loads one) its table are read once here, and checked under the
// trust policy.
void FileVerification::readFilesOnce(const std::string& strFile) {
    c_.signatures_.clear();
    c_.firmwareSignature_.reset();
    c_.tableSignature_.reset();
    c_.checkedFiles_.clear();
    c_.trustedGeneration_.reset();
    c_.trustRefusal_.reset();
    tablePath_.clear();
    firmwareRead_ = false;
    try {
        firmwareRead_ = readOnce(strFile, firmware_, c_.firmwareSignature_);
        if (dynamic_cast<clsKestrel*>(&c_.protocol())) {
            std::string tablePath = clsKestrel::TablePathFor(strFile);
            // Only a table that is not there at all is no table; anything else there is read.
            std::error_code ec;
            if (!tablePath.empty() && std::filesystem::symlink_status(PathFromUtf8(tablePath), ec).type() != std::filesystem::file_type::not_found &&
                readOnce(tablePath, table_, c_.tableSignature_))
                tablePath_ = tablePath;
        }
    } catch (const Error& e) {
        c_.firmwareSignature_.reset();
        c_.tableSignature_.reset();
        c_.checkedFiles_.clear();
        c_.trustRefusal_ = e;
        throw;
    }
}

bool FileVerification::readOnce(const std::string& path, Bytes& content, std::optional<FileSignature>& signature) {
    if (c_.trust_.active()) {
        signature = c_.trust_.checkRead(path, content, kVerifyFileSource);
    } else if (!CheckedContent::ReadOnce(path, content, kVerifyFileSource)) {
        return false;
    }
    c_.checkedFiles_.push_back({path, static_cast<long long>(content.size()), sha256Hex(content)});
    return true;
}

void FileVerification::checkSignaturesAfter() {
    // What the protocol object loaded is what was read; the table counts only when it was loaded.
    auto* kestrel = dynamic_cast<clsKestrel*>(&c_.protocol());
    if (!kestrel || !kestrel->TableFile()) {
        c_.tableSignature_.reset();
        if (!tablePath_.empty() && c_.checkedFiles_.size() > 1) c_.checkedFiles_.pop_back();
    }
    if (c_.firmwareSignature_) c_.signatures_.push_back(*c_.firmwareSignature_);
    if (c_.tableSignature_) c_.signatures_.push_back(*c_.tableSignature_);
    c_.trustedGeneration_ = c_.trust_.generation();
}

// A Petrel of revision U may in truth be a revision K, which takes other firmware: ask the scanner.
void FileVerification::probePetrelIdentity() {
    std::string id = c_.GetScannerID_6208();
    if (id == "4442")
        c_.setScannerModel(17474);
    else if (id != "4344")
        raise(8000, kVerifyFileSource, "Can not get correct flash ID of scanner prior verify firmware file.");
}

void FileVerification::checkFor(bool bFlashCoProcessor, const std::string& strFileIDtoLookFor) {
    if (!strFileIDtoLookFor.empty()) {
        if (c_.GetFileID() != strFileIDtoLookFor) raiseMismatch();
        return;
    }
    int32_t model = module().gScannerModel;
    if (!applyIdentityRules(model)) applyNameRules(model, bFlashCoProcessor);
}

bool FileVerification::applyIdentityRules(int32_t model) {
    auto rule = identityRules().find(model);
    if (rule == identityRules().end()) return false;
    for (const std::string& id : rule->second)
        if (c_.GetFileID() == id) return true;
    if (model == 16 && c_.GetFileID() == "0020" && c_.internalMode_ && askAboutOldShrikeSoftware()) return true;
    raiseMismatch();
}

bool FileVerification::askAboutOldShrikeSoftware() {
    return host().askYesNo(
        "This file contains old software (scanner ID = 0x0020).  "
        "It is recommended you use newer software (with scanner ID = 0x002B.  "
        "Continue anyway?");
}

void FileVerification::applyNameRules(int32_t model, bool bFlashCoProcessor) {
    std::string name = upper(c_.protocol().FileName());
    if (name == "PSK517") return acceptOnly(model, {2, 10, 11});
    if (name == "ROOKS") return acceptOnly(model, {bFlashCoProcessor ? 13 : 7});
    if (contains(name, "ROOK")) return acceptOnly(model, {7});
    if (name == "HARRIER3") return acceptOnly(model, {13});
    if (contains(name, "PLOVER")) return acceptOnly(model, {13});
    if (name.empty()) return acceptOnly(model, {8});
    if (name == "IOBD4812") return acceptOnly(model, {13});
    raise(static_cast<int32_t>(0x80040001u), kVerifyFileSource,
          "The scanner model identified within the file (" + name + ")is not supported.");
}

bool FileVerification::refuse() {
    if (c_.internalMode_)
        return host().askYesNo(
            "The file selected does not contain software for the selected scanner model.  Continue anyway?");
    host().messageBox(
        "The file selected does not contain software for the selected scanner model.  Please select a file for the "
        "selected scanner.");
    return false;
}

}  // namespace vantor
