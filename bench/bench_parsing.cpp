// Loading firmware files against independent tools.
//
// Each file is loaded by its file class (progress per line or per file, the host given its turns)
// and converted to a flat binary by GNU objcopy and by srec_cat from srecord (for the compressed
// package: expanded by gzip). Times are medians of several runs taken in turn; the tools' times
// include starting their process, which is reported on its own as context. Peak memory of a load is
// measured in a child process: the rise of its resident set over the load, and that rise less the
// format's fixed image buffer as a multiple of the image size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "BenchSupport.h"
#include "files/clsEgretFile.h"
#include "files/clsMotFile.h"
#include "files/clsObjFile.h"
#include "files/clsQuvFile.h"
#include "files/EgretPackageBuilder.h"
#include "files/PackageBuilder.h"
#include "platform/clsEventProxy.h"
#include "platform/ModuleState.h"
#include "tests/support/IntelHex.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SRecordWriter.h"

extern char** environ;

namespace vantor::bench {
namespace {

constexpr size_t kMiB = 1024 * 1024;

Bytes patternImage(size_t size) {
    Bytes image(size);
    uint32_t x = 0x9E3779B9;
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return image;
}

// ---- Files -------------------------------------------------------------------------------------

// Paged Intel HEX as the Pipit loaders take it: the image laid out in 32 KiB pages (a data record
// at 0x8000 opens the next page, segments 0x1000 to 0x3000 the pairs after it), then the
// information page after segment 0x4000, and segment 0x5000 to end the firmware.
std::string pagedObjectText(const Bytes& image, size_t perLine) {
    using testing::IntelHex;
    std::string text;
    const size_t pairSize = 2 * clsObjFile::kPageSize;
    for (size_t pair = 0; pair * pairSize < image.size(); ++pair) {
        if (pair > 0) text += IntelHex::segment(static_cast<uint16_t>(pair * 0x1000));
        for (size_t a = 0; a < pairSize && pair * pairSize + a < image.size(); a += perLine) {
            size_t from = pair * pairSize + a;
            size_t n = std::min(perLine, image.size() - from);
            text += IntelHex::data(static_cast<uint16_t>(a), Bytes(image.begin() + static_cast<long>(from),
                                                                    image.begin() + static_cast<long>(from + n)));
        }
    }
    text += IntelHex::segment(0x4000);
    text += IntelHex::data(0x0070, Bytes{0x12, '5', '0', '0', '1', '2'});
    text += IntelHex::segment(0x5000);
    text += IntelHex::end();
    return text;
}

// ---- Our loads ---------------------------------------------------------------------------------

struct Load {
    double seconds = 0;
    long progressReports = 0;
    long hostTurns = 0;
    bool ok = false;
    std::string error;
};

Load loadOnce(const std::function<std::shared_ptr<clsFile>()>& make, const std::string& path) {
    Load l;
    CountingHost host;
    HostScope useHost(&host);
    ProgressCounter progress;
    auto proxy = std::make_shared<clsEventProxy>();
    proxy->setListener(&progress);
    auto file = make();
    file->setFileEventProxy(proxy);
    double t0 = wallNow();
    try {
        file->Verify(path, false);
        l.ok = true;
    } catch (const Error& e) {
        l.error = std::to_string(e.number) + " " + e.source + ": " + e.description;
    }
    l.seconds = wallNow() - t0;
    l.progressReports = progress.verify;
    l.hostTurns = host.turns;
    proxy->setListener(nullptr);
    return l;
}

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// The rise of the resident set over one load, measured in a fresh process (this program started
// again with --peak) so that no memory freed earlier is reused unseen: the peak over the load less
// what the process held before it.
long peakRiseBytes(const std::string& kind, const std::string& path) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    std::string command = "'" + std::string(self) + "' --peak " + kind + " '" + path + "'";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) return -1;
    long rise = -1;
    if (std::fscanf(child, "%ld", &rise) != 1) rise = -1;
    pclose(child);
    return rise;
}

std::shared_ptr<clsFile> makeFile(const std::string& kind) {
    // Packaged files serve the KestrelBluetooth cradle, whose S-record rules they are read by.
    module().gScannerModel = kind == "quv" ? 8 : 0;
    if (kind == "mot") return std::make_shared<clsMotFile>();
    if (kind == "quv") return std::make_shared<clsQuvFile>();
    if (kind == "obj") return std::make_shared<clsObjFile>();
    return std::make_shared<clsEgretFile>();
}

// The child's side: load once and print the rise.
int reportPeak(const std::string& kind, const std::string& path) {
    long before = statusKb("VmRSS:");
    long rise = -1;
    {
        Load l = loadOnce([&] { return makeFile(kind); }, path);
        if (l.ok) rise = (statusKb("VmHWM:") - before) * 1024;
    }
    std::printf("%ld\n", rise);
    return 0;
}

// ---- The tools ---------------------------------------------------------------------------------

struct ToolRun {
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false;
};

ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ToolRun r;
    pid_t pid;
    double t0 = wallNow();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = wallNow() - t0;
    r.maxRssKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

// A shell line for a tool whose output is a redirection (gzip -dc).
std::vector<std::string> shell(const std::string& line) { return {"/bin/sh", "-c", line}; }

bool sameBytes(const std::string& path, const Bytes& expected, size_t offset = 0) {
    Bytes got = testing::ScratchDir::read(path);
    return got.size() >= offset + expected.size() &&
           std::equal(expected.begin(), expected.end(), got.begin() + static_cast<long>(offset));
}

struct Case {
    std::string name;
    std::string kind;  // which file class loads it
    std::string path;
    size_t imageBytes;
    size_t fixedBuffer;  // the format's image buffer, allocated whatever the file
    long lines;          // lines (or files) the progress is reported for
    std::function<bool(const std::shared_ptr<clsFile>&)> check;
    std::vector<std::pair<std::string, std::vector<std::string>>> tools;
    const Bytes* toolImage = nullptr;  // what the tools' binary output must begin with
    std::string toolOutput;
};

long countLines(const std::string& text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace
}  // namespace vantor::bench

int main(int argc, char** argv) {
    using namespace vantor;
    using namespace vantor::bench;
    if (argc == 4 && std::string(argv[1]) == "--peak") return reportPeak(argv[2], argv[3]);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testing::ScratchDir dir;
    module().reset();

    const Bytes image = patternImage(kMiB);
    std::vector<Case> cases;
    auto motMatches = [&image](const std::shared_ptr<clsFile>& f) {
        auto mot = std::dynamic_pointer_cast<clsMotFile>(f);
        if (!mot || mot->FileSize() != static_cast<int32_t>(image.size()) - 1) return false;
        for (size_t i = 0; i < image.size(); i += 4099)
            if (mot->GetByte(static_cast<int32_t>(i)) != image[i]) return false;
        return true;
    };
    for (size_t perRecord : {16, 32}) {
        std::string text = testing::SRecordWriter::file(image, '3', 0, perRecord, "\r\n");
        std::string path = dir.write(format("s3x%zu.mot", perRecord), text);
        std::string out = dir.path("tool.bin");
        cases.push_back({format("S-record, S3 x %zu bytes", perRecord), "mot", path, image.size(), image.size() + 1,
                         countLines(text), motMatches,
                         {{"objcopy", {"objcopy", "-I", "srec", "-O", "binary", path, out}},
                          {"srec_cat", {"srec_cat", path, "-motorola", "-o", out, "-binary"}}},
                         &image, out});
    }
    {
        // A packaged flash file whose S-record entry holds the 1 MiB image; the tools read the same
        // S-record text on its own.
        std::string text = testing::SRecordWriter::file(image, '3', 0, 16, "\r\n");
        std::string mot = dir.write("entry.mot", text);
        std::string path = dir.path("cradle.quv");
        PackageBuilder().setEntry(2, toBytes(text)).write(path);
        std::string out = dir.path("tool.bin");
        cases.push_back({"packaged file, S3 x 16 entry", "quv", path, image.size(), image.size() + 1, countLines(text),
                         [&](const std::shared_ptr<clsFile>& f) {
                             auto quv = std::dynamic_pointer_cast<clsQuvFile>(f);
                             return quv && motMatches(quv->Files(2));
                         },
                         {{"objcopy", {"objcopy", "-I", "srec", "-O", "binary", mot, out}},
                          {"srec_cat", {"srec_cat", mot, "-motorola", "-o", out, "-binary"}}},
                         &image, out});
    }
    // The paged object format tops out at eight 32 KiB pages: 256 KiB of firmware.
    const Bytes pages(image.begin(), image.begin() + 8 * clsObjFile::kPageSize);
    for (size_t perLine : {16, 32}) {
        std::string text = pagedObjectText(pages, perLine);
        std::string path = dir.write(format("paged%zu.hex", perLine), text);
        std::string out = dir.path("tool.bin");
        cases.push_back({format("paged object, %zu bytes a line", perLine), "obj", path, pages.size(),
                         static_cast<size_t>(clsObjFile::kInfoPage + 1) * (clsObjFile::kLastAddress + 1),
                         countLines(text),
                         [&pages](const std::shared_ptr<clsFile>& f) {
                             auto obj = std::dynamic_pointer_cast<clsObjFile>(f);
                             if (!obj || obj->GetPageCount() != 7 || obj->Id() != "0012") return false;
                             for (size_t i = 0; i < pages.size(); i += 4099)
                                 if (obj->GetByte(static_cast<int32_t>(i / clsObjFile::kPageSize),
                                                  static_cast<int32_t>(i % clsObjFile::kPageSize)) != pages[i])
                                     return false;
                             return true;
                         },
                         {{"objcopy", {"objcopy", "-I", "ihex", "-O", "binary", path, out}},
                          {"srec_cat", {"srec_cat", path, "-intel", "-o", out, "-binary"}}},
                         &pages, out});
    }
    {
        EgretPackageManifest m{"50012", "000C", "bench", {}};
        for (int i = 0; i < 4; ++i)
            m.files.push_back({format("\\APP\\part%d.bin", i), "06/01/2026 12:00", static_cast<int16_t>(i == 0),
                               Bytes(image.begin() + i * 262144, image.begin() + (i + 1) * 262144)});
        std::string path = dir.path("egret.pkg");
        EgretPackageBuilder::WritePackage(m, path);
        std::string out = dir.path("tool.bin");
        cases.push_back({"compressed package, 4 files", "egret", path, image.size(), 0, 4,
                         [&image](const std::shared_ptr<clsFile>& f) {
                             auto pkg = std::dynamic_pointer_cast<clsEgretFile>(f);
                             if (!pkg || pkg->FileCount() != 4) return false;
                             Bytes all;
                             for (int i = 1; i <= 4; ++i) {
                                 Bytes c = pkg->FileContents(i);
                                 all.insert(all.end(), c.begin(), c.end());
                             }
                             return all == image;
                         },
                         {{"gzip -dc", shell("gzip -dc '" + path + "' > '" + out + "'")}},
                         nullptr, out});
    }

    heading("Parsing: load time against independent tools (median of " + std::to_string(repeats) + " runs)");
    ToolRun startObjcopy, startSrecCat;
    {
        std::string tiny = dir.write("tiny.mot", testing::SRecordWriter::file(Bytes{1, 2, 3}));
        std::vector<double> a, b;
        for (int r = 0; r < repeats; ++r) {
            a.push_back(runTool({"objcopy", "-I", "srec", "-O", "binary", tiny, dir.path("tiny.bin")}).seconds);
            b.push_back(runTool({"srec_cat", tiny, "-motorola", "-o", dir.path("tiny.bin"), "-binary"}).seconds);
        }
        std::printf("tool start-up (3-byte file): objcopy %.1f ms, srec_cat %.1f ms\n", median(a) * 1e3,
                    median(b) * 1e3);
    }
    Table t({"file", "file size", "image", "ours ms", "tool", "tool ms", "ratio", "progress/lines", "host turns",
             "peak rise", "(rise-fixed)/image", "ok"});
    for (const Case& c : cases) {
        std::vector<double> ours;
        std::map<std::string, std::vector<double>> tools;
        Load last;
        bool ok = true;
        for (int r = 0; r < repeats; ++r) {
            std::shared_ptr<clsFile> kept;
            last = loadOnce([&] { return kept = makeFile(c.kind); }, c.path);
            ok = ok && last.ok && c.check(kept);
            if (!last.error.empty()) std::fprintf(stderr, "%s: %s\n", c.name.c_str(), last.error.c_str());
            ours.push_back(last.seconds);
            for (const auto& [name, args] : c.tools) {
                ToolRun run = runTool(args);
                ok = ok && run.ok;
                if (r == 0 && c.toolImage && !sameBytes(c.toolOutput, *c.toolImage)) {
                    std::fprintf(stderr, "%s: %s made another image\n", c.name.c_str(), name.c_str());
                    ok = false;
                }
                tools[name].push_back(run.seconds);
            }
        }
        long rise = peakRiseBytes(c.kind, c.path);
        size_t fileSize = testing::ScratchDir::read(c.path).size();
        bool first = true;
        for (const auto& [name, args] : c.tools) {
            double tool = median(tools[name]);
            t.add({first ? c.name : "", first ? format("%.2f MiB", fileSize / double(kMiB)) : "",
                   first ? format("%zu KiB", c.imageBytes / 1024) : "", first ? format("%.1f", median(ours) * 1e3) : "",
                   name, format("%.1f", tool * 1e3), format("%.2f", median(ours) / tool),
                   first ? format("%ld/%ld", last.progressReports, c.lines) : "",
                   first ? std::to_string(last.hostTurns) : "",
                   first ? format("%.2f MiB", rise / double(kMiB)) : "",
                   first ? format("%.2f", (static_cast<double>(rise) - static_cast<double>(c.fixedBuffer)) /
                                              static_cast<double>(c.imageBytes))
                         : "",
                   first ? (ok ? "yes" : "NO") : ""});
            first = false;
        }
    }
    t.print();
    return 0;
}
