#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// Makes packaged flash files, the format that clsQuvFile reads: a directory of 32 (start, length)
// pairs of signed 32-bit little-endian numbers at the head of the file (256 bytes), followed by the
// entries' bytes in entry order. Entry 1 carries a table file; every other entry an S-record text.
// An entry left empty is written as start 0, length 0, which readers take as absent.
class PackageBuilder {
public:
    static constexpr int kEntries = 32;
    static constexpr int kDirectorySize = 8 * kEntries;

    // The entry's bytes; an entry outside 0 to 31 is error 9. Empty content makes it absent.
    PackageBuilder& setEntry(int entry, Bytes content);
    // The whole of the file at path (error 53 when there is none).
    PackageBuilder& setEntryFile(int entry, const std::string& path);
    // "N=FILE", the form a command line takes; error 5 when the text is not of that form.
    PackageBuilder& addEntryArgument(const std::string& argument);
    PackageBuilder& clearEntry(int entry);
    const Bytes& entry(int entry) const;

    // The package's bytes. Error 6 when it would not fit the directory's 32-bit numbers.
    Bytes build() const;
    // Writes build() to path, replacing an older file. Error 75 when it cannot be written.
    void write(const std::string& path) const;

private:
    std::array<Bytes, kEntries> entries_;
};

}  // namespace vantor
