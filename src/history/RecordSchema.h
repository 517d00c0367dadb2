#pragma once
#include <string>
#include <vector>

#include "history/History.h"

namespace vantor {

// The one schema of the record, for SQLite and PostgreSQL alike. A database carries the versions it
// has been brought to in vantor_schema; a newer program adds what is missing, in order, and an older
// program refuses a database that a newer one has moved past, instead of writing rows it does not
// understand.
class RecordSchema {
public:
    enum class Dialect { Sqlite, Postgres };

    struct Migration {
        int version;
        std::string description;
        std::vector<std::string> statements;
    };

    // The latest version this program knows for a database of the dialect.
    static int latestVersion(Dialect dialect = Dialect::Sqlite);
    static std::vector<Migration> migrations(Dialect dialect);
    static std::string versionTable();

    // The record's columns that a server takes beside its versions: nullable columns added to a
    // table made by an older schema, so that older stations, which name the columns they write and
    // compare only the version, go on writing into it and leave them empty. A newer station asks the
    // catalogue which of them the server has, adds those missing when it may, and writes the others.
    static std::vector<const RecordField*> serverExtraColumns();
    static std::string addServerColumn(const RecordField& field);

    // "INSERT INTO flash_record (...) VALUES (?, ?, ...)" with the dialect's placeholders, for the
    // given columns (every column when none are given); for PostgreSQL the same record twice is one row.
    static std::string insert(Dialect dialect, const std::vector<const RecordField*>& fields = {});
    // "SELECT <the columns> FROM flash_record WHERE ... ORDER BY started_utc, record_id" and the
    // values of its placeholders, in order.
    static std::string select(Dialect dialect, const HistoryFilter& filter, std::vector<std::string>& parameters,
                              const std::vector<const RecordField*>& fields = {});
};

}  // namespace vantor
