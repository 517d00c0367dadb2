/*
 * Serves a simulated scanner, or the SiLabs coprocessor's loader, on a pseudo-terminal so a real
 * flashing client can talk to it. The model name, fault list and --set pairs are turned into
 * DeviceOptions, and from those a DeviceModel is built. PtyDevice then runs that model until a
 * stop signal, a simulator failure, or, with --once, a command that ends the session. Afterwards
 * it can write out the image the client flashed. It returns 2 for bad arguments, 1 when the
 * simulator failed or the dump could not be written, and 0 otherwise.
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

#include "cli/Commands.h"
#include "control/ScannerType.h"
#include "sim/ModelRegistry.h"
#include "sim/PtyDevice.h"
#include "sim/SiLabsLoaderModel.h"

namespace vantor::cli {

namespace {
// Set from the signal handler and polled by the main loop; the atomic makes the handler's write
// visible to the loop.
std::atomic<bool> gStop{false};
void onStopSignal(int) { gStop = true; }
}  // namespace

int RunSimulate(const SimulateOptions& options) {
    // The SiLabs coprocessor is not a ScannerType of its own; its loader is simulated by name.
    bool silabs = options.model == "silabs" || options.model == "SiLabs";
    // An empty optional here means ParseScannerType did not recognise the name.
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
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            std::cerr << "vantor: --set takes NAME=VALUE, not '" << item << "'\n";
            return 2;
        }
        // Splits at the first '=', so "a=b=c" sets "a" to "b=c"; a repeated NAME keeps the last
        // value.
        device.extra[item.substr(0, eq)] = item.substr(eq + 1);
    }
    std::unique_ptr<sim::DeviceModel> scanner;
    if (silabs) scanner = sim::MakeSiLabsDeviceModel(device);
    else scanner = sim::MakeDeviceModel(*model, device);
    if (!scanner) {
        std::cerr << "vantor: there is no simulator for " << ScannerTypeName(*model) << "\n";
        return 2;
    }

    sim::PtyDevice pty(*scanner);
    pty.start();
    if (!options.link.empty()) {
        std::error_code ec;
        // Clears any old file at the link path so create_symlink does not fail on it; only a
        // failure to create the link is reported, and the simulator keeps running without it.
        std::filesystem::remove(options.link, ec);
        std::filesystem::create_symlink(pty.slavePath(), options.link, ec);
        if (ec) std::cerr << "vantor: cannot link " << options.link << ": " << ec.message() << "\n";
    }
    std::printf("Simulated %s scanner on %s%s\n", silabs ? "SiLabs coprocessor" : ScannerTypeName(*model).c_str(), pty.slavePath().c_str(),
                options.link.empty() ? "" : (" (" + options.link + ")").c_str());
    std::printf("Press Ctrl-C to stop.\n");
    std::fflush(stdout);

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // Checks every 50 ms; exit commands are read inside withModel, so the model is accessed under
    // PtyDevice's control.
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!pty.failure().empty()) break;
        if (options.once && pty.withModel([](sim::DeviceModel& m) { return m.exitCommands(); }) > 0) break;
    }
    // Stops the device before the link is removed and the image is read.
    pty.stop();
    if (!options.link.empty()) {
        std::error_code ec;
        std::filesystem::remove(options.link, ec);
    }
    if (!pty.failure().empty()) std::cerr << "vantor: simulator stopped: " << pty.failure() << "\n";

    if (!options.dump.empty()) {
        // The image is dumped even after a simulator failure; the exit status still reports that
        // failure.
        Bytes image = scanner->flashedImage();
        std::ofstream out(options.dump, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out) {
            std::cerr << "vantor: cannot write " << options.dump << "\n";
            return 1;
        }
        std::printf("Wrote %zu flashed bytes to %s\n", image.size(), options.dump.c_str());
    }
    return pty.failure().empty() ? 0 : 1;
}

}  // namespace vantor::cli
