/*
 * Checks how a firmware file's binary copy is named and opened, and a probe that tries a port at
 * 300 baud. BinaryOutputPath is checked against a table of paths. OpenFileAsBinary writes into a
 * temporary folder for each process, under virtual time, and its failures show up as message boxes
 * recorded by the host instead of as exceptions. PortRejects300Baud runs against a simulated port
 * whose flags decide whether the rate is accepted and whether the port exists.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "comm/modCommonStuff.h"
#include "sim/VirtualComm.h"
#include "support/VirtualTime.h"

using namespace vantor;
namespace fs = std::filesystem;

// Two rows show the collision rule: "/fw/app.bin" with an empty suffix would name itself, so it
// becomes "/fw/app_image.bin"; with suffix "3" it becomes "/fw/app_3.bin".
TEST(BinaryOutputPath, ChangesOnlyTheLastComponentAndNeverNamesTheSource) {
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"/fw/app.mot", "", "/fw/app.bin"},
        {"/fw/app.MOT", "", "/fw/app.bin"},
        {"/mot/mot.fw/app.mot", "", "/mot/mot.fw/app.bin"},  // folders keep their names
        {"/fw/app", "", "/fw/app.bin"},                       // no extension: never the source
        {"/fw.d/app", "", "/fw.d/app.bin"},
        {"/fw/app.bin", "3", "/fw/app_3.bin"},
        {"/fw/app.bin", "", "/fw/app_image.bin"},  // would be the source itself
        {"/fw/app.hex", "2", "/fw/app_2.bin"},
        {"app.s19", "", "app.bin"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(BinaryOutputPath(c.path, c.suffix), c.expected) << c.path << " + " << c.suffix;
        // Every case is also checked against its own input, so a new row cannot bring back a name
        // that overwrites the source.
        EXPECT_NE(BinaryOutputPath(c.path, c.suffix), c.path);
    }
}

class OpenFileAsBinaryTest : public vantor::testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        // The process id gives each run its own folder.
        dir = fs::temp_directory_path() / ("vantor-ofb-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        VirtualTimeTest::TearDown();
    }
    fs::path dir;
};

TEST_F(OpenFileAsBinaryTest, ReplacesAnOlderCopyAndLeavesTheSourceAlone) {
    // The longer old copy shows the output is truncated: "NEW" written over it in place would read
    // "NEW COPY THAT IS LONGER".
    for (const char* name : {"app.bin", "app"}) {
        fs::path source = dir / name;
        std::ofstream(source) << "SOURCE";
        std::string out = BinaryOutputPath(source.string(), "");
        std::ofstream(out) << "OLD COPY THAT IS LONGER";
        {
            auto f = OpenFileAsBinary(source.string(), "");
            ASSERT_TRUE(f.is_open());
            f << "NEW";
        }
        std::ifstream src(source), copy(out);
        std::string s, c;
        std::getline(src, s);
        std::getline(copy, c);
        EXPECT_EQ(s, "SOURCE") << name;
        EXPECT_EQ(c, "NEW") << name;
    }
    // No message box is shown on the successful path.
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(OpenFileAsBinaryTest, AFolderThatDoesNotExistEndsInTheBoxNotAnError) {
    // A missing parent folder gives a closed stream and exactly one box whose text starts with the
    // sub's name and an error number.
    auto f = OpenFileAsBinary((dir / "missing" / "app.mot").string(), "");
    EXPECT_FALSE(f.is_open());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].rfind("Error in sub OpenFileAsBinary, err = ", 0), 0u);
}

TEST_F(OpenFileAsBinaryTest, PortProbeOpensAClosedPortAndLeavesItOpen) {
    sim::VirtualComm port(clock);
    // The probe opens the closed port and leaves it open; a port that accepts 300 baud is not
    // reported as rejecting it.
    EXPECT_FALSE(PortRejects300Baud(port));
    EXPECT_TRUE(port.PortOpen());
    port.accepts300Baud = false;
    EXPECT_TRUE(PortRejects300Baud(port));
    // A port that does not exist answers false, the same as one that accepts the rate.
    sim::VirtualComm missing(clock);
    missing.portExists = false;
    EXPECT_FALSE(PortRejects300Baud(missing)) << "errors give False";
}
