#include "files/clsObjFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "comm/modCommonStuff.h"
#include "files/CheckedContent.h"
#include "files/TextLineReader.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

namespace {

const char* kVerifySource = "clsObjFile.Verify";

// Finds the first "*PN " in a text handed over in pieces and keeps the six characters after it (or
// as many as the text still has).
class PartNumberFinder {
public:
    bool done() const { return collected_ == kNameLength; }
    bool found() const { return matched_ == kMark.size(); }
    const std::string& name() const { return name_; }
    void feed(std::string_view piece) {
        for (char c : piece) {
            if (found()) {
                if (done()) return;
                name_ += c;
                ++collected_;
            } else if (c == kMark[matched_]) {
                ++matched_;
            } else {
                // The mark repeats none of its own beginning, so a mismatch can only restart it.
                matched_ = c == kMark[0] ? 1 : 0;
            }
        }
    }

private:
    static constexpr std::string_view kMark = "*PN ";
    static constexpr size_t kNameLength = 6;
    size_t matched_ = 0;
    size_t collected_ = 0;
    std::string name_;
};

int objHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The hexadecimal number in characters pos to pos + count - 1 (counted from 1). A field that is
// missing or holds anything but hexadecimal digits is a type mismatch.
uint32_t hexField(std::string_view line, size_t pos, size_t count) {
    if (pos < 1 || pos > line.size()) raiseTypeMismatch(kVerifySource);
    size_t end = std::min(line.size(), pos - 1 + count);
    uint32_t value = 0;
    for (size_t i = pos - 1; i < end; ++i) {
        int digit = objHexDigit(line[i]);
        if (digit < 0) raiseTypeMismatch(kVerifySource);
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// ":" then any six characters, the type "02" and a first segment digit from 5 to 9 or A to F: the
// segment record that ends the firmware part.
bool isHighSegmentRecord(std::string_view line) {
    if (line.size() < 10 || line[0] != ':' || line.compare(7, 2, "02") != 0) return false;
    char d = line[9];
    return (d >= '5' && d <= '9') || (d >= 'A' && d <= 'F');
}

[[noreturn]] void raiseLine(int32_t number, int32_t line, const std::string& what) {
    raise(number, kVerifySource, "Line " + std::to_string(line) + " contains an invalid " + what + ".");
}

}  // namespace

clsObjFile::clsObjFile() : image_(kInfoPage + 1, Bytes(kLastAddress + 1, 0xFF)) {}

uint8_t clsObjFile::GetByte(int32_t lngPage, int32_t lngAddress) const {
    if (lngPage < 0 || lngPage > kInfoPage || lngAddress < 0 || lngAddress > kLastAddress)
        raiseSubscript("clsObjFile.GetByte");
    return image_[static_cast<size_t>(lngPage)][static_cast<size_t>(lngAddress)];
}

int32_t clsObjFile::FileSize() {
    int64_t size = (static_cast<int64_t>(lastPage_) + 1) * kPageSize;
    if (size > INT32_MAX || size < INT32_MIN) raiseOverflow("clsObjFile.FileSize");
    return static_cast<int32_t>(size);
}

std::string clsObjFile::PageOutputPath(const std::string& strFile, int32_t page) {
    return BinaryOutputPath(strFile, std::to_string(page));
}

void clsObjFile::Verify(const std::string& strFile, bool SaveFile) {
    // The file is read once, whole; both passes go over those bytes (the checked ones, when they were
    // checked), so the second cannot see another file than the first.
    auto missing = [&] { raiseFileNotFound(strFile, kVerifySource); };
    if (HiddenFileName(strFile)) missing();
    Bytes held;
    const Bytes& text = CheckedContent::Load(strFile, held, kVerifySource, missing);
    TextLineReader scan(text, kVerifySource, strFile);
    int64_t progressLength = ScanObjFile(scan, static_cast<int64_t>(text.size()));
    ReportProgress(0);
    TextLineReader read(text, kVerifySource, strFile);
    ReadObjFile(read, progressLength);
    if (SaveFile) SavePages(strFile);
}

int64_t clsObjFile::ScanObjFile(TextLineReader& lines, int64_t fileLength) {
    int64_t progressLength = fileLength;
    for (auto& page : image_) page.assign(kLastAddress + 1, 0xFF);
    // Progress runs to the end of the firmware part, not to the end of the text behind it.
    bool highSegmentFound = false;
    PartNumberFinder partNumber;
    std::string_view line;
    while (!(highSegmentFound && partNumber.done()) && lines.next(line)) {
        if (!highSegmentFound && isHighSegmentRecord(line)) {
            progressLength = lines.lineStart() + 1 + static_cast<int64_t>(line.size());
            highSegmentFound = true;
        }
        partNumber.feed(line);
        partNumber.feed(lines.lineEnd());
    }
    name_ = partNumber.found() ? partNumber.name() : "";
    return progressLength;
}

void clsObjFile::ReadObjFile(TextLineReader& lines, int64_t progressLength) {
    int32_t pageCounter = 0;
    bool done = false;
    int32_t number = 0;
    int64_t characters = 0;
    RecordBytes bytes{};
    std::string_view line;
    while (!done && lines.next(line)) {
        host().doEvents();
        ++number;
        characters += static_cast<int64_t>(line.size());
        ReportProgress(static_cast<float>(static_cast<double>(characters) / static_cast<double>(progressLength) * 100.0));
        if (line.empty() || line[0] != ':') {
            if (line.compare(0, 5, "*CPLD") == 0) break;
            raiseLine(4000, number, "line start character");
        }
        CheckLine(line, number, bytes);
        AddToObjBinary(line, bytes, pageCounter, done);
    }
    ReportProgress(100);
    TakeInformationPage();
}

void clsObjFile::CheckLine(std::string_view line, int32_t number, RecordBytes& bytes) {
    uint32_t count = hexField(line, 2, 2);
    int64_t dataChars = static_cast<int64_t>(line.size()) - 11;
    if (dataChars != 2 * static_cast<int64_t>(count)) raiseLine(4001, number, "line length");
    // The length is now 11 + 2 × count, so the pairs from character 2 on are all whole.
    uint32_t sum = 0;
    size_t k = 0;
    for (size_t pos = 2; pos <= line.size(); pos += 2) {
        uint32_t value = hexField(line, pos, 2);
        bytes[k++] = static_cast<uint8_t>(value);
        sum += value;
    }
    // The low byte of the sum must be zero; a sum of exactly zero is written as the single digit 0
    // and so fails as well.
    if (sum % 256 != 0 || sum == 0) raiseLine(4002, number, "line checksum");
}

void clsObjFile::AddToObjBinary(std::string_view line, const RecordBytes& bytes, int32_t& pageCounter, bool& done) {
    // The decoded bytes: count, address high and low, type, the data, the checksum.
    uint32_t type = bytes[3];
    if (type == 0x00) {
        uint32_t address = bytes[1] * 256u + bytes[2];
        if (address == 0x8000) ++pageCounter;
        int32_t page = pageCounter;
        if (address >= 0x8000) {
            address -= 0x8000;
            if (pageCounter == 0) page = 1;
        }
        StoreBytes(page, address, &bytes[4], (line.size() - 11) / 2);
    } else if (type == 0x02) {
        char d = line[9];
        if (!std::isdigit(static_cast<unsigned char>(d))) raiseTypeMismatch(kVerifySource);
        int digit = d - '0';
        if (digit <= 3) {
            ++pageCounter;
        } else if (digit == 4) {
            // The firmware's pages must exist in the image: a file that claims more would be
            // refused page by page only during the download, after the scanner was erased.
            if (pageCounter > kInfoPage) raiseSubscript(kVerifySource);
            lastPage_ = pageCounter;
            pageCounter = kInfoPage;
        } else {
            done = true;
        }
    }
}

// Bytes that fall outside the image are refused with error 9; those before them stay stored.
void clsObjFile::StoreBytes(int32_t page, uint32_t address, const uint8_t* data, size_t count) {
    if (count == 0) return;
    if (page < 0 || page > kInfoPage) raiseSubscript(kVerifySource);
    size_t room = address > static_cast<uint32_t>(kLastAddress) ? 0 : static_cast<size_t>(kLastAddress) - address + 1;
    size_t fits = std::min(count, room);
    if (fits > 0) std::memcpy(&image_[static_cast<size_t>(page)][address], data, fits);
    if (fits < count) raiseSubscript(kVerifySource);
}

void clsObjFile::TakeInformationPage() {
    const Bytes& info = image_[kInfoPage];
    baseNumber_.clear();
    for (int32_t a = 0x71; a <= 0x75; ++a) baseNumber_ += static_cast<char>(info[static_cast<size_t>(a)]);
    // The id byte goes through the numeric pattern "0000": a text of digits only is a number and
    // gets leading zeros; one with a letter is no number and stays as it is.
    std::string digits = hex(info[0x70]);
    bool numeric = digits.find_first_not_of("0123456789") == std::string::npos;
    id_ = numeric ? std::string(4 - digits.size(), '0') + digits : digits;
}

void clsObjFile::SavePages(const std::string& strFile) const {
    for (int32_t p = 0; p <= lastPage_; ++p) {
        std::ofstream out = OpenFileAsBinary(strFile, std::to_string(p));
        // The box has told the user; the write that cannot go anywhere fails as it always has.
        if (!out.is_open()) raise(kBadFileNameOrNumber, kVerifySource, "Bad file name or number");
        const Bytes& page = image_[static_cast<size_t>(p)];
        out.write(reinterpret_cast<const char*>(page.data()), kPageSize);
        out.close();
        if (!out) raise(57, kVerifySource, "Device I/O error: " + PageOutputPath(strFile, p));
    }
}

void clsObjFile::ReportProgress(float percent) {
    if (proxy_) proxy_->RaiseFileVerifyProgress(percent);
}

}  // namespace vantor
