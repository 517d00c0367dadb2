// The vantor command as scripts and people use it: real processes, pseudo-terminals, real time.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/SampleFirmware.h"
#include "support/CliProcess.h"

namespace {

namespace fs = std::filesystem;
using vantor::Bytes;
using vantor::cli::SampleFirmware;

using Outcome = vantor::testing::ProcessOutcome;
using Process = vantor::testing::CliProcess;

Outcome run(const std::vector<std::string>& args, double seconds = 60) { return vantor::testing::runVantor(args, seconds); }

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vantor-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Sample Kestrel firmware; the identity bytes can be changed to make a file for another scanner.
    std::string firmware(const std::string& name, uint8_t idLow = 0x0A) {
        image = SampleFirmware::image(4096 + 512);
        image[0xFFF] = idLow;
        fs::path p = dir / name;
        std::ofstream(p) << SampleFirmware::sRecords(image, "cli-test");
        return p.string();
    }
    // Starts `vantor simulate` for a Kestrel and waits until its port exists.
    std::unique_ptr<Process> simulator(const std::string& id = SampleFirmware::kId) {
        std::vector<std::string> args = {"simulate", "-m", "Kestrel", "--link", link(), "--dump", dump(), "--once",
                                         "--id", id, "--base", SampleFirmware::kBaseNumber};
        auto p = std::make_unique<Process>(args);
        EXPECT_TRUE(p->waitForOutput("Press Ctrl-C", 10));
        return p;
    }
    std::string link() const { return (dir / "scanner").string(); }
    std::string dump() const { return (dir / "flashed.bin").string(); }
    Bytes dumped() const {
        std::ifstream in(dump(), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    Bytes image;
};

TEST_F(Cli, FlashIntoTheSimulatorSucceedsAndTheImageMatches) {
    std::string file = firmware("app.mot");
    auto sim = simulator();
    Outcome flash = run({"flash", "-p", link(), "-m", "kestrel", file}, 90);
    EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
    EXPECT_NE(flash.out.find("[done] Scanner in Scan Mode"), std::string::npos) << flash.out;
    Outcome simulated = sim->finish(10);
    EXPECT_EQ(simulated.exitCode, 0) << simulated.err;
    EXPECT_EQ(dumped(), image);
}

TEST_F(Cli, AFileForAnotherScannerIsRefused) {
    Outcome verify = run({"verify", "-m", "Kestrel", firmware("other.mot", 0x77)});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.err.find("+-- message"), std::string::npos) << verify.err;
    EXPECT_NE(verify.out.find("Result: failed"), std::string::npos);
}

TEST_F(Cli, AMissingPortIsReportedWithTheSystemsText) {
    Outcome flash = run({"flash", "-p", (dir / "no-such-port").string(), "-m", "Kestrel", firmware("app.mot")}, 60);
    EXPECT_EQ(flash.exitCode, 1);
    EXPECT_NE(flash.err.find("The specified port does not exist on the system."), std::string::npos) << flash.err;
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    EXPECT_EQ(run({"flash", "-m", "Kestrel"}).exitCode, 2);
    EXPECT_EQ(run({"verify", "-m", "NoSuchModel", firmware("app.mot")}).exitCode, 1);
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
}

TEST_F(Cli, AQuestionAnsweredNoStopsBeforeTheErase) {
    std::string file = firmware("app.mot");
    auto sim = simulator("0001");  // a scanner of another identity than the file's 000A
    std::string trace = (dir / "trace.txt").string();
    // --trace-file alone asks for the trace (it used to be left unwritten without --trace).
    Outcome flash = run({"flash", "-p", link(), "-m", "Kestrel", "--user-mode", "--internal", "--no", "--trace-file", trace, file},
                        90);
    EXPECT_EQ(flash.exitCode, 1) << flash.out << flash.err;
    EXPECT_NE(flash.err.find("The ID within the file does not match the ID retreived from the scanner."),
              std::string::npos)
        << flash.err;
    EXPECT_NE(flash.err.find("No (--no)"), std::string::npos) << flash.err;
    std::ifstream in(trace);
    std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // What was sent once the boot loader runs at 38400 baud: the identity request, but no erase.
    size_t loaderRuns = traced.find("settings 38400,N,8,1");
    ASSERT_NE(loaderRuns, std::string::npos) << traced;
    std::string afterHandshake = traced.substr(loaderRuns);
    EXPECT_NE(afterHandshake.find(">> 49"), std::string::npos) << "the identity was asked for";
    EXPECT_EQ(afterHandshake.find(">> 45"), std::string::npos) << "nothing may be erased after a No";
}

TEST_F(Cli, JsonOutputIsOneObjectPerLine) {
    Outcome verify = run({"verify", "-m", "1", "--json", firmware("app.mot")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    std::istringstream lines(verify.out);
    std::string line, last;
    int progress = 0;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_EQ(line.rfind("{\"type\":\"", 0), 0u) << line;
        if (line.find("\"FileVerifyProgress\"") != std::string::npos) ++progress;
        last = line;
    }
    EXPECT_GT(progress, 0);
    EXPECT_NE(last.find("\"type\":\"result\""), std::string::npos) << last;
    EXPECT_NE(last.find("\"ok\":true"), std::string::npos) << last;
    EXPECT_NE(verify.out.find("\"id\":\"000A\""), std::string::npos) << verify.out;
}

TEST_F(Cli, CtrlCDuringTheRetriesCancelsTheFlash) {
    // A port where nobody answers: the boot-loader wake-up fails and the control retries.
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Process flash({"flash", "-p", name, "-m", "Kestrel", firmware("app.mot")});
    ASSERT_TRUE(flash.waitForOutput("Scanner in Flash Mode", 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    flash.signal(SIGINT);
    Outcome o = flash.finish(40);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("Flash procedure canceled."), std::string::npos) << o.err;
    ::close(slave);
    ::close(master);
}

TEST_F(Cli, DemoExitsWithZero) {
    Outcome demo = run({"demo"}, 120);
    EXPECT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("matches the file"), std::string::npos) << demo.out;
}

}  // namespace
