#pragma once
#include <set>
#include <string>
#include <vector>

namespace vantor {

// Watches a folder for devices whose names match a glob (/dev/ttyUSB*) and tells which appeared:
// each appearance once, so a device that goes away and comes back appears again. The system
// tells of every change in the folder (inotify), so waiting costs no processor time.
class PortWatcher {
public:
    explicit PortWatcher(const std::string& glob);
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // Why the folder cannot be watched ("" when it is watched).
    const std::string& error() const { return error_; }
    // Readable when something changed in the folder.
    int fd() const { return fd_; }
    // The devices that match now (sorted); those present when watching began are not "appeared".
    std::vector<std::string> present() const;
    // Takes the folder's news; the devices that appeared since the last call.
    std::vector<std::string> appeared();

private:
    std::set<std::string> matches() const;

    std::string glob_;
    std::string folder_;
    int fd_ = -1;
    std::set<std::string> known_;
    std::string error_;
};

}  // namespace vantor
