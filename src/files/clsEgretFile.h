#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/ZlibTool.h"
#include "files/clsFile.h"
#include "platform/Bytes.h"

namespace vantor {

// The Egret family's firmware package: gzip data that expands to a tagged text header naming each
// contained file (name, time stamp, type, length, start, CRC-32), followed by the files' bytes.
// Verify expands it to a temporary file, parses the header, loads every file and checks its CRC.
class clsEgretFile : public clsFile {
public:
    std::string BaseNumber() override { return baseNumber_; }
    std::string Id() override { return id_; }
    // The sum of the contained files' lengths: a byte count.
    int32_t FileSize() override;
    std::string Name() override { return name_; }
    // SaveFile is accepted and ignored: there is no side copy of a package.
    void Verify(const std::string& strFile, bool SaveFile) override;
    void setFileEventProxy(std::shared_ptr<clsEventProxy> proxy) override { proxy_ = std::move(proxy); }

    int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
    // CurrentFile runs from 1 to FileCount; anything else is error 9.
    std::string FileName(int32_t CurrentFile) const;
    std::string FileTimestamp(int32_t CurrentFile) const;
    Bytes FileContents(int32_t CurrentFile) const;
    int16_t FileType(int32_t CurrentFile) const;

    // Relays the expander's progress.
    void ZLib_Progress(int16_t percent_complete);

    // Where the expanded copy lives while Verify runs; "" (the default) is the system's temporary
    // folder. The copy is private to the user and removed before Verify returns, errors included.
    void setTempFolder(std::string folder) { tempFolder_ = std::move(folder); }
    const std::string& TempFolder() const { return tempFolder_; }
    // The most the package may expand to, in bytes (64 MiB unless set); a larger one is refused
    // with 4007 while it expands, and its partial copy removed.
    void setMaxExpandedBytes(uint64_t bytes) { maxExpandedBytes_ = bytes; }
    uint64_t MaxExpandedBytes() const { return maxExpandedBytes_; }

private:
    struct Entry {
        std::string name;
        std::string timestamp;
        Bytes contents;
        int16_t type = 0;
    };

    const Entry& entry(int32_t CurrentFile) const;
    void expand(const std::string& strFile, const std::string& tempPath);
    std::string readHeader(std::ifstream& in, const std::string& strFile);
    void loadEntry(int32_t i, const std::string& block, std::ifstream& in, int64_t dataStart, int64_t expandedSize,
                   const std::string& strFile);
    static std::string GetTag(const std::string& text, const std::string& tag);
    void report(float percent);

    std::string baseNumber_;
    std::string id_;
    std::string name_;
    std::vector<Entry> files_;
    std::shared_ptr<clsEventProxy> proxy_;
    std::string tempFolder_;
    uint64_t maxExpandedBytes_ = ZlibTool::kDefaultMaxOutputBytes;
};

}  // namespace vantor
