#include "files/clsObjFile.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

#include "comm/modCommonStuff.h"
#include "control/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

namespace {

const char* kVerifySource = "clsObjFile.Verify";

struct TextLine {
    size_t start;  // offset of the line's first character in the text
    std::string text;
};

// Lines end at CR LF, at LF or at CR alone, so files written on any system read alike. A line end
// at the very end of the text does not open another line.
std::vector<TextLine> splitLines(const std::string& text) {
    std::vector<TextLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back({start, text.substr(start)});
            break;
        }
        lines.push_back({start, text.substr(start, end - start)});
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::string readWholeText(const std::string& path) {
    if (!OrdinaryFileExists(path)) raiseFileNotFound(path, kVerifySource);
    std::ifstream in(path, std::ios::binary);
    if (!in) raise(75, kVerifySource, "Path/File access error: " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) raise(57, kVerifySource, "Device I/O error: " + path);
    return text;
}

// The hexadecimal number in characters pos to pos + count - 1 (counted from 1). A field that is
// missing or holds anything but hexadecimal digits is a type mismatch.
uint32_t hexField(const std::string& line, size_t pos, size_t count) {
    if (pos < 1 || pos > line.size()) raiseTypeMismatch(kVerifySource);
    std::string field = line.substr(pos - 1, count);
    uint32_t value = 0;
    for (char c : field) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) raiseTypeMismatch(kVerifySource);
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                 : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// ":" then any six characters, the type "02" and a first segment digit from 5 to 9 or A to F: the
// segment record that ends the firmware part.
bool isHighSegmentRecord(const std::string& line) {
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
    std::string text = readWholeText(strFile);
    int64_t progressLength = ScanObjFile(text);
    std::vector<std::string> lines;
    for (auto& l : splitLines(text)) lines.push_back(std::move(l.text));
    ReadObjFile(lines, progressLength);
    if (SaveFile) SavePages(strFile);
}

int64_t clsObjFile::ScanObjFile(const std::string& text) {
    int64_t progressLength = static_cast<int64_t>(text.size());
    for (auto& page : image_) page.assign(kLastAddress + 1, 0xFF);
    // Progress runs to the end of the firmware part, not to the end of the text behind it.
    for (auto& line : splitLines(text)) {
        if (isHighSegmentRecord(line.text)) {
            progressLength = static_cast<int64_t>(line.start + 1 + line.text.size());
            break;
        }
    }
    name_.clear();
    size_t pn = text.find("*PN ");
    if (pn != std::string::npos) name_ = text.substr(pn + 4, 6);
    return progressLength;
}

void clsObjFile::ReadObjFile(const std::vector<std::string>& lines, int64_t progressLength) {
    ReportProgress(0);
    int32_t pageCounter = 0;
    bool done = false;
    int32_t number = 0;
    int64_t characters = 0;
    for (const auto& line : lines) {
        if (done) break;
        host().doEvents();
        ++number;
        characters += static_cast<int64_t>(line.size());
        ReportProgress(static_cast<float>(static_cast<double>(characters) / static_cast<double>(progressLength) * 100.0));
        if (line.empty() || line[0] != ':') {
            if (line.compare(0, 5, "*CPLD") == 0) break;
            raiseLine(4000, number, "line start character");
        }
        CheckLine(line, number);
        AddToObjBinary(line, pageCounter, done);
    }
    ReportProgress(100);
    TakeInformationPage();
}

void clsObjFile::CheckLine(const std::string& line, int32_t number) {
    uint32_t count = hexField(line, 2, 2);
    int64_t dataChars = static_cast<int64_t>(line.size()) - 11;
    if (dataChars != 2 * static_cast<int64_t>(count)) raiseLine(4001, number, "line length");
    uint32_t sum = 0;
    for (size_t pos = 2; pos <= line.size(); pos += 2) sum += hexField(line, pos, 2);
    // The low byte of the sum must be zero; a sum of exactly zero is written as the single digit 0
    // and so fails as well.
    if (sum % 256 != 0 || sum == 0) raiseLine(4002, number, "line checksum");
}

void clsObjFile::AddToObjBinary(const std::string& line, int32_t& pageCounter, bool& done) {
    uint32_t type = hexField(line, 8, 2);
    if (type == 0x00) {
        uint32_t address = hexField(line, 4, 4);
        if (address == 0x8000) ++pageCounter;
        int32_t page = pageCounter;
        if (address >= 0x8000) {
            address -= 0x8000;
            if (pageCounter == 0) page = 1;
        }
        size_t count = (line.size() - 11) / 2;
        for (size_t i = 0; i < count; ++i)
            StoreByte(page, static_cast<int32_t>(address + i), static_cast<uint8_t>(hexField(line, 10 + 2 * i, 2)));
    } else if (type == 0x02) {
        char d = line[9];
        if (!std::isdigit(static_cast<unsigned char>(d))) raiseTypeMismatch(kVerifySource);
        int digit = d - '0';
        if (digit <= 3) {
            ++pageCounter;
        } else if (digit == 4) {
            lastPage_ = pageCounter;
            pageCounter = kInfoPage;
        } else {
            done = true;
        }
    }
}

void clsObjFile::StoreByte(int32_t page, int32_t address, uint8_t value) {
    if (page < 0 || page > kInfoPage || address < 0 || address > kLastAddress) raiseSubscript(kVerifySource);
    image_[static_cast<size_t>(page)][static_cast<size_t>(address)] = value;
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
