#include "files/clsMotFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "comm/modCommonStuff.h"
#include "files/CheckedContent.h"
#include "files/TextLineReader.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"

namespace vantor {

namespace {

const char* const kMotVerifySource = "clsMotFile.Verify";

// The model KestrelBluetooth parses with its own rules (cradle files, packaged files).
constexpr int32_t kKestrelBluetooth = 8;

// The AVOCET_CP firmware is linked at 0xFFFC0000, read as a signed 32-bit number.
constexpr int64_t kAvocetBase = static_cast<int32_t>(0xFFFC0000u);
// Cradle firmware is linked 0x8000 above the start of the image.
constexpr int64_t kCradleOffset = 0x8000;

// The headers of the seven cradle firmware files (module names Cradle01mot to Cradle07mot).
constexpr std::string_view kCradleHeaders[] = {
    "S00E0000437261646C6530316D6F74F5", "S00E0000437261646C6530326D6F74F4",
    "S00E0000437261646C6530336D6F74F3", "S00E0000437261646C6530346D6F74F2",
    "S00E0000437261646C6530356D6F74F1", "S00E0000437261646C6530366D6F74F0",
    "S00E0000437261646C6530376D6F74EF",
};

// The largest image that the KestrelBluetooth parse grows to: 2 to the power 24 bytes, the most
// that a three-byte length field can announce.
constexpr int64_t kLargestGrownImage = int64_t{1} << 24;

// Image indices of the base number and of the identity that the image itself carries.
constexpr int32_t kBaseNumberIndex = 0xFF0;
constexpr int32_t kBaseNumberLength = 5;
constexpr int32_t kImageIdIndex = 0xFFE;
// An image shorter than this carries neither.
constexpr int32_t kImageValuesMinSize = 4096;

constexpr int32_t kIdLength = 2;
constexpr int32_t kVersionLength = 5;
// The module name is the first eight data bytes of the header record; a shorter line has none.
constexpr size_t kNameLength = 8;
constexpr size_t kNameMinLineLength = 24;

// Decoding table for hexadecimal digits of either case; -1 marks anything else.
struct HexTable {
    int8_t value[256];
    constexpr HexTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<int8_t>(i);
        for (int i = 0; i < 6; ++i) {
            value['A' + i] = static_cast<int8_t>(10 + i);
            value['a' + i] = static_cast<int8_t>(10 + i);
        }
    }
};
constexpr HexTable kHex;

int motHexDigit(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

std::string lineText(int32_t lineNumber) { return "Line " + std::to_string(lineNumber); }

[[noreturn]] void raiseNotHex(int32_t lineNumber) {
    raise(kTypeMismatch, kMotVerifySource,
          "Type mismatch: " + lineText(lineNumber) +
              " of the selected mot file contains a character that is not a hexadecimal digit.");
}

std::string bytesAsText(const uint8_t* bytes, size_t length) {
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

// Where the values live in the AVOCET_CP image (linked at 0xFFFC0000) and in every other one.
const clsMotFile::AddressMap clsMotFile::kAvocetCpMap{kAvocetBase, 262, 256, 33024};
const clsMotFile::AddressMap clsMotFile::kGeneralMap{0, 1038, 1032, 8192};

void clsMotFile::Verify(const std::string& strFile, bool SaveFile) {
    if (module().gScannerModel == kKestrelBluetooth)
        clsFile_Verify_KESTRELBT(strFile, SaveFile);
    else
        clsFile_Verify_ORIGINAL(strFile, SaveFile);
}

uint8_t clsMotFile::GetByte(int32_t lngAddress) const {
    if (lngAddress < 0 || lngAddress > fileSize_ || static_cast<size_t>(lngAddress) >= image_.size())
        raiseSubscript("clsMotFile.GetByte");
    return image_[static_cast<size_t>(lngAddress)];
}

void clsMotFile::clsFile_Verify_ORIGINAL(const std::string& strFile, bool SaveFile) {
    verifyWith(Variant::Original, strFile, SaveFile);
}

void clsMotFile::clsFile_Verify_KESTRELBT(const std::string& strFile, bool SaveFile) {
    verifyWith(Variant::KestrelBT, strFile, SaveFile);
}

void clsMotFile::verifyWith(Variant variant, const std::string& strFile, bool SaveFile) {
    // The file is read once, whole; its text is parsed from those bytes (the checked ones, when they
    // were checked) and the path is not opened again.
    Bytes held;
    const Bytes& text = CheckedContent::Load(strFile, held, kMotVerifySource, [&] { raiseFileNotFound(strFile, kMotVerifySource); });
    const int64_t fileLength = static_cast<int64_t>(text.size());
    TextLineReader lines(text, kMotVerifySource, strFile);
    forgetEarlierFile();
    const bool avocetFill = variant == Variant::Original && module().gModelAvocetCP;
    image_.assign(static_cast<size_t>(kImageUpperBound) + 1, avocetFill ? 0xFF : 0x00);

    const double length = static_cast<double>(fileLength);
    reportProgress(0);

    bool done = false;
    int32_t lineNumber = 0;
    size_t charactersRead = 0;
    Record record;
    std::string_view line;
    while (!done && lines.next(line)) {
        host().doEvents();
        ++lineNumber;
        record.text = line;
        record.lineNumber = lineNumber;
        charactersRead += record.text.size();
        reportProgress(static_cast<float>(static_cast<double>(charactersRead) / length * 100.0));
        checkLine(record);
        if (variant == Variant::Original)
            AddToMotBinary_ORIGINAL(record, done);
        else
            AddToMotBinary_KESTRELBT(record, done);
    }
    reportProgress(100);

    if (fileSize_ >= kImageValuesMinSize) {
        const ModuleState& m = module();
        bool idFromRecords =
            variant == Variant::Original ? (m.gNecModel || m.gNecFamily) : m.gPackageHasEntry7;
        takeImageValues(idFromRecords);
    }
    image_.resize(static_cast<size_t>(fileSize_) + 1);
    if (SaveFile) saveImage(strFile);
}

// Everything this object says about a file comes from the file read last: a smaller file after a
// larger one must not inherit its size (the padding would be flashed), nor its id, base number,
// name or cradle addressing. The version texts are module-wide and belong to the control, which
// clears them with the model.
void clsMotFile::forgetEarlierFile() {
    fileSize_ = 0;
    baseNumber_.clear();
    id_.clear();
    name_.clear();
    cradle_ = false;
}

// The start character, the count against the line's length, and the checksum. The bytes are
// decoded into the record on the way, so the line is read only once.
void clsMotFile::checkLine(Record& record) {
    const std::string_view line = record.text;
    const int32_t n = record.lineNumber;
    if (line.empty() || line[0] != 'S')
        raise(4000, kMotVerifySource,
              lineText(n) + " of the selected mot file contains an invalid starting character.");

    // The count field is characters 3 and 4; a line too short for it has no count at all.
    if (line.size() < 3) raiseNotHex(n);
    int count = motHexDigit(line[2]);
    if (count < 0) raiseNotHex(n);
    if (line.size() >= 4) {
        int low = motHexDigit(line[3]);
        if (low < 0) raiseNotHex(n);
        count = count * 16 + low;
    }
    // (length - 4) / 2 must equal the count exactly, so an odd length never matches.
    if (line.size() < 4 || line.size() - 4 != static_cast<size_t>(count) * 2)
        raise(4001, kMotVerifySource, lineText(n) + " of the selected mot file contains an invalid line length.");

    unsigned sum = 0;
    const size_t pairs = (line.size() - 2) / 2;
    for (size_t i = 0; i < pairs; ++i) {
        int high = motHexDigit(line[2 + 2 * i]);
        int low = motHexDigit(line[3 + 2 * i]);
        if (high < 0 || low < 0) raiseNotHex(n);
        record.bytes[i] = static_cast<uint8_t>(high * 16 + low);
        sum += record.bytes[i];
    }
    if ((sum & 0xFF) != 0xFF)
        raise(4002, kMotVerifySource, lineText(n) + " of the selected mot file contains an invalid line checksum.");
}

void clsMotFile::AddToMotBinary_ORIGINAL(const Record& record, bool& done) {
    const char type = record.text[1];
    if (type == '0') return readHeader(record);
    if (type == '7' || type == '8' || type == '9') {
        done = true;
        return;
    }
    if (type != '1' && type != '2' && type != '3') return;

    const ModuleState& m = module();
    const AddressMap& map = m.gModelAvocetCP ? kAvocetCpMap : kGeneralMap;
    const int addressBytes = type - '0' + 1;
    const int64_t start = startIndex(record, addressBytes, map.base);
    if (start > kImageUpperBound)
        raise(4006, "In function AddToMotBinary_ORIGINAL, lngAddress = " + std::to_string(start),
              "Application-defined or object-defined error");
    storeData(record, start, addressBytes);
    if (m.gNecModel || m.gNecFamily) takeRecordValues(record, start, addressBytes, map);
}

void clsMotFile::AddToMotBinary_KESTRELBT(const Record& record, bool& done) {
    const char type = record.text[1];
    if (type == '0') {
        if (std::find(std::begin(kCradleHeaders), std::end(kCradleHeaders), record.text) !=
            std::end(kCradleHeaders))
            cradle_ = true;
        return readHeader(record);
    }
    if (type == '7' || type == '8' || type == '9') {
        done = true;
        return;
    }
    if (type != '1' && type != '2' && type != '3') return;

    const int addressBytes = type - '0' + 1;
    const int64_t start = startIndex(record, addressBytes, cradle_ ? kCradleOffset : 0);
    growToHold(record, start, addressBytes);
    storeData(record, start, addressBytes);
    if (module().gPackageHasEntry7) takeRecordValues(record, start, addressBytes, kGeneralMap);
}

// The record's address, read as a signed 32-bit number, less the base the image starts at. A count
// that leaves no room for the whole address field is refused: its last bytes would be the checksum.
int64_t clsMotFile::startIndex(const Record& record, int addressBytes, int64_t base) {
    if (record.count() < addressBytes + 1)
        raise(4001, kMotVerifySource,
              lineText(record.lineNumber) + " of the selected mot file contains an invalid line length.");
    uint32_t address = 0;
    for (int i = 1; i <= addressBytes; ++i) address = (address << 8) | record.bytes[i];
    return static_cast<int64_t>(static_cast<int32_t>(address)) - base;
}

// Records beyond the image grow it instead of being refused: cradle and packaged images may be
// larger than the general limit. A record that straddles the end grows it too, so that whether a
// file loads does not depend on the order of its records.
void clsMotFile::growToHold(const Record& record, int64_t start, int addressBytes) {
    const int64_t last = start + (record.count() - addressBytes - 1) - 1;
    if (start < 0 || last < static_cast<int64_t>(image_.size())) return;
    // The cradle announces an image's length in at most three bytes, so a record past 16 MiB
    // cannot be part of a firmware it takes; growing the image to it would cost gigabytes for a
    // damaged address.
    if (last >= kLargestGrownImage)
        raise(4006, kMotVerifySource,
              lineText(record.lineNumber) + " of the selected mot file places data at address 0x" +
                  hex(static_cast<uint32_t>(start)) +
                  ", beyond the 16 MiB that a scanner can take. The file is damaged or is not for this scanner.");
    try {
        image_.resize(static_cast<size_t>(last) + 1, 0x00);
    } catch (const std::bad_alloc&) {
        raise(7, kMotVerifySource,
              "Out of memory: " + lineText(record.lineNumber) +
                  " of the selected mot file places data far beyond the image.");
    }
}

void clsMotFile::readHeader(const Record& record) {
    name_.clear();
    if (record.text.size() < kNameMinLineLength) return;
    // The name never takes the checksum for a character, even when the header holds fewer than
    // eight data bytes.
    const size_t dataBytes = static_cast<size_t>(record.count()) - 3;
    name_ = bytesAsText(&record.bytes[3], std::min(kNameLength, dataBytes));
}

// Lays the record's data into the image and moves the file size up to its last byte. Bytes that
// fall outside the image are refused with error 9; those before them stay stored.
void clsMotFile::storeData(const Record& record, int64_t start, int addressBytes) {
    const int64_t dataBytes = record.count() - addressBytes - 1;
    if (dataBytes <= 0) {
        if (start - 1 > fileSize_) fileSize_ = static_cast<int32_t>(start - 1);
        return;
    }
    if (start < 0) raiseSubscript(kMotVerifySource);
    const uint8_t* data = &record.bytes[1 + addressBytes];
    const int64_t room = static_cast<int64_t>(image_.size()) - start;
    if (room < dataBytes) {
        if (room > 0) std::memcpy(&image_[static_cast<size_t>(start)], data, static_cast<size_t>(room));
        raiseSubscript(kMotVerifySource);
    }
    std::memcpy(&image_[static_cast<size_t>(start)], data, static_cast<size_t>(dataBytes));
    const int64_t last = start + dataBytes - 1;
    if (last > fileSize_) fileSize_ = static_cast<int32_t>(last);
}

// The id and the two version texts come from the first data record that reaches past each one's
// first byte, while it is still empty. A value that this record does not hold whole (it begins
// before the record's data, or runs on into the checksum) is refused rather than read from the
// record's header, its checksum or beyond the line.
void clsMotFile::takeRecordValues(const Record& record, int64_t start, int addressBytes,
                                  const AddressMap& map) {
    const int64_t last = start + (record.count() - addressBytes - 1) - 1;
    auto holdsWhole = [&](int32_t address, int32_t length, const char* what) {
        if (start <= address && address + length - 1 <= last) return;
        raise(4006, kMotVerifySource,
              lineText(record.lineNumber) + " of the selected mot file holds only part of the " + what +
                  " at address 0x" + hex(static_cast<uint32_t>(address + map.base)) + ". The " + what +
                  " must lie wholly inside the data of one record; please rebuild the file.");
    };
    const uint8_t* data = &record.bytes[1 + addressBytes];
    if (id_.empty() && last >= map.id + 1) {
        holdsWhole(map.id, kIdLength, "Id");
        // The id is kept as the characters stand in the file, case and all.
        const size_t at = static_cast<size_t>(addressBytes) * 2 + 4 + static_cast<size_t>(map.id - start) * 2;
        id_ = std::string(record.text.substr(at, kIdLength * 2));
    }
    ModuleState& m = module();
    if (m.gFileBootVersion.empty() && last >= map.bootVersion + 1) {
        holdsWhole(map.bootVersion, kVersionLength, "boot-loader version");
        m.gFileBootVersion = bytesAsText(data + (map.bootVersion - start), kVersionLength);
    }
    if (m.gFileMainVersion.empty() && last >= map.mainVersion + 1) {
        holdsWhole(map.mainVersion, kVersionLength, "main-code version");
        m.gFileMainVersion = bytesAsText(data + (map.mainVersion - start), kVersionLength);
    }
}

void clsMotFile::takeImageValues(bool idFromRecords) {
    baseNumber_ = bytesAsText(&image_[kBaseNumberIndex], kBaseNumberLength);
    if (!idFromRecords) id_ = hexPadded(image_[kImageIdIndex], 2) + hexPadded(image_[kImageIdIndex + 1], 2);
}

void clsMotFile::saveImage(const std::string& strFile) const {
    std::ofstream out = OpenFileAsBinary(strFile, "");
    // The helper has already shown why it could not open the copy; the write then fails as it
    // would on any file that is not open.
    if (!out.is_open()) raise(kBadFileNameOrNumber, kMotVerifySource, "Bad file name or number");
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    out.close();
    if (!out) raise(57, kMotVerifySource, "Device I/O error: " + BinaryOutputPath(strFile, ""));
}

void clsMotFile::reportProgress(float percent) const {
    if (proxy_) proxy_->RaiseFileVerifyProgress(percent);
}

}  // namespace vantor
