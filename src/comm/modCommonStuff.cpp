/*
 * Serves the protocols with file-name helpers and a serial-port probe. BinaryOutputPath derives a
 * side file name, which OpenFileAsBinary then replaces and opens. PortRejects300Baud briefly
 * switches the port to 300 baud and back. The visibility checks treat names that begin with a
 * point as absent.
 */
#include "comm/modCommonStuff.h"

#include <cstdio>
#include <filesystem>

#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/Utf8Path.h"

namespace vantor {

// "C:\fw\img.hex" with suffix "a" gives "C:\fw\img_a.bin"; "img.bin" with no suffix gives
// "img_image.bin".
std::string BinaryOutputPath(const std::string& path, const std::string& suffix) {
    size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The point is searched for in the last component only, so a point in a folder name never
    // counts as an extension.
    size_t dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (!suffix.empty()) stem += "_" + suffix;
    std::string out = folder + stem + ".bin";
    if (out == path) out = folder + stem + "_image.bin";
    return out;
}

std::ofstream OpenFileAsBinary(const std::string& path, const std::string& suffix) {
    std::string out = BinaryOutputPath(path, suffix);
    std::ofstream file;
    std::error_code ec;
    // Any older copy is removed first; a failure to remove it is ignored and left to the open.
    std::filesystem::remove(PathFromUtf8(out), ec);
    file.open(PathFromUtf8(out), std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file.is_open()) host().messageBox("Error in sub OpenFileAsBinary, err = Path/File access error: " + out);
    return file;
}

bool PortRejects300Baud(clsComm& comm) {
    try {
        if (!comm.PortOpen()) comm.setPortOpen(true);
        int32_t baud = 0;
        comm.GetCommState(baud);
        // If reading the rate fails, baud stays 0, and SetCommState refuses to restore a rate of
        // 0.
        int32_t remembered = baud;
        comm.SetCommState(300);
        // readBack starts at 300, so a failed read-back counts as accepting the change.
        int32_t readBack = 300;
        comm.GetCommState(readBack);
        bool rejects = readBack != 300;
        comm.SetCommState(remembered);
        return rejects;
    } catch (...) {
        return false;
    }
}

bool HiddenFileName(const std::string& path) {
    // The platform's own separators: a Windows path may use backslashes, forward slashes or both.
    std::string name = Utf8FromPath(PathFromUtf8(path).filename());
    return name.empty() || name[0] == '.';
}

bool OrdinaryFileExists(const std::string& path) {
    if (path.empty() || !IsRegularFileAt(path)) return false;
    return !HiddenFileName(path);
}

}  // namespace vantor
