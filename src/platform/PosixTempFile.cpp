/*
 * Finds the temporary folder on POSIX and makes unique folders and files in it with mkdtemp and
 * mkstemp, which fill in the six X's of the pattern in place. A TempFile keeps only the name: the
 * descriptor is closed at once and the file is unlinked when the object goes.
 */
#include "platform/TempFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Error.h"

namespace vantor {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SystemTempFolder() {
    const char* env = std::getenv("TMPDIR");
    if (env && isFolder(env)) return env;
    return "/tmp";
}

std::string MakeTempFolder(const std::string& prefix) {
    std::string dir = SystemTempFolder();
    // dir is $TMPDIR, already checked to be a folder, or "/tmp", so back() has a character to look
    // at; a trailing slash is not doubled.
    std::string pattern = dir + (dir.back() == '/' ? "" : "/") + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return ::mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

TempFile::TempFile(const std::string& folder, const std::string& prefix, const std::string& source) {
    std::string dir = folder.empty() ? SystemTempFolder() : folder;
    std::string pattern = dir + (dir.back() == '/' ? "" : "/") + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        raise(75, source,
              "Path/File access error: could not create a temporary file in " + dir + " (" + std::strerror(errno) +
                  "). Check that the temporary folder exists and can be written.");
    ::close(fd);
    path_ = name.data();
}

TempFile::~TempFile() {
    // An empty path means no file was made, so nothing is removed.
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace vantor
