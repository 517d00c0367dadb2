/*
 * Flashes several COM ports at once on Windows, one child process per port, with every child in a
 * job object that is closed when the station ends. RunStation checks usage, expands port patterns,
 * verifies the file once, and sets up the job, the console handler and the Station, plus a port
 * watcher when watching. Station::run repeats one pass until done: start queued ports whose time
 * has come, wait on the children's process handles and a wake event, take interrupts, pick up new
 * ports, read each child's JSON lines into its table row and the JSON output, then redraw. The
 * console handler communicates with the loop only through gInterrupts, gClosing and gWake.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>

#include "cli/Console.h"
#include "cli/ControlSession.h"
#include "cli/JsonLine.h"
#include "cli/JsonWriter.h"
#include "cli/PortPattern.h"
#include "cli/StationOptions.h"
#include "cli/StationPort.h"
#include "cli/StationRunner.h"
#include "cli/StationSummary.h"
#include "cli/StationTable.h"
#include "cli/TerminalWidth.h"
#include "cli/WinFlashChild.h"
#include "cli/WinPortWatcher.h"
#include "VantorVersion.h"

namespace vantor::cli {

namespace {

// A port that has just appeared may not be ready for its driver's first open yet.
constexpr double kSettleSeconds = 0.5;
// The loop's wait while children run, which bounds how often the pipes are read and the table is
// redrawn.
constexpr DWORD kTickMs = 100;

// Ctrl-C, Ctrl-Break, and the console closing, counted by the handler's thread and taken by the
// station's loop; the event wakes the loop at once.
std::atomic<int> gInterrupts{0};
std::atomic<bool> gClosing{false};
// An auto-reset event created and closed by InterruptScope; the handler checks it for null before
// signalling.
HANDLE gWake = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        gInterrupts.fetch_add(1);
        if (gWake) SetEvent(gWake);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the station a few seconds after this returns; the loop passes the
        // cancel request on meanwhile, and the job object ends whatever is left.
        gClosing = true;
        gInterrupts.fetch_add(1);
        if (gWake) SetEvent(gWake);
        // Holding the handler gives the loop time to pass the cancel request to the children;
        // returning FALSE lets the close go ahead.
        Sleep(3000);
        return FALSE;
    default:
        return FALSE;
    }
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The ports named on the command line, each pattern matched against the COM ports present, each
// port once however it is written ("3", "com3", "COM3").
bool expandPorts(const RunOptions& o, std::vector<std::string>& ports) {
    // The single ports first, then every entry of each port list, in command-line order.
    std::vector<std::string> entries = o.ports;
    for (const auto& list : o.portLists)
        for (const auto& e : SplitPortList(list)) entries.push_back(e);
    std::set<std::string> seen;
    auto add = [&](const std::string& port) {
        // The key is the COM name in upper case, so "3", "com3" and "COM3" are one port; the first
        // spelling met is the one kept.
        std::string key = ComPortName(port);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        if (seen.insert(key).second) ports.push_back(port);
    };
    std::set<std::string> present;
    bool looked = false;
    for (const auto& entry : entries) {
        if (!IsGlob(entry)) {
            add(entry);
            continue;
        }
        // The present ports are looked up once, and only if some entry is a pattern.
        if (!looked) present = ComPortsPresent(), looked = true;
        std::vector<std::string> matched;
        for (const auto& port : present)
            if (MatchesPortPattern(entry, port)) matched.push_back(port);
        // COM2 before COM10.
        std::sort(matched.begin(), matched.end(), [](const std::string& a, const std::string& b) {
            // Orders by length, then by text: COM2, COM10, COM11.
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        if (matched.empty()) {
            // One pattern that matches nothing fails the whole expansion, and RunStation exits
            // with 2.
            std::cerr << "vantor: no port matches '" << entry << "'\n";
            return false;
        }
        for (const auto& port : matched) add(port);
    }
    return true;
}

// One flash of one port: its row in the table and its process.
struct Flash {
    StationPort port;
    std::unique_ptr<WinFlashChild> child;
    explicit Flash(const std::string& device) : port(device) {}
};

// Every child is in this job; when the station's last handle to it closes (the station ends in any
// way), the system ends them all.
class StationJob {
public:
    StationJob() {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (!job_) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // With KILL_ON_JOB_CLOSE the children end when the job's last handle closes; if the limit
        // cannot be set, the handle is dropped and RunStation refuses to run.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job_);
            job_ = nullptr;
        }
    }
    ~StationJob() {
        if (job_) CloseHandle(job_);
    }
    StationJob(const StationJob&) = delete;
    StationJob& operator=(const StationJob&) = delete;
    HANDLE handle() const { return job_; }

private:
    HANDLE job_ = nullptr;
};

class Station {
public:
    Station(const RunOptions& options, JsonWriter* json, HANDLE job) : options_(options), json_(json), job_(job) {
        // JSON takes over stdout, so the table stays quiet; otherwise it draws in place only when
        // the console supports that. Colour needs Tty mode and NO_COLOR unset.
        StationTable::Mode mode = json                 ? StationTable::Mode::Quiet
                                  : outputDrawsInPlace() ? StationTable::Mode::Tty
                                                         : StationTable::Mode::Plain;
        bool color = mode == StationTable::Mode::Tty && std::getenv("NO_COLOR") == nullptr;
        table_ = std::make_unique<StationTable>(stdout, mode, color);
        if (mode == StationTable::Mode::Tty) {
            width_ = std::make_unique<TerminalWidth>(1);
            table_->setWidth(width_->columns());
        }
    }

    void add(const std::string& device) { queue_.push_back({device, now()}); }
    // A port that has just appeared is started only after kSettleSeconds.
    void addWhenSettled(const std::string& device) { queue_.push_back({device, now() + kSettleSeconds}); }
    void watch(WinPortWatcher* watcher) { watcher_ = watcher; }

    // Runs until every flash has ended (and, when watching, until Ctrl-C or --count).
    void run() {
        // Each pass follows a fixed order: start due ports, wait, take interrupts, then take
        // appearances at most once per watcher poll interval.
        double nextLook = now();
        while (!done()) {
            startDue();
            waitForNews();
            takeInterrupts();
            if (watcher_ && now() >= nextLook) {
                takeAppearances();
                nextLook = now() + WinPortWatcher::kPollMs / 1000.0;
            }
            for (auto& f : flashes_) takeOutput(*f);
            followWidth();
            table_->redraw(rows());
            std::fflush(stdout);
        }
    }

    // The summary and the exit status.
    int finish() { return finishStation(*table_, json_, rows(), watcher_ != nullptr); }

    StationTable& table() { return *table_; }

private:
    struct Due {
        std::string device;
        double at;
    };

    bool running(const std::string& device) const {
        // Ports are compared by COM name, so a queued entry for a port with an unfinished flash
        // waits instead of starting a second flash on it.
        for (auto& f : flashes_)
            if (ComPortName(f->port.device()) == ComPortName(device) && !f->port.finished()) return true;
        return false;
    }
    bool anyRunning() const {
        for (auto& f : flashes_)
            if (!f->port.finished()) return true;
        return false;
    }
    // Counts every flash started, including failed ones and ones that never started; a count of 0
    // never counts as reached.
    bool countReached() const { return options_.count > 0 && static_cast<int>(flashes_.size()) >= options_.count; }
    // Not done while any flash runs. After an interrupt it is done once they all end. When
    // watching it is done only when the count is reached, so with no count it runs until Ctrl-C.
    // Otherwise it is done when the queue is empty.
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
        for (size_t i = 0; i < queue_.size();) {
            const Due& d = queue_[i];
            // Once stopping or the count is reached, every remaining queued port is dropped.
            if (stopping_ || countReached()) {
                queue_.clear();
                return;
            }
            if (d.at > t || running(d.device)) {
                ++i;
                continue;
            }
            start(d.device);
            // The index is not advanced after an erase, because the next entry has moved into slot
            // i.
            queue_.erase(queue_.begin() + static_cast<long>(i));
        }
    }

    void start(const std::string& device) {
        auto f = std::make_unique<Flash>(device);
        f->port.started(now());
        f->child = std::make_unique<WinFlashChild>(ChildArguments(options_, device), job_);
        table_->started(f->port);
        if (json_) json_->emit("port", {{"port", device}, {"state", std::string("started")}});
        if (!f->child->startError().empty()) {
            // A child that could not be started ends at once with status 127 and still gets its
            // row.
            f->port.ended(127, f->child->startError(), now());
            reportEnd(f->port, 127);
        }
        flashes_.push_back(std::move(f));
    }

    // Wakes for a child that ended, an interrupt, or the next tick (the table's redraw, the
    // pipes, the next look for new ports); while only waiting for ports, at the next look.
    void waitForNews() {
        // gWake comes first; the list is capped at MAXIMUM_WAIT_OBJECTS, and children beyond the
        // cap are still seen on the next tick.
        std::vector<HANDLE> handles{gWake};
        for (auto& f : flashes_)
            if (!f->port.finished() && f->child->process() && handles.size() < MAXIMUM_WAIT_OBJECTS)
                handles.push_back(f->child->process());
        DWORD timeout = anyRunning() ? kTickMs : static_cast<DWORD>(WinPortWatcher::kPollMs);
        if (!queue_.empty()) {
            double first = queue_.front().at;
            for (const Due& d : queue_) first = std::min(first, d.at);
            // Shortens the wait to the earliest due port, plus 1 ms so the wake comes after its
            // time; one due in 0.3 s gives 301 ms, which the 100 ms tick then overrides.
            timeout = std::min<DWORD>(timeout, static_cast<DWORD>(std::max(0.0, (first - now()) * 1000) + 1));
        }
        // With nothing running, queued or watched, the loop is about to end, so it does not wait.
        if (!watcher_ && !anyRunning() && queue_.empty()) timeout = 0;
        // The result is ignored; every later step checks its own state.
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
    }

    // The first interrupt is every port's cancel request and ends the watch; the second ends
    // every port at once, each with its line closed. A Ctrl-Break typed at the console reaches the
    // children by itself (they share the console); only a Ctrl-C needs passing on.
    void takeInterrupts() {
        int seen = gInterrupts.load();
        // Each counted interrupt is handled once. Each one sets stopping_ and calls interrupt()
        // again on every unfinished child, so a second Ctrl-C reaches the children a second time.
        while (interrupts_ < seen) {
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

    void followWidth() {
        // Only Tty mode has a width to follow.
        if (!width_ || !width_->resized()) return;
        table_->setWidth(width_->columns());
        table_->redraw(rows(), true);
    }

    void takeAppearances() {
        for (const auto& device : watcher_->appeared()) {
            // The appeared list is still drained after stopping, but its ports are ignored.
            if (stopping_ || countReached()) continue;
            table_->note(device + " appeared");
            if (json_) json_->emit("port", {{"port", device}, {"state", std::string("appeared")}});
            addWhenSettled(device);
        }
    }

    void takeOutput(Flash& f) {
        if (f.port.finished()) return;
        std::vector<std::string> lines;
        f.child->readOut(lines);
        // Reads stderr alongside stdout so the child's error text is available when it ends.
        f.child->readErr();
        for (const auto& text : lines) {
            auto line = JsonLine::parse(text);
            // Lines that do not parse as JSON are skipped.
            if (!line) continue;
            if (f.port.take(*line)) table_->stepChanged(f.port);
            passOn(f.port.device(), *line);
        }
        // The child is waited on only after both pipes are drained, so no late output is lost.
        if (!f.child->drained()) return;
        int status = f.child->wait();
        f.port.ended(status, f.child->errorText(), now());
        reportEnd(f.port, status);
    }

    void passOn(const std::string& device, const JsonLine& line) {
        if (!json_) return;
        std::vector<std::pair<std::string, JsonWriter::Value>> fields{{"port", device}};
        // Each record is re-emitted under the station's own type, with the port added and the
        // child's "type" and "t" fields dropped.
        for (const auto& [key, value] : line.fields())
            if (key != "type" && key != "t") fields.emplace_back(key, value);
        json_->emit(line.type(), fields);
    }

    void reportEnd(const StationPort& port, int status) {
        table_->ended(port);
        if (!json_) return;
        bool ok = port.result() == StationPort::Result::Succeeded;
        json_->emit("port", {{"port", port.device()}, {"state", std::string(ok ? "success" : "failed")},
                             {"exit", static_cast<long long>(status)}, {"error", port.error()},
                             {"seconds", port.seconds()}});
    }

    RunOptions options_;
    JsonWriter* json_;
    HANDLE job_;
    std::unique_ptr<StationTable> table_;
    std::unique_ptr<TerminalWidth> width_;
    WinPortWatcher* watcher_ = nullptr;
    std::vector<std::unique_ptr<Flash>> flashes_;
    std::vector<Due> queue_;
    bool stopping_ = false;
    int interrupts_ = 0;
};

// The file is checked once, before any port is touched.
bool verifyOnce(const RunOptions& options) {
    RunOptions verify = options;
    // With the port cleared, the session selects the model and checks the file without opening a
    // port.
    verify.port.clear();
    ControlSession session(verify);
    if (!session.selectModel() || !session.verify()) {
        // Reports the failed check as a failed flash before RunStation returns 1.
        session.finish("flash", false);
        return false;
    }
    return true;
}

class InterruptScope {
public:
    InterruptScope() {
        gInterrupts = 0;
        // The handler is registered only after the event exists, and the count starts from zero
        // for this station.
        gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        SetConsoleCtrlHandler(onConsoleControl, TRUE);
    }
    ~InterruptScope() {
        // The handler is removed before gWake is cleared and the event closed.
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
        HANDLE wake = gWake;
        gWake = nullptr;
        if (wake) CloseHandle(wake);
    }
};

}  // namespace

bool StationAvailable() { return true; }

int RunStation(const RunOptions& options) {
    std::string usage = StationUsageError(options);
    if (!usage.empty()) {
        std::cerr << "vantor: " << usage << "\n";
        return 2;
    }
    std::vector<std::string> ports;
    // When watching, ports named on the command line are not expanded, so no port starts until one
    // appears.
    if (options.watch.empty() && !expandPorts(options, ports)) return 2;
    if (!verifyOnce(options)) return 1;

    // Declared first, the job is destroyed last, after the station and the interrupt scope, so any
    // child still running is ended then.
    StationJob job;
    if (!job.handle()) {
        std::cerr << "vantor: cannot make the job object that ends the flash processes with the station (error "
                  << GetLastError() << ")\n";
        return 1;
    }
    std::unique_ptr<JsonWriter> json;
    if (options.json) json = std::make_unique<JsonWriter>(stdout);
    InterruptScope interrupts;
    Station station(options, json.get(), job.handle());
    std::unique_ptr<WinPortWatcher> watcher;
    if (!options.watch.empty()) {
        watcher = std::make_unique<WinPortWatcher>(options.watch);
        station.watch(watcher.get());
        std::string waiting = "Waiting for scanners on " + options.watch +
                              (options.count > 0 ? " (" + std::to_string(options.count) + " to flash)" : "") +
                              "; press Ctrl-C to stop.";
        station.table().note(waiting);
        // Ports already present when watching starts are only listed; plugging one in again makes
        // it appear and be flashed.
        for (const auto& device : watcher->present())
            station.table().note("Already present, not flashed: " + device + " (plug it in again to flash it)");
    }
    for (const auto& device : ports) station.add(device);
    station.run();
    // finishStation prints the summary and gives the exit status.
    return station.finish();
}

}  // namespace vantor::cli
