#pragma once
#include <cstdint>
#include <string>

namespace vantor {

class Error;
class PylonX;
class clsScanner;

// One run of the one-call flash: boot-loader choice, entry into flash mode with retries, the
// identity check, erase, download, table and the return to scan mode, shown row by row on the
// control's step display. The Bluetooth variant differs in a handful of places, each marked by bt_.
class FlashSequence {
public:
    enum class Variant { Serial, Bluetooth };

    FlashSequence(PylonX& control, Variant variant);

    // True when the scanner was flashed. Failures end in a message for the user, never in an error.
    bool run(bool bFlashCoProcessor, std::string strBootFileName, int16_t iNumBytesToSendAtOneTime);

private:
    void prepareDisplay();
    void enterFlashMode(bool bFlashCoProcessor, std::string& bootString);
    // Returns false when the sequence has ended (refused, declined or the rev message shown).
    bool checkIdentity();
    bool identitiesMatch(const std::string& scannerId, const std::string& fileId) const;
    void switchKestrelByScannerId();
    void eraseBaseNumberRule();
    void erase();
    // Returns false when the protocol object refused the download with its own text.
    bool download();
    void finishDownload();
    void returnToScanMode();
    bool fail(const Error& e);

    void markRow(int row);
    void reachRow(int row);
    void closeBootDownload();

    static int32_t model();
    bool isPackageModel() const;
    bool usesBootDownloadEvents() const;
    bool closesBootDownloadOnFailure() const;

    clsScanner& scanner();

    PylonX& c_;
    const bool bt_;
    int16_t step_ = 0;
    int16_t retries_ = 0;
    // From the choice of the boot string until the scanner is erased (for the package and NEC models,
    // until the download starts): a failure then closes the boot-download phase first.
    bool bootPhaseOpen_ = false;
    // The last row is red: a failure now only shows that row's cross and the box.
    bool leavingFlash_ = false;
    std::string scannerId_;
};

}  // namespace vantor
