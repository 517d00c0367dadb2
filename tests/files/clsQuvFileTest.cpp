/*
 * Tests clsQuvFile, which reads a package whose first 256 bytes are a directory of 32
 * little-endian start and length pairs and unpacks each present entry into its own file object:
 * clsTabFile for entry 1, clsMotFile for the others tested. Each entry is parsed from a temporary
 * file under TMPDIR, which the fixture points at a per-test folder so leftovers can be counted.
 * Module state is reset around each test with gScannerModel set to 8, because entry 7 sets
 * gPackageHasEntry7, which changes how later mot entries are read. The last tests cover
 * PackageBuilder, which writes such packages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "files/PackageBuilder.h"
#include "files/clsMotFile.h"
#include "files/clsQuvFile.h"
#include "files/clsTabFile.h"
#include "platform/clsEventProxy.h"
#include "platform/ModuleState.h"
#include "support/ErrorAssert.h"
#include "support/QuvPackages.h"
#include "support/ScratchFolder.h"

using namespace vantor;
using namespace vantor::testing;
namespace fs = std::filesystem;

namespace {

// Writes v as four little-endian bytes at offset at; at() throws if the write would run past the
// end.
void putLE(Bytes& b, size_t at, int32_t v) {
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Lists only the names of the folder's direct entries, so an empty result means no temporary file
// was left there.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

class VerifyListener : public clsEventProxy::Listener {
public:
    std::vector<float> verify;
    void FileVerifyProgress(float p) override { verify.push_back(p); }
};

// Each test reads packages on the KestrelBluetooth rules with its own temporary folder, so that
// what the reader leaves behind there can be counted.
class QuvFileTest : public ::testing::Test {
protected:
    // Whether TMPDIR was set at all is saved next to its value, so TearDown can restore it or
    // unset it exactly.
    void SetUp() override {
        module().reset();
        module().gScannerModel = 8;
        fs::create_directories(tmp);
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp)
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        module().reset();
    }

    std::string writePackage(const Bytes& bytes, const std::string& name = "fw.quv") {
        return dir.write(name, std::string(bytes.begin(), bytes.end()));
    }

    ScratchFolder dir;
    std::string tmp = dir.path("tmp");
    std::string oldTmp;
    bool hadTmp = false;
    clsQuvFile quv;
};

Bytes mot(const Bytes& image) { return QuvImages::bytesOf(QuvImages::mot(image)); }

TEST_F(QuvFileTest, UnpacksEachEntryIntoItsOwnFileObject) {
    Bytes table{1, 2, 3, 4, 5};
    Bytes scanner = QuvImages::scanner(0x000A);
    Bytes cradle = QuvImages::withIdentity({0x2C}, 1400, 9);
    // Entries are given out of index order, and entry 3 holds the cradle form of a mot file.
    std::string path = writePackage(QuvImages::package({{1, table}, {0, mot(scanner)}, {3, QuvImages::bytesOf(QuvImages::cradleMot(cradle))}}));

    quv.Verify(path, false);

    auto tab = std::dynamic_pointer_cast<clsTabFile>(quv.Files(1));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->image(), table);
    auto entry0 = std::dynamic_pointer_cast<clsMotFile>(quv.Files(0));
    ASSERT_TRUE(entry0);
    EXPECT_EQ(entry0->image(), scanner);
    EXPECT_EQ(entry0->Id(), "000A");
    // The cradle file's addresses start at 0x8000 and land at index 0.
    auto entry3 = std::dynamic_pointer_cast<clsMotFile>(quv.Files(3));
    ASSERT_TRUE(entry3);
    EXPECT_EQ(entry3->image(), cradle);
    for (int i : {2, 4, 5, 6, 7, 31}) EXPECT_EQ(quv.Files(i), nullptr) << i;

    // The package Id matches the cradle entry's identity byte 0x2C, not the scanner's 000A.
    EXPECT_EQ(quv.Id(), "002C");
    // FileSize sums the image sizes of all unpacked entries, the table included.
    EXPECT_EQ(quv.FileSize(), static_cast<int32_t>(table.size() + scanner.size() + cradle.size()));
    EXPECT_EQ(quv.BaseNumber(), "");
    EXPECT_EQ(quv.Name(), "");
    // There is no entry 7, so the flag cleared by the reset in SetUp stays clear.
    EXPECT_FALSE(module().gPackageHasEntry7);
}

TEST_F(QuvFileTest, AllZeroDirectoryHasNoEntries) {
    // A zero start and length in every slot marks all 32 entries absent, giving an empty Id and
    // size 0.
    quv.Verify(writePackage(Bytes(256, 0)), false);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(quv.Files(i), nullptr);
    EXPECT_EQ(quv.Id(), "");
    EXPECT_EQ(quv.FileSize(), 0);
}

TEST_F(QuvFileTest, FilesOutsideTheDirectoryIsErrorNine) {
    quv.Verify(writePackage(Bytes(256, 0)), false);
    // Only indexes 0 to 31 exist; others raise error 9.
    EXPECT_TRUE(raisesNumber([&] { quv.Files(32); }, 9));
    EXPECT_TRUE(raisesNumber([&] { quv.Files(-1); }, 9));
}

TEST_F(QuvFileTest, DeviceIsKeptForTheOwner) {
    EXPECT_EQ(quv.Device(), 0);
    quv.setDevice(5);
    EXPECT_EQ(quv.Device(), 5);
}

struct DirectoryCase {
    const char* name;
    int entry;
    bool fromEnd;   // start counts from the package's length
    int32_t start;
    int32_t length;
    int32_t number;  // 0: accepted
    const char* description;
};

class DirectoryRules : public QuvFileTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryRules, StartAndLengthAreChecked) {
    const DirectoryCase& c = GetParam();
    Bytes good = mot(QuvImages::scanner(0x000A));
    Bytes package = QuvImages::package({{0, good}});
    const int32_t size = static_cast<int32_t>(package.size());
    // Starts marked fromEnd are relative to the package length: 0 is exactly at the end, and -10
    // with length 11 reaches one byte past it.
    int32_t start = c.fromEnd ? size + c.start : c.start;
    // The start of entry n is at byte 8n of the directory and its length at 8n + 4.
    putLE(package, 8 * static_cast<size_t>(c.entry), start);
    putLE(package, 8 * static_cast<size_t>(c.entry) + 4, c.length);
    std::string path = writePackage(package);
    // An accepted case leaves the patched entry absent: a zero length at the end or a negative
    // length both read as no entry.
    if (c.number == 0) {
        quv.Verify(path, false);
        EXPECT_EQ(quv.Files(c.entry), nullptr);
    } else {
        EXPECT_TRUE(raisesError([&] { quv.Verify(path, false); }, c.number, "clsQuvFile.Verify", c.description));
        // Entries before the bad one stay unpacked, the rest stay empty.
        EXPECT_NE(quv.Files(0), nullptr);
        for (int i = c.entry; i < 32; ++i) EXPECT_EQ(quv.Files(i), nullptr);
    }
    // The temporary folder is empty whether Verify succeeded or failed.
    EXPECT_TRUE(filesIn(tmp).empty());
}

// Length INT32_MAX from start 256 is refused instead of wrapping to a small end, and a negative
// start raises 63 rather than 4005.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryRules,
    ::testing::Values(
        DirectoryCase{"StartAtTheEndLengthZero", 4, true, 0, 0, 0, ""},
        DirectoryCase{"NegativeLengthIsAbsent", 4, false, 300, -5, 0, ""},
        DirectoryCase{"StartPastTheEnd", 4, true, 1, 0, 4005, "The starting address of file 4 is invalid."},
        DirectoryCase{"OneBytePastTheEnd", 9, true, -10, 11, 4006, "The length of file 9 is invalid."},
        DirectoryCase{"HugeLengthDoesNotWrap", 5, false, 256, INT32_MAX, 4006, "The length of file 5 is invalid."},
        DirectoryCase{"NegativeStart", 6, false, -1, 4, 63, "Bad record number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuvFileTest, EntrySevenSetsTheModuleFlagForGood) {
    Bytes versioned = QuvImages::versioned("V2.00", 0x0015, "M2.00");
    // Entry 7 alone in the package is enough to set the module flag.
    quv.Verify(writePackage(QuvImages::package({{7, mot(versioned)}})), false);
    EXPECT_TRUE(module().gPackageHasEntry7);
    // Entry 7 itself was read with the flag set: identity and versions from the record text.
    EXPECT_EQ(quv.Files(7)->Id(), "0015");
    EXPECT_EQ(module().gFileBootVersion, "V2.00");
    EXPECT_EQ(module().gFileMainVersion, "M2.00");

    // Selecting another model does not clear it, and a later package without entry 7 is still read
    // by its rules: the scanner entry's identity comes from the record text at 1038, not from the
    // image's bytes 4094 and 4095.
    module().gScannerModel = 1;
    module().gScannerModel = 8;
    Bytes scanner = QuvImages::scanner(0x000A);
    quv.Verify(writePackage(QuvImages::package({{0, mot(scanner)}}), "second.quv"), false);
    EXPECT_TRUE(module().gPackageHasEntry7);
    EXPECT_EQ(quv.Files(7), nullptr);
    // The expected Id is image bytes 1038 and 1039, each as two hex digits.
    EXPECT_EQ(quv.Files(0)->Id(), hexPadded(scanner[1038], 2) + hexPadded(scanner[1039], 2));
    EXPECT_NE(quv.Files(0)->Id(), "000A");
}

TEST_F(QuvFileTest, EntryErrorsPassUnchangedAndLeaveNoTemporaryFile) {
    std::string text = QuvImages::mot(QuvImages::scanner(0x000A));
    // secondLine indexes the character just past the first record's CR LF, where the second S1
    // record begins.
    size_t secondLine = text.find("\r\nS1") + 2;
    text[secondLine + 10] = text[secondLine + 10] == '0' ? '1' : '0';  // a data digit: the checksum no longer fits
    Bytes good = mot(QuvImages::scanner(0x000B));
    std::string path = writePackage(QuvImages::package({{0, good}, {2, QuvImages::bytesOf(text)}}));
    // The mot error passes with its own number, source and text, and its line number counts within
    // the entry, not the package.
    EXPECT_TRUE(raisesError([&] { quv.Verify(path, false); }, 4002, "clsMotFile.Verify",
                            "Line 2 of the selected mot file contains an invalid line checksum."));
    // Entry 0, before the bad entry, stays unpacked, and entry 2 stays empty.
    EXPECT_NE(quv.Files(0), nullptr);
    EXPECT_EQ(quv.Files(2), nullptr);
    EXPECT_TRUE(filesIn(tmp).empty());
    // Nor is a Temp.mot left in the working directory.
    EXPECT_FALSE(fs::exists("Temp.mot"));
}

TEST_F(QuvFileTest, TemporaryFilesAreFreshAndRemovedAfterSuccess) {
    // A long entry followed by a short one: each is parsed from a file of its own, so the short one
    // cannot inherit the tail of the long one.
    Bytes longImage = QuvImages::scanner(0x000A, 6000);
    Bytes shortImage = QuvImages::withIdentity({0x12}, 1300, 5);
    std::string path = writePackage(QuvImages::package({{2, mot(longImage)}, {3, mot(shortImage)}}));
    quv.Verify(path, false);
    // Comparing the whole image shows that no tail of the 6000-byte entry remains.
    EXPECT_EQ(std::dynamic_pointer_cast<clsMotFile>(quv.Files(3))->image(), shortImage);
    EXPECT_TRUE(filesIn(tmp).empty());
    EXPECT_FALSE(fs::exists("Temp.mot"));
}

TEST_F(QuvFileTest, MissingPackageIsFileNotFound) {
    // Error 53 for the missing package, and Verify does not create the file.
    EXPECT_TRUE(raisesNumber([&] { quv.Verify(dir.path("none.quv"), false); }, 53));
    EXPECT_FALSE(fs::exists(dir.path("none.quv")));
}

TEST_F(QuvFileTest, SaveFileWritesEachEntryImageUnderItsEntryName) {
    Bytes scanner = QuvImages::scanner(0x000A);
    Bytes cradle = QuvImages::withIdentity({0x12}, 1300, 5);
    std::string path = writePackage(
        QuvImages::package({{1, Bytes{9, 9}}, {0, mot(scanner)}, {3, QuvImages::bytesOf(QuvImages::cradleMot(cradle))}}));
    // With save set, each mot entry's image is written as FlashFile-File<n>.bin in the package's
    // folder.
    quv.Verify(path, true);
    EXPECT_EQ(ScratchFolder::readBytes(dir.path("FlashFile-File0.bin")), scanner);
    EXPECT_EQ(ScratchFolder::readBytes(dir.path("FlashFile-File3.bin")), cradle);
    EXPECT_FALSE(fs::exists(dir.path("FlashFile-File1.bin")));  // the table entry is a flat file already
    EXPECT_TRUE(filesIn(tmp).empty());

    std::string out = dir.path("out");
    fs::create_directories(out);
    // With an output folder set, the save goes there instead, and SavedEntryPath reports that
    // path.
    quv.setOutputFolder(out);
    quv.Verify(path, true);
    EXPECT_EQ(quv.SavedEntryPath(3), out + "/FlashFile-File3.bin");
    EXPECT_EQ(ScratchFolder::readBytes(out + "/FlashFile-File3.bin"), cradle);
}

TEST_F(QuvFileTest, SaveFileIntoAMissingFolderSaysWhere) {
    std::string path = writePackage(QuvImages::package({{0, mot(QuvImages::scanner(0x000A))}}));
    quv.setOutputFolder(dir.path("no/such/folder"));
    // The missing folder is not created, and error 75 names the full file path that could not be
    // written.
    EXPECT_TRUE(raisesError([&] { quv.Verify(path, true); }, 75, "clsQuvFile.Verify",
                            "Path/File access error: " + dir.path("no/such/folder") + "/FlashFile-File0.bin"));
    EXPECT_TRUE(filesIn(tmp).empty());
}

TEST_F(QuvFileTest, EntriesReportVerifyProgressThroughTheRelay) {
    auto proxy = std::make_shared<clsEventProxy>();
    VerifyListener listener;
    proxy->setListener(&listener);
    quv.setFileEventProxy(proxy);
    quv.Verify(writePackage(QuvImages::package({{0, mot(QuvImages::scanner(0x000A))}, {2, mot(QuvImages::scanner(0x000B))}})), false);
    ASSERT_FALSE(listener.verify.empty());
    // Each of the two mot entries reports its own 0 and 100, so each value appears twice.
    EXPECT_EQ(std::count(listener.verify.begin(), listener.verify.end(), 0.0f), 2);
    EXPECT_EQ(std::count(listener.verify.begin(), listener.verify.end(), 100.0f), 2);
}

TEST_F(QuvFileTest, VerifyDropsTheEntriesOfThePreviousPackage) {
    quv.Verify(writePackage(QuvImages::package({{0, mot(QuvImages::scanner(0x000A))}}), "a.quv"), false);
    quv.Verify(writePackage(QuvImages::package({{2, mot(QuvImages::scanner(0x000A))}}), "b.quv"), false);
    // The second Verify clears entry 0 left by the first package.
    EXPECT_EQ(quv.Files(0), nullptr);
    EXPECT_NE(quv.Files(2), nullptr);
}

// ---- the builder ---------------------------------------------------------------------------------

TEST(PackageBuilder, WritesTheDirectoryLittleEndianAndTheEntriesInOrder) {
    PackageBuilder b;
    // Entries set out of order are still laid out by index after the 256-byte directory.
    b.setEntry(3, Bytes{0xAA, 0xBB, 0xCC}).setEntry(0, Bytes{0x11}).setEntry(31, Bytes(300, 0x77));
    Bytes p = b.build();
    ASSERT_EQ(p.size(), 256u + 1 + 3 + 300);
    auto le = [&](size_t at) { return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24; };
    // Entry 0 starts at 256 with length 1, entry 3 at 257 with length 3, and entry 31 at 260 with
    // length 300; unset slots stay 0.
    EXPECT_EQ(le(0), 256);
    EXPECT_EQ(le(4), 1);
    EXPECT_EQ(le(24), 257);
    EXPECT_EQ(le(28), 3);
    EXPECT_EQ(le(248), 260);
    EXPECT_EQ(le(252), 300);
    for (size_t i : {8u, 12u, 16u, 20u, 32u, 240u, 244u}) EXPECT_EQ(le(i), 0) << i;
    EXPECT_EQ(p[256], 0x11);
    EXPECT_EQ(p[257], 0xAA);
    EXPECT_EQ(p[259], 0xCC);
    EXPECT_EQ(p[260], 0x77);
}

TEST(PackageBuilder, RefusesEntriesOutsideTheDirectory) {
    PackageBuilder b;
    EXPECT_TRUE(raisesNumber([&] { b.setEntry(32, Bytes{1}); }, 9));
    EXPECT_TRUE(raisesNumber([&] { b.setEntry(-1, Bytes{1}); }, 9));
}

TEST(PackageBuilder, EntrySpecsComeFromFiles) {
    ScratchFolder dir;
    std::string file = dir.write("cradle.mot", "S9030000FC\r\n");
    PackageBuilder b;
    // An argument is index=path, and the entry holds the file's bytes unchanged.
    b.addEntryArgument("3=" + file);
    EXPECT_EQ(b.entry(3), QuvImages::bytesOf("S9030000FC\r\n"));
    // A missing index or path, a non-numeric index and a three-digit index all raise 5; index 32
    // raises 9 and a missing file 53.
    for (std::string bad : std::vector<std::string>{"3", "=x", "x=" + file, "3=", "123=" + file})
        EXPECT_TRUE(raisesNumber([&] { b.addEntryArgument(bad); }, 5)) << bad;
    EXPECT_TRUE(raisesNumber([&] { b.addEntryArgument("32=" + file); }, 9));
    EXPECT_TRUE(raisesNumber([&] { b.addEntryArgument("4=" + dir.path("missing.mot")); }, 53));
}

TEST(PackageBuilder, WrittenPackageReadsBack) {
    ScratchFolder dir;
    // Without the fixture, this test resets module state and selects model 8 itself, then resets
    // again at the end.
    module().reset();
    module().gScannerModel = 8;
    Bytes image = QuvImages::scanner(0x000A);
    PackageBuilder b;
    b.setEntry(0, mot(image)).setEntry(1, Bytes{4, 5, 6});
    b.write(dir.path("p.quv"));
    clsQuvFile quv;
    quv.Verify(dir.path("p.quv"), false);
    EXPECT_EQ(std::dynamic_pointer_cast<clsMotFile>(quv.Files(0))->image(), image);
    EXPECT_EQ(std::dynamic_pointer_cast<clsTabFile>(quv.Files(1))->image(), (Bytes{4, 5, 6}));
    module().reset();
}

}  // namespace
