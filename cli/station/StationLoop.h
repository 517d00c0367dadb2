#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/RunOptions.h"
#include "cli/output/JsonLine.h"
#include "cli/output/JsonWriter.h"
#include "cli/station/FlashRecording.h"
#include "cli/station/StationOptions.h"
#include "cli/station/StationPort.h"
#include "cli/station/StationSummary.h"
#include "cli/station/StationTable.h"
#include "cli/terminal/TerminalWidth.h"

namespace vantor::cli {

// What a station does on either platform: the ports waiting to be flashed, one child process per
// port (Child: FlashChild or WinFlashChild), their lines taken into the table, the JSON and the
// records, the cancel requests passed on, and the end. The platform's station adds how it waits for
// news (poll, or WaitForMultipleObjects) and where its interrupts and new ports come from.
template <class Child>
class StationLoop {
public:
    // Starts a child for the arguments of one port's flash.
    using Spawn = std::function<std::unique_ptr<Child>(const std::vector<std::string>&)>;
    // The name under which two spellings of one port are the same port.
    using PortKey = std::function<std::string(const std::string&)>;

    StationLoop(const RunOptions& options, JsonWriter* json, bool drawsInPlace, Spawn spawn, PortKey key)
        : options_(options), json_(json), spawn_(std::move(spawn)), key_(std::move(key)) {
        StationTable::Mode mode = json           ? StationTable::Mode::Quiet
                                  : drawsInPlace ? StationTable::Mode::Tty
                                                 : StationTable::Mode::Plain;
        bool color = mode == StationTable::Mode::Tty && std::getenv("NO_COLOR") == nullptr;
        table_ = std::make_unique<StationTable>(stdout, mode, color);
        if (mode == StationTable::Mode::Tty) {
            width_ = std::make_unique<TerminalWidth>(1);
            table_->setWidth(width_->columns());
        }
    }
    virtual ~StationLoop() = default;
    StationLoop(const StationLoop&) = delete;
    StationLoop& operator=(const StationLoop&) = delete;

    void add(const std::string& device) { queue_.push_back({device, now()}); }
    StationTable& table() { return *table_; }

    // The summary, the report of every port's record, and the exit status.
    int finish() {
        std::vector<FlashRecord> records;
        for (auto& f : flashes_)
            if (f->record) records.push_back(*f->record);
        FlashRecording::report(options_, records);
        return finishStation(*table_, json_, rows(), watching());
    }

protected:
    // One flash of one port: its row in the table, its process, the record it sent and whether it
    // said it had kept that record itself.
    struct Flash {
        StationPort port;
        std::unique_ptr<Child> child;
        std::optional<FlashRecord> record;
        bool recordKept = false;
        explicit Flash(const std::string& device) : port(device) {}
    };

    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Whether the station flashes ports as they appear (then it ends on Ctrl-C or --count).
    virtual bool watching() const = 0;

    bool anyRunning() const {
        for (auto& f : flashes_)
            if (!f->port.finished()) return true;
        return false;
    }
    bool done() const {
        if (anyRunning()) return false;
        if (stopping_) return true;
        if (watching()) return countReached();
        return queue_.empty();
    }
    // Seconds until the next waiting port is due; nothing when none waits.
    std::optional<double> nextDue() const {
        if (queue_.empty()) return std::nullopt;
        double first = queue_.front().at;
        for (const Due& d : queue_) first = std::min(first, d.at);
        return std::max(0.0, first - now());
    }

    // Starts every waiting port that is due and not being flashed already.
    void startDue() {
        double t = now();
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

    // Ports that have just appeared, flashed once they have settled.
    void appeared(const std::vector<std::string>& devices) {
        for (const auto& device : devices) {
            if (stopping_ || countReached()) continue;
            table_->note(device + " appeared");
            if (json_) json_->emit("port", {{"port", device}, {"state", std::string("appeared")}});
            queue_.push_back({device, now() + kSettleSeconds});
        }
    }

    // Ctrl-C (or its like): the first is every port's cancel request and ends the watch; the
    // second ends every port at once, each with its line closed. `childrenHaveIt`: the children
    // were sent this interrupt already (a Ctrl-Break typed at a Windows console reaches every
    // process on it), so it is not passed on: a second one would be a second press to them.
    void interrupted(bool childrenHaveIt = false) {
        ++interrupts_;
        if (interrupts_ == 1 && cancelAsked_) {
            // The cancel was asked for already (a hang-up or a stop): this press is the person's
            // first, and the ports keep ending at their safe points.
            table_->note("Cancel already requested on every port; press Ctrl-C again to stop them at once.");
            return;
        }
        askCancel();
        if (childrenHaveIt) return;
        for (auto& f : flashes_)
            if (!f->port.finished()) f->child->interrupt();
    }

    // A hang-up or a request to stop from the system: a terminal that closes sends two (the
    // shell's and the kernel's), and a service manager may repeat its request, so each asks for
    // the cancel once and none ends a port mid-download. Only the person at the terminal, with a
    // second Ctrl-C, stops the ports at once.
    void stopRequested() {
        if (cancelAsked_) return;
        askCancel();
        for (auto& f : flashes_)
            if (!f->port.finished()) f->child->interrupt();
    }

    // Every child's new lines taken, and the table drawn again (for a new width at once).
    void takeNews() {
        for (auto& f : flashes_) takeOutput(*f);
        if (width_ && width_->resized()) {
            table_->setWidth(width_->columns());
            table_->redraw(rows(), true);
        }
        table_->redraw(rows());
        std::fflush(stdout);
    }

    std::vector<std::unique_ptr<Flash>> flashes_;

private:
    // A port that has just appeared may not be ready for its first open yet (a device node before
    // udev has given it its group, a COM port before its driver is ready).
    static constexpr double kSettleSeconds = 0.5;

    struct Due {
        std::string device;
        double at;
    };

    void askCancel() {
        stopping_ = true;
        if (!cancelAsked_)
            table_->note(anyRunning() ? "Cancel requested on every port; press Ctrl-C again to stop them at once."
                                      : "Stopped.");
        cancelAsked_ = true;
        if (json_) json_->emit("cancel", {{"reason", std::string("interrupt")}});
    }

    bool running(const std::string& device) const {
        for (auto& f : flashes_)
            if (key_(f->port.device()) == key_(device) && !f->port.finished()) return true;
        return false;
    }
    bool countReached() const { return options_.count > 0 && static_cast<int>(flashes_.size()) >= options_.count; }

    std::vector<const StationPort*> rows() const {
        std::vector<const StationPort*> out;
        for (auto& f : flashes_) out.push_back(&f->port);
        return out;
    }

    void start(const std::string& device) {
        auto f = std::make_unique<Flash>(device);
        f->port.started(now());
        f->child = spawn_(ChildArguments(options_, device));
        table_->started(f->port);
        if (json_) json_->emit("port", {{"port", device}, {"state", std::string("started")}});
        if (!f->child->startError().empty()) {
            f->port.ended(127, f->child->startError(), now());
            keepLostRecord(*f);
            reportEnd(f->port, 127);
        }
        flashes_.push_back(std::move(f));
    }

    void takeOutput(Flash& f) {
        if (f.port.finished()) return;
        std::vector<std::string> lines;
        f.child->readOut(lines);
        f.child->readErr();
        for (const auto& text : lines) {
            auto line = JsonLine::parse(text);
            if (!line) continue;
            if (line->type() == "record") {
                f.record = FlashRecording::fromJson(*line);
                f.recordKept = line->flag("kept");
            }
            if (f.port.take(*line)) table_->stepChanged(f.port);
            passOn(f.port.device(), *line);
        }
        if (!f.child->drained()) return;
        int status = f.child->wait();
        f.port.ended(status, f.child->errorText(), now());
        keepLostRecord(f);
        reportEnd(f.port, status);
    }

    // The child's own lines stay (under the station's name for the port); the station adds the port's end.
    void passOn(const std::string& device, const JsonLine& line) {
        if (!json_) return;
        std::vector<std::pair<std::string, JsonWriter::Value>> fields{{"port", device}};
        for (const auto& [key, value] : line.fields())
            if (key != "type" && key != "t" && key != "port") fields.emplace_back(key, value);
        json_->emit(line.type(), fields);
    }

    // A port whose process ended without its record (it could not start, or it crashed) still has
    // one: the station writes it with what it knows. A record the process announced but could not
    // keep (its write failed, or it said so and then died) the station keeps as it was announced.
    void keepLostRecord(Flash& f) {
        if (f.record) {
            if (!f.recordKept) f.recordKept = FlashRecording::keep(options_, {*f.record});
            return;
        }
        f.record = FlashRecording::lostPort(options_, f.port.device(), f.port.error(), f.port.seconds());
        FlashRecording::keep(options_, {*f.record});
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
    Spawn spawn_;
    PortKey key_;
    std::unique_ptr<StationTable> table_;
    std::unique_ptr<TerminalWidth> width_;
    std::vector<Due> queue_;
    bool stopping_ = false;
    bool cancelAsked_ = false;
    // Ctrl-Cs (and their like) only: the second of them ends every port at once.
    int interrupts_ = 0;
};

// What a station checks before it touches any port: its options, the ports named (expand: the
// platform's way of turning the entries into ports) and the file, once; a refused file is a record
// for every port it was meant for, though none was touched. The exit status when the station stops
// there (2 for a usage error, 1 for a refused file); nothing when it goes on with ports.
using ExpandPorts = std::function<bool(const RunOptions&, std::vector<std::string>&)>;
std::optional<int> StationStopsBeforeAnyPort(const RunOptions& options, const ExpandPorts& expand,
                                             std::vector<std::string>& ports);
// The lines a watching station starts with: what it waits for, and the ports it leaves alone.
void NoteWatching(StationTable& table, const RunOptions& options, const std::vector<std::string>& present);

}  // namespace vantor::cli
