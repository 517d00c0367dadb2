// How close a flash comes to the line rate.
//
// Each family flashes an image into its scanner model behind a pseudo-terminal that is paced at the
// rate the host set (ten bit times a byte in each direction). The timed part is the erase (where the
// family has one) and the download, after the family's own entry into flash mode. The floor is the
// time the bytes of both directions need at that rate plus every pause the library itself took
// through the clock (the pauses the protocol mandates); wall time ÷ floor says how much the host side
// adds. The models' own thinking times (erase and write durations, answer delays) are set to zero,
// so the floor is the line alone.
//
// Also reported: the CPU time of the host's thread during the timed part, per MiB of image.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "FlashSession.h"
#include "comm/PosixSerialPort.h"
#include "comm/modComm.h"
#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"
#include "files/EgretPackageBuilder.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/BootLoaderModel.h"
#include "sim/EgretModel.h"
#include "sim/Family3917Model.h"
#include "sim/KestrelModel.h"
#include "sim/ModelRegistry.h"
#include "sim/NecV850ESModel.h"
#include "sim/PtyDevice.h"
#include "tests/support/SRecordWriter.h"
#include "tests/support/ScratchDir.h"

namespace vantor::bench {
namespace {

// The NEC V850ES loader's own baud-rate command: an index into its table of rates.
int necBaudIndex(int32_t baud) {
    static const int32_t rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 153600};
    for (int i = 0; i < 11; ++i)
        if (rates[i] == baud) return i;
    raise(380, "bench", "no NEC rate " + std::to_string(baud));
}

Flash flashNecSinglePass(int32_t baud, Mode mode, Exchange& exchange, const std::string& folder) {
    Bytes image = patternImage(kImageBytes);
    // The versions live in the image; another first character than the scanner's makes the boot
    // loader and main code go in one pass without a question.
    std::memcpy(&image[1032], "C2.00", 5);
    std::memcpy(&image[8192], "N2.00", 5);
    std::string path = folder + "/nec.mot";
    writeFile(path, testing::SRecordWriter::file(image, '3', 0, 32));

    sim::DeviceOptions options;
    options.extra["bootVersion"] = "B1.00";
    sim::NecV850ESModel model(Kestrel_N, options);
    Session s(Kestrel_N, model);
    HostScope useHost(&s.host);
    module().gNecModel = module().gNecFamily = true;
    s.verify(path);
    std::string none;
    s.scanner->EnterProgramMode(false, none, false);
    if (baud != 115200) {
        // Move the loader to the rate under test with its own command, as the entry did for 115200.
        for (int b : {0x53, 0, 0, 0, necBaudIndex(baud)}) WriteByte(*s.comm, b);
        if (ReadByte(*s.comm, 1000) != 0x11) raise(1, "bench", "the NEC loader refused the rate");
        s.comm->setSettings(std::to_string(baud) + ",N,8,1");
        clock().sleepMs(50);
        s.comm->setInBufferCount(0);
    }
    Flash f = s.time(baud, mode, exchange, [&](std::string& err) { return s.scanner->DownloadSoftware(err); });
    s.finish([&] { return model.runningApplication(); });
    auto written = model.written();
    f.delivered = f.delivered && written.count(0) && written[0] == image;
    return f;
}

// The families that erase through the common handshake's loader and then take the image in blocks;
// their models tell what was programmed and whether the sum matched.
template <typename Model>
Flash eraseAndDownload(int32_t scannerModel, Model& model, const Bytes& image, const std::string& path,
                       int32_t baud, Mode mode, Exchange& exchange) {
    Session s(scannerModel, model);
    HostScope useHost(&s.host);
    s.verify(path);
    enterUserMode(s, baud);
    Flash f = s.time(baud, mode, exchange, [&](std::string& err) {
        s.scanner->EraseMemory();
        return s.scanner->DownloadSoftware(err);
    });
    s.finish([&] { return model.state() == sim::BootLoaderModel::State::Scan; });
    f.delivered = f.delivered && model.programmed() == image && model.checksumOk();
    return f;
}

// The largest image whose length the 16-bit length word of the Kestrel loader can announce.
constexpr size_t kKestrelImageBytes = 65535;

Flash flashKestrel(int32_t baud, Mode mode, Exchange& exchange, const std::string& folder) {
    Bytes image = patternImage(kKestrelImageBytes);
    std::string path = folder + "/kestrel.mot";
    writeFile(path, testing::SRecordWriter::file(image, '1', 0, 32));
    sim::KestrelModel model(quickLoader(baud), sim::FlashMemory{65536, 0x00, 0, 0, 128});
    return eraseAndDownload(Kestrel, model, image, path, baud, mode, exchange);
}

Flash flash3917(int32_t baud, Mode mode, Exchange& exchange, const std::string& folder) {
    Bytes image = patternImage(kImageBytes);
    std::string path = folder + "/3917.mot";
    writeFile(path, testing::SRecordWriter::file(image, '2', 0, 32));
    sim::Family3917Model model(quickLoader(baud), sim::FlashMemory{1048577, 0x00, 0, 0});
    return eraseAndDownload(KestrelPDF, model, image, path, baud, mode, exchange);
}

Flash flashEgret(int32_t baud, Mode mode, Exchange& exchange, const std::string& folder) {
    EgretPackageManifest manifest;
    manifest.softwareNumber = "50012";
    manifest.idNumber = "000C";
    manifest.softwareName = "bench";
    manifest.files.push_back({"\\APP\\app.bin", "06/01/2026 12:00", 1, patternImage(kImageBytes)});
    std::string path = folder + "/egret.pkg";
    EgretPackageBuilder::WritePackage(manifest, path);

    sim::EgretModel model(quickLoader(baud), sim::EgretModel::Storage{1024, 0});
    Session s(Egret, model);
    HostScope useHost(&s.host);
    s.verify(path);
    enterUserMode(s, baud);
    Flash f = s.time(baud, mode, exchange, [&](std::string& err) { return s.scanner->DownloadSoftware(err); });
    s.finish([&] { return model.files().count("/APP/app.bin") > 0; });
    auto it = model.files().find("/APP/app.bin");
    f.delivered = f.delivered && it != model.files().end() && it->second.contents == manifest.files[0].contents;
    return f;
}

struct Case {
    const char* family;
    std::function<Flash(int32_t, Mode, Exchange&, const std::string&)> run;
    size_t imageBytes;
};

}  // namespace
}  // namespace vantor::bench

int main(int argc, char** argv) {
    using namespace vantor;
    using namespace vantor::bench;
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    testing::ScratchDir folder;
    std::vector<Case> cases = {
        {"Kestrel", flashKestrel, kKestrelImageBytes},
        {"3917 (KestrelPDF)", flash3917, kImageBytes},
        {"NEC V850ES single pass", flashNecSinglePass, kImageBytes},
        {"Egret", flashEgret, kImageBytes},
    };

    heading("Line rate: wall time / floor (floor = bytes both ways x 10 bits / baud + mandated pauses)");
    std::printf("models' thinking times set to 0; timed: erase (where the family has one) and download;\n"
                "ideal host = the same exchange replayed raw on the same port (what simulator and machine add);\n"
                "CPU = the host thread's; ideal CPU = the raw replay's, one wake-up per answer like the library;\n"
                "Kestrel image: %zu bytes, the most its 16-bit length word can announce\n",
                kKestrelImageBytes);
    Table t({"family", "baud", "image", "bytes out+in", "pauses", "floor s", "wall s", "wall/floor",
             "ideal host", "CPU s", "CPU s/MiB", "ideal CPU s/MiB", "image ok"});
    const char* only = std::getenv("VANTOR_BENCH_ONLY");
    for (const Case& c : cases) {
        if (only && !std::strstr(c.family, only)) continue;
        for (int32_t baud : {38400, 115200}) {
            std::vector<double> ratios, ideal, walls, cpus, idealCpus;
            Flash last;
            bool delivered = true;
            for (int r = 0; r < repeats; ++r) {
                Exchange exchange;
                last = c.run(baud, Mode::Library, exchange, folder.path());
                Flash raw = c.run(baud, Mode::Replay, exchange, folder.path());
                for (const Flash* f : {&last, &raw})
                    if (!f->error.empty()) std::fprintf(stderr, "%s at %d: %s\n", c.family, baud, f->error.c_str());
                delivered = delivered && last.delivered && raw.delivered;
                ratios.push_back(last.wall / last.floor);
                ideal.push_back(raw.wall / raw.floor);
                walls.push_back(last.wall);
                cpus.push_back(last.cpu);
                idealCpus.push_back(raw.cpu);
            }
            double mib = static_cast<double>(c.imageBytes) / (1024.0 * 1024.0);
            t.add({c.family, std::to_string(baud), c.imageBytes % 1024 ? format("%zu B", c.imageBytes) : format("%zu KiB", c.imageBytes / 1024),
                   std::to_string(last.bytesOut + last.bytesIn), format("%lld ms", static_cast<long long>(last.pausedMs)),
                   format("%.3f", last.floor), format("%.3f", median(walls)), format("%.4f", median(ratios)),
                   format("%.4f", median(ideal)), format("%.3f", median(cpus)), format("%.3f", median(cpus) / mib),
                   format("%.3f", median(idealCpus) / mib),
                   delivered ? "yes" : "NO"});
        }
    }
    t.print();
    return 0;
}
