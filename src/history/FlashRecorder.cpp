#include "history/FlashRecorder.h"

#include <cmath>
#include <filesystem>

#include "control/PylonX.h"
#include "control/ScannerType.h"
#include "history/RecordId.h"
#include "history/UtcTime.h"
#include "platform/Error.h"
#include "platform/HostIdentity.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "scanners/clsKestrel.h"
#include "trust/TrustPolicy.h"
#include "vantor/vantor.h"
#include "platform/Utf8Path.h"

namespace vantor {

// The record still names a file that cannot be read; the flash's own error says why. Read once
// through one handle: a pipe or a device in a file's place has no content to name, and opening it
// must not wait for ever.
void FlashRecorder::describeFile(const std::string& path, std::optional<long long>& size, std::string& sha256) {
    if (path.empty()) return;
    RegularFileRead file = ReadRegularFile(path, TrustPolicy::kMaxCheckedFileBytes);
    if (!file.read()) return;
    size = static_cast<long long>(file.bytes.size());
    sha256 = sha256Hex(file.bytes);
}

namespace {

std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    auto full = std::filesystem::absolute(PathFromUtf8(path), ec);
    if (ec) return path;
    return Utf8FromPath(full.lexically_normal());
}

std::string familyOf(int32_t model) {
    for (const auto& t : ScannerTypes()) {
        if (t.value != model) continue;
        std::string cls = t.protocolClass;
        return cls.rfind("cls", 0) == 0 ? cls.substr(3) : cls;
    }
    return "";
}

}  // namespace

void FlashRecorder::begin(const Request& request) {
    request_ = request;
    record_ = {};
    refused_ = false;
    message_.clear();
    start_ = std::chrono::steady_clock::now();
    record_.recordId = NewRecordId();
    record_.startedUtc = UtcNow();
    record_.hostName = ComputerName();
    record_.userName = UserName();
    record_.application = request.application;
    record_.port = request.port;
    // The record names files by their full paths: a relative name says nothing a week later.
    record_.filePath = absolute(request.filePath);
    record_.bootPath = absolute(request.bootPath);
    record_.options = request.options;
    record_.vantorVersion = vantor_version();
    control_.ClearLastError();
    control_.clearFlashFacts();
}

void FlashRecorder::signature(const std::string& keyId, const std::string& trustedComment) {
    record_.signatureKeyId = keyId;
    record_.trustedComment = trustedComment;
}

void FlashRecorder::describeFiles(FlashRecord& r) {
    auto scanner = control_.scanner();
    if (!scanner) return;
    try {
        r.fileId = control_.GetFileID();
        r.fileBase = control_.GetFileBaseNumber();
    } catch (const Error&) {
        // No file was loaded: a refused file has no identity to record.
    }
    // A Kestrel firmware file brings its table from the file beside it of the same name.
    if (auto kestrel = std::dynamic_pointer_cast<clsKestrel>(scanner); kestrel && kestrel->TableFile()) {
        const std::string& f = r.filePath;
        if (f.size() > 3) r.tablePath = f.substr(0, f.size() - 3) + "tab";
    }
}

// The firmware file's own signature: an unsigned firmware stays unsigned in the record even when
// its table was signed.
// The table's own signer goes beside it, for the table that was sent with this firmware.
void FlashRecorder::describeSignature(FlashRecord& r) {
    const auto& table = control_.TableSignature();
    if (table && !r.tablePath.empty() && absolute(table->file) == absolute(r.tablePath)) {
        r.tableSignatureKeyId = table->keyId;
        r.tableTrustedComment = table->trustedComment;
    }
    if (!r.signatureKeyId.empty()) return;
    const auto& signature = control_.FirmwareSignature();
    if (!signature || absolute(signature->file) != r.filePath) return;
    r.signatureKeyId = signature->keyId;
    r.trustedComment = signature->trustedComment;
}

// Every file is recorded by the bytes the control read once and parsed, checked and sent, never by
// what its path holds now or held when the record began: a file that was not read has no digest.
void FlashRecorder::describeCheckedFiles(FlashRecord& r) {
    if (const auto& boot = control_.flashFacts().bootFile; boot && absolute(boot->path) == r.bootPath) {
        r.bootSize = boot->size;
        r.bootSha256 = boot->sha256;
    }
    for (const auto& checked : control_.CheckedFiles()) {
        std::string path = absolute(checked.path);
        if (path == r.filePath) {
            r.fileSize = checked.size;
            r.fileSha256 = checked.sha256;
        } else if (!r.tablePath.empty() && path == absolute(r.tablePath)) {
            r.tableSize = checked.size;
            r.tableSha256 = checked.sha256;
        }
    }
}

void FlashRecorder::describeError(FlashRecord& r, bool ok) {
    const auto& facts = control_.flashFacts();
    if (ok) r.result = "ok";
    else if (refused_) r.result = "refused";
    else if (facts.cancelRequested) r.result = "cancelled";
    else r.result = "failed";
    if (ok) return;
    if (const auto& e = control_.LastError()) {
        r.errorNumber = e->number;
        r.errorSource = e->source;
        r.errorDescription = e->description;
    } else {
        r.errorDescription = message_;
    }
}

FlashRecord FlashRecorder::finish(bool ok) {
    FlashRecord r = record_;
    r.endedUtc = UtcNow();
    r.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    int32_t model = control_.ScannerModel();
    r.model = ScannerTypeName(model);
    r.modelNumber = model;
    r.family = familyOf(model);
    const auto& facts = control_.flashFacts();
    r.scannerId = facts.scannerId;
    r.scannerBase = facts.scannerBase;
    r.retries = facts.entryRetries;
    describeFiles(r);
    describeCheckedFiles(r);
    describeSignature(r);
    long long imageBytes = 0;
    try {
        imageBytes = control_.FileSize();
    } catch (const Error&) {
    }
    double percent = ok ? 100.0 : static_cast<double>(facts.downloadPercent);
    r.bytesSent = imageBytes > 0 && percent > 0 ? std::llround(imageBytes * percent / 100.0) : 0;
    describeError(r, ok);
    return r;
}

}  // namespace vantor
