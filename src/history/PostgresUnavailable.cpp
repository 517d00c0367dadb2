// The PostgreSQL record in a build without libpq (the Windows build): every address is refused with
// what to do instead, and the record stays in the local file.
#include "history/PostgresHistory.h"
#include "platform/Error.h"

namespace vantor {

struct PostgresHistory::Connection {};

bool PostgresHistory::available() { return false; }

PostgresHistory::PostgresHistory(const std::string&) {
    raise(kHistoryServerError, "History",
          "This build of Vantor records into a local SQLite file only; a PostgreSQL server is reached from the "
          "Linux build. Give --history a file path.");
}

PostgresHistory::~PostgresHistory() { delete c_; }

void PostgresHistory::append(const FlashRecord&) { raiseInvalidCall("History"); }

std::vector<FlashRecord> PostgresHistory::query(const HistoryFilter&) { raiseInvalidCall("History"); }

}  // namespace vantor
