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
