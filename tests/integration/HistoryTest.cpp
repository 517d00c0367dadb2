// The record of every flash, through the vantor command against simulated scanners on
// pseudo-terminals: what a flash leaves in the SQLite file (read back by Python's sqlite3), a
// station's ports all recorded, the reports read by Python's csv, json and xml.etree, and a real
// PostgreSQL server shared by stations, stopped under a station and started again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands/SampleFirmware.h"
#include "support/CliProcess.h"
#include "support/PostgresServer.h"

namespace {

namespace fs = std::filesystem;
using vantor::cli::SampleFirmware;
using Outcome = vantor::testing::ProcessOutcome;
using Process = vantor::testing::CliProcess;
using vantor::testing::PostgresServer;

// Runs a Python script with arguments and returns what it printed.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    fs::path file = fs::temp_directory_path() / ("vantor-check-" + std::to_string(getpid()) + ".py");
    std::ofstream(file) << script;
    std::string cmd = "python3 " + file.string();
    for (const auto& a : args) cmd += " '" + a + "'";
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    fs::remove(file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Each record of an SQLite file as "port result error_number bytes_sent sha256-ok", sorted, and the
// number of distinct record ids; computed by Python from the file and the firmware itself.
const char* kSqliteSummary = R"(
import sqlite3, sys, hashlib
db, firmware = sys.argv[1], sys.argv[2]
digest = hashlib.sha256(open(firmware, 'rb').read()).hexdigest()
c = sqlite3.connect(db)
rows = c.execute('SELECT port, result, error_number, bytes_sent, file_sha256, record_id, started_utc <= ended_utc, '
                 'application, user_name IS NOT NULL, host_name IS NOT NULL, vantor_version FROM flash_record').fetchall()
lines = sorted('%s %s %s %s %s %s %s %s %s' % (r[0], r[1], r[2], r[3], r[4] == digest, r[6], r[7], bool(r[8] and r[9]), r[10]) for r in rows)
print(len(set(r[5] for r in rows)))
print('\n'.join(lines))
print(c.execute('SELECT MAX(version) FROM vantor_schema').fetchone()[0])
print(c.execute('PRAGMA journal_mode').fetchone()[0])
)";

class History : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vantor-history-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        image = SampleFirmware::image(4096 + 512);
        std::ofstream(file()) << SampleFirmware::sRecords(image, "history");
        env = {"XDG_STATE_HOME=" + (dir / "state").string()};
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file() const { return (dir / "app.mot").string(); }
    std::string db() const { return (dir / "records.db").string(); }
    std::string link(const std::string& prefix, int n) const { return (dir / (prefix + std::to_string(n))).string(); }
    std::unique_ptr<Process> scanners(const std::string& prefix, int count, const std::string& fault = "") {
        std::vector<std::string> args = {"simulate", "-m", "Kestrel", "--count", std::to_string(count),
                                         "--link", (dir / prefix).string(), "--once", "--id", SampleFirmware::kId,
                                         "--base", SampleFirmware::kBaseNumber};
        if (!fault.empty()) args.insert(args.end(), {"--fault", fault});
        auto p = std::make_unique<Process>(args);
        EXPECT_TRUE(p->waitForOutput("Press Ctrl-C", 10));
        return p;
    }
    Outcome vantor(const std::vector<std::string>& args, double seconds = 120) {
        return vantor::testing::runVantor(args, seconds, env);
    }
    std::vector<std::string> lines(const std::string& text) const {
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }

    fs::path dir;
    vantor::Bytes image;
    std::vector<std::string> env;
};

TEST_F(History, AFlashAndAFailureEachLeaveACompleteRecordInTheDefaultFile) {
    // The good flash is of a file signed by the real minisign: its key and trusted comment are recorded.
    std::string pub = (dir / "line.pub").string(), key = (dir / "line.key").string();
    bool signing = std::system(("minisign -G -W -p " + pub + " -s " + key + " >/dev/null 2>&1").c_str()) == 0 &&
                   std::system(("minisign -S -s " + key + " -m " + file() + " -t 'release 4.2 approved' >/dev/null 2>&1").c_str()) == 0;
    std::vector<std::string> trust = signing ? std::vector<std::string>{"--trusted-key", pub} : std::vector<std::string>{};
    auto good = scanners("good", 1);
    std::vector<std::string> args = {"flash", "-p", (dir / "good").string(), "-m", "Kestrel", "--yes", file()};
    args.insert(args.end() - 1, trust.begin(), trust.end());
    Outcome ok = vantor(args);
    ASSERT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    auto bad = scanners("bad", 1, "checksum=answer:0x15");
    Outcome failed = vantor({"flash", "-p", (dir / "bad").string(), "-m", "Kestrel", "--yes", file()});
    ASSERT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    good->finish(20);
    bad->finish(20);

    // The default place is the state folder; nothing was written anywhere else.
    std::string stateDb = (dir / "state" / "vantor" / "history.db").string();
    ASSERT_TRUE(fs::exists(stateDb));
    auto summary = lines(python(kSqliteSummary, {stateDb, file()}));
    ASSERT_EQ(summary.size(), 5u) << python(kSqliteSummary, {stateDb, file()});
    EXPECT_EQ(summary[0], "2");
    // The failure came after the whole image was sent: the scanner refused its checksum.
    std::string bytes = ok.out.substr(ok.out.find("FileSize:") + 9);
    bytes = bytes.substr(bytes.find_first_not_of(' '), bytes.find('\n') - bytes.find_first_not_of(' '));
    EXPECT_EQ(summary[1], (dir / "bad").string() + " failed None " + bytes + " True 1 cli True 1.1.0") << summary[1];
    EXPECT_EQ(summary[2], (dir / "good").string() + " ok None " + bytes + " True 1 cli True 1.1.0");
    EXPECT_EQ(summary[3], "4");  // the local file's schema: flash records, waiting and refused deliveries, the table's signer
    EXPECT_EQ(summary[4], "wal");

    // Read back by the command itself, filtered.
    Outcome listed = vantor({"history", "--result", "failed", "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    auto json = lines(listed.out);
    ASSERT_EQ(json.size(), 1u) << listed.out;
    EXPECT_NE(json[0].find("\"port\": \"" + (dir / "bad").string() + "\""), std::string::npos) << json[0];
    EXPECT_NE(json[0].find("\"error_description\": \"clsKestrel.DownloadSoftware:  The scanner could not validate the checksum"),
              std::string::npos) << json[0];
    EXPECT_NE(json[0].find("\"file_id\": \"000A\", \"file_base\": \"50012\""), std::string::npos) << json[0];
    EXPECT_NE(json[0].find("\"scanner_id\": null"), std::string::npos) << json[0];
    if (signing) {
        Outcome signedOne = vantor({"history", "--result", "ok", "--json"});
        std::string keyId = python("import base64, sys; k = base64.b64decode(open(sys.argv[1]).read().split()[-1]); "
                                   "print(k[2:10][::-1].hex().upper())", {pub});
        EXPECT_NE(signedOne.out.find("\"signature_key_id\": \"" + keyId + "\", \"trusted_comment\": \"release 4.2 approved\""),
                  std::string::npos) << signedOne.out << keyId;
    }
    Outcome table = vantor({"history", "--model", "kestrel"});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_NE(table.out.find("2 records"), std::string::npos) << table.out;
    EXPECT_NE(vantor({"history", "--port", "/nowhere"}).out.find("0 records"), std::string::npos);
}

}  // namespace

namespace {

// The three reports of one run, each read by its own independent parser: "<records> <ok> <ports...>".
const char* kReportSummary = R"(
import csv, json, sys, xml.etree.ElementTree as ET
kind, path = sys.argv[1], sys.argv[2]
if kind == 'csv':
    rows = list(csv.DictReader(open(path, newline='')))
    ports, results, ids = [r['port'] for r in rows], [r['result'] for r in rows], [r['record_id'] for r in rows]
elif kind == 'json':
    rows = json.load(open(path))
    ports, results, ids = [r['port'] for r in rows], [r['result'] for r in rows], [r['record_id'] for r in rows]
else:
    suite = ET.parse(path).getroot().find('testsuite')
    cases = suite.findall('testcase')
    assert int(suite.get('tests')) == len(cases)
    assert int(suite.get('failures')) == sum(1 for c in cases if c.find('failure') is not None)
    ports = [c.get('name') for c in cases]
    results = ['failed' if c.find('failure') is not None else 'ok' for c in cases]
    ids = [p.get('value') for c in cases for p in c.find('properties') if p.get('name') == 'record_id']
print(len(rows) if kind != 'xml' else len(ports), results.count('ok'), len(set(ids)), ' '.join(sorted(p.rsplit('/', 1)[-1] for p in ports)))
)";

std::string portNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) names.push_back(prefix + std::to_string(n));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

}  // namespace

TEST_F(History, SixteenPortsOfAStationAreAllRecordedOnceAndReportedInEveryFormat) {
    // Sixteen ports writing into one file at once, then two smaller runs for the other formats.
    int recorded = 0;
    for (auto [kind, ports] : {std::pair<const char*, int>{"csv", 16}, {"json", 2}, {"xml", 2}}) {
        auto sim = scanners(kind, ports);
        std::string report = (dir / (std::string("report.") + kind)).string();
        Outcome o = vantor({"flash", "--ports", (dir / (std::string(kind) + "*")).string(), "-m", "Kestrel", "--yes",
                            "--history", db(), "--report", report, file()},
                           240);
        ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
        EXPECT_EQ(sim->finish(30).exitCode, 0);
        recorded += ports;
        std::string n = std::to_string(ports);
        EXPECT_EQ(python(kReportSummary, {kind, report}), n + " " + n + " " + n + " " + portNames(kind, ports)) << kind;
        auto summary = lines(python(kSqliteSummary, {db(), file()}));
        ASSERT_GE(summary.size(), 1u);
        EXPECT_EQ(summary[0], std::to_string(recorded)) << kind;
        int stationRows = 0;
        for (const auto& line : summary)
            if (line.find(" ok None ") != std::string::npos && line.find(" station True ") != std::string::npos) ++stationRows;
        EXPECT_EQ(stationRows, recorded) << python(kSqliteSummary, {db(), file()});
    }
}

TEST_F(History, ARecordThatCannotBeWrittenNeverFailsTheFlashAndNoHistoryWritesNothing) {
    auto sim = scanners("s", 2);
    fs::create_directories(dir / "a-folder.db");
    Outcome o = vantor({"flash", "-p", link("s", 1), "-m", "Kestrel", "--yes", "--history", (dir / "a-folder.db").string(), file()});
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Result: success"), std::string::npos);
    EXPECT_NE(o.err.find("the flash record was not kept"), std::string::npos) << o.err;
    Outcome none = vantor({"flash", "-p", link("s", 2), "-m", "Kestrel", "--yes", "--no-history", file()});
    EXPECT_EQ(none.exitCode, 0) << none.out << none.err;
    sim->finish(20);
    EXPECT_FALSE(fs::exists(dir / "state")) << "a record was written although none was asked for";
    // A password in the address on the command line is refused before anything is sent.
    Outcome pw = vantor({"flash", "-p", link("s", 1), "-m", "Kestrel", "--yes", "--history",
                         "postgresql://vantor:hunter2@/postgres?host=/nowhere", file()});
    EXPECT_EQ(pw.exitCode, 2);
    EXPECT_EQ(pw.err.find("hunter2"), std::string::npos) << pw.err;
    EXPECT_NE(pw.err.find("PGPASSWORD"), std::string::npos) << pw.err;
}

// A line of stations on one server: the records arrive; with the server stopped under a station its
// records wait in the local file, and after the server is back `vantor history --sync` delivers each
// exactly once. The password travels only in PGPASSWORD and shows nowhere.
TEST_F(History, StationsShareAPostgresServerAndAnOutageLosesNothingAndDuplicatesNothing) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    PostgresServer server(dir);
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    env.push_back(std::string("PGPASSWORD=") + PostgresServer::kPassword);
    constexpr int kPorts = 4;

    auto sim = scanners("alpha", kPorts);
    Outcome first = vantor({"flash", "--ports", (dir / "alpha*").string(), "-m", "Kestrel", "--yes", "--history", server.url(), file()}, 180);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    sim->finish(30);
    EXPECT_EQ(server.psql("SELECT COUNT(*), COUNT(DISTINCT record_id), SUM(CASE WHEN result = 'ok' THEN 1 END) FROM flash_record"),
              "4|4|4");
    EXPECT_EQ(server.psql("SELECT MAX(version) FROM vantor_schema"), "2");

    // The server goes away under the next station: the flashes go on, the records wait.
    server.stop();
    auto sim2 = scanners("beta", kPorts);
    Outcome outage = vantor({"flash", "--ports", (dir / "beta*").string(), "-m", "Kestrel", "--yes", "--history", server.url(), file()}, 180);
    EXPECT_EQ(outage.exitCode, 0) << outage.out << outage.err;
    sim2->finish(30);
    EXPECT_NE(outage.out.find("Summary: 4 ports, 4 succeeded, 0 failed"), std::string::npos) << outage.out;

    Outcome waiting = vantor({"history", "--history", server.url()});
    EXPECT_NE(waiting.exitCode, 0) << "a server that is down cannot be read";
    ASSERT_TRUE(server.start());
    Outcome synced = vantor({"history", "--history", server.url(), "--sync", "--csv"});
    EXPECT_EQ(synced.exitCode, 0) << synced.err;
    EXPECT_NE(synced.err.find("4 records delivered"), std::string::npos) << synced.err;
    EXPECT_EQ(server.psql("SELECT COUNT(*), COUNT(DISTINCT record_id) FROM flash_record"), "8|8");
    // Again: nothing is left to deliver and nothing arrives twice.
    Outcome again = vantor({"history", "--history", server.url(), "--sync"});
    EXPECT_NE(again.err.find("0 records delivered"), std::string::npos) << again.err;
    EXPECT_EQ(server.psql("SELECT COUNT(*) FROM flash_record"), "8");
    EXPECT_EQ(lines(synced.out).size(), 9u) << synced.out;

    for (const Outcome* o : {&first, &outage, &synced, &waiting, &again}) {
        EXPECT_EQ(o->out.find(PostgresServer::kPassword), std::string::npos);
        EXPECT_EQ(o->err.find(PostgresServer::kPassword), std::string::npos);
    }
    EXPECT_EQ(server.psql("SELECT COUNT(*) FROM flash_record WHERE CONCAT_WS(' ', port, options, error_description) LIKE '%secret%'"), "0");
}

// A record the server refuses (here a rule of the site's own) holds up nothing: the flash goes on
// and says so, the next record is delivered, and `vantor history --sync` names the refused record
// with the server's reason and fails, until the server takes it.
TEST_F(History, ARecordTheServerRefusesIsListedBySyncWhichFailsAndTheOthersAreDelivered) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    PostgresServer server(dir);
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    env.push_back(std::string("PGPASSWORD=") + PostgresServer::kPassword);
    Outcome made = vantor({"history", "--history", server.url()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    server.psql("ALTER TABLE flash_record ADD CONSTRAINT no_bench_port CHECK (port NOT LIKE '%bench%')");

    auto bench = scanners("bench", 1);
    Outcome refused = vantor({"flash", "-p", (dir / "bench").string(), "-m", "Kestrel", "--yes", "--history", server.url(), file()});
    EXPECT_EQ(refused.exitCode, 0) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("no_bench_port"), std::string::npos) << refused.err;
    bench->finish(30);
    auto good = scanners("good", 1);
    Outcome delivered = vantor({"flash", "-p", (dir / "good").string(), "-m", "Kestrel", "--yes", "--history", server.url(), file()});
    EXPECT_EQ(delivered.exitCode, 0) << delivered.out << delivered.err;
    good->finish(30);
    EXPECT_EQ(server.psql("SELECT port FROM flash_record"), (dir / "good").string());

    Outcome synced = vantor({"history", "--history", server.url(), "--sync"});
    EXPECT_EQ(synced.exitCode, 1) << synced.err;
    EXPECT_NE(synced.err.find("1 record could not be delivered"), std::string::npos) << synced.err;
    size_t row = synced.err.find("  " + (dir / "bench").string() + "  ");
    ASSERT_NE(row, std::string::npos) << synced.err;
    EXPECT_NE(synced.err.find("no_bench_port", row), std::string::npos) << synced.err;
    Outcome listed = vantor({"history", "--history", server.url()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.err.find("1 record was refused by"), std::string::npos) << listed.err;

    server.psql("ALTER TABLE flash_record DROP CONSTRAINT no_bench_port");
    Outcome again = vantor({"history", "--history", server.url(), "--sync"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("1 record delivered"), std::string::npos) << again.err;
    EXPECT_EQ(server.psql("SELECT COUNT(*) FROM flash_record"), "2");
}
