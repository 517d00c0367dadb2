// The watch of a station: devices matching a glob, each appearance once, told by the system.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ports/PortWatcher.h"
#include "support/ScratchDir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// Waits (briefly) for the watcher's news and takes it.
std::vector<std::string> news(PortWatcher& w) {
    pollfd p{w.fd(), POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return {};
    return w.appeared();
}

void touch(const fs::path& p) { std::ofstream(p) << ""; }

TEST(PortWatcher, EachAppearanceOnceAndAgainAfterTheDeviceWasGone) {
    testing::ScratchDir dir;
    fs::path folder = dir.path();
    touch(folder / "ttyUSB0");
    PortWatcher watcher((folder / "ttyUSB*").string());
    ASSERT_EQ(watcher.error(), "");
    EXPECT_EQ(watcher.present(), std::vector<std::string>{(folder / "ttyUSB0").string()})
        << "there at the start: present, not appeared";

    touch(folder / "ttyUSB1");
    EXPECT_EQ(news(watcher), std::vector<std::string>{(folder / "ttyUSB1").string()});
    touch(folder / "other");
    EXPECT_EQ(news(watcher), std::vector<std::string>{}) << "a name the glob does not match";

    // Gone and back between two looks: it appeared again.
    fs::remove(folder / "ttyUSB1");
    touch(folder / "ttyUSB1");
    EXPECT_EQ(news(watcher), std::vector<std::string>{(folder / "ttyUSB1").string()});
    // Gone, seen gone, and back.
    fs::remove(folder / "ttyUSB0");
    EXPECT_EQ(news(watcher), std::vector<std::string>{});
    touch(folder / "ttyUSB0");
    EXPECT_EQ(news(watcher), std::vector<std::string>{(folder / "ttyUSB0").string()});
    // Nothing new: nothing to tell, and nothing to wake for.
    pollfd p{watcher.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0);
}

TEST(PortWatcher, AFolderThatCannotBeWatchedIsSaid) {
    PortWatcher watcher("/no/such/folder/tty*");
    EXPECT_NE(watcher.error().find("cannot watch /no/such/folder"), std::string::npos) << watcher.error();
}

}  // namespace
}  // namespace vantor
