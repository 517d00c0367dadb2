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

// Whatever the server answers about a record while the connection stays up is its refusal of that
// record: a site's trigger or a permission holds up nothing. Only a server that turns every record
// away for now (out of disk, shutting down, a deadlock to repeat) makes the records wait.
TEST(ServerHistory, WhatTheServerSaysOfOneRecordSetsItAsideAndItsOwnTroublesMakeThemWait) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    testing::ScratchDir scratch;
    PostgresServer server(scratch.path());
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);
    { PostgresHistory schema(server.url()); }
    struct Case {
        const char* raise;  // what the site's trigger raises for the bench port's records
        bool setAside;
    } cases[] = {
        {"RAISE EXCEPTION 'port % is out of service', NEW.port", true},
        {"RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'port ' || NEW.port || ' is out of service'", true},
        {"RAISE EXCEPTION USING ERRCODE = '53100', MESSAGE = 'port ' || NEW.port || ' is out of service'", false},
        {"RAISE EXCEPTION USING ERRCODE = '40P01', MESSAGE = 'port ' || NEW.port || ' is out of service'", false},
    };
    EXPECT_EQ(server.psql("CREATE FUNCTION site_rule() RETURNS trigger AS \\$\\$ BEGIN RETURN NEW; END \\$\\$ "
                          "LANGUAGE plpgsql; CREATE TRIGGER site_rule BEFORE INSERT ON flash_record FOR EACH ROW "
                          "EXECUTE FUNCTION site_rule()"),
              "");
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        std::string bench = "bench" + std::to_string(n), line = "line" + std::to_string(n);
        // psql runs through the shell: its dollar quotes are escaped.
        EXPECT_EQ(server.psql(std::string("CREATE OR REPLACE FUNCTION site_rule() RETURNS trigger AS \\$\\$ BEGIN IF "
                                          "NEW.port = '") +
                              bench + "' THEN " + c.raise + "; END IF; RETURN NEW; END \\$\\$ LANGUAGE plpgsql"),
                  "");
        ServerHistory h(server.url(), (std::filesystem::path(scratch.path()) / (bench + ".db")).string());
        int minute = 0;
        for (int i = 0; i < 2; ++i)
            for (const auto& port : {bench, line})
                h.append(record("2026-12-13T10:0" + std::to_string(minute++) + ":00.000Z", port, "/fw/app.mot"));
        std::string delivered = "SELECT COUNT(*) FROM flash_record WHERE port = '" + line + "'";
        if (c.setAside) {
            EXPECT_TRUE(h.deliveryProblem().empty()) << c.raise << ": " << h.deliveryProblem();
            EXPECT_EQ(h.pending(), 0) << c.raise;
            EXPECT_EQ(server.psql(delivered), "2") << c.raise;
            auto refused = h.undelivered();
            ASSERT_EQ(refused.size(), 2u) << c.raise;
            for (const auto& r : refused) {
                EXPECT_EQ(r.record.port, bench) << c.raise;
                EXPECT_NE(r.reason.find("port " + bench + " is out of service"), std::string::npos) << r.reason;
            }
        } else {
            EXPECT_FALSE(h.deliveryProblem().empty()) << c.raise;
            EXPECT_EQ(h.pending(), 4) << c.raise;
            EXPECT_TRUE(h.undelivered().empty()) << c.raise;
            EXPECT_EQ(server.psql(delivered), "0") << c.raise;
        }
    }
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
