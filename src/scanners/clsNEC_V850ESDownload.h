#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vantor {

class clsBinFile;
class clsComm;
class clsEventProxy;
class clsMotFile;

// The firmware download of the NEC V850ES boot loader, in its three variants. All of them compare
// the scanner's versions with the file's, ask before writing older or identical code, write the
// chosen part(s) as "P", three target bytes, three length bytes and checksummed blocks, and finish
// with two ACKs and "X". The two-pass variants write the boot loader first, make the scanner
// restart into it, and then write the main code. Every failure is raised; the port stays open.
class clsNEC_V850ESDownload {
public:
    clsNEC_V850ESDownload(clsComm& comm, clsEventProxy* proxy, bool userMode);

    bool DownloadSinglePass(clsMotFile& file);
    bool DownloadTwoPassBinary(clsBinFile& file);
    bool DownloadTwoPassSRecord(clsMotFile& file);

    // The most bytes one part may hold: its length travels as three bytes.
    static constexpr int64_t kMaxPartLength = 0xFFFFFF;
    // How many restart probes may be answered with XON and then not confirmed before the scanner
    // is taken not to have restarted (silent or wrong first answers are counted separately, ten).
    static constexpr int kMaxHalfAnsweredProbes = 10;

private:
    // Where one part of the image goes and which bytes it is.
    struct Part {
        const char* name;
        std::array<uint8_t, 3> target;
        int64_t first;
        int64_t length;
    };
    // How the variants differ; everything else is the shared frame below.
    struct Variant {
        const char* name;
        int blockSize;
        int32_t blockAckWaitMs;
        int pauseAfterBlockMs;
        bool twoPass;
        bool forceCountsAsNewer;   // gForceBootLoaderReplace makes the file's boot loader newer
        bool asksWhenSame;         // equal versions are a question, not a yes
        bool progressOverFileSize; // progress is the block start over FileSize, not over the length
        bool reportsProgramRefusal;
        uint8_t restartCommand;
        bool restartRequired;      // a scanner that does not come back is an error
    };
    struct Image {
        std::function<uint8_t(int32_t)> byte;
        std::function<int32_t()> fileSize;
    };
    struct Layout {
        Part bootAndMain;  // single pass, boot loader written too
        Part mainOnly;     // single pass, boot loader kept
        Part boot;         // two-pass, first pass
        Part main;         // two-pass, second pass
    };

    bool run(const Variant& v, const Layout& layout, const Image& image);

    std::string readVersion(uint8_t command, const std::string& what);
    bool decideWrite(const Variant& v, const std::string& fileVersion, const std::string& scannerVersion,
                     bool force, const std::string& olderQuestion, const std::string& sameQuestion);

    void writePart(const Variant& v, const Part& part, const Image& image);
    void sendProgramCommand(const Variant& v);
    void sendLength(int64_t length);
    void writeBlock(const Variant& v, const Part& part, const Image& image, int64_t start, int32_t blockNumber);
    void reportProgress(const Variant& v, const Part& part, const Image& image, int64_t start);

    void restartBetweenPasses(const Variant& v);
    bool probeRestart();
    void sendBaudRateCommand();
    void finish();

    static void refuseOversizedParts(std::initializer_list<Part> parts);
    uint8_t readAnswer(int32_t timeoutMs, const std::string& what);
    void write(uint8_t byte);

    clsComm& comm_;
    clsEventProxy* proxy_;
    bool userMode_;
};

}  // namespace vantor
