#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cli/commands/Commands.h"
#include "cli/commands/SessionReplay.h"
#include "comm/SerialPort.h"
#include "platform/Error.h"
#include "sim/SerialPortDevice.h"

namespace vantor::cli {

namespace {

std::atomic<bool> gStop{false};
void onStopSignal(int) { gStop = true; }

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A COM port does not show the host closing it: a host silent this long past the moment the session
// has it write has given up.
constexpr double kHostSilenceSeconds = 10;

// Windows has no pseudo-terminals: a session is played on a COM port whose far end the host opens
// (a virtual port pair such as com0com, or a null-modem cable to another machine's port).
int RunReplayOnComPort(const SimulateOptions& options) {
    if (options.link.empty()) {
        std::cerr << "vantor: on Windows a session is played on a COM port: name it with --link, for example\n"
                     "  --link COM20, the far end of a virtual port pair (such as com0com) or of a null-modem\n"
                     "  cable whose other end the host opens.\n";
        return 2;
    }
    std::unique_ptr<sim::SessionReplayModel> model = LoadReplay(options);
    if (!model) return 2;
    auto port = makeSerialPort();
    port->setDevicePath(options.link);
    sim::SerialPortDevice device(*model, port);
    try {
        device.start("9600,N,8,1");
    } catch (const Error& e) {
        std::cerr << "vantor: cannot open " << options.link << " for the replay: " << e.description << " (error "
                  << e.number << ")\n";
        return 2;
    }
    std::printf("Replaying %s on %s\nPress Ctrl-C to stop.\n", options.replay.c_str(), options.link.c_str());
    std::fflush(stdout);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // The port shows no closing by the host: the session is done once its last answer went out.
    while (!gStop && device.failure().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool done = device.withModel([&](sim::DeviceModel&) {
            if (model->hostOverdue(device.now(), kHostSilenceSeconds)) model->hostKeptSilent(kHostSilenceSeconds, device);
            if (model->diverged()) return steadySeconds() - model->divergedAt() > kReplayGatherSeconds;
            return model->finished();
        });
        if (done && !device.answersPending()) break;
    }
    // The last answer leaves the port's buffers before the port is closed.
    std::this_thread::sleep_for(std::chrono::duration<double>(kReplayGatherSeconds));
    device.stop();
    return ReplayVerdict(*model, device.failure());
}

}  // namespace

int RunSimulate(const SimulateOptions& options) {
    if (!options.replay.empty()) return RunReplayOnComPort(options);
    // A model's scanner follows the rate the host sets on its line, which only a pseudo-terminal shows.
    std::cerr << "vantor: a simulated scanner needs pseudo-terminals, which Windows does not have.\n"
                 "  'vantor demo' flashes a simulated scanner on this machine; 'vantor simulate --replay SESSION\n"
                 "  --link COMn' plays a recorded session on a COM port; to try a real port against a simulated\n"
                 "  scanner, run 'vantor simulate' on Linux and connect the two machines' serial ports.\n";
    return 1;
}

}  // namespace vantor::cli
