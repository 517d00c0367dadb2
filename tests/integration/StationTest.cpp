// A station: many simulated scanners flashed from one vantor command, each port by a process of
// its own; and scanners flashed as they appear. Real processes on pseudo-terminals, real time.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands/SampleFirmware.h"
#include "history/SqliteHistory.h"
#include "support/CliProcess.h"

namespace {

namespace fs = std::filesystem;
using vantor::Bytes;
using vantor::cli::SampleFirmware;
using Outcome = vantor::testing::ProcessOutcome;
using Process = vantor::testing::CliProcess;

// Each test gets its own temporary folder holding the S-record file of a 4608-byte image, the
// scanners' links and dumps, and any history databases. TearDown removes the folder whole.
class Station : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vantor-station-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of templ in place, so templ holds the created path
        // afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        image = SampleFirmware::image(4096 + 512);
        std::ofstream(file()) << SampleFirmware::sRecords(image, "station");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file() const { return (dir / "app.mot").string(); }
    // link("scanner", 2) gives dir/scanner2, the name of the second scanner made with that prefix.
    std::string link(const std::string& prefix, int n) const { return (dir / (prefix + std::to_string(n))).string(); }
    // A dump that was never written reads as empty bytes, so it simply compares unequal to the
    // image.
    Bytes dumped(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // `vantor simulate` for `count` Kestrel scanners PREFIX1..; each writes PREFIXn.bin at the end.
    std::unique_ptr<Process> scanners(const std::string& prefix, int count, const std::string& fault = "") {
        std::vector<std::string> args = {"simulate", "-m", "Kestrel", "--count", std::to_string(count),
                                         "--link", (dir / prefix).string(), "--dump", (dir / (prefix + ".bin")).string(),
                                         "--once", "--id", SampleFirmware::kId, "--base", SampleFirmware::kBaseNumber};
        if (!fault.empty()) args.insert(args.end(), {"--fault", fault});
        auto p = std::make_unique<Process>(args);
        // EXPECT rather than ASSERT because gtest's ASSERT works only in void functions. Waiting
        // for the prompt means the links exist before any flash is started.
        EXPECT_TRUE(p->waitForOutput("Press Ctrl-C", 10));
        return p;
    }
    std::string dumpName(const std::string& prefix, int count, int n) const {
        // With one scanner the dump keeps its plain name: ("bad",1,1) gives bad.bin, while
        // ("scanner",3,2) gives scanner2.bin.
        return count == 1 ? prefix + ".bin" : prefix + std::to_string(n) + ".bin";
    }

    fs::path dir;
    Bytes image;
};

TEST_F(Station, ThreeScannersAtOnceEachGetsTheImageAndEveryJsonObjectNamesItsPort) {
    auto sim = scanners("scanner", 3);
    Outcome o = vantor::testing::runVantor({"flash", "--ports", (dir / "scanner*").string(), "-m", "Kestrel",
                                            "--yes", "--json", file()},
                                           120);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    // The simulators are finished only after the flash, since each writes its dump at the end.
    Outcome simulated = sim->finish(20);
    EXPECT_EQ(simulated.exitCode, 0) << simulated.err;
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(dumped(dumpName("scanner", 3, n)), image) << "scanner " << n;

    std::istringstream lines(o.out);
    std::string line, last;
    std::map<std::string, int> doneSteps;
    while (std::getline(lines, line)) {
        last = line;
        if (line.find("\"type\":\"step\"") == std::string::npos) continue;
        size_t at = line.find("\"port\":\"");
        ASSERT_NE(at, std::string::npos) << line;
        // at + 8 skips the eight characters of "port":" and takes the text up to the closing
        // quote.
        std::string port = line.substr(at + 8, line.find('"', at + 8) - at - 8);
        if (line.find("\"state\":\"done\"") != std::string::npos) ++doneSteps[port];
    }
    ASSERT_EQ(doneSteps.size(), 3u) << o.out;
    // Every port must report four finished steps, not just appear once.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(doneSteps[link("scanner", n)], 4) << o.out;
    // The final line must be the result object, and it must say the flash succeeded.
    EXPECT_NE(last.find("\"type\":\"result\""), std::string::npos) << last;
    EXPECT_NE(last.find("\"ok\":true"), std::string::npos) << last;
}

TEST_F(Station, OneFailingScannerFailsTheStationButNotTheOthers) {
    auto good = scanners("good", 2);
    auto bad = scanners("bad", 1, "checksum=answer:0x15");
    // The faulty port sits between the two good ones, so its failure must not stop the port after
    // it.
    Outcome o = vantor::testing::runVantor({"flash", "-p", link("good", 1), "-p", (dir / "bad").string(), "-p",
                                            link("good", 2), "-m", "Kestrel", "--no", file()},
                                           120);
    EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
    EXPECT_EQ(good->finish(20).exitCode, 0);
    // Only finished, so that it ends; its exit code is not checked.
    bad->finish(20);
    EXPECT_EQ(dumped("good1.bin"), image);
    EXPECT_EQ(dumped("good2.bin"), image);

    // Without a terminal: a line per port per step change, and the summary naming the failure.
    EXPECT_NE(o.out.find(link("good", 1) + ": [done] Scanner in Scan Mode"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(link("good", 2) + ": [done] Scanner in Scan Mode"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Summary: 3 ports, 2 succeeded, 1 failed"), std::string::npos) << o.out;
    std::string summary = o.out.substr(o.out.find("Summary:"));
    // A table row starts with the path and two spaces. This tells it apart from the per-port
    // lines, which have "path: [".
    size_t failedRow = summary.find((dir / "bad").string() + "  ");
    ASSERT_NE(failedRow, std::string::npos) << summary;
    std::string row = summary.substr(failedRow, summary.find('\n', failedRow) - failedRow);
    EXPECT_NE(row.find("FAILED"), std::string::npos) << row;
    EXPECT_NE(row.find("could not validate the checksum"), std::string::npos) << row;
    EXPECT_NE(o.out.find("Result: failed"), std::string::npos);
}

TEST_F(Station, WatchFlashesScannersThatAppearAfterItStartedAndStopsAtTheCount) {
    Process station({"flash", "--watch", (dir / "late*").string(), "--count", "2", "-m", "Kestrel", "--yes", file()});
    // The station must be waiting before the scanners exist, so they really appear after it
    // started.
    ASSERT_TRUE(station.waitForOutput("Waiting for scanners", 20));
    auto sim = scanners("late", 2);
    // No signal is sent: --count 2 has to end the station by itself.
    Outcome o = station.finish(120);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_EQ(sim->finish(20).exitCode, 0);
    EXPECT_EQ(dumped("late1.bin"), image);
    EXPECT_EQ(dumped("late2.bin"), image);
    EXPECT_NE(o.out.find(link("late", 1) + " appeared"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Summary: 2 ports, 2 succeeded, 0 failed"), std::string::npos) << o.out;
}

// A station that dies under its ports' flashes (killed outright, or its terminal hung up) is a
// cancel request to their processes: each ends its flash cleanly, its pipes to the dead station
// failing quietly, and keeps its own record.
TEST_F(Station, ThePortsOfAStationThatDiesEndCleanlyAndEachKeepsItsRecord) {
    struct Case {
        int signal;
        const char* how;
    } cases[] = {{SIGKILL, "kill -9"}, {SIGHUP, "hang-up"}};
    for (const auto& c : cases) {
        // A prefix per signal ("dies9-", "dies1-") keeps the links, dumps and database of the two
        // cases apart.
        std::string prefix = "dies" + std::to_string(c.signal) + "-";
        std::string db = (dir / (prefix + "records.db")).string();
        auto sim = scanners(prefix, 2);
        Process station({"flash", "-p", link(prefix, 1), "-p", link(prefix, 2), "-m", "Kestrel", "--yes", "--json",
                         "--history", db, file()});
        // A port's download under way (the station's own check of the file has progress too).
        ASSERT_TRUE(station.waitForOutput("DownloadProgress\"", 60)) << c.how;
        station.signal(c.signal);
        Outcome ended = station.finish(120);

        std::vector<vantor::FlashRecord> records;
        // Polled for up to 60 seconds every 200 ms, because the port processes may write their
        // records after the station is gone. The database may not even exist yet.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(db)) records = vantor::SqliteHistory(db).query({});
            if (records.size() >= 2) break;
            usleep(200 * 1000);
        }
        ASSERT_EQ(records.size(), 2u) << c.how << ": a port's record was lost\n" << ended.out << ended.err;
        std::set<std::string> ports;
        for (const auto& r : records) {
            ports.insert(r.port);
            EXPECT_TRUE(r.result == "ok" || r.result == "cancelled") << c.how << ": " << r.port << " " << r.result << " "
                                                                     << r.errorDescription;
            // The port must write its own record, not the placeholder written for a port that left
            // none.
            EXPECT_NE(r.errorDescription, "The port's flash ended without a record of its own.") << c.how;
        }
        EXPECT_EQ(ports, (std::set<std::string>{link(prefix, 1), link(prefix, 2)})) << c.how;
        sim->finish(30);
    }
}

// A terminal that closes sends the station two hang-ups (the shell's and the kernel's), and a
// service manager may send its stop twice: neither is a person's second Ctrl-C, so every port
// still ends at its safe point and keeps its own record instead of being stopped mid-download.
TEST_F(Station, RepeatedHangUpsOrStopsOnlyCancelAndEveryPortKeepsItsOwnRecord) {
    for (int sig : {SIGHUP, SIGTERM}) {
        std::string prefix = "twice" + std::to_string(sig) + "-";
        std::string db = (dir / (prefix + "records.db")).string();
        auto sim = scanners(prefix, 2);
        Process station({"flash", "-p", link(prefix, 1), "-p", link(prefix, 2), "-m", "Kestrel", "--yes", "--json",
                         "--history", db, file()});
        ASSERT_TRUE(station.waitForOutput("DownloadProgress\"", 60)) << sig;
        station.signal(sig);
        // Apart, so that the two are never merged into one pending signal.
        usleep(300 * 1000);
        station.signal(sig);
        Outcome ended = station.finish(120);

        // That message would mean a port was stopped mid-download, as a second Ctrl-C does.
        EXPECT_EQ(ended.err.find("Interrupted: port closed."), std::string::npos) << sig << "\n" << ended.err;
        // Read once, without polling: here the records must be there by the time the station has
        // ended.
        std::vector<vantor::FlashRecord> records = vantor::SqliteHistory(db).query({});
        ASSERT_EQ(records.size(), 2u) << sig << "\n" << ended.out << ended.err;
        std::set<std::string> ports;
        for (const auto& r : records) {
            ports.insert(r.port);
            EXPECT_TRUE(r.result == "ok" || r.result == "cancelled")
                << sig << ": " << r.port << " " << r.result << " " << r.errorDescription;
        }
        EXPECT_EQ(ports, (std::set<std::string>{link(prefix, 1), link(prefix, 2)})) << sig;
        sim->finish(30);
    }
}

TEST_F(Station, SeveralPortsWithoutYesOrNoIsAUsageErrorAndNothingIsSent) {
    int masters[2], slaves[2];
    char names[2][128];
    // These are real pseudo-terminals, so a stray write to either one would show up on its master.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(openpty(&masters[i], &slaves[i], names[i], nullptr, nullptr), 0);
    // The same rule is checked for both spellings: repeated -p and a comma-separated --ports.
    for (const std::vector<std::string>& ports :
         {std::vector<std::string>{"-p", names[0], "-p", names[1]},
          std::vector<std::string>{"--ports", std::string(names[0]) + "," + names[1]}}) {
        std::vector<std::string> args = {"flash"};
        args.insert(args.end(), ports.begin(), ports.end());
        args.insert(args.end(), {"-m", "Kestrel", file()});
        Outcome o = vantor::testing::runVantor(args, 30);
        // Exit code 2 is the usage-error case, distinct from the 1 of a failed flash.
        EXPECT_EQ(o.exitCode, 2) << o.out << o.err;
        EXPECT_NE(o.err.find("--yes or --no"), std::string::npos) << o.err;
    }
    for (int i = 0; i < 2; ++i) {
        pollfd p{masters[i], POLLIN, 0};
        // A poll result of 0 after 200 ms means nothing became readable on the master, so nothing
        // was written to the port.
        EXPECT_EQ(poll(&p, 1, 200), 0) << "something was sent to " << names[i];
        ::close(slaves[i]);
        ::close(masters[i]);
    }
}

}  // namespace
