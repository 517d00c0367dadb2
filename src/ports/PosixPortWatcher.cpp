/*
 * Watches one folder with inotify and reports the device paths that newly match a glob by running
 * glob(3) again after the events are read. The constructor records the matches present at start in
 * known_. The caller waits for fd() to become readable, then calls appeared(). That call drains
 * every pending event only to learn which names left, compares a fresh glob result with known_,
 * and replaces known_ with it. If setup failed, error_ is set, fd_ is -1, and appeared() only
 * globs again.
 */
#include <glob.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "ports/PortWatcher.h"

namespace vantor {

namespace {
std::filesystem::path folderOf(const std::string& pattern) {
    std::filesystem::path folder = std::filesystem::path(pattern).parent_path();
    // A pattern without a slash, such as "ttyUSB*", watches the current directory.
    return folder.empty() ? std::filesystem::path(".") : folder;
}
}  // namespace

PortWatcher::PortWatcher(const std::string& pattern) : glob_(pattern), folder_(folderOf(pattern).string()) {
    // With IN_NONBLOCK, the read in appeared() returns -1 once the queue is empty instead of
    // blocking.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("inotify: ") + std::strerror(errno);
        return;
    }
    if (inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                                                    IN_ONLYDIR) < 0) {
        error_ = "cannot watch " + folder_ + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    known_ = matches();
}

PortWatcher::~PortWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

// glob(3) only matches names; nothing in the pattern is run or expanded beyond that.
std::set<std::string> PortWatcher::matches() const {
    std::set<std::string> out;
    glob_t g{};
    // Any non-zero result, no match included, leaves the set empty; globfree is still called on
    // the zeroed struct.
    if (::glob(glob_.c_str(), GLOB_NOSORT, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) out.insert(g.gl_pathv[i]);
    globfree(&g);
    return out;
}

std::vector<std::string> PortWatcher::present() const { return {known_.begin(), known_.end()}; }

std::vector<std::string> PortWatcher::appeared() {
    // Names that went away in this batch of news: back again by now, they appeared once more.
    std::set<std::string> gone;
    // The buffer has room for 16 events with the longest names, and it is aligned for the cast
    // below.
    alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t n = fd_ >= 0 ? ::read(fd_, buf, sizeof buf) : -1;
        if (n < 0 && errno == EINTR) continue;
        // Both an empty read and EAGAIN end the draining.
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Events carry bare names relative to the watched folder, so gone holds "ttyUSB0" and
            // not "/dev/ttyUSB0".
            if (e->len && (e->mask & (IN_DELETE | IN_MOVED_FROM)))
                gone.insert(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    std::set<std::string> now = matches();
    std::vector<std::string> out;
    for (const auto& device : now) {
        bool back = gone.count(std::filesystem::path(device).filename().string()) > 0;
        // If /dev/ttyUSB0 is pulled and plugged in again between two calls, it is in both known_
        // and now, but "ttyUSB0" is in gone, so it is reported again.
        if (!known_.count(device) || back) out.push_back(device);
    }
    // Paths that vanished drop out here, so their later return counts as new.
    known_ = now;
    return out;
}

}  // namespace vantor
