// Many scanners from one process: eight simulated Kestrel scanners, each behind a pseudo-terminal,
// flashed at once from eight threads of this process (one control per thread, made on it), against
// the same eight flashed by eight `vantor flash` processes started at once. Reported: wall time of
// each way, their ratio (threads ÷ processes; the goal is 1.05 at most) and the CPU seconds per
// scanner (the flashing threads' own CPU time; the processes' CPU time). The simulators' threads are
// this process's and counted in neither.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "FlashSession.h"
#include "comm/SerialPort.h"
#include "control/PylonX.h"
#include "control/ScannerType.h"
#include "platform/Host.h"
#include "sim/KestrelModel.h"
#include "sim/PtyDevice.h"
#include "tests/support/SRecordWriter.h"
#include "tests/support/ScratchDir.h"

// Passed to each posix_spawn call so every vantor process gets this process's environment.
extern char** environ;

namespace vantor::bench {
namespace {

namespace fs = std::filesystem;

// 61440 bytes, the size of the pattern image that main writes to the S-record file and compares
// against each model.
constexpr size_t kFlashedBytes = 60 * 1024;

// What the command's --yes does: every question answered Yes, the boxes counted as failures.
class YesHost : public Host {
public:
    // Keeps only the most recent box text, so a failing thread's report shows the last message its
    // control raised.
    void messageBox(const std::string& text) override { lastBox = text; }
    // Answers every question Yes, so no flash ever stops for a confirmation.
    bool askYesNo(const std::string&) override { return true; }
    std::string lastBox;
};

// Holds one simulated Kestrel and its pseudo-terminal per scanner. Each device is built on the
// model at the same index, and devices is declared after models, so the devices are destroyed
// before the models they were given.
struct Scanners {
    std::vector<std::unique_ptr<sim::KestrelModel>> models;
    std::vector<std::unique_ptr<sim::PtyDevice>> devices;

    explicit Scanners(int n) {
        for (int i = 0; i < n; ++i) {
            // Each loader answers with identity byte 0x0A, the same value main puts at image
            // offset 0xFFF.
            sim::BootLoaderConfig config = quickLoader(38400);
            config.identity = Bytes{0x0A};
            models.push_back(std::make_unique<sim::KestrelModel>(config, sim::FlashMemory{65536, 0x00, 0, 0, 128}));
            devices.push_back(std::make_unique<sim::PtyDevice>(*models.back()));
            devices.back()->start();
        }
    }
    // Stops every device before comparing, so no simulator thread changes a model during the
    // check. A model counts only if its programmed bytes equal the image and its checksum holds.
    int imagesOk(const Bytes& image) {
        for (auto& d : devices) d->stop();
        int ok = 0;
        for (auto& m : models)
            if (m->programmed() == image && m->checksumOk()) ++ok;
        return ok;
    }
};

struct Run {
    double wall = 0;
    double cpu = 0;
    int failures = 0;
    int imagesOk = 0;
};

Run threads(int n, const std::string& file, const Bytes& image) {
    Scanners scanners(n);
    std::vector<std::thread> workers;
    // Sized before the threads start, so each worker writes only its own slot without a lock; the
    // values are read only after every join.
    std::vector<double> cpu(static_cast<size_t>(n), 0);
    // Atomic because any number of workers may increment it at once.
    std::atomic<int> failures{0};
    const double w0 = wallNow();
    for (int i = 0; i < n; ++i) {
        // i is captured by value so each worker keeps its own index; the rest is captured by
        // reference, which holds because every worker is joined before threads returns.
        workers.emplace_back([&, i] {
            const double c0 = threadCpuNow();
            YesHost host;
            setHost(&host);
            auto port = makeSerialPort();
            port->setDevicePath(scanners.devices[static_cast<size_t>(i)]->slavePath());
            PylonX control([port] { return port; });
            control.setScannerModel(Kestrel);
            control.setUserMode(true);
            // FlashScanner runs only if VerifyFile succeeds, and either one returning false counts
            // as one failure.
            if (!control.VerifyFile(file) || !control.FlashScanner()) {
                ++failures;
                std::fprintf(stderr, "thread %d: %s\n", i, host.lastBox.c_str());
            }
            // Clears the host before the local YesHost it points to is destroyed at the end of the
            // lambda.
            setHost(nullptr);
            cpu[static_cast<size_t>(i)] = threadCpuNow() - c0;
        });
    }
    for (auto& w : workers) w.join();
    Run r;
    r.wall = wallNow() - w0;
    for (double c : cpu) r.cpu += c;
    r.failures = failures;
    r.imagesOk = scanners.imagesOk(image);
    return r;
}

// RUSAGE_CHILDREN covers only children that have ended and been waited for, so the difference is
// taken after every waitpid.
double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

Run processes(int n, const std::string& file, const Bytes& image, const std::string& dir) {
    Scanners scanners(n);
    const std::string command = (fs::read_symlink("/proc/self/exe").parent_path() / "vantor").string();
    std::vector<pid_t> pids;
    const double c0 = childrenCpu(), w0 = wallNow();
    // Every process is started before any is waited for, so all n flash at the same time.
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> args = {command, "flash", "-p", scanners.devices[static_cast<size_t>(i)]->slavePath(),
                                         "-m", "Kestrel", "--user-mode", "--yes", "--json", "--", file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Each process writes its stdout and stderr to its own files, so the outputs do not
        // interleave.
        const std::string out = dir + "/process" + std::to_string(i) + ".json";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, command.c_str(), &actions, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
        posix_spawn_file_actions_destroy(&actions);
    }
    Run r;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++r.failures;
    }
    // A spawn that failed left no pid, so it is counted here; for example, with 8 asked and 7
    // started, one failure is added.
    r.failures += n - static_cast<int>(pids.size());
    r.wall = wallNow() - w0;
    r.cpu = childrenCpu() - c0;
    r.imagesOk = scanners.imagesOk(image);
    return r;
}

}  // namespace
}  // namespace vantor::bench

int main(int argc, char** argv) {
    using namespace vantor;
    using namespace vantor::bench;
    // A non-numeric argument makes atoi return 0, and max turns that into 1.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    testing::ScratchDir dir;
    Bytes image = patternImage(kFlashedBytes);
    image[0xFFE] = 0x00;  // an identity the control takes for a Kestrel, as the scanner answers
    image[0xFFF] = 0x0A;
    const std::string file = dir.path("kestrel.mot");
    writeFile(file, testing::SRecordWriter::file(image, '1', 0, 32));

    heading("Many scanners from one process: " + std::to_string(n) +
            " simulated Kestrel scanners, threads of one process against vantor processes (60 KiB image)");
    std::printf("user mode, download at 38400 baud; CPU = the flashing threads' own time, or the processes' time\n");
    // Each way builds its own Scanners, so the process run starts from fresh, unprogrammed models.
    Run t = threads(n, file, image);
    Run p = processes(n, file, image, dir.path());
    Table table({"way", "wall s", "CPU s", "CPU s per scanner", "failed", "images ok"});
    for (auto [name, r] : {std::pair<const char*, Run&>{"threads of one process", t}, {"vantor processes", p}})
        table.add({name, format("%.2f", r.wall), format("%.3f", r.cpu), format("%.3f", r.cpu / n),
                   std::to_string(r.failures), format("%d of %d", r.imagesOk, n)});
    table.print();
    // For example, 10.5 s with threads against 10.0 s with processes prints 1.050, exactly at the
    // goal.
    std::printf("wall time, threads / processes: %.3f (goal: 1.05 at most)\n", t.wall / p.wall);
    return 0;
}
