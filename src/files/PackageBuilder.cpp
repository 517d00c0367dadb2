/*
 * Builds a packaged flash file in memory. Entries are held by number and can be filled from bytes,
 * from files, or from N=FILE arguments, with each setter returning the builder so calls can be
 * chained. build lays out the 256-byte directory and then each non-empty entry's bytes, and write
 * stores the result to a path in one pass.
 */
#include "files/PackageBuilder.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Error.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kPackageBuilderSource = "PackageBuilder";

// Every entry access goes through here, so an index below 0 or above 31 is a subscript error
// before the array is touched.
size_t checkedIndex(int entry) {
    if (entry < 0 || entry >= PackageBuilder::kEntries) raiseSubscript(kPackageBuilderSource);
    return static_cast<size_t>(entry);
}

// Stores value low byte first. For example, 0x123 placed at 8 gives out[8] = 0x23 and out[9] =
// 0x01, with out[10] and out[11] set to 0.
void putLittleEndian(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

PackageBuilder& PackageBuilder::setEntry(int entry, Bytes content) {
    entries_[checkedIndex(entry)] = std::move(content);
    return *this;
}

PackageBuilder& PackageBuilder::setEntryFile(int entry, const std::string& path) {
    size_t index = checkedIndex(entry);
    std::error_code ec;
    // A path that is not a regular file, or cannot be examined, is reported as missing.
    if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) raiseFileNotFound(path, kPackageBuilderSource);
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) raise(75, kPackageBuilderSource, "Path/File access error: " + path);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read cut short by a device error is reported as error 57 rather than kept as a short
    // entry.
    if (in.bad()) raise(57, kPackageBuilderSource, "Device I/O error: " + path);
    entries_[index] = std::move(data);
    return *this;
}

PackageBuilder& PackageBuilder::addEntryArgument(const std::string& argument) {
    size_t eq = argument.find('=');
    std::string number = argument.substr(0, eq);
    // N must be one or two digits, so stoi cannot fail. "40=x" passes here and is refused by
    // checkedIndex. "3=" with no file and a text without '=' are refused below.
    bool digits = !number.empty() && number.size() <= 2 &&
                  number.find_first_not_of("0123456789") == std::string::npos;
    if (eq == std::string::npos || !digits || eq + 1 == argument.size())
        raise(kInvalidCall, kPackageBuilderSource, "An entry is given as N=FILE with N from 0 to 31, not \"" + argument + "\".");
    return setEntryFile(std::stoi(number), argument.substr(eq + 1));
}

PackageBuilder& PackageBuilder::clearEntry(int entry) {
    entries_[checkedIndex(entry)].clear();
    return *this;
}

const Bytes& PackageBuilder::entry(int entry) const { return entries_[checkedIndex(entry)]; }

Bytes PackageBuilder::build() const {
    // The directory size and all entries are summed in 64 bits, so the INT32_MAX check sees the
    // true size.
    uint64_t total = kDirectorySize;
    for (auto& e : entries_) total += e.size();
    if (total > static_cast<uint64_t>(INT32_MAX)) raiseOverflow(kPackageBuilderSource);

    Bytes out(kDirectorySize, 0);
    out.reserve(static_cast<size_t>(total));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Bytes& e = entries_[i];
        if (e.empty()) continue;
        // Entry i's start goes at 8i and its length at 8i + 4, and its start is the output's size
        // before the entry is appended. With only entries 1 (100 bytes) and 3 set, entry 1 starts
        // at 256 and entry 3 at 356. Empty entries keep the zeros the directory was built with.
        putLittleEndian(out, 8 * i, static_cast<uint32_t>(out.size()));
        putLittleEndian(out, 8 * i + 4, static_cast<uint32_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

void PackageBuilder::write(const std::string& path) const {
    Bytes data = build();
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) raise(75, kPackageBuilderSource, "Path/File access error: " + path);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) raise(57, kPackageBuilderSource, "Device I/O error: " + path);
}

}  // namespace vantor
