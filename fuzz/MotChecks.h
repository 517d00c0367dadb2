#pragma once
// What an accepted S-record file promises, whichever parse variant read it.
#include "FuzzTarget.h"
#include "Repair.h"
#include "files/CheckedContent.h"
#include "files/clsMotFile.h"

namespace vantor::fuzz {

// The same text handed over as checked content, under a name that is no file: the parse must not
// open the path, and must end as the parse of the file did (the same image and values, or the same
// refusal). `refusal` is the number the file's parse raised, 0 when it passed.
inline void requireSameFromCheckedContent(const std::string& text, int32_t refusal, clsMotFile* fromFile) {
    Scratch& scratch = Scratch::instance();
    const Bytes content(text.begin(), text.end());
    // The version texts are module-wide: the second parse starts from none, as the first did.
    ModuleState& m = module();
    const std::string bootVersion = m.gFileBootVersion, mainVersion = m.gFileMainVersion;
    m.gFileBootVersion.clear();
    m.gFileMainVersion.clear();
    CheckedContent::Pin pin;
    const std::string path = scratch.path("checked-only.mot");
    pin.add(path, content);
    clsMotFile file;
    int32_t number = 0;
    try {
        file.Verify(path, false);
    } catch (const Error& e) {
        number = e.number;
    }
    require(number == refusal, "checked content ends with " + std::to_string(number) + ", the file with " +
                                   std::to_string(refusal));
    require(m.gFileBootVersion == bootVersion && m.gFileMainVersion == mainVersion, "checked content gives other versions");
    if (refusal || !fromFile) return;
    require(file.image() == fromFile->image(), "checked content gives another image");
    require(file.Id() == fromFile->Id() && file.BaseNumber() == fromFile->BaseNumber() &&
                file.Name() == fromFile->Name() && file.isCradle() == fromFile->isCradle(),
            "checked content gives other values");
}

// Parses the input as fw.mot in the scratch folder and checks the file object and the folder;
// `repair` first gives every well-formed line its right checksum.
inline void verifyMot(const uint8_t* data, size_t size, bool save, bool repair) {
    Scratch& scratch = Scratch::instance();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (repair) text = repairSRecordChecksums(text);
    const std::string path = scratch.write("fw.mot", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ProgressGuard progress;
    clsMotFile file;
    file.setFileEventProxy(progress.proxy());
    try {
        file.Verify(path, save);
    } catch (const Error& e) {
        // A refused file may leave its partial copy only where the save puts it.
        scratch.requireOnly({"fw.bin", "fw.mot"}, {});
        requireSameFromCheckedContent(text, e.number, nullptr);
        throw;
    }
    requireSameFromCheckedContent(text, 0, &file);

    // FileSize is the image's last index: the image holds FileSize + 1 bytes and no more.
    const int32_t last = file.FileSize();
    require(last >= 0, "negative FileSize");
    require(file.image().size() == static_cast<size_t>(last) + 1, "image size differs from FileSize + 1");
    require(file.GetByte(last) == file.image().back(), "GetByte(FileSize) is not the last image byte");
    requireRaises(kSubscriptOutOfRange, [&] { file.GetByte(last + 1); }, "GetByte(FileSize + 1)");
    requireRaises(kSubscriptOutOfRange, [&] { file.GetByte(-1); }, "GetByte(-1)");
    require(file.BaseNumber().empty() || file.BaseNumber().size() == 5, "base number is not 5 characters");
    require(file.Id().empty() || file.Id().size() == 4, "id is not 4 characters");
    require(progress.reports() >= 2 && progress.last() == 100.0f, "verify progress does not end at 100");

    if (save) {
        require(readWholeFile(scratch.path("fw.bin")) == file.image(), "the saved copy differs from the image");
        scratch.requireOnly({"fw.bin", "fw.mot"}, {});
    } else {
        scratch.requireOnly({"fw.mot"}, {});
    }
}

}  // namespace vantor::fuzz
