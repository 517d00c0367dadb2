/*
 * Keeps flash records in an SQLite file, together with a pending_delivery table of records that
 * still wait for a server target. Opening creates the folder and file, turns on WAL and foreign
 * keys, and runs the schema migrations under the write lock. Every later write starts with BEGIN
 * IMMEDIATE, so concurrent processes queue on the busy time-out. Statement prepares, binds and
 * reads one statement and finalises it when the scope ends, and readRow turns a row into a
 * FlashRecord by walking RecordFields in order. A waiting record leaves the queue through
 * delivered(). refused() keeps it with a time and a reason, and pendingFor and pendingCount then
 * skip it unless refused rows are asked for.
 */
#include "history/SqliteHistory.h"

#include <sqlite3.h>

#include <filesystem>

#include "history/RecordSchema.h"
#include "history/UtcTime.h"
#include "platform/Error.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kLocalHistorySource = "History";
using Dialect = RecordSchema::Dialect;

// One prepared statement, finalised however the scope is left.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // A statement that fails to prepare keeps s_ null; callers check ok() and call fail(),
        // which reports the connection's sqlite3_errmsg.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    // sqlite3_finalize does nothing on a null statement, so a failed prepare needs no special case
    // here.
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return s_ != nullptr; }
    sqlite3_stmt* get() { return s_; }

    // Parameters are 1-based. Text is bound with its byte length and SQLITE_TRANSIENT, so SQLite
    // keeps its own copy and the string may go before the step; any alternative other than text,
    // integer or double binds NULL.
    void bind(int i, const FieldValue& v) {
        if (auto s = std::get_if<std::string>(&v)) sqlite3_bind_text(s_, i, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else if (auto n = std::get_if<long long>(&v)) sqlite3_bind_int64(s_, i, *n);
        else if (auto d = std::get_if<double>(&v)) sqlite3_bind_double(s_, i, *d);
        else sqlite3_bind_null(s_, i);
    }
    void bind(int i, const std::string& text) { bind(i, FieldValue(text)); }

    // Reads column i (0-based) of the current row by its storage type.
    FieldValue column(int i) {
        switch (sqlite3_column_type(s_, i)) {
            case SQLITE_INTEGER: return static_cast<long long>(sqlite3_column_int64(s_, i));
            case SQLITE_FLOAT: return sqlite3_column_double(s_, i);
            case SQLITE_NULL: return std::monostate{};
            // TEXT and BLOB both come back as a string of column_bytes length, so embedded NUL
            // bytes stay; column_text is called first so the count is that of the text form, and a
            // null pointer gives an empty string.
            default: {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
                return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s_, i)));
            }
        }
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// Reads columns 0..n-1 in RecordFields order, so the statement must select the record's columns
// first and in that order.
FlashRecord readRow(Statement& s) {
    FlashRecord r;
    int i = 0;
    for (const auto& f : RecordFields()) SetField(r, f, s.column(i++));
    return r;
}

}  // namespace

SqliteHistory::SqliteHistory(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    // A bare file name has an empty parent; nothing is created and the file goes in the current
    // folder.
    auto folder = PathFromUtf8(path_).parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        // Failures land in ec and are dropped: if the folder cannot be made, the open below fails
        // and reports it.
        std::filesystem::create_directories(folder, ec);
        // Who flashed what is nobody else's business on a shared computer.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    // FULLMUTEX serialises use of this one connection across threads; CREATE makes the file when
    // it is missing.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // On failure the handle usually still exists and carries the message; it is null only when
        // memory ran out, and sqlite3_close(nullptr) does nothing.
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        raise(kHistoryError, kLocalHistorySource, "The flash record " + path_ + " cannot be opened: " + why);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL lets readers and one writer go on together; a file system that cannot map it stays in the
    // default journal mode, which is slower under many writers but just as safe.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // foreign_keys is a setting of each connection, so it is set on every open, before the
    // migrations run.
    try {
        exec("PRAGMA foreign_keys=ON");
        migrate();
    } catch (...) {
        // The destructor does not run for an object that was never made.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteHistory::~SqliteHistory() { sqlite3_close(db_); }

void SqliteHistory::fail(const std::string& what) {
    raise(kHistoryError, kLocalHistorySource, what + " in the flash record " + path_ + ": " + sqlite3_errmsg(db_));
}

void SqliteHistory::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return;
    std::string why = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    raise(kHistoryError, kLocalHistorySource, "The flash record " + path_ + " cannot be written: " + why);
}

int SqliteHistory::schemaVersion() {
    // COALESCE turns an empty table into 0, so a new file counts as version 0 and takes every
    // migration.
    Statement s(db_, "SELECT COALESCE(MAX(version), 0) FROM vantor_schema");
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) fail("The schema version cannot be read");
    return sqlite3_column_int(s.get(), 0);
}

void SqliteHistory::migrate() {
    // One process at a time brings a new file up to date: the others wait for its lock, then find
    // nothing left to do.
    exec("BEGIN IMMEDIATE");
    try {
        exec(RecordSchema::versionTable());
        // Read after the lock is held, so the version already includes what an earlier process
        // applied.
        int version = schemaVersion();
        // A file from a newer schema is refused before anything is changed; the catch below rolls
        // back.
        if (version > RecordSchema::latestVersion(Dialect::Sqlite))
            raise(kHistoryError, kLocalHistorySource,
                  "The flash record " + path_ + " has schema version " + std::to_string(version) +
                      ", newer than this Vantor knows (" + std::to_string(RecordSchema::latestVersion(Dialect::Sqlite)) +
                      "); record with a newer Vantor or choose another file with --history.");
        // Example: a file at version 2 with migrations 1 to 4 skips 1 and 2, then runs 3 and 4 and
        // logs each one. All of this is one transaction, so a failure leaves the file at 2.
        for (const auto& m : RecordSchema::migrations(Dialect::Sqlite)) {
            if (m.version <= version) continue;
            for (const auto& sql : m.statements) exec(sql);
            Statement s(db_, "INSERT INTO vantor_schema (version, applied_utc, description) VALUES (?, ?, ?)");
            s.bind(1, FieldValue(static_cast<long long>(m.version)));
            s.bind(2, UtcNow());
            s.bind(3, m.description);
            if (sqlite3_step(s.get()) != SQLITE_DONE) fail("The schema version cannot be written");
        }
        exec("COMMIT");
    } catch (...) {
        // The result of ROLLBACK is ignored so that the first error is the one rethrown.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Binds every RecordFields value to parameters 1..n. It has no transaction of its own, so its
// callers open one.
void SqliteHistory::insert(const FlashRecord& record) {
    Statement s(db_, RecordSchema::insert(Dialect::Sqlite));
    if (!s.ok()) fail("The record cannot be prepared");
    int i = 1;
    for (const auto& f : RecordFields()) s.bind(i++, GetField(record, f));
    if (sqlite3_step(s.get()) != SQLITE_DONE) fail("The record cannot be written");
}

void SqliteHistory::append(const FlashRecord& record) {
    exec("BEGIN IMMEDIATE");
    try {
        insert(record);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The record and its waiting mark commit together, so neither can be stored without the other.
void SqliteHistory::appendPending(const FlashRecord& record, const std::string& target) {
    exec("BEGIN IMMEDIATE");
    try {
        insert(record);
        Statement s(db_, "INSERT INTO pending_delivery (record_id, target, queued_utc) VALUES (?, ?, ?)");
        s.bind(1, record.recordId);
        s.bind(2, target);
        s.bind(3, UtcNow());
        if (sqlite3_step(s.get()) != SQLITE_DONE) fail("The record cannot be queued");
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<FlashRecord> SqliteHistory::pendingFor(const std::string& target, bool andRefused) {
    std::string cols;
    // Builds "r.a, r.b, ..." from RecordFields so the columns arrive in the order readRow expects.
    for (const auto& f : RecordFields()) cols += (cols.empty() ? "r." : ", r.") + std::string(f.column);
    Statement s(db_, "SELECT " + cols + " FROM flash_record r JOIN pending_delivery p ON p.record_id = r.record_id "
                     "WHERE p.target = ?" + std::string(andRefused ? "" : " AND p.refused_utc IS NULL") +
                     " ORDER BY r.started_utc, r.record_id");
    if (!s.ok()) fail("The waiting records cannot be read");
    s.bind(1, target);
    std::vector<FlashRecord> out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(readRow(s));
    // The loop ends on DONE or on an error; anything but DONE is raised.
    if (rc != SQLITE_DONE) fail("The waiting records cannot be read");
    return out;
}

void SqliteHistory::delivered(const std::string& recordId, const std::string& target) {
    // Only the queue row goes; the record stays in flash_record. Deleting a row that is not there
    // is still DONE, not an error.
    Statement s(db_, "DELETE FROM pending_delivery WHERE record_id = ? AND target = ?");
    s.bind(1, recordId);
    s.bind(2, target);
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_DONE) fail("A delivered record cannot be marked");
}

void SqliteHistory::refused(const std::string& recordId, const std::string& target, const std::string& reason) {
    // The row stays queued; a second refusal overwrites the time and the reason.
    Statement s(db_, "UPDATE pending_delivery SET refused_utc = ?, refusal = ? WHERE record_id = ? AND target = ?");
    s.bind(1, UtcNow());
    s.bind(2, reason);
    s.bind(3, recordId);
    s.bind(4, target);
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_DONE) fail("A refused record cannot be marked");
}

std::vector<UndeliveredRecord> SqliteHistory::refusedBy(const std::string& target) {
    std::string cols;
    for (const auto& f : RecordFields()) cols += (cols.empty() ? "r." : ", r.") + std::string(f.column);
    Statement s(db_, "SELECT " + cols + ", p.refused_utc, p.refusal FROM flash_record r JOIN pending_delivery p "
                     "ON p.record_id = r.record_id WHERE p.target = ? AND p.refused_utc IS NOT NULL "
                     "ORDER BY r.started_utc, r.record_id");
    if (!s.ok()) fail("The refused records cannot be read");
    s.bind(1, target);
    std::vector<UndeliveredRecord> out;
    // The refusal time and the reason follow the record fields: with 20 fields they are columns 20
    // and 21.
    const int extra = static_cast<int>(RecordFields().size());
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        out.push_back({readRow(s), FieldText(s.column(extra)), FieldText(s.column(extra + 1))});
    if (rc != SQLITE_DONE) fail("The refused records cannot be read");
    return out;
}

int SqliteHistory::rewriteTargets(const std::function<std::string(const std::string&)>& shown) {
    std::vector<std::string> targets;
    {
        // Targets are collected and this statement finalised before any row is changed.
        Statement s(db_, "SELECT DISTINCT target FROM pending_delivery");
        if (!s.ok()) fail("The waiting records cannot be read");
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) targets.push_back(FieldText(s.column(0)));
        if (rc != SQLITE_DONE) fail("The waiting records cannot be read");
    }
    int rewritten = 0;
    for (const auto& target : targets) {
        std::string to = shown(target);
        // A target that shown() leaves as it is is neither touched nor counted.
        if (to == target) continue;
        // Each target gets its own transaction, so targets rewritten earlier stay if a later one
        // fails.
        exec("BEGIN IMMEDIATE");
        try {
            // A record waiting under both spellings waits once, under the one without the password.
            Statement move(db_, "UPDATE OR IGNORE pending_delivery SET target = ? WHERE target = ?");
            // After the move, the only rows left under the old target are those OR IGNORE skipped
            // because they already wait under the new one; dropping them leaves one row each.
            Statement left(db_, "DELETE FROM pending_delivery WHERE target = ?");
            if (!move.ok() || !left.ok()) fail("A waiting record cannot be moved");
            move.bind(1, to);
            move.bind(2, target);
            left.bind(1, target);
            if (sqlite3_step(move.get()) != SQLITE_DONE || sqlite3_step(left.get()) != SQLITE_DONE)
                fail("A waiting record cannot be moved");
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // Counts targets, not rows.
        ++rewritten;
    }
    return rewritten;
}

int SqliteHistory::pendingCount(const std::string& target) {
    Statement s(db_, "SELECT COUNT(*) FROM pending_delivery WHERE target = ? AND refused_utc IS NULL");
    s.bind(1, target);
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) fail("The waiting records cannot be counted");
    return sqlite3_column_int(s.get(), 0);
}

std::vector<FlashRecord> SqliteHistory::query(const HistoryFilter& filter) {
    std::vector<std::string> parameters;
    // select() fills parameters; they are all bound as text, 1-based, in the order it gives them.
    Statement s(db_, RecordSchema::select(Dialect::Sqlite, filter, parameters));
    if (!s.ok()) fail("The records cannot be read");
    for (size_t i = 0; i < parameters.size(); ++i) s.bind(static_cast<int>(i + 1), parameters[i]);
    std::vector<FlashRecord> out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(readRow(s));
    if (rc != SQLITE_DONE) fail("The records cannot be read");
    return out;
}

}  // namespace vantor
