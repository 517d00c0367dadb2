// The command with trusted keys, against `vantor simulate` on a pseudo-terminal: keys and signatures
// made by the minisign tool; a refused file leaves the simulated scanner without a single byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands/SampleFirmware.h"
#include "support/CliProcess.h"

namespace {

namespace fs = std::filesystem;
using vantor::Bytes;
using vantor::cli::SampleFirmware;
using Outcome = vantor::testing::ProcessOutcome;
using Process = vantor::testing::CliProcess;

class CliSignature : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
        std::string templ = (fs::temp_directory_path() / "vantor-sig-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        ASSERT_EQ(std::system(("minisign -G -W -p " + path("line.pub") + " -s " + path("line.key") + " >/dev/null").c_str()), 0);
        image = SampleFirmware::image(4096 + 512);
        std::ofstream(path("app.mot")) << SampleFirmware::sRecords(image, "cli-signature");
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void sign(const std::string& file) {
        ASSERT_EQ(std::system(("minisign -S -s " + path("line.key") + " -m " + file + " -t 'release 7 approved' >/dev/null").c_str()), 0);
    }
    std::unique_ptr<Process> simulator() {
        auto p = std::make_unique<Process>(std::vector<std::string>{
            "simulate", "-m", "Kestrel", "--link", path("scanner"), "--dump", path("flashed.bin"), "--once", "--id",
            SampleFirmware::kId, "--base", SampleFirmware::kBaseNumber});
        EXPECT_TRUE(p->waitForOutput("Press Ctrl-C", 10));
        return p;
    }
    Bytes dumped() const {
        std::ifstream in(path("flashed.bin"), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    Bytes image;
};

TEST_F(CliSignature, ASignedFileIsFlashedAndItsSignerAndCommentAreShown) {
    sign(path("app.mot"));
    auto sim = simulator();
    Outcome flash = vantor::testing::runVantor({"flash", "-p", path("scanner"), "-m", "Kestrel", "--trusted-key",
                                                path("line.pub"), "--require-signature", path("app.mot")}, 90);
    EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
    EXPECT_NE(flash.out.find("signed by key"), std::string::npos) << flash.out;
    EXPECT_NE(flash.out.find("trusted comment: release 7 approved"), std::string::npos) << flash.out;
    EXPECT_EQ(sim->finish(10).exitCode, 0);
    EXPECT_EQ(dumped(), image);

    Outcome json = vantor::testing::runVantor({"verify", "-m", "Kestrel", "--json", "--trusted-key", path("line.pub"),
                                               path("app.mot")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"type\":\"signature\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"trusted_comment\":\"release 7 approved\""), std::string::npos) << json.out;
}

TEST_F(CliSignature, AnUnsignedFileUnderTheRequirementNeverReachesTheScanner) {
    auto sim = simulator();
    Outcome flash = vantor::testing::runVantor({"flash", "-p", path("scanner"), "-m", "Kestrel", "--trusted-key",
                                                path("line.pub"), "--require-signature", path("app.mot")}, 60);
    EXPECT_EQ(flash.exitCode, 1);
    EXPECT_NE(flash.err.find("11000"), std::string::npos) << flash.err;
    EXPECT_NE(flash.err.find("minisign -Sm"), std::string::npos) << flash.err;
    sim->signal(SIGINT);
    sim->finish(10);
    EXPECT_TRUE(dumped().empty());
}

}  // namespace
