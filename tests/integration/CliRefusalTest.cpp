// Files that can never be sent as they are, refused by `vantor verify` as a user meets them: real
// processes, files made by independent tools (srec_cat, gzip).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "cli/commands/SampleFirmware.h"
#include "support/CliProcess.h"

namespace {

namespace fs = std::filesystem;
using vantor::Bytes;
using vantor::cli::SampleFirmware;
using Outcome = vantor::testing::ProcessOutcome;

class CliRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vantor-refusal-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::create_directory(dir / "tmp");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const Bytes& data) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                  static_cast<std::streamsize>(data.size()));
        return p.string();
    }
    std::string tool(const std::string& command, const std::string& output) {
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return (dir / output).string();
    }
    // A Kestrel firmware image of `size` bytes as srec_cat writes it (S2 records past 64 KiB).
    std::string kestrelFirmware(size_t size) {
        std::string bin = write("fw.bin", SampleFirmware::image(size));
        return tool("srec_cat '" + bin + "' -Binary -o '" + (dir / "fw.mot").string() + "' -Motorola", "fw.mot");
    }
    Outcome verify(const std::string& model, const std::string& file, double seconds = 60) {
        return vantor::testing::runVantor({"verify", "-m", model, "--no", file}, seconds,
                                          {"TMPDIR=" + (dir / "tmp").string()});
    }

    fs::path dir;
};

TEST_F(CliRefusal, AKestrelFileTheSixteenBitLengthCannotAnnounceIsRefusedWithItsSizeAndTheLimit) {
    Outcome fits = verify("Kestrel", kestrelFirmware(65535));
    EXPECT_EQ(fits.exitCode, 0) << fits.out << fits.err;

    std::string file = kestrelFirmware(65536);
    Outcome refused = verify("Kestrel", file);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("4007"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("The firmware file " + file + " holds 65536 bytes"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("at most 65535 bytes"), std::string::npos) << refused.err;
}

TEST_F(CliRefusal, ANamedPipeInPlaceOfTheFirmwareIsRefusedAtOnceWithoutWaitingForAWriter) {
    const std::string pipe = (dir / "p.mot").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    Outcome refused = verify("Kestrel", pipe, 10);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("11005"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(pipe + " is not a regular file (a named pipe)"), std::string::npos) << refused.err;
}

TEST_F(CliRefusal, APackageThatExpandsBeyondTheLimitIsRefusedQuicklyAndLeavesNoTemporaryFile) {
    // 65 MiB of zeros compress to some 65 KiB.
    const fs::path plain = dir / "bomb";
    {
        std::ofstream out(plain, std::ios::binary);
        std::string zeros(1 << 20, '\0');
        for (int i = 0; i < 65; ++i) out << zeros;
    }
    std::string package = tool("gzip -n -f '" + plain.string() + "'", "bomb.gz");
    EXPECT_LT(fs::file_size(package), 1u << 20);

    auto start = std::chrono::steady_clock::now();
    Outcome refused = verify("Egret", package);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("4007"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("The package file " + package + " expands to more than 64 MiB"), std::string::npos)
        << refused.err;
    EXPECT_LT(seconds, 30.0);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
