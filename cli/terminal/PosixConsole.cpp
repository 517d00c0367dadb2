#include <unistd.h>

#include <atomic>
#include <csignal>

#include "cli/terminal/Console.h"
#include "comm/PosixLatencyControls.h"

namespace vantor::cli {

namespace {
std::atomic<int> gInterrupts{0};
std::atomic<bool> gStationGone{false};
std::atomic<intptr_t> gPort{-1};
struct sigaction gStationGoneBefore {};

// The station that started this flash has died: a cancel request, never the second Ctrl-C that
// ends the process at once, so the flash ends cleanly and its record is kept.
void onStationGone(int) { gStationGone = true; }

void onInterrupt(int) {
    if (gInterrupts.fetch_add(1) >= 1) {
        // A second Ctrl-C: end at once, with the port closed so the line is not left held, and an
        // adapter's latency settings put back as the next program expects to find them.
        intptr_t fd = gPort.load();
        if (fd >= 0) {
            restoreLatencyAtOnce(static_cast<int>(fd));
            ::close(static_cast<int>(fd));
        }
        static const char msg[] = "\nInterrupted: port closed.\n";
        (void)!::write(2, msg, sizeof msg - 1);
        _exit(1);
    }
}
}  // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

bool errorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool outputDrawsInPlace() { return isatty(STDOUT_FILENO) != 0; }

void catchInterrupts() {
    gInterrupts = 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction gone {};
    gone.sa_handler = onStationGone;
    sigemptyset(&gone.sa_mask);
    sigaction(kStationGoneSignal, &gone, &gStationGoneBefore);
}

void releaseInterrupts() {
    std::signal(SIGINT, SIG_DFL);
    // As it was: ignored in a station's flash process, whose record is kept after this.
    sigaction(kStationGoneSignal, &gStationGoneBefore, nullptr);
}

int interrupts() { return gInterrupts.load() + (gStationGone.load() ? 1 : 0); }

void setPortToCloseOnInterrupt(intptr_t handle) { gPort = handle; }

}  // namespace vantor::cli
