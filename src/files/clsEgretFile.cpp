/*
 * Loads an Egret package. Verify has ZlibTool expand the gzip file into a temporary copy, reads
 * the text header up to its closing FlashFile tag, and takes the package values from tags in it.
 * It then cuts out one File block per entry, and loadEntry reads that entry's bytes at the offset
 * the block gives past the header and checks them against its CRC32 tag. Progress runs from 0 to
 * 100 twice: once for the expansion, relayed from ZlibTool, and once over the entries. Callers
 * number entries from 1; they are stored from index 0.
 */
#include "files/clsEgretFile.h"

#include <algorithm>
#include <limits>

#include "comm/modCRC.h"
#include "files/ZlibTool.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/TempFile.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kEgretVerifySource = "clsEgretFile.Verify";
const std::string kEgretHeaderEnd = "</FlashFile>";
// The header ends two characters (a line end) after its closing tag.
constexpr size_t kLineEnd = 2;
// The header is read in blocks of this many bytes until its closing tag appears.
constexpr size_t kHeaderStep = 1024;

// A decimal number between tags, as the package writes it: blanks and line ends around it are
// allowed, anything else is a type mismatch and a value too large for its field an overflow.
int64_t parseNumber(const std::string& text, int64_t lowest, int64_t highest) {
    const char* blanks = " \t\r\n";
    // Surrounding blanks are trimmed; text that is empty or holds only blanks is a type mismatch.
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) raiseTypeMismatch(kEgretVerifySource);
    size_t last = text.find_last_not_of(blanks);
    std::string digits = text.substr(first, last - first + 1);
    size_t pos = 0;
    bool negative = false;
    // One leading sign is accepted; a sign with no digits after it is a type mismatch.
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        pos = 1;
    }
    if (pos == digits.size()) raiseTypeMismatch(kEgretVerifySource);
    int64_t value = 0;
    for (; pos < digits.size(); ++pos) {
        char c = digits[pos];
        if (c < '0' || c > '9') raiseTypeMismatch(kEgretVerifySource);
        value = value * 10 + (c - '0');
        // Accumulation stops once the magnitude passes highest + 1, which keeps the 64-bit
        // arithmetic far from overflow and still lets the negative minimum through. For int16,
        // "-32768" reaches 32768 = highest + 1 and is negated into range, while "40000" is refused
        // at its fifth digit.
        if (value > highest + 1) raiseOverflow(kEgretVerifySource);
    }
    if (negative) value = -value;
    // After the sign is applied, "+32768" for int16 is still refused here.
    if (value < lowest || value > highest) raiseOverflow(kEgretVerifySource);
    return value;
}

int16_t parseInteger(const std::string& text) {
    return static_cast<int16_t>(parseNumber(text, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t parseLong(const std::string& text) {
    return static_cast<int32_t>(parseNumber(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Counts occurrences that do not overlap, resuming the search after each match.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace

// The sum is taken in 64 bits, so a total beyond the int32 range raises an overflow instead of
// wrapping.
int32_t clsEgretFile::FileSize() {
    int64_t total = 0;
    for (auto& f : files_) total += static_cast<int64_t>(f.contents.size());
    if (total > std::numeric_limits<int32_t>::max()) raiseOverflow("clsEgretFile.FileSize");
    return static_cast<int32_t>(total);
}

const clsEgretFile::Entry& clsEgretFile::entry(int32_t CurrentFile) const {
    // Widening keeps CurrentFile - 1 from overflowing at the smallest int32; CurrentFile 1 is
    // index 0.
    return at(files_, static_cast<long long>(CurrentFile) - 1);
}

std::string clsEgretFile::FileName(int32_t CurrentFile) const { return entry(CurrentFile).name; }
std::string clsEgretFile::FileTimestamp(int32_t CurrentFile) const { return entry(CurrentFile).timestamp; }
Bytes clsEgretFile::FileContents(int32_t CurrentFile) const { return entry(CurrentFile).contents; }
int16_t clsEgretFile::FileType(int32_t CurrentFile) const { return entry(CurrentFile).type; }

void clsEgretFile::report(float percent) {
    if (proxy_) proxy_->RaiseFileVerifyProgress(percent);
}

void clsEgretFile::ZLib_Progress(int16_t percent_complete) { report(percent_complete); }

// Takes the text between the first opening tag and the first closing tag after it: for "Type" in
// "<Type>3</Type>" it returns "3". A missing opening or closing tag raises kInvalidCall.
std::string clsEgretFile::GetTag(const std::string& text, const std::string& tag) {
    std::string open = "<" + tag + ">";
    std::string close = "</" + tag + ">";
    size_t start = text.find(open);
    size_t end = start == std::string::npos ? std::string::npos : text.find(close, start + open.size());
    if (end == std::string::npos)
        raise(kInvalidCall, kEgretVerifySource,
              "Invalid procedure call or argument: the package header has no complete " + open + " value.");
    start += open.size();
    return text.substr(start, end - start);
}

void clsEgretFile::expand(const std::string& strFile, const std::string& tempPath) {
    ZlibTool ZLib;
    ZLib.InputFile = strFile;
    ZLib.OutputFile = tempPath;
    // The package's own limit is passed on, so an oversized expansion is stopped inside ZlibTool
    // with 4007.
    ZLib.MaxOutputBytes = maxExpandedBytes_;
    ZLib.Progress = [this](int16_t percent) { ZLib_Progress(percent); };
    ZLib.Expand();
}

std::string clsEgretFile::readHeader(std::ifstream& in, const std::string& strFile) {
    std::string text;
    char chunk[kHeaderStep];
    for (;;) {
        in.read(chunk, sizeof chunk);
        std::streamsize got = in.gcount();
        // The search resumes just far enough back to catch a closing tag split across two blocks:
        // with 1024 bytes held and the 12-character tag, it starts at 1013.
        size_t searchFrom = text.size() >= kEgretHeaderEnd.size() ? text.size() - kEgretHeaderEnd.size() + 1 : 0;
        text.append(chunk, static_cast<size_t>(got));
        if (text.find(kEgretHeaderEnd, searchFrom) != std::string::npos) break;
        // A package that never closes its header would otherwise be read for ever.
        if (got < static_cast<std::streamsize>(sizeof chunk))
            raise(4007, kEgretVerifySource,
                  "The package file " + strFile + " has no end of header (" + kEgretHeaderEnd +
                      "); it is damaged or is not an Egret package.");
        host().doEvents();
    }
    // The header is taken to end two characters past the last closing tag read; it is capped at
    // the text read, so a file that ends right after the tag gives a shorter header.
    size_t headerLength = text.rfind(kEgretHeaderEnd) + kEgretHeaderEnd.size() + kLineEnd;
    return text.substr(0, std::min(headerLength, text.size()));
}

void clsEgretFile::loadEntry(int32_t i, const std::string& block, std::ifstream& in, int64_t dataStart,
                             int64_t expandedSize, const std::string& strFile) {
    Entry& e = at(files_, i - 1);
    e.name = GetTag(block, "Name");
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    e.timestamp = GetTag(block, "FileTime");
    e.type = parseInteger(GetTag(block, "Type"));
    int32_t length = parseLong(GetTag(block, "Length"));
    // A length below 1 raises a subscript error.
    if (length < 1) raiseSubscript(kEgretVerifySource);
    int32_t start = parseLong(GetTag(block, "Start"));

    // The offsets come from the file itself; they are checked so that a damaged header cannot make
    // the reader take bytes from beyond the package.
    int64_t offset = dataStart + start;
    std::string which = std::to_string(i) + " (" + e.name + ")";
    if (start < 0 || offset >= expandedSize)
        raise(4005, kEgretVerifySource,
              "The starting address of file " + which + " is invalid: it lies outside the package " + strFile + ".");
    // With a 500-byte header in a 10000-byte expansion, Start 9000 and Length 600 give offset
    // 9500; 9500 + 600 = 10100 runs past the end, so 4006 is raised. The sum is in 64 bits.
    if (offset + length > expandedSize)
        raise(4006, kEgretVerifySource,
              "The length of file " + which + " is invalid: it runs past the end of the package " + strFile + ".");
    Bytes contents(static_cast<size_t>(length));
    // Reading the header may have hit the end of the file and set the stream's flags; they are
    // cleared so that the seek and read take effect.
    in.clear();
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(contents.data()), length);
    if (in.gcount() != length) raise(57, kEgretVerifySource, "Device I/O error while reading the expanded package.");

    // The contents are stored only after the CRC matches, so an entry that fails keeps empty
    // contents.
    if (GetCRC32(contents) != GetTag(block, "CRC32"))
        raise(4002, kEgretVerifySource, "The CRC for the file numer " + std::to_string(i) + " was invalid.");
    e.contents = std::move(contents);
}

void clsEgretFile::Verify(const std::string& strFile, bool) {
    report(0);
    // The expanded copy must stay in place for the whole of Verify, since the entries are read
    // from it by offset.
    TempFile expanded(tempFolder_, "vep", kEgretVerifySource);
    expand(strFile, expanded.path());
    report(100);

    std::ifstream in(PathFromUtf8(expanded.path()), std::ios::binary);
    if (!in) raise(75, kEgretVerifySource, "Path/File access error: cannot read " + expanded.path() + ".");
    in.seekg(0, std::ios::end);
    // The copy's size bounds every entry's offsets in loadEntry.
    int64_t expandedSize = static_cast<int64_t>(in.tellg());
    in.seekg(0);

    std::string header = readHeader(in, strFile);
    baseNumber_ = GetTag(header, "SoftwareNumber");
    id_ = GetTag(header, "IDNumber");
    name_ = GetTag(header, "SoftwareName");

    // The number of entries is the number of opening File tags; the blocks themselves are found in
    // order below.
    size_t count = countOf(header, "<File>");
    files_.clear();
    if (count == 0) raiseSubscript(kEgretVerifySource);
    files_.resize(count);
    report(0);

    size_t searchPos = 0;
    for (size_t i = 1; i <= count; ++i) {
        size_t s = header.find("<File>", searchPos);
        size_t e = header.find("</File>", s);
        if (e == std::string::npos)
            raise(kInvalidCall, kEgretVerifySource,
                  "Invalid procedure call or argument: file block " + std::to_string(i) + " has no </File>.");
        // Each block search resumes at the previous block's closing tag, so blocks are taken in
        // order and none is read twice.
        searchPos = e;
        std::string block = header.substr(s, e - s + 9);
        // Entry offsets count from the end of the header, whose length is the size of the header
        // text.
        loadEntry(static_cast<int32_t>(i), block, in, static_cast<int64_t>(header.size()), expandedSize, strFile);
        // Second progress phase: after entry 3 of 4 it reports 75.
        report(static_cast<float>(i) / static_cast<float>(count) * 100.0f);
        host().doEvents();
    }
    report(100);
}

}  // namespace vantor
