#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "scanners/FamilyScanner.h"

namespace vantor {

class clsMotFile;
class clsQuvFile;

// KestrelBluetooth: a cordless scanner and its cradle, both flashed over the cradle's serial line
// from one packaged flash file. Devices behind the line are addressed by number:
//   1 the scanner (entry 7, else entry 0 or 6)   2 entry 2   3 the cradle (entry 3, or banks 9 to 16)
//   5 and 4 in boot-loader mode (entries 5 and 4).
// Erasing belongs to the download, which knows which device it is writing, so the erase step does
// nothing. The protocol members (program mode, identities, selection, erase) are in
// clsBluetooth.cpp, the download and its block protocol in clsBluetoothDownload.cpp.
class clsBluetooth : public FamilyScanner {
public:
    clsBluetooth();

    // Only a packaged flash file can be carried over to this family.
    void setFile(std::shared_ptr<clsFile> file) override;
    void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) override;
    void ExitProgramMode() override;
    std::string GetBaseNumber() override;
    std::string GetScannerID() override;
    std::string GetScannerIDEx2(const std::string& strFileID) override;
    void TestDevice() override;
    bool DownloadSoftware(std::string& strErr) override;
    void DownloadTable() override;

    std::string ClassName() const override { return "clsBluetooth"; }

    // The device-type code: one character from the "U" query, or four hexadecimal digits from the
    // cradle's configuration record.
    const std::string& DeviceCode() const { return deviceCode_; }

    // The steps of the exchange, public so that tools and tests can drive a single one.
    bool SelectDevice(int n);
    void EraseHitachiSoftware(bool& eraseAll);
    bool VerifyDeviceIDs();
    std::string ReadDeviceCode();
    // Waits s seconds, giving the host its turns.
    void WaitSeconds(float s);
    void ProgramSelectedDevice(const std::shared_ptr<clsMotFile>& file, int device);

private:
    using Entries = std::array<std::shared_ptr<clsMotFile>, 32>;
    using Record = std::array<uint8_t, 37>;  // bytes 1 to 36; index 0 unused

    clsQuvFile& package() const;
    uint8_t readByte(int32_t timeoutMs);

    // Identity check (clsBluetooth.cpp).
    bool readConfigurationRecord(Record& record);
    // NotMade: no entry to check. Refused: the user went on anyway. Declined: the user said No.
    enum class Check { NotMade, Accepted, Refused, Declined };
    Check checkScanner(const Record& record);
    Check checkCradle(const Record& record);
    Check checkCradleBootLoader(const Record& record);
    Check refuse(int entry, const std::string& device, const std::string& label, const std::string& deviceId,
                 const std::string& fileId);
    void sendRecordBack(const Record& record);

    // Download (clsBluetoothDownload.cpp).
    bool downloadBootLoaderMode();
    bool downloadUserMode();
    std::shared_ptr<clsMotFile> chooseEntry(int step, int& chosen) const;
    bool prepareScanner(std::shared_ptr<clsMotFile>& entry, int& chosen);
    bool prepareScannerWithVersions(const std::shared_ptr<clsMotFile>& entry, const std::string& answer);
    std::string readVersion(char command, const std::string& what);
    void programBanks(int bankNumber);
    // Where a device's image starts, its length and how many bytes each field takes on the wire.
    struct Header {
        int32_t address;
        int32_t length;
        int16_t width;
        int32_t first;  // first image byte sent
    };
    Header headerFor(const std::shared_ptr<clsMotFile>& file, int device) const;
    static void checkHeaderFits(const Header& header);
    int32_t writeHeader(const Header& header);
    void finishCheck(const std::string& prefix);
    bool deviceCodeIs(char character, const std::string& digits) const;
    bool present(int entry) const;
    void reportFileProgress(double percent);
    void reportDownloadProgress(double percent);

    bool userModeCopy_ = false;
    bool longHeader_ = false;
    bool exitWithX_ = false;
    std::string deviceCode_;
    int32_t deviceCount_ = 0;
    int32_t devicesDone_ = 0;
    Entries entries_{};
    bool writeBoot_ = false;
    bool writeMain_ = false;
    // The byte read last, which stands in for a finish answer that never came.
    uint8_t lastRead_ = 0;
};

}  // namespace vantor
