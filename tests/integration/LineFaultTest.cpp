// The line failing under a real flash: the vantor command against the simulator behind a
// pseudo-terminal, in real time, with the scanner's end killed, its device path taken away, or the
// port wanted by a second flash at the same time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands/SampleFirmware.h"
#include "support/CliProcess.h"

namespace vantor::testing {
namespace {

namespace fs = std::filesystem;
using cli::SampleFirmware;
using Clock = std::chrono::steady_clock;

const char* const kNoSuchPort = "The specified port does not exist on the system.";
const char* const kInUse = "The specified port is already in use by another application.";
const char* const kLost = "The connection to the port was lost";
// The longest answer the Kestrel download waits for is a block's, 5 s counted on whole seconds.
constexpr double kLongestWait = 5 + 1;

class LineFault : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vantor-line-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        image = SampleFirmware::image(8192);
        file = (dir / "app.mot").string();
        std::ofstream(file) << SampleFirmware::sRecords(image, "line-fault");
    }
    void TearDown() override { fs::remove_all(dir); }

    // A simulated Kestrel behind a pseudo-terminal reached through `link`, once it is listening.
    std::unique_ptr<CliProcess> simulator(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"simulate", "-m",   "Kestrel", "--link", link(), "--id", SampleFirmware::kId,
                                         "--base",   SampleFirmware::kBaseNumber};
        args.insert(args.end(), more.begin(), more.end());
        auto p = std::make_unique<CliProcess>(args);
        EXPECT_TRUE(p->waitForOutput("Press Ctrl-C", 10));
        return p;
    }
    // A user-mode flash (no boot-loader upload, so the download comes soon) on this port.
    std::unique_ptr<CliProcess> flash(const std::string& port, const std::vector<std::string>& environment = {}) {
        return std::make_unique<CliProcess>(
            std::vector<std::string>{"flash", "-p", port, "-m", "Kestrel", "--user-mode", file}, environment);
    }
    static double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

    std::string link() const { return (dir / "scanner").string(); }
    std::string dump() const { return (dir / "flashed.bin").string(); }
    Bytes dumped() const {
        std::ifstream in(dump(), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    Bytes image;
    std::string file;
};

TEST_F(LineFault, AScannerEndKilledMidDownloadEndsTheFlashAtOnceAndLeavesNothingBehind) {
    auto sim = simulator();
    auto first = flash(link());
    ASSERT_TRUE(first->waitForOutput("Download  20%", 30));
    sim->signal(SIGKILL);
    const auto killed = Clock::now();
    ProcessOutcome o = first->finish(30);
    const double took = secondsSince(killed);

    EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
    EXPECT_LE(took, kLongestWait) << "waited longer than any answer of the protocol";
    EXPECT_NE(o.err.find(kLost), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("Result: failed"), std::string::npos) << o.out;
    EXPECT_TRUE(first->groupGone()) << "something the flash started is still running";
    EXPECT_EQ(sim->finish(5).exitCode, 128 + SIGKILL);

    // The killed simulator could not take its link away; the port behind it is gone, and that is
    // all a later flash meets: nothing holds it.
    ProcessOutcome again = flash(link())->finish(30);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find(kNoSuchPort), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find(kInUse), std::string::npos) << again.err;
}

TEST_F(LineFault, APortNumbersDeviceThatGoesAwayMidDownloadEndsTheFlashAtOnce) {
    // Port 7 is the simulator's pseudo-terminal by way of VANTOR_COM7 and the link; stopping the
    // simulator takes both the terminal and the link away.
    const std::vector<std::string> com7 = {"VANTOR_COM7=" + link()};
    auto sim = simulator();
    auto first = flash("7", com7);
    ASSERT_TRUE(first->waitForOutput("Download  20%", 30));
    sim->signal(SIGTERM);
    const auto stopped = Clock::now();
    ProcessOutcome o = first->finish(30);
    const double took = secondsSince(stopped);

    EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
    EXPECT_LE(took, kLongestWait);
    EXPECT_NE(o.err.find(kLost), std::string::npos) << o.err;
    EXPECT_TRUE(first->groupGone());
    EXPECT_EQ(sim->finish(10).exitCode, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));

    ProcessOutcome again = flash("7", com7)->finish(30);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find(kNoSuchPort), std::string::npos) << again.err;
}

TEST_F(LineFault, APathRemovedWhileTheDeviceStaysDoesNotDisturbTheOpenPort) {
    // The open port holds the device itself, not its name: taking the name away mid-download
    // changes nothing for this flash, only for the next one.
    const std::vector<std::string> com7 = {"VANTOR_COM7=" + link()};
    auto sim = simulator({"--dump", dump(), "--once"});
    auto first = flash("7", com7);
    ASSERT_TRUE(first->waitForOutput("Download  20%", 30));
    ASSERT_TRUE(fs::remove(link()));
    ProcessOutcome o = first->finish(60);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_EQ(sim->finish(10).exitCode, 0);
    EXPECT_EQ(dumped(), image);

    ProcessOutcome again = flash("7", com7)->finish(30);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find(kNoSuchPort), std::string::npos) << again.err;
}

TEST_F(LineFault, ASecondFlashOnAPortInUseIsRefusedAndTheFirstCompletes) {
    auto sim = simulator({"--dump", dump(), "--once"});
    auto first = flash(link());
    ASSERT_TRUE(first->waitForOutput("Download  20%", 30));

    const auto asked = Clock::now();
    ProcessOutcome second = flash(link())->finish(30);
    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_NE(second.err.find("Error Number: 8008"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find(kInUse), std::string::npos) << second.err;
    // A port held by another program is not tried again.
    EXPECT_LT(secondsSince(asked), 5.0);

    ProcessOutcome o = first->finish(60);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("[done] Scanner in Scan Mode"), std::string::npos) << o.out;
    EXPECT_EQ(sim->finish(10).exitCode, 0);
    EXPECT_EQ(dumped(), image);
}

}  // namespace
}  // namespace vantor::testing
