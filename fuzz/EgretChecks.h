#pragma once
// What an accepted compressed package promises, and that it never leaves its expanded copy behind.
#include "FuzzTarget.h"
#include "comm/modCRC.h"
#include "files/clsEgretFile.h"

namespace vantor::fuzz {

// Loads the compressed package at pkg.gz in the scratch folder, with the expanded copy made there
// too, so that a copy left behind is seen.
inline void verifyEgret(const std::string& path) {
    Scratch& scratch = Scratch::instance();
    ProgressGuard progress;
    clsEgretFile package;
    package.setFileEventProxy(progress.proxy());
    package.setTempFolder(scratch.folder());
    try {
        package.Verify(path, false);
    } catch (const Error&) {
        scratch.requireOnly({"pkg.gz"}, {});
        throw;
    }
    scratch.requireOnly({"pkg.gz"}, {});

    // FileSize is the sum of the contained files' lengths; each file passed its CRC.
    int64_t total = 0;
    const int32_t count = package.FileCount();
    require(count >= 1, "a package without files was accepted");
    for (int32_t i = 1; i <= count; ++i) {
        Bytes contents = package.FileContents(i);
        require(!contents.empty(), "file " + std::to_string(i) + " is empty");
        require(GetCRC32(contents).size() == 8, "CRC text is not 8 digits");
        total += static_cast<int64_t>(contents.size());
    }
    require(package.FileSize() == total, "FileSize is not the sum of the files' lengths");
    requireRaises(kSubscriptOutOfRange, [&] { package.FileName(0); }, "FileName(0)");
    requireRaises(kSubscriptOutOfRange, [&] { package.FileName(count + 1); }, "FileName(FileCount + 1)");
    require(progress.last() == 100.0f, "verify progress does not end at 100");
}

}  // namespace vantor::fuzz
