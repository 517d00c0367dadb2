#pragma once
#include <set>
#include <string>
#include <vector>

namespace vantor {

// Watches for COM ports whose names match a pattern ("COM*") and tells which appeared: each
// appearance once, so a port that goes away and comes back appears again. Windows keeps the
// serial ports it has in the registry (HARDWARE\DEVICEMAP\SERIALCOMM) and as DOS device names; the
// station asks for both about twice a second, which costs next to nothing while it waits.
class WinPortWatcher {
public:
    explicit WinPortWatcher(const std::string& pattern);

    // How long to wait between two looks.
    static constexpr int kPollMs = 500;
    // The ports that match now (sorted); those present when watching began are not "appeared".
    std::vector<std::string> present() const { return {known_.begin(), known_.end()}; }
    // Looks again; the ports that appeared since the last look.
    std::vector<std::string> appeared();

private:
    std::set<std::string> matches() const;

    std::string pattern_;
    std::set<std::string> known_;
};

// The COM ports that exist now ("COM3", ...): the registry's serial ports and the DOS device names.
std::set<std::string> ComPortsPresent();

}  // namespace vantor
