/*
 * Runs the simulate command on a system with pseudo-terminals, in one of two ways. It either
 * replays a recorded session on one pseudo-terminal, or builds `count` simulated scanners, each a
 * model driven by its own `PtyDevice` with an optional symbolic link to it. All models are built
 * before any device starts. Each device is started and then linked. On the way out, each device is
 * stopped before its link is removed and before its flashed image is dumped. The signal handler
 * only sets `gStop`, which the polling loops read every 20 or 50 ms.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "cli/commands/Commands.h"
#include "cli/commands/SessionReplay.h"
#include "control/ScannerType.h"
#include "platform/Error.h"
#include "sim/ModelRegistry.h"
#include "sim/PtyDevice.h"
#include "sim/SessionReplayModel.h"
#include "sim/SiLabsLoaderModel.h"

namespace vantor::cli {

namespace {
// Atomic because the signal handler writes it while the polling loop reads it.
std::atomic<bool> gStop{false};
// The handler does nothing but store the flag; all stopping work happens in the loop that sees it.
void onStopSignal(int) { gStop = true; }

namespace fs = std::filesystem;

// One simulated scanner of several: its model, its pseudo-terminal, and the names it is known by.
struct SimulatedScanner {
    // Both members sit behind `unique_ptr`, so moving the struct into the vector leaves the model
    // at the same address that its pty was built from. Being declared after `model`, `pty` is
    // destroyed first.
    std::unique_ptr<sim::DeviceModel> model;
    std::unique_ptr<sim::PtyDevice> pty;
    // Empty means no link. It is cleared when `makeLink` fails, so the printed line and the
    // removal at exit both skip it.
    std::string link;
    std::string dump;
};

// The n-th of several scanners: PREFIXn for its link, and its number before the extension of the
// dump file (flashed.bin -> flashed3.bin).
std::string numberedLink(const std::string& prefix, int n, int count) {
    // For example, prefix `/tmp/scan`, n=3, count=4 gives `/tmp/scan3`. With count=1 the prefix is
    // used as given.
    return count == 1 || prefix.empty() ? prefix : prefix + std::to_string(n);
}
std::string numberedDump(const std::string& path, int n, int count) {
    if (count == 1 || path.empty()) return path;
    fs::path p(path);
    // `out/flashed.bin` with n=3 becomes `out/flashed3.bin`, and `image` without extension becomes
    // `image3`. A bare `flashed.bin` has an empty parent, so the result stays in the current
    // folder.
    return (p.parent_path() / (p.stem().string() + std::to_string(n) + p.extension().string())).string();
}

// Only a symbolic link is replaced: a file of the user's that happens to have the name stays.
bool makeLink(const std::string& link, const std::string& target) {
    std::error_code ec;
    // `symlink_status` does not follow the link, so a dangling link left by an earlier run is
    // still seen and removed.
    if (fs::is_symlink(fs::symlink_status(link, ec))) fs::remove(link, ec);
    else if (fs::exists(fs::symlink_status(link, ec))) {
        std::cerr << "vantor: " << link << " exists and is not a symbolic link; it is left alone\n";
        return false;
    }
    // Errors come back through `ec` rather than as exceptions. If the old link could not be
    // removed, creation fails here and is reported.
    fs::create_symlink(target, link, ec);
    if (ec) std::cerr << "vantor: cannot link " << link << ": " << ec.message() << "\n";
    return !ec;
}

void removeLink(const std::string& link, const std::string& target) {
    std::error_code ec;
    // The link is removed only while it still points at this device's slave path, so a link that
    // another run has since retargeted is left in place.
    if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target) fs::remove(link, ec);
}

bool writeDump(const sim::DeviceModel& model, const std::string& path) {
    Bytes image = model.flashedImage();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A file that could not be opened also fails the stream, so this one check covers both open
    // and write.
    if (!out) {
        std::cerr << "vantor: cannot write " << path << "\n";
        return false;
    }
    std::printf("Wrote %zu flashed bytes to %s\n", image.size(), path.c_str());
    return true;
}

bool allExited(std::vector<SimulatedScanner>& scanners) {
    for (auto& s : scanners)
        if (s.pty->withModel([](sim::DeviceModel& m) { return m.exitCommands(); }) == 0) return false;
    return true;
}

std::string firstFailure(const std::vector<SimulatedScanner>& scanners) {
    for (auto& s : scanners)
        if (!s.pty->failure().empty()) return s.pty->failure();
    return "";
}
// The pseudo-terminal device's clock.
double steadySeconds() {
    // Only differences are meaningful: it is compared against the model's `divergedAt`.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Plays a recorded session on a pseudo-terminal until it was played to its end and the host closed
// the line, or until the host's bytes left it.
int RunReplay(const SimulateOptions& options) {
    std::unique_ptr<sim::SessionReplayModel> model = LoadReplay(options);
    // A session that cannot be loaded is a usage error.
    if (!model) return 2;
    sim::PtyDevice pty(*model);
    // The pace is set before the device starts.
    pty.setPace(options.replaySpeed);
    pty.start();
    std::string link = options.link;
    // A failed link is dropped, so the message and the cleanup both leave it out.
    if (!link.empty() && !makeLink(link, pty.slavePath())) link.clear();
    std::printf("Replaying %s on %s%s%s%s\nPress Ctrl-C to stop.\n", options.replay.c_str(), pty.slavePath().c_str(),
                link.empty() ? "" : " (", link.c_str(), link.empty() ? "" : ")");
    std::fflush(stdout);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    while (!gStop && pty.failure().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool done = pty.withModel([&](sim::DeviceModel&) {
            // After a divergence the replay keeps running `kReplayGatherSeconds` longer before it
            // stops; otherwise it waits for the end of the session and for the host to close the
            // line.
            if (model->diverged()) return steadySeconds() - model->divergedAt() > kReplayGatherSeconds;
            return model->finished() && !model->hostOpen();
        });
        if (done) break;
    }
    // The device stops before its link is removed and before the verdict reads its failure.
    pty.stop();
    if (!link.empty()) removeLink(link, pty.slavePath());
    return ReplayVerdict(*model, pty.failure());
}
}  // namespace

int RunSimulate(const SimulateOptions& options) {
    if (!options.replay.empty()) return RunReplay(options);
    // The SiLabs coprocessor is not a ScannerType of its own; its loader is simulated by name.
    bool silabs = options.model == "silabs" || options.model == "SiLabs";
    // For SiLabs the 0 only makes `model` non-empty for the check below; that path builds its
    // model with `MakeSiLabsDeviceModel` instead.
    auto model = silabs ? std::optional<int32_t>(0) : ParseScannerType(options.model);
    if (!model) {
        std::cerr << "vantor: unknown model '" << options.model << "' (see 'vantor models')\n";
        return 2;
    }
    sim::DeviceOptions device;
    device.id = options.id;
    device.base = options.base;
    device.flashAnswerOnTry = options.answerOnTry;
    std::string why;
    if (!device.faults.parse(options.faults, &why)) {
        std::cerr << "vantor: " << why << "\n";
        return 2;
    }
    for (const auto& item : options.extra) {
        // The split is at the first `=`. `a=b=c` gives name `a` and value `b=c`, and a name given
        // twice keeps its last value.
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            std::cerr << "vantor: --set takes NAME=VALUE, not '" << item << "'\n";
            return 2;
        }
        device.extra[item.substr(0, eq)] = item.substr(eq + 1);
    }
    const int count = options.count;
    std::vector<SimulatedScanner> scanners;
    // Every model is built before any device starts, so a model without a simulator returns 2 with
    // nothing started or linked.
    for (int n = 1; n <= count; ++n) {
        SimulatedScanner s;
        s.model = silabs ? sim::MakeSiLabsDeviceModel(device) : sim::MakeDeviceModel(*model, device);
        if (!s.model) {
            std::cerr << "vantor: there is no simulator for " << ScannerTypeName(*model) << "\n";
            return 2;
        }
        s.link = numberedLink(options.link, n, count);
        s.dump = numberedDump(options.dump, n, count);
        s.pty = std::make_unique<sim::PtyDevice>(*s.model);
        s.pty->setAdapterLatency(options.adapterLatencyMs);
        scanners.push_back(std::move(s));
    }

    const std::string name = silabs ? "SiLabs coprocessor" : ScannerTypeName(*model);
    for (int n = 1; n <= count; ++n) {
        SimulatedScanner& s = scanners[n - 1];
        s.pty->start();
        if (!s.link.empty() && !makeLink(s.link, s.pty->slavePath())) s.link.clear();
        std::string number = count > 1 ? std::to_string(n) : "";
        std::printf("Simulated %s scanner%s%s on %s%s%s%s\n", name.c_str(), number.empty() ? "" : " ", number.c_str(),
                    s.pty->slavePath().c_str(), s.link.empty() ? "" : " (", s.link.c_str(), s.link.empty() ? "" : ")");
    }
    if (options.adapterLatencyMs > 0)
        std::printf("Answers held like a USB-serial adapter with a %g ms latency timer.\n", options.adapterLatencyMs);
    std::printf("Press Ctrl-C to stop.\n");
    std::fflush(stdout);

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // The loop ends on Ctrl-C or SIGTERM, on any device's failure, or, with `--once`, once every
    // scanner has had an exit command.
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!firstFailure(scanners).empty()) break;
        if (options.once && allExited(scanners)) break;
    }
    for (auto& s : scanners) {
        s.pty->stop();
        if (!s.link.empty()) removeLink(s.link, s.pty->slavePath());
    }
    std::string failure = firstFailure(scanners);
    if (!failure.empty()) std::cerr << "vantor: simulator stopped: " << failure << "\n";

    bool written = true;
    for (auto& s : scanners)
        if (!s.dump.empty()) written = writeDump(*s.model, s.dump) && written;
    // A failed dump gives 1 even without a simulator failure; otherwise the result is 0 only when
    // no device failed.
    return !written ? 1 : failure.empty() ? 0 : 1;
}

}  // namespace vantor::cli
