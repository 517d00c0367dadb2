// The terminal's width as the system reports it, and again after the window is resized.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal/TerminalWidth.h"

namespace vantor::cli {
namespace {

// Each test gets a fresh pseudo-terminal whose window starts 57 columns wide; TerminalWidth reads
// the slave end, and the master end is where sizes are set.
class PosixTerminalWidth : public ::testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = 57;
        size.ws_row = 20;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    }
    void TearDown() override {
        ::close(slave);
        ::close(master);
    }
    // Sets the window size through the master end; the size change alone does not reach
    // TerminalWidth, so the tests raise SIGWINCH themselves.
    void resize(unsigned short columns) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 20;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    }
    int master = -1, slave = -1;
};

TEST_F(PosixTerminalWidth, FollowsTheWindowAfterEachResize) {
    TerminalWidth width(slave);
    EXPECT_EQ(width.columns(), 57);
    EXPECT_FALSE(width.resized());
    resize(33);
    // Until the resize is signalled the width read last holds (it is not asked for on every line).
    EXPECT_EQ(width.columns(), 57);
    ::raise(SIGWINCH);
    // resized() reports true once for each signal and then clears, so the second call is false.
    EXPECT_TRUE(width.resized());
    EXPECT_FALSE(width.resized()) << "once per resize";
    EXPECT_EQ(width.columns(), 33);
    resize(120);
    ::raise(SIGWINCH);
    // columns() picks up the new size once the signal has come, even without a call to resized()
    // in between.
    EXPECT_EQ(width.columns(), 120);
}

// A pipe has no window size, so query() gives 0; the width then comes from COLUMNS when it holds a
// number, and from kFallback when it is unset or not a number.
TEST_F(PosixTerminalWidth, WithoutATerminalItTakesColumnsOrEighty) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The value is copied into keep because the pointer getenv returns may no longer be valid
    // after the unsetenv and setenv calls below.
    const char* saved = getenv("COLUMNS");
    std::string keep = saved ? saved : "";
    unsetenv("COLUMNS");
    EXPECT_EQ(TerminalWidth::query(pipeEnds[1]), 0);
    EXPECT_EQ(TerminalWidth(pipeEnds[1]).columns(), TerminalWidth::kFallback);
    setenv("COLUMNS", "132", 1);
    EXPECT_EQ(TerminalWidth(pipeEnds[1]).columns(), 132);
    setenv("COLUMNS", "wide", 1);
    EXPECT_EQ(TerminalWidth(pipeEnds[1]).columns(), TerminalWidth::kFallback);
    if (saved) setenv("COLUMNS", keep.c_str(), 1);
    else unsetenv("COLUMNS");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace vantor::cli
