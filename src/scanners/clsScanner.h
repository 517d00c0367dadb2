#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vantor {

class clsBootFile;
class clsComm;
class clsEventProxy;
class clsFile;
class Error;

// The scanner-protocol interface (members in slot order) and, at the same time, the generic
// boot-loader handshake with simple identity, base-number and link-test commands that the family
// classes forward to a private instance of.
class clsScanner {
public:
    virtual ~clsScanner() = default;

    virtual void setFlashEventProxy(std::shared_ptr<clsEventProxy> proxy);     // 0
    virtual void setCommObject(std::shared_ptr<clsComm> comm);                 // 1
    virtual void setEraseAll(bool eraseAll);                                    // 2
    virtual std::string FileName();                                             // 3
    virtual std::string FileBaseNumber();                                       // 4
    virtual std::string FileID();                                               // 5
    virtual int32_t FileSize();                                                 // 6
    virtual std::shared_ptr<clsFile> File();                                    // 7
    virtual void setFile(std::shared_ptr<clsFile> file);                        // 8
    virtual bool UserMode();                                                    // 9
    virtual void setUserMode(bool userMode);                                    // 10
    virtual void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor);  // 11
    virtual void ExitProgramMode();                                             // 12
    virtual void VerifyFile(const std::string& strFilePath, bool& SaveFile);    // 13
    virtual std::string GetBaseNumber();                                        // 14
    virtual std::string GetScannerID();                                         // 15
    virtual std::string GetScannerIDEx2(const std::string& strFileID);          // 16
    virtual void EraseMemory();                                                 // 17
    virtual void TestDevice();                                                  // 18
    virtual bool DownloadSoftware(std::string& strErr);                         // 19
    virtual bool UploadSoftware(const std::string& strFilePathAndName, std::string& strErr);  // 20
    virtual void DownloadTable();                                               // 21

    // The family name shown by hosts ("clsKestrel", ...).
    virtual std::string ClassName() const { return "clsScanner"; }

    // Boot-loader mode without a boot-loader image: nothing to upload, so retrying cannot help.
    static constexpr int32_t kNoBootLoader = 8009;
    // A file or image too large for the length field that announces it; never sent, never retried.
    static constexpr int32_t kImageTooLarge = 4007;
    // The boot loader's byte count travels as one 16-bit word.
    static constexpr size_t kLargestBootImage = 0xFFFF;

protected:
    clsComm& comm() const;
    clsEventProxy* proxy() const { return proxy_.get(); }

    std::shared_ptr<clsComm> comm_;
    std::shared_ptr<clsEventProxy> proxy_;
    bool userMode_ = false;

private:
    enum class Phase { PortSetup, UserMode, BootLoader };

    static void refuseUnsendableBootImage(const std::string& strFile);
    void openPort();
    void closePortQuietly();
    [[noreturn]] void reportEnterFailure(const Error& e, Phase phase, int intStep);
    void enterUserMode(bool bFlashCoProcessor);
    void uploadBootLoader(clsBootFile& boot, bool bFlashCoProcessor, int& intStep);
    uint8_t wakeRomLoader();
    void sendBootLength(int32_t count);
    void sendBootImage(clsBootFile& boot, int& intStep);
    void writeSlowly(const std::string& command);
};

}  // namespace vantor
