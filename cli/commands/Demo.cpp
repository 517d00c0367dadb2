/*
 * Runs a whole flash with no hardware. It writes a sample firmware as S-records into a temporary
 * folder, puts a simulated Kestrel behind a `DemoLine`, and drives select, verify and flash
 * through a `ControlSession` bound to the simulator's serial object. It then compares what the
 * simulator was programmed with against the sample image and prints timing and throughput. The
 * exit status is 0 only when the flash succeeded and the two images match.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/commands/Commands.h"
#include "cli/commands/ControlSession.h"
#include "cli/commands/SampleFirmware.h"
#include "cli/terminal/DemoLine.h"
#include "platform/TempFile.h"
#include "platform/Utf8Path.h"
#include "sim/KestrelModel.h"

namespace vantor::cli {

namespace fs = std::filesystem;

namespace {

// 16 KiB of sample firmware.
constexpr size_t kDemoImageBytes = 16 * 1024;
// 38400 baud divided by 10 bits per byte (start, 8 data, stop) gives 3840 bytes/s.
constexpr double kLineBytesPerSecond = 38400 / 10.0;

// A folder of our own for the sample firmware, removed when the demo ends.
struct DemoFolder {
    // Stays empty when no folder could be made, and `RunDemo` checks for that.
    fs::path path;
    DemoFolder() {
        path = PathFromUtf8(MakeTempFolder("vantor-demo-"));
    }
    ~DemoFolder() {
        // Uses the error_code form so a failed cleanup cannot throw out of the destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

int RunDemo() {
    DemoFolder folder;
    if (folder.path.empty()) {
        std::cerr << "vantor: cannot make a folder for the sample firmware in " << SystemTempFolder() << "\n";
        return 1;
    }
    fs::path firmware = folder.path / "kestrel-sample.mot";
    Bytes image = SampleFirmware::image(kDemoImageBytes);
    // The temporary stream is closed at the end of this statement, before `verify` reads the file.
    std::ofstream(firmware) << SampleFirmware::sRecords(image, "SAMPLEFW");

    sim::DeviceOptions device;
    device.id = SampleFirmware::kId;
    device.base = SampleFirmware::kBaseNumber;
    sim::KestrelModel scanner(device);
    DemoLine line(scanner);

    // Within 80 columns, so the first thing a new user reads does not wrap.
    std::cout << "Vantor demo: a simulated Kestrel scanner on " << line.where() << ",\n"
              << "paced at the line rate the host sets.\n"
              << "Sample firmware: " << Utf8FromPath(firmware) << " (" << image.size() << " bytes)\n\n";

    RunOptions options;
    options.port = line.port();
    options.model = "Kestrel";
    options.file = Utf8FromPath(firmware);
    options.no = true;  // nobody is asked anything in the demo; a question would mean something is wrong

    auto start = std::chrono::steady_clock::now();
    bool ok = false;
    double downloadSeconds = 0;
    {
        ControlSession session(options, line.serialObject());
        // Short-circuits: a failed step skips everything after it.
        ok = session.selectModel() && session.verify() && session.flash();
        downloadSeconds = session.downloadSeconds();
        session.finish("demo", ok);
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    line.stop();

    Bytes received = scanner.programmed();
    bool matches = received == image;
    std::printf("\nSummary\n");
    std::printf("  flash result:       %s\n", ok ? "success" : "failed");
    std::printf("  image in scanner:   %s (%zu of %zu bytes)\n", matches ? "matches the file" : "DIFFERS from the file",
                received.size(), image.size());
    std::printf("  boot loader:        %d bytes uploaded with echo checks\n", scanner.bootLength());
    std::printf("  total time:         %.1f s\n", total);
    if (downloadSeconds > 0) {
        // For example, 16384 bytes in 5.0 s gives 3276.8 bytes/s, which prints as 85 % of 3840.
        double rate = image.size() / downloadSeconds;
        std::printf("  download:           %.1f s, %.0f bytes/s = %.0f %% of the line rate (%.0f bytes/s)\n",
                    downloadSeconds, rate, 100.0 * rate / kLineBytesPerSecond, kLineBytesPerSecond);
    }
    if (!line.failure().empty()) std::printf("  simulator:          %s\n", line.failure().c_str());
    // A successful flash whose image differs still fails the demo.
    return ok && matches ? 0 : 1;
}

}  // namespace vantor::cli
