#include "history/PostgresHistory.h"

#include <libpq-fe.h>

#include "history/RecordSchema.h"
#include "history/ServerAddress.h"
#include "history/UtcTime.h"
#include "platform/Error.h"
#include "platform/Utf8Text.h"

namespace vantor {

namespace {

const char* kServerHistorySource = "History";
using Dialect = RecordSchema::Dialect;
// Every writer of a new database takes this lock while it creates the tables, so that sixteen
// ports starting together make them once.
const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7306183)";

// A result, cleared however the scope is left.
struct Result {
    PGresult* r;
    explicit Result(PGresult* result) : r(result) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool ok() const {
        auto s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
};

std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

// Text as a UTF-8 database takes it: a byte that is not part of a UTF-8 character is written as
// \xNN, and so is a NUL, which the server's text cannot hold (and which would otherwise cut the value
// short without a word). The local file keeps the bytes as they were.
std::string serverText(const std::string& text) {
    std::string out = ValidUtf8(text);
    for (size_t at = out.find('\0'); at != std::string::npos; at = out.find('\0', at + 4)) out.replace(at, 1, "\\x00");
    return out;
}

// Whether a statement's failure is the server refusing this one record, which no retry changes,
// so that the record is set aside and the next one is delivered; otherwise the record waits and is
// tried again later. Each record is one statement of its own (no transaction is left open), so a
// failure with the connection still up is the server's answer to that record: a value it will not
// take, a constraint, trigger, policy or permission of the site's own, whatever it names. Only
// what says nothing about the record waits: a connection that is gone or broke under the statement
// (no result, no SQLSTATE, class 08), and the few classes that are the state of the server itself,
// which would turn away any record alike for a while: the transaction state (25: a server turned
// read-only), a rollback it asks to have repeated (40: deadlock, serialization), resources (53: a
// full disk, too many connections), the operator (57: a shutdown, a cancelled statement) and the
// system under it (58: an I/O error).
bool recordRefused(PGconn* conn, PGresult* result) {
    if (!result || PQstatus(conn) != CONNECTION_OK) return false;
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (!state || std::string(state).size() != 5) return false;
    std::string cls(state, 2);
    for (const char* serverState : {"08", "25", "40", "53", "57", "58"})
        if (cls == serverState) return false;
    return true;
}

}  // namespace

struct PostgresHistory::Connection {
    PGconn* conn = nullptr;
    std::string shown;

    [[noreturn]] void fail(const std::string& what) {
        raise(kHistoryServerError, kServerHistorySource, what + " on " + shown + ": " + oneLine(PQerrorMessage(conn)));
    }
    void exec(const std::string& sql) {
        Result r(PQexec(conn, sql.c_str()));
        if (!r.ok()) fail("The record cannot be written");
    }
    PGresult* run(const std::string& sql, const std::vector<std::string>& values, const std::vector<bool>& nulls) {
        std::vector<const char*> p;
        for (size_t i = 0; i < values.size(); ++i) p.push_back(nulls[i] ? nullptr : values[i].c_str());
        return PQexecParams(conn, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
    }
};

bool PostgresHistory::available() { return true; }

PostgresHistory::PostgresHistory(const std::string& url)
    : c_(new Connection), shown_(ServerAddress::withoutPassword(url)) {
    c_->shown = shown_;
    // The address is passed as it came (a password in it still works for a program that chose to put
    // one there), but only the address without it is ever shown. A server that does not answer is
    // given up after a few seconds, so that a flash never waits long for its record.
    const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {url.c_str(), "5", "vantor", nullptr};
    c_->conn = PQconnectdbParams(keys, values, 1);
    if (!c_->conn || PQstatus(c_->conn) != CONNECTION_OK) {
        std::string why = c_->conn ? oneLine(PQerrorMessage(c_->conn)) : "out of memory";
        PQfinish(c_->conn);
        delete c_;
        c_ = nullptr;
        raise(kHistoryServerError, kServerHistorySource, "The record server " + shown_ + " cannot be reached: " + why);
    }
    try {
        Result quiet(PQexec(c_->conn, "SET client_min_messages TO warning"));
        c_->exec("BEGIN");
        c_->exec(kMigrationLock);
        c_->exec(RecordSchema::versionTable());
        Result v(PQexec(c_->conn, "SELECT COALESCE(MAX(version), 0) FROM vantor_schema"));
        if (!v.ok()) c_->fail("The schema version cannot be read");
        int version = std::stoi(PQgetvalue(v.r, 0, 0));
        if (version > RecordSchema::latestVersion(Dialect::Postgres))
            raise(kHistoryServerError, kServerHistorySource,
                  "The record database " + shown_ + " has schema version " + std::to_string(version) +
                      ", newer than this Vantor knows (" + std::to_string(RecordSchema::latestVersion(Dialect::Postgres)) + ")");
        for (const auto& m : RecordSchema::migrations(Dialect::Postgres)) {
            if (m.version <= version) continue;
            for (const auto& sql : m.statements) c_->exec(sql);
            Result r(c_->run("INSERT INTO vantor_schema (version, applied_utc, description) VALUES ($1, $2, $3)",
                             {std::to_string(m.version), UtcNow(), m.description}, {false, false, false}));
            if (!r.ok()) c_->fail("The schema version cannot be written");
        }
        addLaterColumns();
        c_->exec("COMMIT");
    } catch (...) {
        PQfinish(c_->conn);
        delete c_;
        c_ = nullptr;
        throw;
    }
}

// The columns that came after the server's schema are asked of the catalogue rather than of
// vantor_schema, whose version older stations compare with their own: adding them moves no version,
// so a station that does not know them still writes (naming only its columns) and leaves them
// empty. One this station's role may not add (the table is another's) is left out of what it
// writes here; the local file keeps the whole record.
void PostgresHistory::addLaterColumns() {
    auto has = [&] {
        std::vector<std::string> names;
        Result r(PQexec(c_->conn, "SELECT attname FROM pg_attribute WHERE attrelid = 'flash_record'::regclass "
                                  "AND attnum > 0 AND NOT attisdropped"));
        if (!r.ok()) c_->fail("The record's columns cannot be read");
        for (int row = 0; row < PQntuples(r.r); ++row) names.emplace_back(PQgetvalue(r.r, row, 0));
        return names;
    };
    auto present = [](const std::vector<std::string>& names, const RecordField& f) {
        for (const auto& n : names)
            if (n == f.column) return true;
        return false;
    };
    auto names = has();
    bool added = false;
    for (const auto* f : RecordSchema::serverExtraColumns()) {
        if (present(names, *f)) continue;
        c_->exec("SAVEPOINT vantor_add_column");
        Result r(PQexec(c_->conn, RecordSchema::addServerColumn(*f).c_str()));
        if (r.ok()) {
            added = true;
            c_->exec("RELEASE SAVEPOINT vantor_add_column");
        } else {
            c_->exec("ROLLBACK TO SAVEPOINT vantor_add_column");
        }
    }
    if (added) names = has();
    fields_.clear();
    for (const auto& f : RecordFields())
        if (f.since == 1 || present(names, f)) fields_.push_back(&f);
}

PostgresHistory::~PostgresHistory() {
    if (c_) PQfinish(c_->conn);
    delete c_;
}

void PostgresHistory::append(const FlashRecord& record) {
    std::vector<std::string> values;
    std::vector<bool> nulls;
    for (const auto* f : fields_) {
        FieldValue v = GetField(record, *f);
        nulls.push_back(std::holds_alternative<std::monostate>(v));
        if (auto d = std::get_if<double>(&v)) values.push_back(std::to_string(*d));
        else values.push_back(serverText(FieldText(v)));
    }
    Result r(c_->run(RecordSchema::insert(Dialect::Postgres, fields_), values, nulls));
    if (r.ok()) return;
    if (!recordRefused(c_->conn, r.r)) c_->fail("The record cannot be written");
    raise(kHistoryRecordRefused, kServerHistorySource,
          "The record server " + shown_ + " refused record " + record.recordId + ": " +
              oneLine(PQresultErrorMessage(r.r)));
}

std::vector<FlashRecord> PostgresHistory::query(const HistoryFilter& filter) {
    std::vector<std::string> parameters;
    std::string sql = RecordSchema::select(Dialect::Postgres, filter, parameters, fields_);
    // Asked as the records were sent, so a port named with stray bytes finds its records.
    for (auto& p : parameters) p = serverText(p);
    Result r(c_->run(sql, parameters, std::vector<bool>(parameters.size(), false)));
    if (!r.ok()) c_->fail("The records cannot be read");
    std::vector<FlashRecord> out;
    const auto& fields = fields_;
    for (int row = 0; row < PQntuples(r.r); ++row) {
        FlashRecord rec;
        for (size_t i = 0; i < fields.size(); ++i) {
            int col = static_cast<int>(i);
            FieldValue v = PQgetisnull(r.r, row, col) ? FieldValue{} : FieldValue{std::string(PQgetvalue(r.r, row, col))};
            SetField(rec, *fields[i], v);
        }
        out.push_back(std::move(rec));
    }
    return out;
}

}  // namespace vantor
