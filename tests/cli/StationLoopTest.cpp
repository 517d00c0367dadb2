// The station's loop with stand-in children (no processes): which cancel requests it passes on to
// its ports' processes, and that every port's record is kept, whether or not its process kept it.
#include "cli/station/StationLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/output/JsonWriter.h"
#include "cli/station/FlashRecording.h"
#include "history/RecordId.h"
#include "history/SqliteHistory.h"
#include "history/UtcTime.h"
#include "support/ScratchDir.h"

namespace vantor::cli {
namespace {

// A port's process as the loop sees it: the lines it prints once told to end, the interrupts it got.
class StandInChild {
public:
    explicit StandInChild(const std::vector<std::string>& arguments) {
        for (const auto& a : arguments)
            if (a.rfind("--port=", 0) == 0) port_ = a.substr(7);
    }
    const std::string& port() const { return port_; }
    const std::string& startError() const { return none_; }
    const std::string& errorText() const { return none_; }
    void readOut(std::vector<std::string>& lines) {
        if (!ending_) return;
        lines.insert(lines.end(), printed_.begin(), printed_.end());
        printed_.clear();
        drained_ = true;
    }
    void readErr() {}
    bool drained() const { return drained_; }
    int wait() { return status_; }
    void interrupt() { ++interrupts; }
    // The process prints these lines and ends with this status.
    void end(std::vector<std::string> lines, int status) {
        printed_ = std::move(lines);
        status_ = status;
        ending_ = true;
    }
    int interrupts = 0;

private:
    std::string port_, none_;
    std::vector<std::string> printed_;
    bool ending_ = false, drained_ = false;
    int status_ = 0;
};

class TestStation : public StationLoop<StandInChild> {
public:
    TestStation(const RunOptions& options, JsonWriter* json)
        : StationLoop(options, json, false,
                      [](const std::vector<std::string>& a) { return std::make_unique<StandInChild>(a); },
                      [](const std::string& d) { return d; }) {}
    using StationLoop::interrupted;
    using StationLoop::stopRequested;
    using StationLoop::startDue;
    using StationLoop::takeNews;
    StandInChild& child(size_t i) { return *flashes_.at(i)->child; }
    size_t ports() const { return flashes_.size(); }

private:
    bool watching() const override { return false; }
};

class StationLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.model = "Kestrel";
        options.file = (folder() / "app.mot").string();
        options.yes = true;
        options.history = (folder() / "records.db").string();
        out = std::fopen((folder() / "station.jsonl").string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        json = std::make_unique<JsonWriter>(out);
    }
    void TearDown() override {
        if (out) std::fclose(out);
    }
    std::filesystem::path folder() const { return std::filesystem::path(scratch.path()); }
    // The "record" line a port's process prints.
    std::string recordLine(const FlashRecord& r, bool kept) {
        std::string path = (folder() / "line.jsonl").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        {
            JsonWriter w(f);
            FlashRecording::emit(w, r, kept);
        }
        std::fclose(f);
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::vector<FlashRecord> kept() { return SqliteHistory(options.history).query({}); }

    testing::ScratchDir scratch;
    RunOptions options;
    std::FILE* out = nullptr;
    std::unique_ptr<JsonWriter> json;
};

FlashRecord portRecord(const std::string& port) {
    FlashRecord r;
    r.recordId = NewRecordId();
    r.startedUtc = UtcNow();
    r.endedUtc = r.startedUtc;
    r.port = port;
    r.result = "cancelled";
    return r;
}

// A process that announced its record as kept is believed; one that announced it as not kept (its
// write failed) has it kept by the station as announced; one that ended without announcing any has
// the station's own record of what it knows.
TEST_F(StationLoopTest, EveryPortsRecordIsKeptWhetherOrNotItsProcessKeptIt) {
    TestStation station(options, json.get());
    for (const char* port : {"/dev/kept", "/dev/notkept", "/dev/silent"}) station.add(port);
    station.startDue();
    ASSERT_EQ(station.ports(), 3u);
    FlashRecord keptByChild = portRecord("/dev/kept"), notKept = portRecord("/dev/notkept");
    station.child(0).end({recordLine(keptByChild, true)}, 0);
    station.child(1).end({recordLine(notKept, false)}, 1);
    station.child(2).end({}, 137);
    station.takeNews();

    auto records = kept();
    ASSERT_EQ(records.size(), 2u);
    std::map<std::string, FlashRecord> byPort;
    for (const auto& r : records) byPort[r.port] = r;
    EXPECT_EQ(byPort.count("/dev/kept"), 0u) << "a record its process kept is not kept twice";
    ASSERT_EQ(byPort.count("/dev/notkept"), 1u);
    EXPECT_EQ(byPort["/dev/notkept"].recordId, notKept.recordId);
    EXPECT_EQ(byPort["/dev/notkept"].result, "cancelled");
    ASSERT_EQ(byPort.count("/dev/silent"), 1u);
    EXPECT_EQ(byPort["/dev/silent"].result, "failed");
}

// A cancel request the children did not get is passed on once to each running one; one the
// console already gave them (a Ctrl-Break typed at a Windows console) is not passed on, so one
// press stays one cancel request and does not become the second that ends them at once.
TEST_F(StationLoopTest, AnInterruptIsPassedOnOnlyToChildrenThatDidNotGetItThemselves) {
    struct Case {
        std::vector<bool> childrenHaveIt;  // the interrupts in order
        int passedOn;                      // interrupts each running child got from the station
    } cases[] = {
        {{false}, 1},           // Ctrl-C
        {{true}, 0},            // a typed Ctrl-Break
        {{true, true}, 0},      // two typed: the console gave both
        {{false, false}, 2},    // two Ctrl-C: the second ends them at once
        {{true, false}, 1},
    };
    for (const auto& c : cases) {
        TestStation station(options, json.get());
        station.add("/dev/a");
        station.add("/dev/b");
        station.startDue();
        for (bool have : c.childrenHaveIt) station.interrupted(have);
        for (size_t i = 0; i < station.ports(); ++i)
            EXPECT_EQ(station.child(i).interrupts, c.passedOn) << "case with " << c.childrenHaveIt.size() << " interrupts";
        // A port that has ended gets nothing.
        station.child(0).end({}, 0);
        station.takeNews();
        int before = station.child(0).interrupts;
        station.interrupted(false);
        EXPECT_EQ(station.child(0).interrupts, before);
        EXPECT_EQ(station.child(1).interrupts, c.passedOn + 1);
    }
}

// A hang-up or a stop from the system asks for the cancel once however often it comes; only the
// person's second Ctrl-C, counted apart from them, ends the ports at once.
TEST_F(StationLoopTest, HangUpsAndStopsOnlyAskForTheCancelAndOnlyASecondCtrlCEndsThePorts) {
    struct Case {
        const char* signals;  // 'H' a hang-up or stop, 'C' a Ctrl-C, in order
        int passedOn;         // interrupts each running child got from the station
    } cases[] = {
        {"HH", 1}, {"HC", 1}, {"HCC", 2}, {"CH", 1}, {"CHC", 2},
    };
    for (const auto& c : cases) {
        TestStation station(options, json.get());
        station.add("/dev/a");
        station.add("/dev/b");
        station.startDue();
        for (const char* s = c.signals; *s; ++s) {
            if (*s == 'H') station.stopRequested();
            else station.interrupted(false);
        }
        for (size_t i = 0; i < station.ports(); ++i) EXPECT_EQ(station.child(i).interrupts, c.passedOn) << c.signals;
    }
}

}  // namespace
}  // namespace vantor::cli
