#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "silabs/SiLabsDisplay.h"
#include "trust/TrustPolicy.h"

namespace vantor {

class clsComm;

// The second control: flashes a scanner's SiLabs coprocessor from an Intel-HEX-style text file over
// its own serial object. It shares only the current scanner model with the main control. A flash run
// never lets an error reach the host: it shows one message box and returns False. Loads raise their
// errors to the caller.
class QuvexSiLabs {
public:
    using CommFactory = std::function<std::shared_ptr<clsComm>()>;

    // The serial object comes from makeComm; by default the POSIX serial port.
    explicit QuvexSiLabs(CommFactory makeComm = {});
    ~QuvexSiLabs();
    QuvexSiLabs(const QuvexSiLabs&) = delete;
    QuvexSiLabs& operator=(const QuvexSiLabs&) = delete;

    // --- The public interface, in its order ---

    // Always True; a written value is ignored.
    bool InternalMode() const { return true; }
    void setInternalMode(bool) {}
    // Always True; a written value is ignored.
    bool UserMode() const { return true; }
    void setUserMode(bool) {}
    // The component-wide current model, shared with the main control.
    void setScannerModel(int32_t intScanner);
    int32_t ScannerModel() const;
    // A value outside the 16-bit signed range fails with overflow (6).
    int16_t ComPort() const { return comPort_; }
    void setComPort(int64_t New_ComPort);
    // The low NumBytes (1 to 4) bytes of ToWrite, most significant first, in one write.
    void WriteBytes(int32_t ToWrite, int32_t NumBytes);
    // The same bytes, each written by itself and followed by a 300 ms pause.
    void WriteBytesWithDelay(int32_t ToWrite, int32_t NumBytes);
    // A full flash; strBootFileName carries the per-byte pause in milliseconds (1 to 19, else none).
    bool FlashScannerEx2(bool bFlashCoProcessor, const std::string& strBootFileName);
    bool FlashScannerEx3(bool bFlashCoProcessor, const std::string& strBootFileName, int16_t iNumBytesToSendAtOneTime);
    // A full flash with no per-byte pause.
    bool DownloadSoftware();
    // Loads strFile; with SaveFile the image is also written to FlashFile.bin in the output folder.
    bool VerifyFileEx2(const std::string& strFile, bool bFlashCoProcessor, const std::string& strFileIDtoLookFor,
                       bool SaveFile = false);
    bool Verify(const std::string& strFileName);
    // Loads strFile as a flat binary image; a file longer than the 3-byte length can announce is
    // refused (error 1001) before it is read.
    void OldVerify(const std::string& strFile);
    // The image byte at one-based index lngAddress; outside the image is error 9.
    uint8_t GetByte(int32_t lngAddress) const;
    // Always 9600; a written value is ignored.
    int32_t BootFlashBaudRate() const { return 9600; }
    void setBootFlashBaudRate(int32_t) {}
    // The number of bytes in the image.
    int32_t FileSize() const { return static_cast<int32_t>(image_.size()); }

    // --- For hosts ---

    const SiLabsDisplay& display() const { return display_; }
    const std::shared_ptr<clsComm>& comm() const { return comm_; }
    // Where a load with SaveFile writes FlashFile.bin; empty means the current directory.
    void setOutputFolder(const std::string& folder) { outputFolder_ = folder; }
    const std::string& outputFolder() const { return outputFolder_; }
    std::string SavedImagePath() const;

    static constexpr const char* kSavedImageName = "FlashFile.bin";

    // Which files the control sends, as for the main control: with a trusted key in force the file
    // is read once and checked against FILE.minisig before it is parsed, and a flash sends nothing
    // that was refused or was loaded before the settings last changed.
    TrustPolicy& trust() { return trust_; }
    const TrustPolicy& trust() const { return trust_; }
    // Who signed the loaded file and what they vouched for; empty when no key is in force or the
    // file is unsigned.
    const std::optional<FileSignature>& FirmwareSignature() const { return firmwareSignature_; }

    // The error behind the latest failed flash run (its box shows the source and description), for
    // hosts that want the number too. Empty until a run fails and after ClearLastError.
    const std::optional<Error>& LastError() const { return lastError_; }
    void ClearLastError() { lastError_.reset(); }

private:
    void ResetDisplay();
    void OpenPort();
    void ClosePort();
    void PutByte(int32_t value);
    uint8_t ReadByte(double timeoutSeconds);

    bool EnterProgramMode();
    void EraseMemory();
    bool DownloadSoftwareEx(int32_t delayMs);
    void RequireImage();
    void RequireTrustedImage() const;
    Bytes ReadFirmwareOnce(const std::string& path, const std::string& source);
    void SendImage(int32_t delayMs);
    void ExitProgramMode();
    static void refuseUnannounceableFile(const std::string& strFile);
    bool Verify_helper(const std::string& file, bool SaveFile);
    void SaveImage() const;

    static int32_t BytePause(const std::string& strBootFileName);

    int16_t comPort_ = 0;
    // Index 0 holds the byte that the interface calls index 1.
    Bytes image_;
    std::shared_ptr<clsComm> comm_;
    SiLabsDisplay display_;
    std::string outputFolder_;
    std::optional<Error> lastError_;
    TrustPolicy trust_;
    std::optional<FileSignature> firmwareSignature_;
    // The settings' generation the loaded image was checked under, and the refusal of the latest load.
    std::optional<uint64_t> trustedGeneration_;
    std::optional<Error> trustRefusal_;
};

}  // namespace vantor
