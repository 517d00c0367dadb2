#pragma once
#include <memory>
#include <string>

#include "history/History.h"

namespace vantor {

// Where a host's records go: --history PATH|URL, else VANTOR_HISTORY, else the user's state folder
// ($XDG_STATE_HOME/vantor/history.db, ~/.local/state/vantor/history.db when unset;
// %LOCALAPPDATA%\Vantor\history.db on Windows).
class HistoryLocation {
public:
    // The given place, or VANTOR_HISTORY, or the default.
    static std::string choose(const std::string& given);
    // The default file in the user's state folder (one implementation per platform).
    static std::string defaultPath();
    // A history for a path or a PostgreSQL address. A server's records wait in the default file
    // when the server cannot be reached; opening never needs the server.
    static std::unique_ptr<History> open(const std::string& where);
};

}  // namespace vantor
