#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/clsFile.h"
#include "platform/Bytes.h"

namespace vantor {

class clsEventProxy;

// A firmware file in Motorola S-record text ("mot" file). Every line is checked, the data records
// are laid into a flat image addressed from the model's base address, and the base number, the
// hardware identity and (for the NEC V850ES models and packaged files) the version texts of the
// boot loader and main code are taken from it.
class clsMotFile : public clsFile {
  public:
    std::string BaseNumber() override { return baseNumber_; }
    std::string Id() override { return id_; }
    // The highest image index written by any data record (the image's last index).
    int32_t FileSize() override { return fileSize_; }
    std::string Name() override { return name_; }
    // Parses strFile; with SaveFile the finished image is also written next to it as a .bin file.
    void Verify(const std::string& strFile, bool SaveFile) override;
    void setFileEventProxy(std::shared_ptr<clsEventProxy> proxy) override { proxy_ = std::move(proxy); }

    // The image byte at lngAddress; error 9 outside 0 to FileSize.
    uint8_t GetByte(int32_t lngAddress) const;
    // The whole image, for callers that stream it in blocks rather than byte by byte.
    const Bytes& image() const { return image_; }
    // Whether the file read last carries a cradle header (its data are linked at 0x8000).
    bool isCradle() const { return cradle_; }

    // The image is sized to this last index before parsing, so no record reallocates it.
    static constexpr int32_t kImageUpperBound = 1048576;

  private:
    // One line after its checks: the bytes from the count field on (count, address, data,
    // checksum), decoded once so that the record routines never touch the hex text again.
    struct Record {
        std::string_view text;
        int32_t lineNumber = 0;
        std::array<uint8_t, 256> bytes{};
        int count() const { return bytes[0]; }
    };

    // Where the values that the protocols compare live, as image indices.
    struct AddressMap {
        int64_t base;
        int32_t id;
        int32_t bootVersion;
        int32_t mainVersion;
    };

    static const AddressMap kAvocetCpMap;
    static const AddressMap kGeneralMap;

    enum class Variant { Original, KestrelBT };

    void clsFile_Verify_ORIGINAL(const std::string& strFile, bool SaveFile);
    void clsFile_Verify_KESTRELBT(const std::string& strFile, bool SaveFile);
    void verifyWith(Variant variant, const std::string& strFile, bool SaveFile);

    void AddToMotBinary_ORIGINAL(const Record& record, bool& done);
    void AddToMotBinary_KESTRELBT(const Record& record, bool& done);

    void forgetEarlierFile();
    static void checkLine(Record& record);
    void readHeader(const Record& record);
    static int64_t startIndex(const Record& record, int addressBytes, int64_t base);
    void growToHold(const Record& record, int64_t start, int addressBytes);
    void storeData(const Record& record, int64_t start, int addressBytes);
    void takeRecordValues(const Record& record, int64_t start, int addressBytes, const AddressMap& map);
    void takeImageValues(bool idFromRecords);
    void saveImage(const std::string& strFile) const;
    void reportProgress(float percent) const;

    Bytes image_;
    std::shared_ptr<clsEventProxy> proxy_;
    int32_t fileSize_ = 0;
    std::string baseNumber_;
    std::string id_;
    std::string name_;
    bool cradle_ = false;
};

}  // namespace vantor
