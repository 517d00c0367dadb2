#include "history/ServerHistory.h"

#include "history/ServerAddress.h"
#include "platform/Error.h"

namespace vantor {

namespace {
std::string RecordsStillWaiting(int count) {
    return std::to_string(count) + (count == 1 ? " record still waits" : " records still wait");
}
}  // namespace

ServerHistory::ServerHistory(std::string url, std::string localPath)
    : url_(std::move(url)), target_(ServerAddress::withoutPassword(url_)), local_(std::move(localPath)) {
    // An older Vantor could leave a password in a waiting record's target (an address it did not
    // read as libpq does): it is taken out, and the record waits under the address that is shown.
    local_.rewriteTargets(ServerAddress::withoutPassword);
}

PostgresHistory& ServerHistory::server() {
    if (!server_) server_ = std::make_unique<PostgresHistory>(url_);
    return *server_;
}

void ServerHistory::append(const FlashRecord& record) {
    local_.appendPending(record, target_);
    deliver(false);
}

int ServerHistory::deliver(bool andRefused) {
    problem_.clear();
    int delivered = 0;
    try {
        for (const auto& record : local_.pendingFor(target_, andRefused)) {
            try {
                server().append(record);
            } catch (const Error& e) {
                if (e.number != kHistoryRecordRefused) throw;
                local_.refused(record.recordId, target_, e.description);
                continue;
            }
            local_.delivered(record.recordId, target_);
            ++delivered;
        }
    } catch (const Error& e) {
        problem_ = e.description;
        // A connection that failed half-way is opened afresh next time.
        server_.reset();
    }
    return delivered;
}

int ServerHistory::sync() {
    int delivered = deliver(true);
    if (!problem_.empty())
        raise(kHistoryServerError, "History",
              problem_ + " (" + RecordsStillWaiting(local_.pendingCount(target_)) + " in " + local_.path() + ")");
    return delivered;
}

int ServerHistory::pending() { return local_.pendingCount(target_); }

std::vector<UndeliveredRecord> ServerHistory::undelivered() { return local_.refusedBy(target_); }

std::vector<FlashRecord> ServerHistory::query(const HistoryFilter& filter) { return server().query(filter); }

}  // namespace vantor
