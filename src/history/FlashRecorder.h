#pragma once
#include <chrono>
#include <string>

#include "history/FlashRecord.h"

namespace vantor {

class PylonX;

// Gathers one flash's record from a control, the same way for every host: the host says what it
// asked for (begin), whether the file was refused, and how the flash ended (finish); everything else
// comes from the control (the file's identity, what the scanner reported, retries, the download's
// progress, the error behind a failure, and the sizes and SHA-256 of the bytes it read and sent).
class FlashRecorder {
public:
    struct Request {
        std::string application;  // cli, station, qt, win32, capi, python
        std::string port;
        std::string filePath;
        std::string bootPath;  // a boot-loader file given instead of the built-in image
        std::string options;
    };

    explicit FlashRecorder(PylonX& control) : control_(control) {}

    // The flash begins: the start time, the user and the computer; the control's last error and
    // flash facts are cleared so the record holds this flash's only.
    void begin(const Request& request);
    // The file was refused before anything was sent (verification, identity, a signature).
    void refused() { refused_ = true; }
    // A signature that was checked: its key and its trusted comment go into the record.
    void signature(const std::string& keyId, const std::string& trustedComment);
    // The flash ended; the complete record.
    FlashRecord finish(bool ok);
    // The last message the host showed for this flash: the description of a failure that raised no
    // error of its own (an identity that does not match, a cancel).
    void noteMessage(const std::string& text) { message_ = text; }

    // Size and SHA-256 of a file as it lies on disk now, for a record whose flash left no account of
    // what it read (a station's port that died); left empty when it cannot be read as a regular file.
    static void describeFile(const std::string& path, std::optional<long long>& size, std::string& sha256);

private:
    void describeFiles(FlashRecord& r);
    void describeError(FlashRecord& r, bool ok);
    void describeCheckedFiles(FlashRecord& r);
    void describeSignature(FlashRecord& r);

    PylonX& control_;
    Request request_;
    FlashRecord record_;
    std::chrono::steady_clock::time_point start_{};
    bool refused_ = false;
    std::string message_;
};

}  // namespace vantor
