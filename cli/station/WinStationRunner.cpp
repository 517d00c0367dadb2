#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <set>

#include "cli/output/JsonWriter.h"
#include "cli/station/StationLoop.h"
#include "cli/station/StationOptions.h"
#include "cli/station/StationRunner.h"
#include "cli/station/WinFlashChild.h"
#include "cli/terminal/Console.h"
#include "ports/PortPattern.h"
#include "ports/WinPortWatcher.h"

namespace vantor::cli {

namespace {

constexpr DWORD kTickMs = 100;

// Ctrl-C, Ctrl-Break, and the console closing, counted by the handler's thread and taken by the
// station's loop; the event wakes the loop at once. The Ctrl-Breaks among them are counted apart:
// the console sends those to the children as well.
std::atomic<int> gStationInterrupts{0};
std::atomic<int> gBreaks{0};
std::atomic<bool> gClosing{false};
HANDLE gWake = nullptr;

BOOL WINAPI onStationConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (event == CTRL_BREAK_EVENT) gBreaks.fetch_add(1);
        gStationInterrupts.fetch_add(1);
        if (gWake) SetEvent(gWake);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the station a few seconds after this returns; the loop passes the
        // cancel request on meanwhile, and the ports see the station's end as one too.
        gClosing = true;
        gStationInterrupts.fetch_add(1);
        if (gWake) SetEvent(gWake);
        Sleep(3000);
        return FALSE;
    default:
        return FALSE;
    }
}

// The ports named on the command line, each pattern matched against the COM ports present, each
// port once however it is written ("3", "com3", "COM3").
bool expandPorts(const RunOptions& o, std::vector<std::string>& ports) {
    std::vector<std::string> entries = o.ports;
    for (const auto& list : o.portLists)
        for (const auto& e : SplitPortList(list)) entries.push_back(e);
    std::set<std::string> seen;
    auto add = [&](const std::string& port) {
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
        if (!looked) present = ComPortsPresent(), looked = true;
        std::vector<std::string> matched;
        for (const auto& port : present)
            if (MatchesPortPattern(entry, port)) matched.push_back(port);
        // COM2 before COM10.
        std::sort(matched.begin(), matched.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        if (matched.empty()) {
            std::cerr << "vantor: no port matches '" << entry << "'\n";
            return false;
        }
        for (const auto& port : matched) add(port);
    }
    return true;
}

// Every child is in this job, which keeps a port's process that crashes from waiting on an error
// report that nobody at a station sees. It does not end the ports with the station: a port ends
// when its flash ends, and a station that dies under them is their cancel request (each holds a
// handle to the station's process), so each still stops at a safe point and keeps its record.
class StationJob {
public:
    StationJob() {
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (!job_) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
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

class Station : public StationLoop<WinFlashChild> {
public:
    Station(const RunOptions& options, JsonWriter* json, HANDLE job, WinPortWatcher* watcher)
        : StationLoop(options, json, outputDrawsInPlace(),
                      [job](const std::vector<std::string>& arguments) {
                          return std::make_unique<WinFlashChild>(arguments, job);
                      },
                      ComPortName),
          watcher_(watcher) {}

    // Runs until every flash has ended (and, when watching, until Ctrl-C or --count).
    void run() {
        double nextLook = now();
        while (!done()) {
            startDue();
            waitForNews();
            takeInterrupts();
            if (watcher_ && now() >= nextLook) {
                appeared(watcher_->appeared());
                nextLook = now() + WinPortWatcher::kPollMs / 1000.0;
            }
            takeNews();
        }
    }

private:
    bool watching() const override { return watcher_ != nullptr; }

    // Wakes for a child that ended, an interrupt, or the next tick (the table's redraw, the
    // pipes, the next look for new ports); while only waiting for ports, at the next look.
    void waitForNews() {
        std::vector<HANDLE> handles{gWake};
        for (auto& f : flashes_)
            if (!f->port.finished() && f->child->process() && handles.size() < MAXIMUM_WAIT_OBJECTS)
                handles.push_back(f->child->process());
        DWORD timeout = anyRunning() ? kTickMs : static_cast<DWORD>(WinPortWatcher::kPollMs);
        if (auto due = nextDue()) timeout = std::min<DWORD>(timeout, static_cast<DWORD>(*due * 1000) + 1);
        if (!watcher_ && !anyRunning() && !nextDue()) timeout = 0;
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
    }

    // Interrupts counted by the console's handler since the last look. A Ctrl-Break typed at the
    // console reaches the children by itself (they share the console, and a process group of their
    // own does not keep it out), so passing it on would make it two, and the second ends a child at
    // once, mid-flash. A Ctrl-C does not reach them (a new process group ignores it), nor does the
    // console closing reach them as a cancel request: those are passed on.
    void takeInterrupts() {
        int seen = gStationInterrupts.load();
        while (taken_ < seen) {
            ++taken_;
            bool viaConsole = breaksTaken_ < gBreaks.load();
            if (viaConsole) ++breaksTaken_;
            interrupted(viaConsole);
        }
    }

    WinPortWatcher* watcher_;
    int taken_ = 0;
    int breaksTaken_ = 0;
};

class InterruptScope {
public:
    InterruptScope() {
        gStationInterrupts = 0;
        gBreaks = 0;
        gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        SetConsoleCtrlHandler(onStationConsoleControl, TRUE);
    }
    ~InterruptScope() {
        SetConsoleCtrlHandler(onStationConsoleControl, FALSE);
        HANDLE wake = gWake;
        gWake = nullptr;
        if (wake) CloseHandle(wake);
    }
};

}  // namespace

bool StationAvailable() { return true; }

int RunStation(const RunOptions& options) {
    std::vector<std::string> ports;
    if (auto status = StationStopsBeforeAnyPort(options, expandPorts, ports)) return *status;

    StationJob job;
    if (!job.handle()) {
        std::cerr << "vantor: cannot make the job object for the flash processes (error "
                  << GetLastError() << ")\n";
        return 1;
    }
    std::unique_ptr<JsonWriter> json;
    if (options.json) json = std::make_unique<JsonWriter>(stdout);
    InterruptScope interrupts;
    std::unique_ptr<WinPortWatcher> watcher;
    if (!options.watch.empty()) watcher = std::make_unique<WinPortWatcher>(options.watch);
    Station station(options, json.get(), job.handle(), watcher.get());
    if (watcher) NoteWatching(station.table(), options, watcher->present());
    for (const auto& device : ports) station.add(device);
    station.run();
    return station.finish();
}

}  // namespace vantor::cli
