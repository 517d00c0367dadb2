#include "files/clsQuvFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/CheckedContent.h"
#include "files/clsMotFile.h"
#include "files/clsTabFile.h"
#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "platform/TempFile.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kQuvVerifySource = "clsQuvFile.Verify";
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

// The package is read in pieces of this size: only its directory and one piece are ever held, so a
// package costs little memory beyond the images of its entries.
constexpr size_t kCopyChunk = 64 * 1024;

std::unique_ptr<std::istream> openPackage(const std::string& path, int64_t& length) {
    // The package is read once, whole, and unpacked from those bytes (the checked ones, when they
    // were checked); the path is not opened again. A missing package must not be taken for one
    // without entries.
    Bytes held;
    const Bytes& content = CheckedContent::Load(path, held, kQuvVerifySource, [&] { raiseFileNotFound(path, kQuvVerifySource); });
    length = static_cast<int64_t>(content.size());
    return std::make_unique<std::istringstream>(std::string(content.begin(), content.end()), std::ios::binary);
}

Bytes readDirectory(std::istream& in, int64_t length, const std::string& path) {
    Bytes directory(static_cast<size_t>(std::min<int64_t>(length, 8 * clsQuvFile::kEntries)));
    in.read(reinterpret_cast<char*>(directory.data()), static_cast<std::streamsize>(directory.size()));
    if (in.bad() || in.gcount() != static_cast<std::streamsize>(directory.size()))
        raise(57, kQuvVerifySource, "Device I/O error: " + path);
    return directory;
}

// Copies size bytes from offset start of the package into the file at path.
void copyEntry(std::istream& in, int64_t start, size_t size, const std::string& packagePath, const std::string& path) {
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) raise(75, kQuvVerifySource, "Path/File access error: " + path);
    in.clear();
    in.seekg(start);
    std::vector<char> chunk(std::min(size, kCopyChunk));
    for (size_t left = size; left > 0;) {
        size_t n = std::min(left, chunk.size());
        in.read(chunk.data(), static_cast<std::streamsize>(n));
        if (in.gcount() != static_cast<std::streamsize>(n)) raise(57, kQuvVerifySource, "Device I/O error: " + packagePath);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.close();
    if (!out) raise(57, kQuvVerifySource, "Device I/O error: " + path);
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
    return folder.empty() ? name : Utf8FromPath(PathFromUtf8(folder) / name);
}

void clsQuvFile::Verify(const std::string& strFile, bool SaveFile) {
    for (auto& f : files_) f.reset();
    int64_t length = 0;
    std::unique_ptr<std::istream> opened = openPackage(strFile, length);
    std::istream& package = *opened;
    const Bytes directory = readDirectory(package, length, strFile);
    packageFolder_ = Utf8FromPath(PathFromUtf8(strFile).parent_path());

    for (int i = 0; i < kEntries; ++i) {
        int32_t start = littleEndianAt(directory, 8 * static_cast<size_t>(i));
        int32_t size = littleEndianAt(directory, 8 * static_cast<size_t>(i) + 4);
        if (start > length)
            raise(4005, kQuvVerifySource, "The starting address of file " + std::to_string(i) + " is invalid.");
        if (static_cast<int64_t>(start) + size > length)
            raise(4006, kQuvVerifySource, "The length of file " + std::to_string(i) + " is invalid.");
        if (size <= 0) continue;
        if (start < 0) raiseBadRecord(kQuvVerifySource);
        if (i == kVersionedEntry) module().gPackageHasEntry7 = true;
        unpackEntry(i, package, strFile, start, static_cast<size_t>(size), SaveFile);
    }
}

void clsQuvFile::unpackEntry(int entry, std::istream& package, const std::string& packagePath, int64_t start,
                             size_t size, bool SaveFile) {
    // The entry readers take a path; a fresh unique file per entry keeps entries from inheriting
    // each other's tails and is removed however the parse ends.
    TempFile temp("", "vantor-quv-", kQuvVerifySource);
    copyEntry(package, start, size, packagePath, temp.path());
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
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) raise(75, kQuvVerifySource, "Path/File access error: " + path);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) raise(57, kQuvVerifySource, "Device I/O error: " + path);
}

}  // namespace vantor
