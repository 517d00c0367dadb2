#pragma once
#include <functional>
#include <string>
#include <vector>

#include "history/History.h"

struct sqlite3;

namespace vantor {

// The record in an SQLite file: the default, on this computer. Many processes may write at once (a
// station's ports): the file is in WAL mode and a writer waits up to the busy time-out for another.
// It also keeps the records that wait for a server that could not be reached.
class SqliteHistory : public History {
public:
    // Opens (creating the file and its folder when missing) and brings the schema up to date.
    explicit SqliteHistory(std::string path);
    ~SqliteHistory() override;
    SqliteHistory(const SqliteHistory&) = delete;
    SqliteHistory& operator=(const SqliteHistory&) = delete;

    void append(const FlashRecord& record) override;
    std::vector<FlashRecord> query(const HistoryFilter& filter) override;
    std::string where() const override { return path_; }
    const std::string& path() const { return path_; }

    // The record, kept here and marked as waiting for `target`, in one transaction.
    void appendPending(const FlashRecord& record, const std::string& target);
    // The records waiting for `target`, oldest first; with `andRefused`, also those it refused before.
    std::vector<FlashRecord> pendingFor(const std::string& target, bool andRefused = false);
    void delivered(const std::string& recordId, const std::string& target);
    // The server refused the record: it stays here, out of the next deliveries until a sync, with why.
    void refused(const std::string& recordId, const std::string& target, const std::string& reason);
    // Records waiting for `target` (not counting those it refused).
    int pendingCount(const std::string& target);
    std::vector<UndeliveredRecord> refusedBy(const std::string& target);
    // Every waiting record's target rewritten by `shown` (a target written with a password in it by
    // an older Vantor is kept under the address without it); the number of targets rewritten.
    int rewriteTargets(const std::function<std::string(const std::string&)>& shown);

    int schemaVersion();
    static constexpr int kBusyTimeoutMs = 15000;

private:
    void exec(const std::string& sql);
    void migrate();
    void insert(const FlashRecord& record);
    [[noreturn]] void fail(const std::string& what);

    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace vantor
