#pragma once
// A flash into a simulated scanner behind a pseudo-terminal, timed against the line: the session
// that sets it up, the figures of one flash, and the ideal host that replays its exchange.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "comm/PosixSerialPort.h"
#include "control/ProtocolFactory.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/BootLoaderModel.h"
#include "sim/PtyDevice.h"

namespace vantor::bench {

// 256 KiB unless VANTOR_BENCH_KIB asks for another size (a quick look while tuning).
inline size_t imageBytes() {
    const char* kib = std::getenv("VANTOR_BENCH_KIB");
    return (kib && std::atoi(kib) > 0 ? static_cast<size_t>(std::atoi(kib)) : 256) * 1024;
}
inline const size_t kImageBytes = imageBytes();

inline Bytes patternImage(size_t size) {
    Bytes image(size);
    uint32_t x = 0x12345678;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return image;
}

// The result of one timed flash.
struct Flash {
    double wall = 0;
    double floor = 0;
    double cpu = 0;
    long bytesOut = 0;
    long bytesIn = 0;
    int64_t pausedMs = 0;
    long outputs = 0;
    bool delivered = false;
    std::string error;
};

enum class Mode { Library, Replay };

// What an ideal host does with the same exchange over the same open port: each run of bytes in as
// few writes as the line takes, each answer awaited in a blocking poll, each pause slept. Its wall
// time ÷ floor is what the simulator and the machine add on their own.
inline bool replay(int fd, const Exchange& exchange, std::string& err) {
    for (const auto& step : exchange.steps) {
        if (step.kind == Exchange::Step::Out) {
            size_t done = 0;
            while (done < step.out.size()) {
                ssize_t n = ::write(fd, step.out.data() + done, step.out.size() - done);
                if (n > 0) {
                    done += static_cast<size_t>(n);
                } else {
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 1000);
                }
            }
        } else if (step.kind == Exchange::Step::In) {
            long got = 0;
            uint8_t buf[512];
            while (got < step.count) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 15000) <= 0) {
                    err = "replay: no answer from the scanner";
                    return false;
                }
                ssize_t n = ::read(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(step.count - got)));
                if (n > 0) got += n;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.count));
        }
    }
    return true;
}

// One flash session: the device behind its pseudo-terminal, the host's port wrapped in a counter,
// the protocol object, a counting host and a pausing clock that records the library's pauses.
class Session {
public:
    // adapterLatencyMs: the scanner's answers held like a USB-serial adapter's (0: none).
    Session(int32_t model, sim::DeviceModel& device, double adapterLatencyMs = 0) : pty_(device) {
        module().reset();
        module().gScannerModel = model;
        module().gBootFlashBaudRate = 9600;
        pty_.setAdapterLatency(adapterLatencyMs);
        pty_.start();
        auto port = std::make_shared<PosixSerialPort>();
        port->setDevicePath(pty_.slavePath());
        comm = std::make_shared<CountingComm>(port);
        proxy = std::make_shared<clsEventProxy>();
        proxy->setListener(&progress);
        scanner = MakeProtocolForModel(model);
        if (!scanner) raise(1, "bench", "no protocol object for model " + std::to_string(model));
        scanner->setCommObject(comm);
        scanner->setFlashEventProxy(proxy);
    }
    ~Session() {
        try {
            if (comm->PortOpen()) comm->setPortOpen(false);
        } catch (...) {
        }
        pty_.stop();
        proxy->setListener(nullptr);
        module().reset();
    }

    void verify(const std::string& path) {
        bool save = false;
        scanner->VerifyFile(path, save);
    }

    // Runs the timed part with the counters reset and fills in the figures of the flash. The library
    // does the work and its exchange is recorded; or the recorded exchange is replayed on the port.
    Flash time(int32_t baud, Mode mode, Exchange& exchange, const std::function<bool(std::string&)>& timed) {
        Flash f;
        comm->resetCounts();
        clock_.pausedMs = 0;
        if (mode == Mode::Library) {
            exchange.clear();
            comm->record = &exchange;
            clock_.record = &exchange;
        }
        ClockScope useClock(&clock_);
        double w0 = wallNow(), c0 = threadCpuNow();
        try {
            f.delivered = mode == Mode::Library ? timed(f.error) : replay(static_cast<int>(comm->CommID()), exchange, f.error);
        } catch (const Error& e) {
            f.error = std::to_string(e.number) + " " + e.source + ": " + e.description;
        }
        f.cpu = threadCpuNow() - c0;
        f.wall = wallNow() - w0;
        comm->record = nullptr;
        clock_.record = nullptr;
        f.outputs = comm->outputs;
        for (const auto& step : exchange.steps) {
            if (step.kind == Exchange::Step::Out) f.bytesOut += static_cast<long>(step.out.size());
            if (step.kind == Exchange::Step::In) f.bytesIn += step.count;
            if (step.kind == Exchange::Step::Pause) f.pausedMs += step.count;
        }
        f.floor = static_cast<double>(f.bytesOut + f.bytesIn) * 10.0 / baud + static_cast<double>(f.pausedMs) / 1000.0;
        return f;
    }

    // Leaves flash mode and gives the device thread a moment to take the last bytes off the line.
    void finish(const std::function<bool()>& done) {
        try {
            scanner->ExitProgramMode();
        } catch (const Error&) {
        }
        for (int i = 0; i < 200 && !pty_.withModel([&](sim::DeviceModel&) { return done(); }); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pty_.stop();
        if (!pty_.failure().empty()) raise(1, "bench", "simulator failed: " + pty_.failure());
    }

    std::shared_ptr<CountingComm> comm;
    std::shared_ptr<clsEventProxy> proxy;
    std::shared_ptr<clsScanner> scanner;
    ProgressCounter progress;
    CountingHost host;

private:
    sim::PtyDevice pty_;
    PauseCountingClock clock_;
};

// The loader of the common handshake listens at the rate under test and thinks for no time.
inline sim::BootLoaderConfig quickLoader(int32_t baud) {
    sim::BootLoaderConfig config;
    config.loaderBaud = baud;
    config.answerDelayMs = 0;
    return config;
}

// The families that enter through the common handshake: from running firmware ("FLASH"), then to
// the rate under test.
inline void enterUserMode(Session& s, int32_t baud) {
    std::string none;
    s.scanner->EnterProgramMode(true, none, false);
    s.comm->setSettings(std::to_string(baud) + ",N,8,1");
    s.comm->setInBufferCount(0);
}

}  // namespace vantor::bench
