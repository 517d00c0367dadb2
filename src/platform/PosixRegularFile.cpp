/*
 * Reads a whole file on POSIX only when the descriptor it opened is itself a regular file. The
 * same descriptor is checked and then read, so what is read is what was checked. The shared chunk
 * loop does the reading. A wrapper closes the descriptor on every return.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/RegularFile.h"

namespace vantor {

namespace {

// Owns one descriptor and closes it when it goes, so every early return leaves nothing open;
// copying is forbidden so the close happens once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Turns a stat mode into the words of a NotRegular refusal, e.g. a folder gives "... is not a
// regular file (a folder)".
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, size_t limit) {
    using Outcome = RegularFileRead::Outcome;
    if (path.empty()) return RegularFileFailure(Outcome::Missing, "no name");
    // Not blocking, so that a named pipe with no writer does not hold the open; no terminal becomes
    // this process's own by being opened.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // errno is copied before strerror or any other call can change it.
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return RegularFileFailure(Outcome::Missing, std::strerror(error));
        if (error == EACCES || error == EPERM) return RegularFileFailure(Outcome::Denied, std::strerror(error));
        return RegularFileFailure(Outcome::Unreadable, std::strerror(error));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return RegularFileFailure(Outcome::Unreadable, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return RegularFileFailure(Outcome::NotRegular, kindOf(st.st_mode));
    int flags = ::fcntl(fd.get(), F_GETFL);
    // Blocking again, so read waits for data instead of failing with EAGAIN; if the flags cannot
    // be fetched the descriptor stays as opened.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    // A size of 0 or below gives the chunk loop no hint, so it reserves nothing in advance.
    return ReadRegularFileChunks(limit, st.st_size > 0 ? static_cast<unsigned long long>(st.st_size) : 0,
                                 [&fd](uint8_t* into, size_t room, std::string& why) -> long long {
                                     for (;;) {
                                         ssize_t n = ::read(fd.get(), into, room);
                                         if (n >= 0) return n;
                                         // A read cut short by a signal is retried rather than
                                         // reported as a failure.
                                         if (errno == EINTR) continue;
                                         why = std::strerror(errno);
                                         return -1;
                                     }
                                 });
}

}  // namespace vantor
