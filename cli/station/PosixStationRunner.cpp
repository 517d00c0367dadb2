#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include "cli/output/JsonWriter.h"
#include "cli/station/FlashChild.h"
#include "cli/station/StationLoop.h"
#include "cli/station/StationOptions.h"
#include "cli/station/StationRunner.h"
#include "ports/PortWatcher.h"

namespace vantor::cli {

namespace {

constexpr int kTickMs = 100;

int gSignalPipe[2] = {-1, -1};

void onSignal(int sig) {
    char c = static_cast<char>(sig);
    (void)!::write(gSignalPipe[1], &c, 1);
}

// The ports named on the command line, each glob expanded, each device once.
bool expandPorts(const RunOptions& o, std::vector<std::string>& ports) {
    std::vector<std::string> entries = o.ports;
    for (const auto& list : o.portLists)
        for (const auto& e : SplitPortList(list)) entries.push_back(e);
    std::set<std::string> seen;
    auto add = [&](const std::string& device) {
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(device, ec);
        std::string key = ec ? device : canonical.string();
        if (seen.insert(key).second) ports.push_back(device);
    };
    for (const auto& entry : entries) {
        if (!IsGlob(entry)) {
            add(entry);
            continue;
        }
        glob_t g{};
        int rc = ::glob(entry.c_str(), 0, nullptr, &g);
        if (rc == 0)
            for (size_t i = 0; i < g.gl_pathc; ++i) add(g.gl_pathv[i]);
        globfree(&g);
        if (rc != 0) {
            std::cerr << "vantor: no port matches '" << entry << "'\n";
            return false;
        }
    }
    return true;
}

class Station : public StationLoop<FlashChild> {
public:
    Station(const RunOptions& options, JsonWriter* json, PortWatcher* watcher)
        : StationLoop(options, json, isatty(STDOUT_FILENO) != 0,
                      [](const std::vector<std::string>& arguments) { return std::make_unique<FlashChild>(arguments); },
                      [](const std::string& device) { return device; }),
          watcher_(watcher) {}

    // Runs until every flash has ended (and, when watching, until Ctrl-C or --count).
    void run() {
        while (!done()) {
            startDue();
            std::vector<pollfd> fds = pollSet();
            int r = ::poll(fds.data(), fds.size(), timeoutMs());
            if (r < 0 && errno != EINTR) break;
            takeSignals();
            if (watcher_ && fds.size() > 1 && fds[1].fd == watcher_->fd() && fds[1].revents) appeared(watcher_->appeared());
            takeNews();
        }
    }

private:
    bool watching() const override { return watcher_ != nullptr; }

    // While flashes run the table is redrawn a few times a second; while the station only waits
    // for devices it sleeps until the system has news for it.
    int timeoutMs() const {
        if (anyRunning()) return kTickMs;
        auto due = nextDue();
        if (!due) return -1;
        return static_cast<int>(*due * 1000) + 1;
    }

    std::vector<pollfd> pollSet() const {
        std::vector<pollfd> fds{{gSignalPipe[0], POLLIN, 0}};
        if (watcher_ && watcher_->fd() >= 0) fds.push_back({watcher_->fd(), POLLIN, 0});
        for (auto& f : flashes_) {
            if (f->port.finished()) continue;
            if (f->child->outFd() >= 0) fds.push_back({f->child->outFd(), POLLIN, 0});
            if (f->child->errFd() >= 0) fds.push_back({f->child->errFd(), POLLIN, 0});
        }
        return fds;
    }

    // Ctrl-C is the person at the terminal, and a second one ends the ports at once; a hang-up
    // or SIGTERM comes from the system (a terminal closing sends two, a service manager's stop
    // may come again) and only ever asks for the cancel.
    void takeSignals() {
        char buf[16];
        ssize_t n;
        while ((n = ::read(gSignalPipe[0], buf, sizeof buf)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == SIGINT) interrupted();
                else stopRequested();
            }
    }

    PortWatcher* watcher_;
};

class SignalScope {
public:
    SignalScope() {
        if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) gSignalPipe[0] = gSignalPipe[1] = -1;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // A hang-up (the terminal closed under the station) or SIGTERM is a cancel request like a
        // first Ctrl-C: the ports' flashes end cleanly and every record is kept.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~SignalScope() {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
};

}  // namespace

bool StationAvailable() { return true; }

int RunStation(const RunOptions& options) {
    std::vector<std::string> ports;
    if (auto status = StationStopsBeforeAnyPort(options, expandPorts, ports)) return *status;

    std::unique_ptr<JsonWriter> json;
    if (options.json) json = std::make_unique<JsonWriter>(stdout);
    SignalScope signals;
    std::unique_ptr<PortWatcher> watcher;
    if (!options.watch.empty()) {
        watcher = std::make_unique<PortWatcher>(options.watch);
        if (!watcher->error().empty()) {
            std::cerr << "vantor: " << watcher->error() << "\n";
            return 1;
        }
    }
    Station station(options, json.get(), watcher.get());
    if (watcher) NoteWatching(station.table(), options, watcher->present());
    for (const auto& device : ports) station.add(device);
    station.run();
    return station.finish();
}

}  // namespace vantor::cli
