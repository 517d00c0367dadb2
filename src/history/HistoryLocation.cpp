/*
 * Picks where flash records go and opens the matching store. A server address gets a ServerHistory
 * that falls back on the default local file; anything else becomes an SQLite file at that path.
 */
#include "history/HistoryLocation.h"

#include <cstdlib>

#include "history/ServerAddress.h"
#include "history/ServerHistory.h"
#include "history/SqliteHistory.h"
#include "platform/Utf8Path.h"

namespace vantor {

std::string HistoryLocation::choose(const std::string& given) {
    if (!given.empty()) return given;
    std::string env = EnvironmentUtf8("VANTOR_HISTORY");
    if (!env.empty()) return env;
    return defaultPath();
}

std::unique_ptr<History> HistoryLocation::open(const std::string& where) {
    if (ServerAddress::isServer(where)) return std::make_unique<ServerHistory>(where, defaultPath());
    return std::make_unique<SqliteHistory>(where);
}

}  // namespace vantor
