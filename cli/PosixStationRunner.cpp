/*
 * Flashes many serial ports at once, each in its own FlashChild process, and shows progress in a
 * StationTable or as JSON lines. RunStation checks usage, expands the port list, verifies the file
 * once, then drives Station::run. Each pass of run's poll loop starts the queued ports that are
 * due, then takes signals arriving through a self-pipe and devices reported by a PortWatcher. It
 * also reads each child's JSON lines into that port's StationPort row and FlashRecord. A port that
 * ends without its own record gets one made by the station, and finish reports all records and
 * returns the exit status.
 */
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cli/ControlSession.h"
#include "cli/FlashChild.h"
#include "cli/FlashRecording.h"
#include "cli/JsonLine.h"
#include "cli/JsonWriter.h"
#include "cli/PortWatcher.h"
#include "cli/StationOptions.h"
#include "cli/StationPort.h"
#include "cli/StationRunner.h"
#include "cli/StationSummary.h"
#include "cli/StationTable.h"
#include "cli/TerminalWidth.h"
#include "VantorVersion.h"

namespace vantor::cli {

namespace {

// A device node may appear before udev has given it its group and the adapter is ready; a
// station that opened it at once would be refused.
constexpr double kSettleSeconds = 0.5;
// Poll interval while any flash runs, so the table is redrawn about ten times a second.
constexpr int kTickMs = 100;

// A self-pipe: the handler writes the signal number as one byte, and the poll loop reads it from
// index 0. SignalScope makes both ends non-blocking, so the handler never blocks; when the pipe is
// full, extra bytes are lost.
int gSignalPipe[2] = {-1, -1};

// Only write is called here, so the handler does nothing beyond what a signal handler may do.
void onSignal(int sig) {
    char c = static_cast<char>(sig);
    (void)!::write(gSignalPipe[1], &c, 1);
}

// Seconds on the monotonic clock, used only to compare due times and measure durations.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The ports named on the command line, each glob expanded, each device once.
bool expandPorts(const RunOptions& o, std::vector<std::string>& ports) {
    // Duplicates are found by weakly_canonical path, so a link and the device it points to count
    // once. When resolving fails, the raw string is the key. Ports keep the order of their first
    // appearance.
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
        // A glob with no match, or a glob error, prints the pattern and makes RunStation exit 2
        // before anything is flashed.
        if (rc != 0) {
            std::cerr << "vantor: no port matches '" << entry << "'\n";
            return false;
        }
    }
    return true;
}

// One flash of one port: its row in the table and its process.
struct Flash {
    StationPort port;
    std::unique_ptr<FlashChild> child;
    // Filled from the child's "record" line, or by keepLostRecord when the child ended without
    // one.
    std::optional<FlashRecord> record;
    explicit Flash(const std::string& device) : port(device) {}
};

// Owns one Flash per started port. Entries are never removed and are held by unique_ptr, so the
// StationPort pointers returned by rows stay valid. queue_ holds the devices waiting for their
// start time.
class Station {
public:
    Station(const RunOptions& options, JsonWriter* json) : options_(options), json_(json) {
        // With JSON the table is quiet, so stdout carries only JSON lines. Otherwise it redraws in
        // place on a terminal and prints plain lines when stdout is a file or pipe. Colour is used
        // only on a terminal and when NO_COLOR is unset.
        StationTable::Mode mode = json                       ? StationTable::Mode::Quiet
                                  : isatty(STDOUT_FILENO) != 0 ? StationTable::Mode::Tty
                                                               : StationTable::Mode::Plain;
        bool color = mode == StationTable::Mode::Tty && std::getenv("NO_COLOR") == nullptr;
        table_ = std::make_unique<StationTable>(stdout, mode, color);
        if (mode == StationTable::Mode::Tty) {
            width_ = std::make_unique<TerminalWidth>(STDOUT_FILENO);
            table_->setWidth(width_->columns());
        }
    }

    // add makes the device due at once, while addWhenSettled makes it due kSettleSeconds later.
    void add(const std::string& device) { queue_.push_back({device, now()}); }
    void addWhenSettled(const std::string& device) { queue_.push_back({device, now() + kSettleSeconds}); }
    void watch(PortWatcher* watcher) { watcher_ = watcher; }

    // Runs until every flash has ended (and, when watching, until Ctrl-C or --count).
    void run() {
        // The steps run in a fixed order: start due ports, wait in poll, then handle signals, new
        // devices, child output and width, and redraw last. The redraw therefore shows everything
        // learned in that pass.
        while (!done()) {
            startDue();
            std::vector<pollfd> fds = pollSet();
            int r = ::poll(fds.data(), fds.size(), timeoutMs());
            // EINTR is expected when a signal arrives during poll, because SignalScope installs
            // its handlers without SA_RESTART. The byte already waits in the pipe.
            if (r < 0 && errno != EINTR) break;
            takeSignals();
            // fds[1] is the watcher only when pollSet added it, so its fd is checked before its
            // events are used.
            if (watcher_ && fds.size() > 1 && fds[1].fd == watcher_->fd() && fds[1].revents) takeAppearances();
            for (auto& f : flashes_) takeOutput(*f);
            followWidth();
            table_->redraw(rows());
        }
    }

    // The summary and the exit status.
    int finish() {
        // Only flashes with a record are collected. By this point every ended flash has one,
        // because keepLostRecord runs at each end.
        std::vector<FlashRecord> records;
        for (auto& f : flashes_)
            if (f->record) records.push_back(*f->record);
        FlashRecording::report(options_, records);
        return finishStation(*table_, json_, rows(), watcher_ != nullptr);
    }

    StationTable& table() { return *table_; }

private:
    struct Due {
        std::string device;
        double at;
    };

    // True while an unfinished flash uses the device, so a queued device is not started a second
    // time until it ends.
    bool running(const std::string& device) const {
        for (auto& f : flashes_)
            if (f->port.device() == device && !f->port.finished()) return true;
        return false;
    }
    bool anyRunning() const {
        for (auto& f : flashes_)
            if (!f->port.finished()) return true;
        return false;
    }
    // Counts every started flash, failed ones included. A count of 0 means no limit.
    bool countReached() const { return options_.count > 0 && static_cast<int>(flashes_.size()) >= options_.count; }
    // Never done while a flash runs. After an interrupt the run ends once every flash has ended. A
    // watching station otherwise ends only at its count, and a fixed list ends when its queue is
    // empty.
    bool done() const {
        if (anyRunning()) return false;
        if (stopping_) return true;
        if (watcher_) return countReached();
        return queue_.empty();
    }

    std::vector<const StationPort*> rows() const {
        std::vector<const StationPort*> out;
        for (auto& f : flashes_) out.push_back(&f->port);
        return out;
    }

    void startDue() {
        double t = now();
        // i advances only when an entry is skipped, because erase shifts the next entry into
        // place. Once stopping or at the count, the rest of the queue is dropped; for example,
        // with --count 2 and two started, a third queued device never starts.
        for (size_t i = 0; i < queue_.size();) {
            const Due& d = queue_[i];
            if (stopping_ || countReached()) {
                queue_.clear();
                return;
            }
            if (d.at > t || running(d.device)) {
                ++i;
                continue;
            }
            start(d.device);
            queue_.erase(queue_.begin() + static_cast<long>(i));
        }
    }

    void start(const std::string& device) {
        auto f = std::make_unique<Flash>(device);
        f->port.started(now());
        f->child = std::make_unique<FlashChild>(ChildArguments(options_, device));
        table_->started(f->port);
        if (json_) json_->emit("port", {{"port", device}, {"state", std::string("started")}});
        // A child that could not be spawned ends at once with status 127 and its start error. It
        // still keeps its row and gets a record.
        if (!f->child->startError().empty()) {
            f->port.ended(127, f->child->startError(), now());
            keepLostRecord(*f);
            reportEnd(f->port, 127);
        }
        flashes_.push_back(std::move(f));
    }

    // While flashes run the table is redrawn a few times a second; while the station only waits
    // for devices it sleeps until the system has news for it.
    int timeoutMs() const {
        // With nothing running and nothing queued, poll waits with no timeout until a signal or
        // the watcher wakes it.
        if (anyRunning()) return kTickMs;
        if (queue_.empty()) return -1;
        double first = queue_.front().at;
        for (const Due& d : queue_) first = std::min(first, d.at);
        // The added millisecond keeps poll from waking just before the due time: 0.4996 s ahead
        // gives 499 + 1 = 500 ms. A due time already past gives 0.
        return std::max(0, static_cast<int>((first - now()) * 1000) + 1);
    }

    std::vector<pollfd> pollSet() const {
        // The signal pipe is always first and the watcher second, as run expects. Finished ports
        // are left out, so their closed streams are not polled.
        std::vector<pollfd> fds{{gSignalPipe[0], POLLIN, 0}};
        if (watcher_ && watcher_->fd() >= 0) fds.push_back({watcher_->fd(), POLLIN, 0});
        for (auto& f : flashes_) {
            if (f->port.finished()) continue;
            if (f->child->outFd() >= 0) fds.push_back({f->child->outFd(), POLLIN, 0});
            if (f->child->errFd() >= 0) fds.push_back({f->child->errFd(), POLLIN, 0});
        }
        return fds;
    }

    // Ctrl-C (or SIGTERM): the first is every port's cancel request and ends the watch; the
    // second ends every port at once, each with its line closed.
    void takeSignals() {
        char buf[16];
        ssize_t n;
        // The pipe is drained completely. Each byte counts as one interrupt, and each interrupt
        // asks every unfinished child to stop again. The note is shown only for the first.
        while ((n = ::read(gSignalPipe[0], buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                ++interrupts_;
                stopping_ = true;
                if (interrupts_ == 1)
                    table_->note(anyRunning() ? "Cancel requested on every port; press Ctrl-C again to stop them at once."
                                              : "Stopped.");
                if (json_) json_->emit("cancel", {{"reason", std::string("interrupt")}});
                for (auto& f : flashes_)
                    if (!f->port.finished()) f->child->interrupt();
            }
        }
    }

    // A resized window gets the table drawn for its new width at once.
    void followWidth() {
        if (!width_ || !width_->resized()) return;
        table_->setWidth(width_->columns());
        table_->redraw(rows(), true);
    }

    void takeAppearances() {
        if (!watcher_) return;
        // Devices that appear after a stop or after the count is reached are ignored. Others get a
        // note and are queued after the settle delay.
        for (const auto& device : watcher_->appeared()) {
            if (stopping_ || countReached()) continue;
            table_->note(device + " appeared");
            if (json_) json_->emit("port", {{"port", device}, {"state", std::string("appeared")}});
            addWhenSettled(device);
        }
    }

    void takeOutput(Flash& f) {
        if (f.port.finished()) return;
        std::vector<std::string> lines;
        // Both streams are read on every pass, so a child cannot stall on a full pipe.
        f.child->readOut(lines);
        f.child->readErr();
        for (const auto& text : lines) {
            auto line = JsonLine::parse(text);
            // Lines that are not a single JSON object are skipped.
            if (!line) continue;
            if (line->type() == "record") f.record = FlashRecording::fromJson(*line);
            if (f.port.take(*line)) table_->stepChanged(f.port);
            passOn(f.port.device(), *line);
        }
        // The exit status is collected only after both streams are drained, so no output from the
        // child is lost. keepLostRecord comes before reportEnd so the record exists when the end
        // is announced.
        if (!f.child->drained()) return;
        int status = f.child->wait();
        f.port.ended(status, f.child->errorText(), now());
        keepLostRecord(f);
        reportEnd(f.port, status);
    }

    // The child's own result line stays (with its port); the station adds the port's end.
    void passOn(const std::string& device, const JsonLine& line) {
        if (!json_) return;
        std::vector<std::pair<std::string, JsonWriter::Value>> fields{{"port", device}};
        for (const auto& [key, value] : line.fields())
            if (key != "type" && key != "t" && key != "port") fields.emplace_back(key, value);
        json_->emit(line.type(), fields);
    }

    // A port whose process ended without its record (it could not start, or it crashed) still has
    // one: the station writes it with what it knows.
    void keepLostRecord(Flash& f) {
        if (f.record) return;
        // The record is also written to history at once, because the child that would have written
        // it has ended without doing so.
        f.record = FlashRecording::lostPort(options_, f.port.device(), f.port.error(), f.port.seconds());
        FlashRecording::keep(options_, {*f.record});
    }

    void reportEnd(const StationPort& port, int status) {
        table_->ended(port);
        if (!json_) return;
        // Success here comes from the port's result, not from the exit status alone; the status is
        // reported beside it.
        bool ok = port.result() == StationPort::Result::Succeeded;
        json_->emit("port", {{"port", port.device()}, {"state", std::string(ok ? "success" : "failed")},
                             {"exit", static_cast<long long>(status)}, {"error", port.error()},
                             {"seconds", port.seconds()}});
    }

    RunOptions options_;
    // Not owned by the station; it is null when output is the table.
    JsonWriter* json_;
    std::unique_ptr<StationTable> table_;
    std::unique_ptr<TerminalWidth> width_;
    // Not owned by the station; it is null when flashing a fixed list of ports.
    PortWatcher* watcher_ = nullptr;
    std::vector<std::unique_ptr<Flash>> flashes_;
    std::vector<Due> queue_;
    bool stopping_ = false;
    int interrupts_ = 0;
};

// The file is checked once, before any port is touched.
bool verifyOnce(const RunOptions& options) {
    RunOptions verify = options;
    // The port is cleared so this check opens no device. finish reports the failure as a flash
    // failure.
    verify.port.clear();
    ControlSession session(verify);
    if (!session.selectModel() || !session.verify()) {
        session.finish("flash", false);
        return false;
    }
    return true;
}

// Installs the SIGINT and SIGTERM handlers and the self-pipe for the station's lifetime, and
// restores the defaults on destruction. If pipe2 fails both ends are -1: the handler's writes then
// fail, and poll ignores the negative fd. SIGPIPE is ignored so writing to a closed pipe returns
// an error in place of ending the process.
class SignalScope {
public:
    SignalScope() {
        if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) gSignalPipe[0] = gSignalPipe[1] = -1;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~SignalScope() {
        for (int sig : {SIGINT, SIGTERM}) std::signal(sig, SIG_DFL);
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
};

}  // namespace

// This build always supports station mode.
bool StationAvailable() { return true; }

int RunStation(const RunOptions& options) {
    std::string usage = StationUsageError(options);
    if (!usage.empty()) {
        std::cerr << "vantor: " << usage << "\n";
        return 2;
    }
    std::vector<std::string> ports;
    // When watching, no ports are expanded; devices come only from the watcher.
    if (options.watch.empty() && !expandPorts(options, ports)) return 2;
    if (!verifyOnce(options)) {
        // A refused file is a record for every port it was meant for, though none was touched.
        std::vector<FlashRecord> refused;
        for (const auto& device : ports) {
            // Each port gets a record with result "refused" and 0 seconds. When watching, the list
            // is empty, so no records are written.
            refused.push_back(FlashRecording::lostPort(options, device, "The file was refused before any port was flashed.", 0));
            refused.back().result = "refused";
        }
        FlashRecording::keep(options, refused);
        FlashRecording::report(options, refused);
        return 1;
    }

    std::unique_ptr<JsonWriter> json;
    if (options.json) json = std::make_unique<JsonWriter>(stdout);
    // SignalScope is declared before the Station, so it is destroyed after it and its handlers
    // stay in place for the whole run.
    SignalScope signals;
    Station station(options, json.get());
    std::unique_ptr<PortWatcher> watcher;
    if (!options.watch.empty()) {
        watcher = std::make_unique<PortWatcher>(options.watch);
        if (!watcher->error().empty()) {
            std::cerr << "vantor: " << watcher->error() << "\n";
            return 1;
        }
        station.watch(watcher.get());
        std::string waiting = "Waiting for scanners on " + options.watch +
                              (options.count > 0 ? " (" + std::to_string(options.count) + " to flash)" : "") +
                              "; press Ctrl-C to stop.";
        station.table().note(waiting);
        // Devices present at start are not flashed; only later appearances are queued.
        for (const auto& device : watcher->present())
            station.table().note("Already present, not flashed: " + device + " (plug it in again to flash it)");
    }
    for (const auto& device : ports) station.add(device);
    station.run();
    return station.finish();
}

}  // namespace vantor::cli
