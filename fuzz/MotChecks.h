#pragma once
// What an accepted S-record file promises, whichever parse variant read it.
#include "FuzzTarget.h"
#include "Repair.h"
#include "files/clsMotFile.h"

namespace vantor::fuzz {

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
    } catch (const Error&) {
        // A refused file may leave its partial copy only where the save puts it.
        scratch.requireOnly({"fw.bin", "fw.mot"}, {});
        throw;
    }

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
