// A station: many simulated scanners flashed from one vantor command, and what a USB-serial
// adapter's latency timer costs a block-acknowledged protocol.
//
// Waiting: a station watching an empty folder for 10 s (`--watch`), its CPU time per second.
//
// Station: N = 1, 4, 8 and 16 simulated Kestrel scanners, each behind a pseudo-terminal in this
// process, flashed at once by `vantor flash --ports GLOB --json` (one vantor process per port) with
// a 60 KiB image. The Kestrel's protocol downloads at 38400 baud once it is in flash mode, so that
// is the rate a Kestrel station runs at. Reported: total wall time ÷ the single scanner's, and the
// CPU seconds of the station and its processes per scanner. The simulators' threads are this
// process's and not counted.
//
// Adapter latency: the Kestrel's erase and download at 115200 baud (the rate moved by hand, as the
// line-rate benchmark does) with the simulator holding its answers like an adapter whose latency
// timer is 0 (no adapter), 1 ms (what vantor asks for) and 16 ms (the common default), each as wall
// time ÷ the floor (bytes both ways at 10 bits a byte plus the protocol's pauses).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BenchSupport.h"
#include "FlashSession.h"
#include "control/ScannerType.h"
#include "sim/KestrelModel.h"
#include "sim/PtyDevice.h"
#include "tests/support/SRecordWriter.h"
#include "tests/support/ScratchDir.h"

extern char** environ;

namespace vantor::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kStationImageBytes = 60 * 1024;

std::string vantorCommand() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "vantor").string();
}

double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::unique_ptr<sim::KestrelModel> kestrel(int32_t baud) {
    sim::BootLoaderConfig config = quickLoader(baud);
    config.identity = Bytes{0x0A};
    return std::make_unique<sim::KestrelModel>(config, sim::FlashMemory{65536, 0x00, 0, 0, 128});
}

struct StationRun {
    double wall = 0;
    double cpu = 0;
    int exit = -1;
    int imagesOk = 0;
};

// N scanners at DIR/runN/scanner1.., flashed by one station command; its output goes to a file.
StationRun station(int n, const std::string& file, const Bytes& image, const std::string& dir) {
    fs::path folder = fs::path(dir) / ("run" + std::to_string(n));
    fs::create_directories(folder);
    std::vector<std::unique_ptr<sim::KestrelModel>> models;
    std::vector<std::unique_ptr<sim::PtyDevice>> devices;
    for (int i = 1; i <= n; ++i) {
        models.push_back(kestrel(38400));
        devices.push_back(std::make_unique<sim::PtyDevice>(*models.back()));
        devices.back()->start();
        fs::create_symlink(devices.back()->slavePath(), folder / ("scanner" + std::to_string(i)));
    }
    std::string command = vantorCommand();
    std::string glob = (folder / "scanner*").string();
    std::string out = (folder / "station.json").string();
    std::vector<std::string> args = {command, "flash", "--ports", glob, "-m", "Kestrel", "--user-mode", "--yes",
                                     "--json", "--", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    StationRun r;
    double cpu0 = childrenCpu(), w0 = wallNow();
    pid_t pid = -1;
    if (posix_spawn(&pid, command.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.wall = wallNow() - w0;
    r.cpu = childrenCpu() - cpu0;
    posix_spawn_file_actions_destroy(&actions);
    for (auto& d : devices) d->stop();
    for (auto& m : models)
        if (m->programmed() == image && m->checksumOk()) ++r.imagesOk;
    if (r.exit != 0) std::fprintf(stderr, "station of %d ended with %d; see %s\n", n, r.exit, out.c_str());
    return r;
}

// A station that waits for devices in an empty folder for this long, then is stopped by Ctrl-C:
// the CPU seconds it used.
double watchingCpu(double seconds, const std::string& file, const std::string& dir) {
    fs::path folder = fs::path(dir) / "empty";
    fs::create_directories(folder);
    std::string command = vantorCommand();
    std::vector<std::string> args = {command, "flash", "--watch", (folder / "tty*").string(), "-m", "Kestrel", "--yes",
                                     "--", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    double cpu = -1;
    if (posix_spawn(&pid, command.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        // The verify at the start is not waiting; the watch begins once it is done.
        usleep(1000 * 1000);
        std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        auto ticks = [&] {
            std::ifstream in(stat);
            std::string field;
            long long utime = 0, stime = 0;
            for (int i = 1; i <= 15 && in >> field; ++i) {
                if (i == 14) utime = std::atoll(field.c_str());
                if (i == 15) stime = std::atoll(field.c_str());
            }
            return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
        };
        double t0 = ticks();
        usleep(static_cast<useconds_t>(seconds * 1e6));
        cpu = ticks() - t0;
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return cpu;
}

// The Kestrel's erase and download at 115200 baud behind an adapter with this latency timer.
Flash adapterFlash(double latencyMs, const Bytes& image, const std::string& file) {
    auto model = kestrel(115200);
    Session s(Kestrel, *model, latencyMs);
    HostScope useHost(&s.host);
    s.verify(file);
    enterUserMode(s, 115200);
    Exchange exchange;
    Flash f = s.time(115200, Mode::Library, exchange, [&](std::string& err) {
        s.scanner->EraseMemory();
        return s.scanner->DownloadSoftware(err);
    });
    s.finish([&] { return model->state() == sim::BootLoaderModel::State::Scan; });
    f.delivered = f.delivered && model->programmed() == image && model->checksumOk();
    return f;
}

}  // namespace
}  // namespace vantor::bench

int main(int argc, char** argv) {
    using namespace vantor;
    using namespace vantor::bench;
    testing::ScratchDir dir;
    Bytes image = patternImage(kStationImageBytes);
    image[0xFFE] = 0x00;  // an identity the control takes for a Kestrel, as the scanner answers
    image[0xFFF] = 0x0A;
    std::string file = dir.path("kestrel.mot");
    writeFile(file, testing::SRecordWriter::file(image, '1', 0, 32));

    std::vector<int> sizes = {1, 4, 8, 16};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    heading("Station: N simulated Kestrel scanners flashed at once by one vantor command (60 KiB image)");
    std::printf("user mode, download at 38400 baud (the Kestrel's rate once in flash mode); one vantor process per\n"
                "port; CPU = the station and its processes (not the simulators); ratio = wall / wall of 1 scanner\n");
    Table t({"scanners", "wall s", "wall / 1 scanner", "CPU s", "CPU s per scanner", "exit", "images ok"});
    double single = 0;
    for (int n : sizes) {
        StationRun r = station(n, file, image, dir.path());
        if (single == 0) single = r.wall;
        t.add({std::to_string(n), format("%.2f", r.wall), format("%.3f", r.wall / single), format("%.3f", r.cpu),
               format("%.3f", r.cpu / n), std::to_string(r.exit), format("%d of %d", r.imagesOk, n)});
    }
    t.print();

    heading("Waiting for devices: a station watching an empty folder");
    const double waitSeconds = 10;
    double waitCpu = watchingCpu(waitSeconds, file, dir.path());
    Table w({"waited s", "CPU s", "CPU s per s"});
    w.add({format("%.0f", waitSeconds), format("%.3f", waitCpu), format("%.5f", waitCpu / waitSeconds)});
    w.print();

    heading("Adapter latency: the Kestrel's erase and download at 115200 baud (60 KiB image)");
    std::printf("answers held like a USB-serial adapter's latency timer; floor = bytes both ways x 10 bits / baud\n"
                "+ mandated pauses; 128-byte blocks, each waits for its XON\n");
    Table a({"latency timer", "floor s", "wall s", "wall/floor", "image ok"});
    for (double ms : {0.0, 1.0, 16.0}) {
        Flash f = adapterFlash(ms, image, file);
        if (!f.error.empty()) std::fprintf(stderr, "latency %g ms: %s\n", ms, f.error.c_str());
        a.add({ms == 0 ? "none (no adapter)" : format("%g ms", ms), format("%.3f", f.floor), format("%.3f", f.wall),
               format("%.4f", f.wall / f.floor), f.delivered ? "yes" : "NO"});
    }
    a.print();
    return 0;
}
