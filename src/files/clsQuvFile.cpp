#include "files/clsQuvFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/clsMotFile.h"
#include "files/clsTabFile.h"
#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "platform/TempFile.h"

namespace vantor {

namespace {

const char* kVerifySource = "clsQuvFile.Verify";
constexpr int kTableEntry = 1;
constexpr int kIdEntry = 3;
constexpr int kVersionedEntry = 7;
constexpr int32_t kIdIndex = 1280;

// A directory number; bytes past the end of a short file read as 0, so a truncated directory
// describes absent entries rather than garbage.
int32_t littleEndianAt(const Bytes& data, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        if (at + i < data.size()) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

void writeEntry(const std::string& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) raise(75, kVerifySource, "Path/File access error: " + path);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) raise(57, kVerifySource, "Device I/O error: " + path);
}

Bytes readPackage(const std::string& path) {
    std::error_code ec;
    // Opening a missing package must not make an empty one and report it as a package without
    // entries.
    if (!std::filesystem::is_regular_file(path, ec)) raiseFileNotFound(path, kVerifySource);
    std::ifstream in(path, std::ios::binary);
    if (!in) raise(75, kVerifySource, "Path/File access error: " + path);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) raise(57, kVerifySource, "Device I/O error: " + path);
    return data;
}

}  // namespace

std::shared_ptr<clsFile> clsQuvFile::Files(int32_t HardwareType) const {
    if (HardwareType < 0 || HardwareType >= kEntries) raiseSubscript("clsQuvFile.Files");
    return files_[static_cast<size_t>(HardwareType)];
}

std::string clsQuvFile::Id() {
    auto entry = files_[kIdEntry];
    if (!entry) return "";
    return hexPadded(fileAs<clsMotFile>(entry)->GetByte(kIdIndex), 4);
}

int32_t clsQuvFile::FileSize() {
    int32_t total = 0;
    for (auto& f : files_)
        if (f) total += f->FileSize() + 1;
    return total;
}

std::string clsQuvFile::SavedEntryPath(int entry) const {
    std::string folder = outputFolder_.empty() ? packageFolder_ : outputFolder_;
    std::string name = "FlashFile-File" + std::to_string(entry) + ".bin";
    return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}

void clsQuvFile::Verify(const std::string& strFile, bool SaveFile) {
    for (auto& f : files_) f.reset();
    Bytes package = readPackage(strFile);
    packageFolder_ = std::filesystem::path(strFile).parent_path().string();
    const int64_t length = static_cast<int64_t>(package.size());

    for (int i = 0; i < kEntries; ++i) {
        int32_t start = littleEndianAt(package, 8 * static_cast<size_t>(i));
        int32_t size = littleEndianAt(package, 8 * static_cast<size_t>(i) + 4);
        if (start > length)
            raise(4005, kVerifySource, "The starting address of file " + std::to_string(i) + " is invalid.");
        if (static_cast<int64_t>(start) + size > length)
            raise(4006, kVerifySource, "The length of file " + std::to_string(i) + " is invalid.");
        if (size <= 0) continue;
        if (start < 0) raiseBadRecord(kVerifySource);
        if (i == kVersionedEntry) module().gPackageHasEntry7 = true;
        unpackEntry(i, package.data() + start, static_cast<size_t>(size), SaveFile);
    }
}

void clsQuvFile::unpackEntry(int entry, const uint8_t* bytes, size_t size, bool SaveFile) {
    // The entry readers take a path; a fresh unique file per entry keeps entries from inheriting
    // each other's tails and is removed however the parse ends.
    TempFile temp("", "vantor-quv-", kVerifySource);
    writeEntry(temp.path(), bytes, size);
    std::shared_ptr<clsFile> file;
    if (entry == kTableEntry) {
        file = std::make_shared<clsTabFile>();
        file->Verify(temp.path(), false);
    } else {
        file = std::make_shared<clsMotFile>();
        file->setFileEventProxy(proxy_);
        // The S-record reader's own side file would land next to the temporary file; the package
        // writes each entry's image under its entry name instead (saveEntryImage).
        file->Verify(temp.path(), false);
    }
    files_[static_cast<size_t>(entry)] = file;
    if (SaveFile && entry != kTableEntry) saveEntryImage(entry);
}

void clsQuvFile::saveEntryImage(int entry) {
    auto mot = fileAs<clsMotFile>(files_[static_cast<size_t>(entry)]);
    std::string path = SavedEntryPath(entry);
    Bytes image(static_cast<size_t>(mot->FileSize()) + 1);
    for (int32_t i = 0; i <= mot->FileSize(); ++i) image[static_cast<size_t>(i)] = mot->GetByte(i);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) raise(75, kVerifySource, "Path/File access error: " + path);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) raise(57, kVerifySource, "Device I/O error: " + path);
}

}  // namespace vantor
