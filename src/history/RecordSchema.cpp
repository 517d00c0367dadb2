#include "history/RecordSchema.h"

#include "history/UtcTime.h"
#include "platform/Error.h"

namespace vantor {

namespace {

std::string typeOf(RecordField::Kind kind, RecordSchema::Dialect d) {
    bool pg = d == RecordSchema::Dialect::Postgres;
    switch (kind) {
        case RecordField::Kind::Integer: return pg ? "BIGINT" : "INTEGER";
        case RecordField::Kind::Real: return pg ? "DOUBLE PRECISION" : "REAL";
        default: return "TEXT";
    }
}

std::string placeholder(RecordSchema::Dialect d, int n) {
    if (d != RecordSchema::Dialect::Postgres) return "?";
    std::string text = "$";
    text += std::to_string(n);
    return text;
}

std::vector<const RecordField*> everyField(const std::vector<const RecordField*>& given) {
    if (!given.empty()) return given;
    std::vector<const RecordField*> all;
    for (const auto& f : RecordFields()) all.push_back(&f);
    return all;
}

std::string columns(const std::vector<const RecordField*>& fields) {
    std::string out;
    for (const auto* f : fields) {
        if (!out.empty()) out += ", ";
        out += f->column;
    }
    return out;
}

}  // namespace

int RecordSchema::latestVersion(Dialect d) { return migrations(d).back().version; }

std::string RecordSchema::versionTable() {
    return "CREATE TABLE IF NOT EXISTS vantor_schema (version INTEGER PRIMARY KEY, applied_utc TEXT NOT NULL, "
           "description TEXT NOT NULL)";
}

std::vector<RecordSchema::Migration> RecordSchema::migrations(Dialect d) {
    // The table as the first version made it; later columns come with their own versions (or, on a
    // server, beside them).
    std::string table = "CREATE TABLE flash_record (";
    for (const auto& f : RecordFields()) {
        if (f.since != 1) continue;
        table += std::string(f.column) + " " + typeOf(f.kind, d);
        if (std::string(f.column) == "record_id") table += " PRIMARY KEY";
        if (std::string(f.column) == "started_utc" || std::string(f.column) == "result") table += " NOT NULL";
        table += ", ";
    }
    table.resize(table.size() - 2);
    table += ")";
    std::vector<Migration> out = {
        {1,
         "flash records",
         {table, "CREATE INDEX flash_record_started ON flash_record (started_utc)",
          "CREATE INDEX flash_record_port ON flash_record (port)",
          "CREATE INDEX flash_record_sha256 ON flash_record (file_sha256)"}},
        // Records written here that still wait for their server (by its address without a password).
        {2,
         "records waiting for a server",
         {"CREATE TABLE pending_delivery (record_id TEXT NOT NULL REFERENCES flash_record (record_id), "
          "target TEXT NOT NULL, queued_utc TEXT NOT NULL, PRIMARY KEY (record_id, target))"}},
    };
    // A record its server refused (it is not retried with every flash, only by a sync, and is listed
    // as undelivered with the server's reason). Only the local file waits for a server, so a server
    // stays at the version older stations of the line still write into.
    if (d == Dialect::Sqlite) {
        out.push_back({3,
                       "records a server refused",
                       {"ALTER TABLE pending_delivery ADD COLUMN refused_utc TEXT",
                        "ALTER TABLE pending_delivery ADD COLUMN refusal TEXT"}});
        // The table file's own signer beside the firmware's. A server takes these columns without a
        // version of its own (serverExtraColumns), so older stations of the line still write to it.
        Migration signer{4, "the table file's signer", {}};
        for (const auto& f : RecordFields())
            if (f.since == 4)
                signer.statements.push_back("ALTER TABLE flash_record ADD COLUMN " + std::string(f.column) + " " +
                                            typeOf(f.kind, d));
        out.push_back(signer);
    }
    return out;
}

std::vector<const RecordField*> RecordSchema::serverExtraColumns() {
    std::vector<const RecordField*> out;
    for (const auto& f : RecordFields())
        if (f.since != 1) out.push_back(&f);
    return out;
}

std::string RecordSchema::addServerColumn(const RecordField& f) {
    return "ALTER TABLE flash_record ADD COLUMN IF NOT EXISTS " + std::string(f.column) + " " +
           typeOf(f.kind, Dialect::Postgres);
}

std::string RecordSchema::insert(Dialect d, const std::vector<const RecordField*>& given) {
    auto fields = everyField(given);
    std::string values;
    int n = 0;
    for (size_t i = 0; i < fields.size(); ++i) values += (i ? ", " : "") + placeholder(d, ++n);
    std::string sql = "INSERT INTO flash_record (" + columns(fields) + ") VALUES (" + values + ")";
    if (d == Dialect::Postgres) sql += " ON CONFLICT (record_id) DO NOTHING";
    return sql;
}

std::string RecordSchema::select(Dialect d, const HistoryFilter& f, std::vector<std::string>& parameters,
                                 const std::vector<const RecordField*>& fields) {
    std::string where;
    auto add = [&](const std::string& condition, const std::string& value) {
        parameters.push_back(value);
        std::string c = condition;
        size_t at = c.find('@');
        c.replace(at, 1, placeholder(d, static_cast<int>(parameters.size())));
        where += (where.empty() ? " WHERE " : " AND ") + c;
    };
    if (!f.since.empty()) {
        std::string since;
        if (!ParseUtcPrefix(f.since, since))
            raise(kHistoryError, "History", "'" + f.since + "' is not a date: give YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (UTC)");
        add("started_utc >= @", since);
    }
    if (!f.port.empty()) add("port = @", f.port);
    if (!f.model.empty()) {
        bool number = f.model.find_first_not_of("0123456789") == std::string::npos;
        if (number) add("CAST(model_number AS TEXT) = @", f.model);
        else add("LOWER(model) = LOWER(@)", f.model);
    }
    if (f.result == "ok") where += std::string(where.empty() ? " WHERE " : " AND ") + "result = 'ok'";
    else if (f.result == "failed") where += std::string(where.empty() ? " WHERE " : " AND ") + "result <> 'ok'";
    else if (!f.result.empty()) raise(kHistoryError, "History", "--result takes ok or failed, not '" + f.result + "'");
    if (!f.sha256.empty()) add("LOWER(file_sha256) = LOWER(@)", f.sha256);
    return "SELECT " + columns(everyField(fields)) + " FROM flash_record" + where + " ORDER BY started_utc, record_id";
}

}  // namespace vantor
