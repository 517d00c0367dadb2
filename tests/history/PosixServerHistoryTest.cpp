// The record on a real PostgreSQL server of the test's own (a UTF-8 database, as a site's is),
// behind its local file: a record the server refuses is set aside with the server's reason and the
// records after it are still delivered; text that is not UTF-8 reaches the server readable. POSIX
// only: the Windows build reaches no PostgreSQL server.
#include "history/ServerHistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "history/RecordId.h"
#include "support/PostgresServer.h"
#include "support/ScratchDir.h"

namespace vantor {
namespace {

using testing::PostgresServer;

FlashRecord record(const std::string& started, const std::string& port, const std::string& file) {
    FlashRecord r;
    r.recordId = NewRecordId();
    r.startedUtc = started;
    r.endedUtc = started;
    r.port = port;
    r.filePath = file;
    r.result = "ok";
    return r;
}

TEST(ServerHistory, ARecordTheServerRefusesIsSetAsideAndTheRecordsAfterItAreDelivered) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    testing::ScratchDir scratch;
    PostgresServer server(scratch.path());
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);
    { PostgresHistory schema(server.url()); }
    // The site's own rule, which one record breaks.
    server.psql("ALTER TABLE flash_record ADD CONSTRAINT no_bench_port CHECK (port <> 'bench')");

    std::string local = (std::filesystem::path(scratch.path()) / "local.db").string();
    // A Latin-1 file name and a NUL from a scanner: a UTF-8 database takes neither as they are.
    FlashRecord latin = record("2026-12-13T10:00:00.000Z", "/dev/ttyUSB0", "/fw/caf\xe9.mot");
    latin.scannerId = std::string("ID\0X", 4);
    FlashRecord bench = record("2026-12-13T10:01:00.000Z", "bench", "/fw/app.mot");
    FlashRecord last = record("2026-12-13T10:02:00.000Z", "/dev/ttyUSB2", "/fw/app.mot");

    ServerHistory h(server.url(), local);
    for (const auto* r : {&latin, &bench, &last}) EXPECT_NO_THROW(h.append(*r));
    EXPECT_EQ(server.psql("SELECT port || ' ' || file_path || ' ' || COALESCE(scanner_id, '-') FROM flash_record "
                          "ORDER BY started_utc"),
              "/dev/ttyUSB0 /fw/caf\\xe9.mot ID\\x00X\n/dev/ttyUSB2 /fw/app.mot -");
    EXPECT_TRUE(h.deliveryProblem().empty()) << h.deliveryProblem();
    EXPECT_EQ(h.pending(), 0);
    auto refused = h.undelivered();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].record.recordId, bench.recordId);
    EXPECT_NE(refused[0].reason.find("no_bench_port"), std::string::npos) << refused[0].reason;
    EXPECT_FALSE(refused[0].refusedUtc.empty());

    // The local file keeps all three, each byte as it was.
    {
        SqliteHistory kept(local);
        auto all = kept.query({});
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0].filePath, latin.filePath);
        EXPECT_EQ(all[0].scannerId, latin.scannerId);
    }

    // A sync tries the refused record again: still refused, still listed, nothing else moves.
    EXPECT_EQ(h.sync(), 0);
    EXPECT_EQ(h.undelivered().size(), 1u);
    // Once the server takes it, it is delivered and no longer listed.
    server.psql("ALTER TABLE flash_record DROP CONSTRAINT no_bench_port");
    EXPECT_EQ(h.sync(), 1);
    EXPECT_TRUE(h.undelivered().empty());
    EXPECT_EQ(server.psql("SELECT COUNT(*), COUNT(DISTINCT record_id) FROM flash_record"), "3|3");
}

// A server that goes away is not a refusal: the records wait, none is set aside.
TEST(ServerHistory, AServerThatStopsIsRetriedLaterNotTakenForARefusal) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    testing::ScratchDir scratch;
    PostgresServer server(scratch.path());
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);
    std::string local = (std::filesystem::path(scratch.path()) / "local.db").string();
    ServerHistory h(server.url(), local);
    h.append(record("2026-12-13T10:00:00.000Z", "/dev/ttyUSB0", "/fw/app.mot"));
    server.stop();
    h.append(record("2026-12-13T10:01:00.000Z", "/dev/ttyUSB1", "/fw/app.mot"));
    EXPECT_FALSE(h.deliveryProblem().empty());
    EXPECT_EQ(h.pending(), 1);
    EXPECT_TRUE(h.undelivered().empty());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(h.sync(), 1);
    EXPECT_EQ(h.pending(), 0);
    EXPECT_EQ(server.psql("SELECT COUNT(*) FROM flash_record"), "2");
}

}  // namespace
}  // namespace vantor
