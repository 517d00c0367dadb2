// Whether the command line's step display slows a flash.
//
// The same download runs three ways against the same simulated scanner: through the library alone
// (no host to speak of), through the vantor command's own session with its standard output on a
// terminal (the live display redrawn in place), and with its standard output going to a file (plain
// progress lines). Each reports download time ÷ floor, the floor being the bytes of both directions
// of the download at 10 bits a byte; for the command the download time is the one between its
// SoftwareDownloadBegin and SoftwareDownloadComplete events.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>

#include "BenchSupport.h"
#include "FlashSession.h"
#include "cli/commands/ControlSession.h"
#include "cli/commands/RunOptions.h"
#include "comm/PosixSerialPort.h"
#include "control/PylonX.h"
#include "control/PylonXEvents.h"
#include "control/ScannerType.h"
#include "files/EgretPackageBuilder.h"
#include "sim/EgretModel.h"
#include "sim/KestrelModel.h"
#include "tests/support/SRecordWriter.h"
#include "tests/support/ScratchDir.h"

namespace vantor::bench {
namespace {

// Standard output moved for the length of a run: onto a terminal whose other end is read and
// thrown away as fast as a terminal window would take it, or into a file.
class RedirectedOutput {
public:
    enum class To { Terminal, File };
    RedirectedOutput(To to, const std::string& file) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int target = -1;
        if (to == To::Terminal) {
            winsize size{};
            size.ws_row = 40;
            size.ws_col = 100;
            if (openpty(&master_, &target, nullptr, nullptr, &size) == 0)
                reader_ = std::thread([this] {
                    char buf[4096];
                    for (;;) {
                        ssize_t n = ::read(master_, buf, sizeof buf);
                        if (n <= 0) break;
                        bytes += n;
                    }
                });
        } else {
            target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        if (target >= 0) {
            ::dup2(target, STDOUT_FILENO);
            ::close(target);
        }
    }
    ~RedirectedOutput() {
        std::fflush(stdout);
        std::cout.flush();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        // Closing the terminal's last slave descriptor ends the reader's loop.
        if (reader_.joinable()) {
            reader_.join();
            ::close(master_);
        }
    }
    RedirectedOutput(const RedirectedOutput&) = delete;
    RedirectedOutput& operator=(const RedirectedOutput&) = delete;

    std::atomic<long> bytes{0};

private:
    int saved_ = -1;
    int master_ = -1;
    std::thread reader_;
};

struct Run {
    double seconds = 0;
    bool ok = false;
    long displayBytes = 0;
};

// The vantor command's flash: its session, host and renderer, on the scanner behind `device`.
Run cliFlash(sim::DeviceModel& model, const std::string& modelName, const std::string& file,
             RedirectedOutput::To to, const std::string& scratch) {
    sim::PtyDevice device(model);
    device.start();
    cli::RunOptions options;
    options.port = device.slavePath();
    options.model = modelName;
    options.file = file;
    options.userMode = true;
    options.yes = true;
    Run r;
    {
        RedirectedOutput output(to, scratch + "/out.txt");
        {
            cli::ControlSession session(options);
            r.ok = session.selectModel() && session.verify() && session.flash();
            r.seconds = session.downloadSeconds();
            session.finish("flash", r.ok);
        }
        std::fflush(stdout);
        r.displayBytes = output.bytes;
    }
    device.stop();
    module().reset();
    return r;
}

// The control itself with a host that draws nothing: what the flash sequence costs without a display.
class DownloadTimes : public PylonXEvents {
public:
    double begin = 0, end = 0;
    void SoftwareDownloadBegin() override { begin = wallNow(); }
    void SoftwareDownloadComplete() override { end = wallNow(); }
};

Run controlFlash(sim::DeviceModel& model, int32_t scannerModel, const std::string& file) {
    sim::PtyDevice device(model);
    device.start();
    CountingHost host;
    HostScope useHost(&host);
    Run r;
    {
        PylonX control([&] {
            auto port = std::make_shared<PosixSerialPort>();
            port->setDevicePath(device.slavePath());
            return port;
        });
        DownloadTimes times;
        control.setEvents(&times);
        control.setScannerModel(scannerModel);
        control.setUserMode(true);
        r.ok = control.VerifyFile(file) && control.FlashScannerEx3(false, "", 1);
        r.seconds = times.end - times.begin;
        control.setEvents(nullptr);
    }
    device.stop();
    module().reset();
    return r;
}

struct Family {
    const char* name;
    int32_t baud;  // the rate the family downloads at after its own entry
    size_t imageBytes;
    std::function<Flash(Mode, Exchange&)> library;
    std::function<Run(RedirectedOutput::To)> cli;
    std::function<Run()> control;
};

}  // namespace
}  // namespace vantor::bench

int main(int argc, char** argv) {
    using namespace vantor;
    using namespace vantor::bench;
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    testing::ScratchDir dir;

    // Kestrel: the handshake leaves the line at 38400 baud; the largest image its length word takes.
    Bytes kestrelImage = patternImage(65535);
    kestrelImage[0xFFE] = 0x00;  // an identity the control takes for a Kestrel, as the scanner answers
    kestrelImage[0xFFF] = 0x0A;
    std::string kestrelFile = dir.path("kestrel.mot");
    writeFile(kestrelFile, testing::SRecordWriter::file(kestrelImage, '1', 0, 32));
    auto kestrelModel = [] {
        sim::BootLoaderConfig config = quickLoader(38400);
        config.identity = Bytes{0x0A};
        return std::make_unique<sim::KestrelModel>(config, sim::FlashMemory{65536, 0x00, 0, 0, 128});
    };

    // Egret: the protocol moves to 115200 baud.
    EgretPackageManifest manifest{"50012", "000C", "bench", {}};
    manifest.files.push_back({"\\APP\\app.bin", "06/01/2026 12:00", 1, patternImage(kImageBytes)});
    std::string egretFile = dir.path("egret.pkg");
    EgretPackageBuilder::WritePackage(manifest, egretFile);
    auto egretModel = [] { return std::make_unique<sim::EgretModel>(quickLoader(115200), sim::EgretModel::Storage{1024, 0}); };

    std::vector<Family> families = {
        {"Kestrel", 38400, kestrelImage.size(),
         [&](Mode mode, Exchange& x) {
             auto model = kestrelModel();
             Session s(Kestrel, *model);
             HostScope useHost(&s.host);
             s.verify(kestrelFile);
             enterUserMode(s, 38400);
             s.scanner->EraseMemory();
             Flash f = s.time(38400, mode, x, [&](std::string& err) { return s.scanner->DownloadSoftware(err); });
             s.finish([&] { return model->state() == sim::BootLoaderModel::State::Scan; });
             f.delivered = f.delivered && model->programmed() == kestrelImage;
             return f;
         },
         [&](RedirectedOutput::To to) {
             auto model = kestrelModel();
             Run r = cliFlash(*model, "Kestrel", kestrelFile, to, dir.path());
             r.ok = r.ok && model->programmed() == kestrelImage;
             return r;
         },
         [&] {
             auto model = kestrelModel();
             Run r = controlFlash(*model, Kestrel, kestrelFile);
             r.ok = r.ok && model->programmed() == kestrelImage;
             return r;
         }},
        {"Egret", 115200, kImageBytes,
         [&](Mode mode, Exchange& x) {
             auto model = egretModel();
             Session s(Egret, *model);
             HostScope useHost(&s.host);
             s.verify(egretFile);
             enterUserMode(s, 115200);
             Flash f = s.time(115200, mode, x, [&](std::string& err) { return s.scanner->DownloadSoftware(err); });
             s.finish([&] { return model->files().count("/APP/app.bin") > 0; });
             auto it = model->files().find("/APP/app.bin");
             f.delivered = f.delivered && it != model->files().end() && it->second.contents == manifest.files[0].contents;
             return f;
         },
         [&](RedirectedOutput::To to) {
             auto model = egretModel();
             Run r = cliFlash(*model, "Egret", egretFile, to, dir.path());
             auto it = model->files().find("/APP/app.bin");
             r.ok = r.ok && it != model->files().end() && it->second.contents == manifest.files[0].contents;
             return r;
         },
         [&] {
             auto model = egretModel();
             Run r = controlFlash(*model, Egret, egretFile);
             auto it = model->files().find("/APP/app.bin");
             r.ok = r.ok && it != model->files().end() && it->second.contents == manifest.files[0].contents;
             return r;
         }},
    };

    heading("CLI display: download time / floor with the terminal display on and off (median of " +
            std::to_string(repeats) + " runs)");
    std::printf("floor = the download's bytes both ways x 10 bits / baud; models' thinking times 0\n");
    Table t({"family", "baud", "image", "floor s", "library alone", "control, no display", "CLI, display on a TTY",
             "CLI, output to a file", "display bytes", "image ok"});
    for (Family& f : families) {
        std::vector<double> lib, bare, tty, plain;
        double floor = 0;
        long displayBytes = 0;
        bool ok = true;
        // Taken in turn, so that a busy spell of the machine falls on all of them alike.
        for (int r = 0; r < repeats; ++r) {
            Exchange exchange;
            Flash l = f.library(Mode::Library, exchange);
            if (!l.error.empty()) std::fprintf(stderr, "%s: %s\n", f.name, l.error.c_str());
            floor = l.floor;
            lib.push_back(l.wall / l.floor);
            Run b = f.control();
            bare.push_back(b.seconds / floor);
            Run t1 = f.cli(RedirectedOutput::To::Terminal);
            tty.push_back(t1.seconds / floor);
            displayBytes = t1.displayBytes;
            Run p1 = f.cli(RedirectedOutput::To::File);
            plain.push_back(p1.seconds / floor);
            ok = ok && l.delivered && b.ok && t1.ok && p1.ok;
        }
        t.add({f.name, std::to_string(f.baud),
               f.imageBytes % 1024 ? format("%zu B", f.imageBytes) : format("%zu KiB", f.imageBytes / 1024),
               format("%.3f", floor), format("%.4f", median(lib)), format("%.4f", median(bare)),
               format("%.4f", median(tty)), format("%.4f", median(plain)), std::to_string(displayBytes),
               ok ? "yes" : "NO"});
    }
    t.print();
    return 0;
}
