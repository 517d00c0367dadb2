// The SQLite record: what goes in comes out, the filters, the schema's versions, many writers at once.
#include "history/SqliteHistory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "history/RecordId.h"
#include "history/RecordSchema.h"
#include "support/ErrorAssert.h"
#include "support/ScratchDir.h"

namespace vantor {
namespace {

FlashRecord record(const std::string& started, const std::string& port, const std::string& model, int number,
                   const std::string& result, const std::string& sha) {
    FlashRecord r;
    r.recordId = NewRecordId();
    r.startedUtc = started;
    r.endedUtc = started;
    r.port = port;
    r.model = model;
    r.modelNumber = number;
    r.result = result;
    r.fileSha256 = sha;
    r.durationSeconds = 1.5;
    r.bytesSent = 4096;
    if (result != "ok") {
        r.errorNumber = 8007;
        r.errorDescription = "The specified port does not exist on the system.";
    }
    return r;
}

class SqliteHistoryTest : public ::testing::Test {
protected:
    testing::ScratchDir scratch;
    std::string path() const { return (std::filesystem::path(scratch.path()) / "state" / "vantor" / "history.db").string(); }
};

TEST_F(SqliteHistoryTest, EveryFieldComesBackAsItWentInAndNullStaysNull) {
    FlashRecord r = record("2026-12-13T10:00:00.000Z", "/dev/ttyUSB0", "Kestrel", 1, "failed", "ab12");
    r.scannerId = "000A";
    r.tableSize = 0;  // a table of no bytes is not "no table"
    r.trustedComment = "release 4.2, \"line 7\"\nsecond line";
    r.tableSignatureKeyId = "88420FAEE5FB4E23";
    SqliteHistory h(path());
    h.append(r);
    auto back = h.query({});
    ASSERT_EQ(back.size(), 1u);
    for (const auto& f : RecordFields())
        EXPECT_EQ(GetField(back[0], f), GetField(r, f)) << f.column;
    EXPECT_FALSE(back[0].bootSize.has_value());
    EXPECT_EQ(back[0].tableSize, 0);
    EXPECT_TRUE(back[0].scannerBase.empty());
}

TEST_F(SqliteHistoryTest, FiltersSelectByDatePortModelResultAndDigest) {
    SqliteHistory h(path());
    h.append(record("2026-12-01T08:00:00.000Z", "/dev/ttyUSB0", "Kestrel", 1, "ok", "AAAA"));
    h.append(record("2026-12-12T23:59:59.999Z", "/dev/ttyUSB1", "Kestrel", 1, "failed", "bbbb"));
    h.append(record("2026-12-13T00:00:00.000Z", "/dev/ttyUSB0", "Pipit", 5, "cancelled", "aaaa"));
    h.append(record("2026-12-13T09:30:00.000Z", "/dev/ttyUSB1", "Pipit", 5, "ok", "cccc"));
    struct Case {
        HistoryFilter filter;
        size_t count;
    } cases[] = {
        {{}, 4},
        {{"2026-12-13", "", "", "", ""}, 2},
        {{"2026-12-12T23:59:59.999", "", "", "", ""}, 3},
        {{"2026-12-13 09:30", "", "", "", ""}, 1},
        {{"", "/dev/ttyUSB0", "", "", ""}, 2},
        {{"", "", "kestrel", "", ""}, 2},
        {{"", "", "5", "", ""}, 2},
        {{"", "", "", "ok", ""}, 2},
        {{"", "", "", "failed", ""}, 2},  // a cancel is not a success
        {{"", "", "", "", "aaaa"}, 2},    // digests in any case
        {{"2026-12-13", "/dev/ttyUSB1", "PIPIT", "ok", "CCCC"}, 1},
        {{"", "/dev/ttyUSB9", "", "", ""}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(h.query(c.filter).size(), c.count) << c.filter.since << "|" << c.filter.port << "|" << c.filter.model << "|" << c.filter.result << "|" << c.filter.sha256;
    auto all = h.query({});
    EXPECT_LT(all.front().startedUtc, all.back().startedUtc);  // oldest first
    EXPECT_TRUE(testing::raisesNumber([&] { h.query({"13.12.2026", "", "", "", ""}); }, kHistoryError));
    EXPECT_TRUE(testing::raisesNumber([&] { h.query({"", "", "", "maybe", ""}); }, kHistoryError));
}

TEST_F(SqliteHistoryTest, TheSchemaIsMadeOnceAndANewerOneIsRefusedRatherThanWrittenInto) {
    { SqliteHistory h(path()); EXPECT_EQ(h.schemaVersion(), RecordSchema::latestVersion()); }
    { SqliteHistory again(path()); EXPECT_EQ(again.schemaVersion(), RecordSchema::latestVersion()); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO vantor_schema VALUES (99, 'x', 'from the future')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(testing::raisesNumber([&] { SqliteHistory h(path()); }, kHistoryError));
}

// A file a Vantor of schema version 3 wrote, as it wrote it: a record delivered, one its server
// refused. Opened here it is brought to the latest version, keeps both as they were, and takes
// the table's signer from then on.
TEST_F(SqliteHistoryTest, AFileOfTheEarlierVersionIsMigratedAndKeepsItsRecords) {
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    const char* earlier =
        "CREATE TABLE vantor_schema (version INTEGER PRIMARY KEY, applied_utc TEXT NOT NULL, description TEXT NOT NULL);"
        "CREATE TABLE flash_record (record_id TEXT PRIMARY KEY, started_utc TEXT NOT NULL, ended_utc TEXT, host_name TEXT, "
        "user_name TEXT, application TEXT, port TEXT, model TEXT, model_number INTEGER, family TEXT, scanner_id TEXT, "
        "scanner_base TEXT, file_path TEXT, file_size INTEGER, file_id TEXT, file_base TEXT, file_sha256 TEXT, "
        "table_path TEXT, table_size INTEGER, table_sha256 TEXT, boot_path TEXT, boot_size INTEGER, boot_sha256 TEXT, "
        "options TEXT, result TEXT NOT NULL, error_number INTEGER, error_source TEXT, error_description TEXT, "
        "duration_seconds REAL, bytes_sent INTEGER, retries INTEGER, vantor_version TEXT, signature_key_id TEXT, "
        "trusted_comment TEXT);"
        "CREATE INDEX flash_record_started ON flash_record (started_utc);"
        "CREATE INDEX flash_record_port ON flash_record (port);"
        "CREATE INDEX flash_record_sha256 ON flash_record (file_sha256);"
        "CREATE TABLE pending_delivery (record_id TEXT NOT NULL REFERENCES flash_record (record_id), target TEXT NOT NULL, "
        "queued_utc TEXT NOT NULL, PRIMARY KEY (record_id, target));"
        "ALTER TABLE pending_delivery ADD COLUMN refused_utc TEXT;"
        "ALTER TABLE pending_delivery ADD COLUMN refusal TEXT;"
        "INSERT INTO vantor_schema VALUES (1, '2026-12-01T00:00:00Z', 'flash records'), "
        "(2, '2026-12-01T00:00:00Z', 'records waiting for a server'), (3, '2026-12-01T00:00:00Z', 'records a server refused');"
        "INSERT INTO flash_record (record_id, started_utc, port, result, signature_key_id, trusted_comment) VALUES "
        "('r1', '2026-12-01T08:00:00.000Z', '/dev/ttyUSB0', 'ok', '36550D32A5A155A7', 'release 7'), "
        "('r2', '2026-12-01T09:00:00.000Z', 'bench', 'ok', NULL, NULL);"
        "INSERT INTO pending_delivery VALUES ('r2', 'postgresql://line7', '2026-12-01T09:00:01Z', "
        "'2026-12-01T09:00:02Z', 'no bench port');";
    char* why = nullptr;
    ASSERT_EQ(sqlite3_exec(db, earlier, nullptr, nullptr, &why), SQLITE_OK) << (why ? why : "");
    sqlite3_close(db);

    SqliteHistory h(path());
    EXPECT_EQ(h.schemaVersion(), RecordSchema::latestVersion());
    EXPECT_EQ(h.schemaVersion(), 4);
    auto kept = h.query({});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].recordId, "r1");
    EXPECT_EQ(kept[0].signatureKeyId, "36550D32A5A155A7");
    EXPECT_EQ(kept[0].trustedComment, "release 7");
    EXPECT_EQ(kept[0].tableSignatureKeyId, "");
    auto refused = h.refusedBy("postgresql://line7");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].record.recordId, "r2");
    EXPECT_EQ(refused[0].reason, "no bench port");

    FlashRecord table = record("2026-12-02T08:00:00.000Z", "/dev/ttyUSB1", "Kestrel", 1, "ok", "ab12");
    table.tableSignatureKeyId = "88420FAEE5FB4E23";
    table.tableTrustedComment = "table 7";
    h.append(table);
    kept = h.query({"2026-12-02", "", "", "", ""});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].tableSignatureKeyId, "88420FAEE5FB4E23");
    EXPECT_EQ(kept[0].tableTrustedComment, "table 7");
}

TEST_F(SqliteHistoryTest, AFileThatCannotBeOpenedRaisesNamingIt) {
    std::filesystem::create_directories(std::filesystem::path(scratch.path()) / "folder.db");
    try {
        SqliteHistory h((std::filesystem::path(scratch.path()) / "folder.db").string());
        FAIL() << "a folder opened as the record";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, kHistoryError);
        EXPECT_NE(e.description.find("folder.db"), std::string::npos) << e.description;
    }
}

TEST_F(SqliteHistoryTest, ManyWritersAtOnceLoseNoRecord) {
    constexpr int kWriters = 8, kEach = 10;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            SqliteHistory h(path());  // each its own connection, as each port's process has
            for (int i = 0; i < kEach; ++i)
                h.append(record("2026-12-13T10:00:00.000Z", "port" + std::to_string(w), "Kestrel", 1, "ok", "aa"));
        });
    for (auto& t : writers) t.join();
    SqliteHistory h(path());
    auto all = h.query({});
    EXPECT_EQ(all.size(), static_cast<size_t>(kWriters * kEach));
    EXPECT_EQ(h.query({"", "port3", "", "", ""}).size(), static_cast<size_t>(kEach));
}

}  // namespace
}  // namespace vantor
