#pragma once
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "files/clsFile.h"

namespace vantor {

// A packaged flash file: up to 32 firmware files for one scanner family behind a fixed directory of
// 32 (start, length) pairs. Entry 1 is a table file (clsTabFile), every other present entry an
// S-record file (clsMotFile). Each present entry is unpacked into a file object of its own, reached
// by entry number through Files().
class clsQuvFile : public clsFile {
public:
    static constexpr int kEntries = 32;

    std::string BaseNumber() override { return ""; }
    // Byte 1280 of entry 3's image as four hexadecimal digits; "" when entry 3 is absent.
    std::string Id() override;
    // The number of image bytes of all entries together (a count, not a last index).
    int32_t FileSize() override;
    std::string Name() override { return ""; }
    // Unpacks the package at strFile. With SaveFile each S-record entry's image is also written to
    // SavedEntryPath(i).
    void Verify(const std::string& strFile, bool SaveFile) override;
    void setFileEventProxy(std::shared_ptr<clsEventProxy> proxy) override { proxy_ = std::move(proxy); }

    // The object of entry HardwareType, or nullptr for an absent entry; outside 0 to 31 is error 9.
    std::shared_ptr<clsFile> Files(int32_t HardwareType) const;

    // A value the owner keeps here; the package itself does not use it.
    int16_t Device() const { return device_; }
    void setDevice(int16_t device) { device_ = device; }

    // Where the images of a Verify with SaveFile go; "" (the default) means the package's own folder.
    void setOutputFolder(std::string folder) { outputFolder_ = std::move(folder); }
    // "FlashFile-File3.bin" for entry 3, inside the output folder.
    std::string SavedEntryPath(int entry) const;

private:
    void unpackEntry(int entry, std::istream& package, const std::string& packagePath, int64_t start, size_t size,
                     bool SaveFile);
    void saveEntryImage(int entry);

    std::array<std::shared_ptr<clsFile>, kEntries> files_;
    std::shared_ptr<clsEventProxy> proxy_;
    int16_t device_ = 0;
    std::string outputFolder_;
    std::string packageFolder_;
};

}  // namespace vantor
