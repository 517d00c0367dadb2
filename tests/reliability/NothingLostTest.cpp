// Every load, with and without SaveFile, on a good and on a damaged copy of a file of each format:
// the source is never changed, side files appear only where they are documented (and, for a good
// file with SaveFile, do appear), and no temporary file is left behind, errors included.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "comm/modCommonStuff.h"
#include "files/EgretPackageBuilder.h"
#include "files/clsBinFile.h"
#include "files/clsEgretFile.h"
#include "files/clsMotFile.h"
#include "files/clsObjFile.h"
#include "files/clsTabFile.h"
#include "platform/Error.h"
#include "silabs/QuvexSiLabs.h"
#include "sim/VirtualComm.h"
#include "support/IntelHex.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using testing::IntelHex;
using testing::ScratchDir;
using testing::SRecordWriter;

Bytes patternBytes(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// Where a run may put files, besides the source: the documented side files of the load.
using SideFiles = std::set<std::string>;

// One format: how to load a file, and where its documented side files go.
struct Format {
    std::string name;
    int32_t model;          // the selected scanner model while it loads
    std::string fileName;   // the source's name in its folder
    std::function<Bytes()> good;
    std::function<Bytes()> damaged;
    // Fills `side` with the documented side files of the load, then loads src (SaveFile as given).
    std::function<void(const std::string& src, bool save, const std::string& outFolder, SideFiles& side)> load;
};

void loadMot(const std::string& src, bool save, const std::string&, SideFiles& side) {
    side = {BinaryOutputPath(src, "")};
    clsMotFile file;
    file.Verify(src, save);
}

void loadObj(const std::string& src, bool save, const std::string&, SideFiles& side) {
    for (int32_t p = 0; p < clsObjFile::kInfoPage; ++p) side.insert(clsObjFile::PageOutputPath(src, p));
    clsObjFile file;
    file.Verify(src, save);
    // A good file saves exactly its own pages.
    side.clear();
    for (int32_t p = 0; p <= file.GetPageCount(); ++p) side.insert(clsObjFile::PageOutputPath(src, p));
}

void loadEgret(const std::string& src, bool save, const std::string&, SideFiles&) {
    clsEgretFile file;
    file.Verify(src, save);
}

void loadSiLabs(const std::string& src, bool save, const std::string& out, SideFiles& side) {
    side = {(fs::path(out) / QuvexSiLabs::kSavedImageName).string()};
    VirtualClock unused;
    QuvexSiLabs control{[&] { return std::make_shared<sim::VirtualComm>(unused); }};
    control.setOutputFolder(out);
    control.VerifyFileEx2(src, true, "", save);
}

template <typename Flat>
void loadFlat(const std::string& src, bool save, const std::string&, SideFiles&) {
    Flat file;
    file.Verify(src, save);
}

std::string egretExpandedWith(const Bytes& a, const Bytes& b, bool breakCrc) {
    EgretPackageManifest m;
    m.softwareNumber = "50012";
    m.idNumber = "000C";
    m.softwareName = "Egret";
    m.files = {{"\\APP\\app.bin", "06/01/2026 12:00", 1, a}, {"cfg.dat", "06/01/2026 12:00", 0, b}};
    Bytes expanded = EgretPackageBuilder::BuildExpanded(m);
    std::string text(expanded.begin(), expanded.end());
    if (breakCrc) {
        // The second file's last byte changes after its CRC was written.
        text.back() = static_cast<char>(text.back() ^ 0x01);
    }
    return text;
}

Bytes gzipText(const std::string& text) { return EgretPackageBuilder::Compress(toBytes(text)); }

std::string motGood() { return SRecordWriter::file(patternBytes(5000, 3)); }
std::string motDamaged() {
    std::string text = motGood();
    // The last data record's checksum is off by one.
    size_t end = text.rfind("\nS9");
    size_t lineEnd = end;
    char& last = text[lineEnd - 1];
    last = last == '0' ? '1' : '0';
    return text;
}

std::string objGood() {
    return IntelHex::segment(0x1000) + IntelHex::data(0, patternBytes(16, 1)) + IntelHex::segment(0x4000) +
           IntelHex::data(0x70, Bytes{0x21, '1', '2', '3', '4', '5'}) + IntelHex::segment(0x5000) + IntelHex::end();
}

std::string siLabsGood() {
    return IntelHex::data(0x0400, patternBytes(16, 5)) + IntelHex::data(0x5FE0, {0x01}) + IntelHex::end();
}

std::vector<Format> formats() {
    auto bytes = [](std::function<std::string()> f) { return [f] { return toBytes(f()); }; };
    return {
        {"MotGeneral", 1, "fw.mot", bytes(motGood), bytes(motDamaged), loadMot},
        // A source that already ends in .bin must not be overwritten by its own copy.
        {"MotNamedBin", 1, "fw.bin", bytes(motGood), bytes(motDamaged), loadMot},
        {"MotKestrelBT", 8, "cradle.mot", bytes(motGood), bytes(motDamaged), loadMot},
        {"ObjFile", 5, "pipit.obj", bytes(objGood),
         bytes([] { return IntelHex::data(0x10, {1}) + ":0100000000FE\r\n" + objGood(); }), loadObj},
        {"ObjNamedBin", 5, "pipit.bin", bytes(objGood), bytes([] { return "*garbage\r\n" + objGood(); }), loadObj},
        {"EgretPackage", 12, "egret.egp",
         [] { return gzipText(egretExpandedWith(patternBytes(100, 1), patternBytes(28, 2), false)); },
         [] { return gzipText(egretExpandedWith(patternBytes(100, 1), patternBytes(28, 2), true)); }, loadEgret},
        {"EgretCutShort", 12, "egret.egp",
         [] { return gzipText(egretExpandedWith(patternBytes(100, 1), patternBytes(28, 2), false)); },
         [] {
             Bytes b = gzipText(egretExpandedWith(patternBytes(100, 1), patternBytes(28, 2), false));
             b.resize(b.size() / 2);
             return b;
         },
         loadEgret},
        {"SiLabsText", 1, "co.hex", bytes(siLabsGood), bytes([] { return IntelHex::data(0x0400, {1}) + "x\r\n" + siLabsGood(); }), loadSiLabs},
        {"BinFile", 29, "v850.bin", [] { return patternBytes(300, 7); }, [] { return Bytes{}; }, loadFlat<clsBinFile>},
        {"TabFile", 1, "table.tab", [] { return patternBytes(64, 9); }, [] { return Bytes{}; }, loadFlat<clsTabFile>},
    };
}

struct Case {
    Format format;
    bool damaged;
    bool save;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (auto& f : formats())
        for (bool damaged : {false, true})
            for (bool save : {false, true}) all.push_back({f, damaged, save});
    return all;
}

// Every file under root, as full paths.
std::set<std::string> filesUnder(const std::string& root) {
    std::set<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert(e.path().string());
    return files;
}

class NothingLost : public testing::VirtualTimeTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        for (auto sub : {"src", "tmp", "cwd", "out"}) fs::create_directory(dir.path(sub));
        // Temporary files go to $TMPDIR; anything written to "the current directory" lands in cwd.
        const char* tmp = std::getenv("TMPDIR");
        if (tmp) oldTmp_ = tmp;
        hadTmp_ = tmp != nullptr;
        setenv("TMPDIR", dir.path("tmp").c_str(), 1);
        oldCwd_ = fs::current_path();
        fs::current_path(dir.path("cwd"));
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        VirtualTimeTest::TearDown();
    }

    ScratchDir dir;

private:
    std::string oldTmp_;
    bool hadTmp_ = false;
    fs::path oldCwd_;
};

TEST_P(NothingLost, TheSourceStaysAndOnlyDocumentedSideFilesAppear) {
    const Case& c = GetParam();
    module().gScannerModel = c.format.model;
    const Bytes original = c.damaged ? c.format.damaged() : c.format.good();
    const std::string src = dir.write("src/" + c.format.fileName, original);

    bool loaded = false;
    SideFiles documented;
    try {
        c.format.load(src, c.save, dir.path("out"), documented);
        loaded = true;
    } catch (const Error& e) {
        EXPECT_TRUE(c.damaged) << "a good file was refused: " << e.number << " " << e.description;
    }
    EXPECT_NE(loaded, c.damaged) << "the damaged copy was accepted";

    EXPECT_EQ(ScratchDir::read(src), original) << "the source file changed";
    std::set<std::string> expected{src};
    if (c.save && loaded) expected.insert(documented.begin(), documented.end());
    std::set<std::string> found = filesUnder(dir.path());
    // A refused load may have written part of a documented side file, and nothing else.
    if (!loaded)
        for (auto& f : documented) found.erase(f);
    EXPECT_EQ(found, expected);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.format.name + (info.param.damaged ? "_Damaged" : "_Good") +
           (info.param.save ? "_Saved" : "_NotSaved");
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, NothingLost, ::testing::ValuesIn(cases()), caseName);

}  // namespace
}  // namespace vantor
