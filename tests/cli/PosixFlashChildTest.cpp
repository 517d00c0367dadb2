// A station's port process on POSIX: how it ended is learned from the system or taken for a failure.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <string>
#include <vector>

#include "cli/station/FlashChild.h"

namespace vantor::cli {
namespace {

// Runs this test program itself as the port's process, running no test (it ends with status 0),
// and reads its pipes until both close.
int runToEnd(FlashChild& child) {
    EXPECT_EQ(child.startError(), "");
    std::vector<std::string> lines;
    for (int i = 0; i < 1000 && !child.drained(); ++i) {
        std::vector<pollfd> fds;
        if (child.outFd() >= 0) fds.push_back({child.outFd(), POLLIN, 0});
        if (child.errFd() >= 0) fds.push_back({child.errFd(), POLLIN, 0});
        poll(fds.data(), fds.size(), 50);
        child.readOut(lines);
        child.readErr();
    }
    EXPECT_TRUE(child.drained());
    return child.wait();
}

TEST(PosixFlashChild, AProcessWhoseEndCannotBeLearnedHasFailedNotSucceeded) {
    {
        FlashChild learned({"--gtest_filter=-*"});
        EXPECT_EQ(runToEnd(learned), 0);
    }
    // With SIGCHLD ignored the system reaps the process itself and waitpid can only fail.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGCHLD, &ignore, &before);
    {
        FlashChild unknown({"--gtest_filter=-*"});
        EXPECT_NE(runToEnd(unknown), 0);
        EXPECT_NE(unknown.errorText().find("could not be learned"), std::string::npos) << unknown.errorText();
    }
    sigaction(SIGCHLD, &before, nullptr);
}

}  // namespace
}  // namespace vantor::cli
