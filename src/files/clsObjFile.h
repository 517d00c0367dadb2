#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/TextLineReader.h"
#include "files/clsFile.h"
#include "platform/Bytes.h"

namespace vantor {

// Paged Intel HEX firmware of the Pipit family. The firmware is banked in pages of 32768 bytes; the
// file moves from page to page through its Extended Segment Address records and through data
// records that start exactly at 0x8000. Pages 0 to GetPageCount hold the firmware, page 8 holds the
// information page (id and base number). Unwritten bytes read 0xFF.
//
// Page rules, by record:
//   data (00)        a record at exactly 0x8000 moves to the next page first; addresses from 0x8000
//                    on are stored 0x8000 lower, on page 1 while the page counter is still 0;
//   segment (02)     first segment digit 0-3: next page; 4: the firmware ends here (last page =
//                    page counter) and the information page follows; 5-9: reading stops;
//   anything else    ignored (the end-of-file record included);
//   a "*CPLD" line   reading stops (the programmable-logic section that may follow is not ours).
//
// The save writes page p to "<folder>/<stem>_<p>.bin" next to the source (BinaryOutputPath), so
// every page has a file of its own and the source is never replaced.
class clsObjFile : public clsFile {
public:
    static constexpr int32_t kPageSize = 32768;
    static constexpr int32_t kInfoPage = 8;
    static constexpr int32_t kLastAddress = kPageSize;  // each page row holds addresses 0 to 32768

    clsObjFile();

    std::string BaseNumber() override { return baseNumber_; }
    std::string Id() override { return id_; }
    // A byte count of the main pages; a page index too large for it is an overflow (error 6).
    int32_t FileSize() override;
    std::string Name() override { return name_; }
    void Verify(const std::string& strFile, bool SaveFile) override;
    void setFileEventProxy(std::shared_ptr<clsEventProxy> proxy) override { proxy_ = std::move(proxy); }

    uint8_t GetByte(int32_t lngPage, int32_t lngAddress) const;
    // The index of the last firmware page (not a count).
    int32_t GetPageCount() const { return lastPage_; }

    // The file that the save writes for a page of the source strFile.
    static std::string PageOutputPath(const std::string& strFile, int32_t page);

private:
    // The longest record: count, address, type, 255 data bytes and the checksum.
    using RecordBytes = std::array<uint8_t, 260>;

    int64_t ScanObjFile(TextLineReader& lines, int64_t fileLength);
    void ReadObjFile(TextLineReader& lines, int64_t progressLength);
    // Checks the line and decodes its bytes on the way, so that nothing reads the hex text twice.
    void CheckLine(std::string_view line, int32_t number, RecordBytes& bytes);
    void AddToObjBinary(std::string_view line, const RecordBytes& bytes, int32_t& pageCounter, bool& done);
    void StoreBytes(int32_t page, uint32_t address, const uint8_t* data, size_t count);
    void TakeInformationPage();
    void SavePages(const std::string& strFile) const;
    void ReportProgress(float percent);

    std::vector<Bytes> image_;
    int32_t lastPage_ = 0;
    std::string baseNumber_;
    std::string id_;
    std::string name_;
    std::shared_ptr<clsEventProxy> proxy_;
};

}  // namespace vantor
