#include "comm/modCommonStuff.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

std::string BinaryOutputPath(const std::string& path, const std::string& suffix) {
    size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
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
    std::remove(out.c_str());
    file.open(out, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file.is_open()) host().messageBox("Error in sub OpenFileAsBinary, err = Path/File access error: " + out);
    return file;
}

bool PortRejects300Baud(clsComm& comm) {
    try {
        if (!comm.PortOpen()) comm.setPortOpen(true);
        int32_t baud = 0;
        comm.GetCommState(baud);
        int32_t remembered = baud;
        comm.SetCommState(300);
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
    std::string name = std::filesystem::path(path).filename().string();
    return name.empty() || name[0] == '.';
}

bool OrdinaryFileExists(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !HiddenFileName(path);
}

}  // namespace vantor
