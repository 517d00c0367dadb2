#include <cstdlib>

#include "history/HistoryLocation.h"
#include "platform/HostIdentity.h"

namespace vantor {

std::string HistoryLocation::defaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base directory rules ignore a relative XDG_STATE_HOME.
    if (state && state[0] == '/') return std::string(state) + "/vantor/history.db";
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] ? home : "/tmp/vantor-" + UserName();
    return base + "/.local/state/vantor/history.db";
}

}  // namespace vantor
