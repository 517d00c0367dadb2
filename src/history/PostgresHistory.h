#pragma once
#include <string>
#include <vector>

#include "history/History.h"

namespace vantor {

// The record on a PostgreSQL server, shared by the stations of a line or a site; the same schema as
// the local file. The password comes from libpq's own places (the password file, PGPASSWORD), never
// from the address Vantor keeps. A record delivered twice (a retry after a lost answer) stays one row.
class PostgresHistory : public History {
public:
    // Connects (within a few seconds) and brings the schema up to date; raises kHistoryServerError
    // with libpq's reason when the server cannot be reached.
    explicit PostgresHistory(const std::string& url);
    ~PostgresHistory() override;
    PostgresHistory(const PostgresHistory&) = delete;
    PostgresHistory& operator=(const PostgresHistory&) = delete;

    void append(const FlashRecord& record) override;
    std::vector<FlashRecord> query(const HistoryFilter& filter) override;
    std::string where() const override { return shown_; }

    // Whether this build talks to PostgreSQL at all.
    static bool available();

    // The record's columns this server has (a server made by an older schema may lack the later
    // ones, when this station may not add them): the columns written and read.
    const std::vector<const RecordField*>& columns() const { return fields_; }

private:
    void addLaterColumns();

    struct Connection;
    Connection* c_ = nullptr;
    std::string shown_;
    std::vector<const RecordField*> fields_;
};

}  // namespace vantor
