#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace vantor {

// Makes Egret firmware packages (the format clsEgretFile reads): a tagged text header that names
// each file, then the files' bytes, all gzip-compressed.
//
// The manifest is a small text file:
//
//     # comment
//     SoftwareNumber=50012
//     IDNumber=000C
//     SoftwareName=Egret application
//
//     [file]
//     Source=app.bin              (path of the contents; relative paths start at the manifest's folder)
//     Name=\APP\app.bin           (the name stored in the scanner; default: Source's file name)
//     FileTime=06/01/2026 12:00   (kept as text; the scanner compares it to decide on a re-send)
//     Type=1                      (0 data, 1 program, 2 to 6 data-only kinds)
//
// with one [file] section per contained file, in the order they are to be stored.
struct EgretPackageEntry {
    std::string name;
    std::string fileTime;
    int16_t type = 0;
    Bytes contents;
};

struct EgretPackageManifest {
    std::string softwareNumber;
    std::string idNumber;
    std::string softwareName;
    std::vector<EgretPackageEntry> files;
};

class EgretPackageBuilder {
public:
    // Reads a manifest and the files it names. Errors name the manifest line.
    static EgretPackageManifest ReadManifest(const std::string& manifestPath);
    // The expanded package: header, line end, then every file's bytes in order.
    static Bytes BuildExpanded(const EgretPackageManifest& manifest);
    // gzip data of `data` (one member, best compression).
    static Bytes Compress(const Bytes& data);
    // Builds, compresses and writes the package to outPath. The file appears complete or not at all.
    static void WritePackage(const EgretPackageManifest& manifest, const std::string& outPath);
    static void WritePackageFromManifest(const std::string& manifestPath, const std::string& outPath);
};

}  // namespace vantor
