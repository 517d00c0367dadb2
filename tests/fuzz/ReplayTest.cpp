// Replays every seed and every kept regression input through its fuzz target, in the ordinary build
// and in the sanitizer build, so an input that once broke a parser keeps being tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzTarget.h"

namespace vantor::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = VANTOR_FUZZ_DIR;

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (auto& [name, body] : registry()) names.push_back(name);
    return names;
}

std::vector<fs::path> inputsOf(const std::string& target, const char* kind) {
    std::vector<fs::path> files;
    fs::path dir = kFuzzDir / kind / target;
    if (fs::is_directory(dir))
        for (auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

Bytes contentsOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

// Runs one kept input; true when it was accepted, a failure when a promise broke.
bool replay(Body body, const fs::path& file) {
    const Bytes input = contentsOf(file);
    try {
        return runOne(body, input.data(), input.size());
    } catch (const std::exception& e) {
        ADD_FAILURE() << file.string() << ": " << e.what();
        return false;
    }
}

// The seeds are good files, so that the checks on an accepted file run from the first input on.
TEST_P(FuzzReplay, EverySeedIsAcceptedAndKeepsThePromises) {
    const Body body = registry().at(GetParam());
    const auto seeds = inputsOf(GetParam(), "corpus");
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << (kFuzzDir / "corpus" / GetParam());
    for (const auto& file : seeds) EXPECT_TRUE(replay(body, file)) << file.string() << " was refused";
    EXPECT_TRUE(Scratch::instance().entries().empty()) << "files left in " << Scratch::instance().folder();
}

// Inputs that once broke a promise: refused or accepted, they must now keep every promise.
TEST_P(FuzzReplay, EveryRegressionInputKeepsThePromises) {
    const Body body = registry().at(GetParam());
    for (const auto& file : inputsOf(GetParam(), "regressions")) replay(body, file);
    EXPECT_TRUE(Scratch::instance().entries().empty()) << "files left in " << Scratch::instance().folder();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A folder of inputs under a name that no target answers to would never be replayed.
TEST(FuzzReplayLayout, EveryInputFolderBelongsToATarget) {
    for (const char* kind : {"corpus", "regressions"}) {
        fs::path dir = kFuzzDir / kind;
        if (!fs::is_directory(dir)) continue;
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_TRUE(registry().count(e.path().filename().string())) << e.path();
    }
}

// The frame itself: a broken promise is reported, a refusal is not, a foreign exception escapes.
TEST(FuzzFrame, TellsARefusalFromABrokenPromise) {
    EXPECT_NO_THROW(runOne([](const uint8_t*, size_t) { raise(4000, "x", "refused"); }, nullptr, 0));
    EXPECT_THROW(runOne([](const uint8_t*, size_t) { broken("promise"); }, nullptr, 0), InvariantBroken);
    EXPECT_THROW(runOne([](const uint8_t*, size_t) { throw std::out_of_range("stoi"); }, nullptr, 0),
                 std::out_of_range);
}

TEST(FuzzFrame, ProgressOutsideAPercentageIsABrokenPromise) {
    for (float bad : {-0.5f, 100.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        ProgressGuard guard;
        EXPECT_THROW(guard.proxy()->RaiseDownloadProgress(bad), InvariantBroken) << bad;
    }
    ProgressGuard guard;
    guard.proxy()->RaiseFileVerifyProgress(0);
    guard.proxy()->RaiseFileVerifyProgress(100);
    EXPECT_EQ(guard.reports(), 2);
}

}  // namespace
}  // namespace vantor::fuzz
