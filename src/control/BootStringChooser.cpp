#include "control/BootStringChooser.h"

#include "control/PylonX.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "scanners/clsScanner.h"

namespace vantor {

namespace {
// The models whose own protocol brings its boot loader: no built-in image is chosen for them.
bool bringsOwnBootLoader(int32_t model) { return model == 29 || model == 42 || model == 40; }
}  // namespace

std::string BootStringChooser::GetBootString(const std::string& strBootFileName) {
    std::string chosen;
    if (!c_.userMode_ && !bringsOwnBootLoader(module().gScannerModel)) {
        c_.protocol().setEraseAll(true);
        chosen = builtInChoice();
    }
    // A boot file the host names is sent to the scanner like the firmware: read once like it too, the
    // bytes read being the ones checked (under the trust policy), sent and recorded. A name that is no
    // file at all, or one that cannot be read as a regular file (a pipe is never waited on), leaves the
    // choice above; under the trust policy only the first does, and the second is refused.
    c_.facts_.bootFile.reset();
    RegularFileRead file = ReadRegularFile(strBootFileName, TrustPolicy::kMaxCheckedFileBytes);
    if (file.outcome == RegularFileRead::Outcome::Missing) return chosen;
    if (!file.read()) {
        if (!c_.trust_.active()) return chosen;
        TrustPolicy::refuseUnread(strBootFileName, file, "PylonX.FlashScanner");
    }
    c_.trust_.check(strBootFileName, file.bytes, "PylonX.FlashScanner");
    c_.facts_.bootFile = PylonX::CheckedFile{strBootFileName, static_cast<long long>(file.bytes.size()), sha256Hex(file.bytes)};
    return BootImageStore::AsHex(file.bytes);
}

// The file's identity is asked afresh for every test, as the protocol object may have changed.
bool BootStringChooser::fileIdIs(const char* a, const char* b) {
    if (c_.protocol().FileID() == a) return true;
    return b && c_.protocol().FileID() == b;
}

std::string BootStringChooser::defaultBootFileAsHex() {
    std::string text;
    if (!BootImageStore::ReadFileAsHex(c_.bootImages_.DefaultBootFile(), text)) return "";
    return text;
}

std::string BootStringChooser::builtInChoice() {
    const int32_t model = module().gScannerModel;
    const BootImageStore& store = c_.bootImages_;
    if (fileIdIs("0004", "0001")) {
        std::string image = store.LoadResString(101);
        c_.SwitchProtocol("A");
        return image;
    }
    if (fileIdIs("000A")) {
        std::string image = store.LoadResString(102);
        c_.SwitchProtocol("A");
        return image;
    }
    if (fileIdIs("0015")) {
        std::string image = store.LoadResString(105);
        c_.SwitchProtocol("E");
        return image;
    }
    if (fileIdIs("0009")) return store.LoadResString(104);
    if (fileIdIs("003B")) return store.LoadResString(105);
    if (fileIdIs("0022", "0020") || model == 16) {
        std::string image = defaultBootFileAsHex();
        if (model != 16) c_.SwitchProtocol("E");
        return image;
    }
    if (model == 9 && fileIdIs("0039", "0040")) return defaultBootFileAsHex();
    if (model == 2 || model == 10 || model == 11)
        raise(static_cast<int32_t>(0x80040002u), "PylonX.FlashScanner",
              "Boot mode is not supported by the selected scanner.");
    switch (model) {
        case 7: return store.LoadResString(104);
        case 8: return "";
        case 9: return store.LoadResString(105);
        case 13: return store.LoadResString(106);
        default: return "";
    }
}

}  // namespace vantor
