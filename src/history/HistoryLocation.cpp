#include "history/HistoryLocation.h"

#include <cstdlib>

#include "history/ServerAddress.h"
#include "history/ServerHistory.h"
#include "history/SqliteHistory.h"

namespace vantor {

std::string HistoryLocation::choose(const std::string& given) {
    if (!given.empty()) return given;
    const char* env = std::getenv("VANTOR_HISTORY");
    if (env && env[0]) return env;
    return defaultPath();
}

std::unique_ptr<History> HistoryLocation::open(const std::string& where) {
    if (ServerAddress::isServer(where)) return std::make_unique<ServerHistory>(where, defaultPath());
    return std::make_unique<SqliteHistory>(where);
}

}  // namespace vantor
