// The record on a real PostgreSQL server of the test's own (a UTF-8 database, as a site's is),
// behind its local file: a record the server refuses is set aside with the server's reason and the
// records after it are still delivered; text that is not UTF-8 reaches the server readable. POSIX
// only: the Windows build reaches no PostgreSQL server.
#include "history/ServerHistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "history/PostgresHistory.h"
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

// A server made by the earlier schema, which stations of that version still write to: a newer
// station adds the table's signer as nullable columns without moving the version they compare,
// writes it, and an older station's record (naming only the columns it knows) is still taken. A
// station whose role may not add the columns writes the record without them.
TEST(ServerHistory, AnEarlierServerTakesTheTableSignerAndStillTakesTheRecordsOfOlderStations) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    testing::ScratchDir scratch;
    PostgresServer server(scratch.path());
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);
    const std::string earlierColumns =
        "record_id, started_utc, ended_utc, host_name, user_name, application, port, model, model_number, family, "
        "scanner_id, scanner_base, file_path, file_size, file_id, file_base, file_sha256, table_path, table_size, "
        "table_sha256, boot_path, boot_size, boot_sha256, options, result, error_number, error_source, "
        "error_description, duration_seconds, bytes_sent, retries, vantor_version, signature_key_id, trusted_comment";
    EXPECT_EQ(server.psql(
                  "CREATE TABLE vantor_schema (version INTEGER PRIMARY KEY, applied_utc TEXT NOT NULL, description TEXT "
                  "NOT NULL); CREATE TABLE flash_record (record_id TEXT PRIMARY KEY, started_utc TEXT NOT NULL, ended_utc "
                  "TEXT, host_name TEXT, user_name TEXT, application TEXT, port TEXT, model TEXT, model_number BIGINT, "
                  "family TEXT, scanner_id TEXT, scanner_base TEXT, file_path TEXT, file_size BIGINT, file_id TEXT, "
                  "file_base TEXT, file_sha256 TEXT, table_path TEXT, table_size BIGINT, table_sha256 TEXT, boot_path "
                  "TEXT, boot_size BIGINT, boot_sha256 TEXT, options TEXT, result TEXT NOT NULL, error_number BIGINT, "
                  "error_source TEXT, error_description TEXT, duration_seconds DOUBLE PRECISION, bytes_sent BIGINT, "
                  "retries BIGINT, vantor_version TEXT, signature_key_id TEXT, trusted_comment TEXT); CREATE INDEX "
                  "flash_record_started ON flash_record (started_utc); CREATE INDEX flash_record_port ON flash_record "
                  "(port); CREATE INDEX flash_record_sha256 ON flash_record (file_sha256); CREATE TABLE pending_delivery "
                  "(record_id TEXT NOT NULL REFERENCES flash_record (record_id), target TEXT NOT NULL, queued_utc TEXT "
                  "NOT NULL, PRIMARY KEY (record_id, target)); INSERT INTO vantor_schema VALUES (1, '2026-12-01', "
                  "'flash records'), (2, '2026-12-01', 'records waiting for a server')"),
              "");
    // A station whose role may write records but not change the table.
    EXPECT_EQ(server.psql(std::string("CREATE ROLE station LOGIN PASSWORD '") + PostgresServer::kPassword +
                          "'; GRANT CREATE ON SCHEMA public TO station; GRANT SELECT, INSERT ON flash_record, vantor_schema TO station"),
              "");
    std::string stationUrl = server.url();
    stationUrl.replace(stationUrl.find("vantor@"), 7, "station@");

    FlashRecord unchanged = record("2026-12-13T09:00:00.000Z", "/dev/ttyUSB9", "/fw/app.mot");
    unchanged.tableSignatureKeyId = "88420FAEE5FB4E23";
    {
        PostgresHistory limited(stationUrl);
        EXPECT_NO_THROW(limited.append(unchanged));
    }
    EXPECT_EQ(server.psql("SELECT COUNT(*) FROM pg_attribute WHERE attrelid = 'flash_record'::regclass AND attname "
                          "LIKE 'table_%signature%'"),
              "0");

    FlashRecord signedTable = record("2026-12-13T10:00:00.000Z", "/dev/ttyUSB0", "/fw/app.mot");
    signedTable.signatureKeyId = "36550D32A5A155A7";
    signedTable.tableSignatureKeyId = "88420FAEE5FB4E23";
    signedTable.tableTrustedComment = "table 7, line 3";
    ServerHistory station(server.url(), (std::filesystem::path(scratch.path()) / "local.db").string());
    station.append(signedTable);
    EXPECT_TRUE(station.deliveryProblem().empty()) << station.deliveryProblem();
    EXPECT_EQ(server.psql("SELECT MAX(version) FROM vantor_schema"), "2");
    EXPECT_EQ(server.psql("SELECT table_signature_key_id || ' ' || table_trusted_comment FROM flash_record WHERE "
                          "port = '/dev/ttyUSB0'"),
              "88420FAEE5FB4E23 table 7, line 3");

    // An older station, after its own check of the version, writes as it always did.
    std::string values;
    for (std::string rest = earlierColumns + ", "; !rest.empty(); rest.erase(0, rest.find(", ") + 2)) {
        std::string column = rest.substr(0, rest.find(", "));
        std::string value = column == "record_id"     ? "'older-1'"
                            : column == "started_utc" ? "'2026-12-13T11:00:00.000Z'"
                            : column == "port"        ? "'/dev/ttyUSB1'"
                            : column == "result"      ? "'ok'"
                                                      : "NULL";
        values += (values.empty() ? "" : ", ") + value;
    }
    EXPECT_EQ(server.psql("INSERT INTO flash_record (" + earlierColumns + ") VALUES (" + values +
                          ") ON CONFLICT (record_id) DO NOTHING"),
              "");
    auto all = station.query({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].port, "/dev/ttyUSB9");
    EXPECT_EQ(all[0].tableSignatureKeyId, "");
    EXPECT_EQ(all[1].tableTrustedComment, "table 7, line 3");
    EXPECT_EQ(all[1].signatureKeyId, "36550D32A5A155A7");
    EXPECT_EQ(all[2].recordId, "older-1");
    EXPECT_EQ(all[2].tableSignatureKeyId, "");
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
