/*
 * Follows terminal resizes on POSIX: a SIGWINCH handler bumps one process-wide counter, and
 * resized() compares it with the count this object last saw. The constructor installs the handler,
 * keeping the previous one, which the destructor puts back.
 */
#include "cli/terminal/TerminalWidth.h"

#include <sys/ioctl.h>

#include <atomic>
#include <csignal>

namespace vantor::cli {

namespace {
std::atomic<unsigned> gResizes{0};
struct sigaction gPrevious {};

// Only an atomic increment, since the handler may interrupt any code.
void onResize(int) { gResizes.fetch_add(1); }
}  // namespace

int TerminalWidth::query(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

TerminalWidth::TerminalWidth(int fd) : fd_(fd), columns_(0), seenResizes_(gResizes.load()) {
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &gPrevious);
}

TerminalWidth::~TerminalWidth() { sigaction(SIGWINCH, &gPrevious, nullptr); }

bool TerminalWidth::resized() {
    unsigned now = gResizes.load();
    if (now == seenResizes_) return false;
    seenResizes_ = now;
    // Whoever asks first after a resize must see the new size too.
    columns_ = 0;
    return true;
}

}  // namespace vantor::cli
