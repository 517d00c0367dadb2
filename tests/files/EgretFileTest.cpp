/*
 * Tests how clsEgretFile loads a gzip-compressed package: a tagged text header of file blocks,
 * followed by the data of every file in turn. The helpers build each header by hand, field by
 * field, and join it to the data; package() then compresses the result with the gzip tool into a
 * scratch folder. Each test points the loader at a "tmp" subfolder and records its progress
 * reports. The tests check the parsed fields, how the header end is found, the progress sequence,
 * and the exact error number, source and text for damaged packages. Nearly every test also checks
 * that the temporary folder is empty again afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "comm/modCRC.h"
#include "files/EgretPackageBuilder.h"
#include "files/clsEgretFile.h"
#include "platform/Error.h"
#include "support/ProgressRecorder.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

using namespace vantor;
using vantor::testing::ProgressRecorder;
using vantor::testing::ScratchDir;

namespace {

// Byte i is seed + 7*i, wrapped to 8 bits, so pattern(3, 1) gives 1, 8, 15; the same call always
// gives the same bytes.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The generator is seeded, so every run gets the same bytes; each byte is the low 8 bits of one
// draw. Such data barely compresses, which the progress and damage tests need.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// One file block written by hand, field by field, so a test can break any one of them.
struct Block {
    // Length, start and crc stay empty until blockFor fills them, so a test can still replace any
    // field before calling text().
    std::string name = "cfg.dat", time = "01/06/2026 12:00:00", type = "0", length, start, crc;
    // Tags come in the fixed order Name, FileTime, Type, Length, Start, CRC32, each ending in
    // CRLF; this is the same layout the builder test expects from BuildExpanded.
    std::string text() const {
        return "<File>\r\n<Name>" + name + "</Name>\r\n<FileTime>" + time + "</FileTime>\r\n<Type>" + type +
               "</Type>\r\n<Length>" + length + "</Length>\r\n<Start>" + start + "</Start>\r\n<CRC32>" + crc +
               "</CRC32>\r\n</File>\r\n";
    }
};

// Start is the offset of the data counted from the header's end, not from the start of the
// package; a second file of a package whose first file is 100 bytes long gets start 100.
Block blockFor(const Bytes& contents, size_t start, const std::string& name = "cfg.dat") {
    Block b;
    b.name = name;
    b.length = std::to_string(contents.size());
    b.start = std::to_string(start);
    b.crc = GetCRC32(contents);
    return b;
}

// The closing tag's line end is a parameter, so a test can put two other characters there and show
// that the reader skips them blindly.
std::string headerOf(const std::vector<Block>& blocks, const std::string& lineEnd = "\r\n") {
    std::string h = "<FlashFile>\r\n<SoftwareNumber>50012</SoftwareNumber>\r\n<IDNumber>000C</IDNumber>\r\n"
                    "<SoftwareName>Egret test</SoftwareName>\r\n";
    for (auto& b : blocks) h += b.text();
    return h + "</FlashFile>" + lineEnd;
}

// The parts are appended in order after the header with no padding, so the start values given to
// blockFor must add up the sizes of the earlier parts.
Bytes concat(const std::string& header, const std::vector<Bytes>& parts) {
    Bytes out = toBytes(header);
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each test gets a fresh scratch folder, a progress recorder and a loader; the loader extracts
// into "tmp", so tempEmpty() can show that nothing is left behind.
class EgretFileTest : public vantor::testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        // The folder must already exist; AnUnusableTemporaryFolderIsNamed shows that a missing
        // folder gives error 75.
        std::filesystem::create_directory(dir.path("tmp"));
        file.setTempFolder(dir.path("tmp"));
        file.setFileEventProxy(progress.proxy());
    }
    // The package `expanded`, compressed by the gzip tool.
    std::string package(const Bytes& expanded, const std::string& name = "pkg.gz") {
        // Calling this again with the same name overwrites the earlier package. That is why tests
        // that need two packages pass a second name.
        return vantor::testing::gzipWithTool(dir, name, expanded);
    }
    // Returns the Error that Verify threw. If Verify succeeds, it records a failure and returns an
    // empty Error, so the caller's checks still run and then fail.
    Error verifyFails(const std::string& path) {
        try {
            file.Verify(path, false);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "Verify of " << path << " did not fail";
        return Error(0, "", "");
    }
    bool tempEmpty() { return dir.list("tmp").empty(); }

    ScratchDir dir;
    ProgressRecorder progress;
    clsEgretFile file;
};

// Backslashes in names come back as forward slashes. FileSize is the sum of the contents, 100 + 28
// = 128, and file indices start at 1.
TEST_F(EgretFileTest, LoadsEveryFileOfAPackageCompressedByGzip) {
    Bytes a = pattern(100, 1), b = pattern(28, 9);
    Block first = blockFor(a, 0, "a\\b.bin");
    Block second = blockFor(b, 100, "\\APP\\main.bin");
    second.type = "1";
    second.time = "02/06/2026 08:30:15";
    file.Verify(package(concat(headerOf({first, second}), {a, b})), false);

    EXPECT_EQ(file.BaseNumber(), "50012");
    EXPECT_EQ(file.Id(), "000C");
    EXPECT_EQ(file.Name(), "Egret test");
    EXPECT_EQ(file.FileCount(), 2);
    EXPECT_EQ(file.FileSize(), 128);
    EXPECT_EQ(file.FileName(1), "a/b.bin");
    EXPECT_EQ(file.FileName(2), "/APP/main.bin");
    EXPECT_EQ(file.FileTimestamp(1), "01/06/2026 12:00:00");
    EXPECT_EQ(file.FileTimestamp(2), "02/06/2026 08:30:15");
    EXPECT_EQ(file.FileType(1), 0);
    EXPECT_EQ(file.FileType(2), 1);
    EXPECT_EQ(file.FileContents(1), a);
    EXPECT_EQ(file.FileContents(2), b);
    EXPECT_TRUE(tempEmpty());
}

// The data begins at the end tag's position plus its length plus two characters, so "XY" is
// skipped just as CRLF would be.
TEST_F(EgretFileTest, DataStartsTwoCharactersAfterTheHeaderEndWhateverTheyAre) {
    Bytes a = {0xAA, 0xBB, 0xCC};
    // "XY" instead of a line end: the data still starts right after those two characters.
    file.Verify(package(concat(headerOf({blockFor(a, 0)}, "XY"), {a})), false);
    EXPECT_EQ(file.FileContents(1), a);
}

// The inserted comment puts a first copy of the end tag before <IDNumber>. Reading from the second
// copy still puts the data where it really is.
TEST_F(EgretFileTest, TheLastHeaderEndInTheStepsReadMarksTheHeader) {
    // A header that mentions its end tag twice ends at the second.
    Bytes a = {1, 2, 3, 4};
    std::string h = headerOf({blockFor(a, 0)});
    h.insert(h.find("<IDNumber>"), "<!-- </FlashFile> -->\r\n");
    file.Verify(package(concat(h, {a})), false);
    EXPECT_EQ(file.FileContents(1), a);
}

// Thirty blocks of around 150 header bytes each push the header past 4096 bytes, which the
// assertion below makes sure of, so the end tag can only be found after more than one read step.
TEST_F(EgretFileTest, AHeaderLongerThanOneReadStepIsReadInSteps) {
    std::vector<Block> blocks;
    std::vector<Bytes> parts;
    size_t start = 0;
    // The parts are 10 to 39 bytes long, and each start is the running total of the sizes before
    // it.
    for (int i = 0; i < 30; ++i) {
        parts.push_back(pattern(10 + static_cast<size_t>(i), static_cast<uint8_t>(i)));
        blocks.push_back(blockFor(parts.back(), start, "file" + std::to_string(i) + ".bin"));
        start += parts.back().size();
    }
    std::string h = headerOf(blocks);
    ASSERT_GT(h.size(), 4096u);
    file.Verify(package(concat(h, parts)), false);
    ASSERT_EQ(file.FileCount(), 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(file.FileContents(i + 1), parts[static_cast<size_t>(i)]) << i;
}

// The reader compares CRC text case-sensitively. Lower-casing the letters of a correct CRC
// therefore fails only file 2, while file 1, loaded first, keeps its contents.
TEST_F(EgretFileTest, ACrcMismatchNamesTheFileAndKeepsTheFilesBeforeIt) {
    Bytes a = pattern(16, 3), b = {0x5A, 0xA5, 0x00, 0x0F, 0xF0, 0x11, 0x22, 0x33, 0x44};
    Block second = blockFor(b, 16, "two.bin");
    std::string crc = GetCRC32(b);
    // A CRC with no hex letter would be unchanged by tolower and would pass, so the case needs at
    // least one of A to F.
    ASSERT_NE(crc.find_first_of("ABCDEF"), std::string::npos) << "needs a letter to lower-case";
    for (auto& c : second.crc) c = static_cast<char>(std::tolower(c));
    Error e = verifyFails(package(concat(headerOf({blockFor(a, 0), second}), {a, b})));
    EXPECT_EQ(e.number, 4002);
    EXPECT_EQ(e.source, "clsEgretFile.Verify");
    EXPECT_EQ(e.description, "The CRC for the file numer 2 was invalid.");
    EXPECT_EQ(file.FileContents(1), a);
    EXPECT_TRUE(file.FileContents(2).empty());
    EXPECT_TRUE(tempEmpty());
}

// 300 KiB of random data is more than one expansion step, so progress is reported while the data
// is still expanding, not only per file.
TEST_F(EgretFileTest, ReportsVerifyProgressInWholePercentagesFromZeroToHundred) {
    // Incompressible and larger than one expansion step, so the expander reports in between.
    Bytes big = randomBytes(300 * 1024, 7), small = pattern(50, 2);
    file.Verify(package(concat(headerOf({blockFor(big, 0, "big"), blockFor(small, big.size(), "small")}), {big, small})),
                false);
    auto& v = progress.verify;
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v.front(), 0.0f);
    EXPECT_EQ(v.back(), 100.0f);
    int between = 0;
    for (float p : v) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 100.0f);
        // Each value must equal its own floor, so 12.5 would fail: only whole percentages are
        // reported.
        EXPECT_EQ(p, std::floor(p));
        if (p > 0 && p < 100) ++between;
    }
    EXPECT_GE(between, 2) << "the expansion and the per-file loop both report on the way";
    // The per-file loop ends the sequence: 0, 50, 100, 100.
    std::vector<float> tail(v.end() - 4, v.end());
    EXPECT_EQ(tail, (std::vector<float>{0, 50, 100, 100}));
}

// Packages that fail, each with its exact error; the temporary copy never stays behind.
struct BadCase {
    // Both the printed label and the sanitised gtest test name below come from this field.
    const char* what;
    // The package is built only when its case runs, inside the fixture that owns the scratch
    // folder.
    std::function<Bytes()> expanded;
    int32_t number;
    std::string description;  // exact, or a prefix ending in "..."
    // gtest prints only the label, not the std::function.
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }
};

class EgretFileErrors : public EgretFileTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(EgretFileErrors, FailWithAClearErrorAndLeaveNoTemporaryFile) {
    const BadCase& c = GetParam();
    std::string path = package(c.expanded());
    Error e = verifyFails(path);
    EXPECT_EQ(e.number, c.number) << e.description;
    std::string want = c.description;
    // "<pkg>" stands for the package path, which changes with every scratch folder, and is
    // replaced before the compare.
    size_t dir_ = want.find("<pkg>");
    if (dir_ != std::string::npos) want.replace(dir_, 5, path);
    // A want of "abc..." compares only the first three characters of the description; any other
    // want must match in full.
    if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
        EXPECT_EQ(e.description.substr(0, want.size() - 3), want.substr(0, want.size() - 3));
    else
        EXPECT_EQ(e.description, want);
    EXPECT_EQ(e.source, "clsEgretFile.Verify");
    EXPECT_TRUE(tempEmpty());
}

// The default data is 8 bytes at start 0. For the cases below this means start "8" sits at the end
// and gives 4005, while length "9", or start "4" with length 8 (ending at 12), runs past the end
// and gives 4006.
Bytes withBlock(std::function<void(Block&)> change, const Bytes& data = {1, 2, 3, 4, 5, 6, 7, 8}) {
    Block b = blockFor(data, 0);
    change(b);
    return concat(headerOf({b}), {data});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EgretFileErrors,
    ::testing::Values(
        BadCase{"no end tag, short", [] { return toBytes("<FlashFile><SoftwareNumber>1</SoftwareNumber>"); }, 4007,
                "The package file <pkg> has no end of header (</FlashFile>); it is damaged or is not an Egret package."},
        BadCase{"no end tag, several read steps",
                [] {
                    // The header is cut at its end tag, and 5000 data bytes follow, so the tag is
                    // still missing after several read steps.
                    std::string h = headerOf({blockFor({1}, 0)});
                    h.erase(h.find("</FlashFile>"));
                    return concat(h, {pattern(5000, 1)});
                },
                4007, "The package file <pkg> has no end of header (</FlashFile>); it is damaged or is not an Egret package."},
        BadCase{"no file block", [] { return toBytes(headerOf({})); }, 9, "Subscript out of range"},
        BadCase{"length 0", [] { return withBlock([](Block& b) { b.length = "0"; }); }, 9, "Subscript out of range"},
        BadCase{"negative length", [] { return withBlock([](Block& b) { b.length = "-4"; }); }, 9,
                "Subscript out of range"},
        BadCase{"type not a number", [] { return withBlock([](Block& b) { b.type = "data"; }); }, 13, "Type mismatch"},
        BadCase{"start not a number", [] { return withBlock([](Block& b) { b.start = "0x10"; }); }, 13, "Type mismatch"},
        BadCase{"type beyond 16 bits", [] { return withBlock([](Block& b) { b.type = "40000"; }); }, 6, "Overflow"},
        BadCase{"header tag missing",
                [] {
                    // Removes everything from <SoftwareName> up to the first <File>, so the name
                    // element is gone entirely.
                    std::string h = headerOf({blockFor({1}, 0)});
                    h.erase(h.find("<SoftwareName>"), h.find("<File>") - h.find("<SoftwareName>"));
                    return concat(h, {{1}});
                },
                5, "Invalid procedure call or argument: the package header has no complete <SoftwareName> value."},
        BadCase{"Length tag missing",
                [] {
                    // Removes exactly the Length line of a 2-byte file, CRLF included.
                    std::string h = headerOf({blockFor({1, 2}, 0)});
                    h.erase(h.find("<Length>"), std::string("<Length>2</Length>\r\n").size());
                    return concat(h, {{1, 2}});
                },
                5, "Invalid procedure call or argument: the package header has no complete <Length> value."},
        BadCase{"start past the end", [] { return withBlock([](Block& b) { b.start = "8"; }); }, 4005,
                "The starting address of file 1 (cfg.dat) is invalid: it lies outside the package <pkg>."},
        BadCase{"negative start", [] { return withBlock([](Block& b) { b.start = "-1"; }); }, 4005,
                "The starting address of file 1 (cfg.dat) is invalid: it lies outside the package <pkg>."},
        BadCase{"one byte too long", [] { return withBlock([](Block& b) { b.length = "9"; }); }, 4006,
                "The length of file 1 (cfg.dat) is invalid: it runs past the end of the package <pkg>."},
        BadCase{"start plus length past the end", [] { return withBlock([](Block& b) { b.start = "4"; }); }, 4006,
                "The length of file 1 (cfg.dat) is invalid: it runs past the end of the package <pkg>."},
        BadCase{"upper-case CRC off by one", [] { return withBlock([](Block& b) { b.crc[7] = b.crc[7] == '0' ? '1' : '0'; }); },
                4002, "The CRC for the file numer 1 was invalid."}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
        // Any character that is not a letter or digit becomes '_', so "no end tag, short" becomes
        // "no_end_tag__short", as gtest names require.
        std::string n = info.param.what;
        for (auto& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// Two bytes in the middle of the random-data stream are flipped. The error comes from
// ZlibTool.Expand, not from the header parser.
TEST_F(EgretFileTest, DamagedCompressedDataNamesTheFile) {
    Bytes data = randomBytes(4000, 3);
    std::string path = package(concat(headerOf({blockFor(data, 0)}), {data}));
    Bytes packed = ScratchDir::read(path);
    packed[packed.size() / 2] ^= 0xFF;
    packed[packed.size() / 2 + 1] ^= 0x55;
    // Written back under the same name, so path still points at the damaged file.
    dir.write("pkg.gz", packed);
    Error e = verifyFails(path);
    EXPECT_EQ(e.number, 4007);
    EXPECT_EQ(e.source, "ZlibTool.Expand");
    EXPECT_EQ(e.description.rfind("The package file " + path + " is damaged (", 0), 0u) << e.description;
    EXPECT_NE(e.description.find("Get a fresh copy of the package."), std::string::npos);
    EXPECT_TRUE(tempEmpty());
}

// A few kilobytes of compressed data can expand to gigabytes. The expansion stops at the limit
// (64 MiB in total unless set), refuses the package naming the file and the limit, and leaves
// nothing in the temporary folder; a package that expands to exactly the limit still loads.
TEST_F(EgretFileTest, APackageThatExpandsBeyondItsLimitIsRefusedAndLeavesNothingBehind) {
    // 300000 zeros compress to very little, which makes a large expanded size cheap to ship.
    const Bytes data(300000, 0x00);
    const Bytes expanded = concat(headerOf({blockFor(data, 0)}), {data});
    // Exact is the package's expanded size. A limit equal to it loads, while a limit one byte
    // lower is refused and named in bytes.
    const uint64_t exact = expanded.size();
    struct Case {
        uint64_t limit;  // 0: the default
        size_t zeros;    // extra zeros after the package, to grow its expanded size
        std::string limitText;  // empty: the package loads
    } cases[] = {
        {exact, 0, ""},
        {exact - 1, 0, std::to_string(exact - 1) + " bytes"},
        {uint64_t{1} << 20, (1u << 20) - exact + 1, "1 MiB"},
        // The default's 64 MiB is taken through the command in the integration tests.
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitText);
        clsEgretFile pkg;
        pkg.setTempFolder(dir.path("tmp"));
        // A limit of 0 in the table leaves the default untouched. Below, 64 << 20 is 67108864
        // bytes.
        if (c.limit) pkg.setMaxExpandedBytes(c.limit);
        EXPECT_EQ(pkg.MaxExpandedBytes(), c.limit ? c.limit : uint64_t{64} << 20);
        Bytes grown = expanded;
        // In the 1 MiB case the zeros give 2^20 - exact + 1 extra bytes, so the package expands to
        // exactly one byte over the limit, and the message names the limit as "1 MiB".
        grown.resize(grown.size() + c.zeros, 0x00);
        std::string path = package(grown);
        if (c.limitText.empty()) {
            pkg.Verify(path, false);
            EXPECT_EQ(pkg.FileContents(1), data);
        } else {
            try {
                pkg.Verify(path, false);
                ADD_FAILURE() << "the package was loaded";
            } catch (const Error& e) {
                EXPECT_EQ(e.number, 4007);
                EXPECT_EQ(e.source, "ZlibTool.Expand");
                EXPECT_EQ(e.description, "The package file " + path + " expands to more than " + c.limitText +
                                             ", the most a package may hold; it is damaged or is not a firmware "
                                             "package.");
            }
        }
        EXPECT_TRUE(tempEmpty());
    }
}

TEST_F(EgretFileTest, TruncatedCompressedDataNamesTheFile) {
    Bytes data = pattern(3000, 1);
    std::string path = package(concat(headerOf({blockFor(data, 0)}), {data}));
    Bytes packed = ScratchDir::read(path);
    // Cuts drop the last byte, the last 8 bytes (gzip's CRC and size trailer), half the file, or
    // all but 5 bytes of gzip's 10-byte header. Every cut gives the same "incomplete" message.
    for (size_t cut : {packed.size() - 1, packed.size() - 8, packed.size() / 2, size_t{5}}) {
        dir.write("pkg.gz", Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)));
        Error e = verifyFails(path);
        EXPECT_EQ(e.number, 4007) << cut;
        EXPECT_EQ(e.description, "The package file " + path +
                                     " is incomplete: its compressed data ends early. Get a fresh copy of the package.")
            << cut;
        EXPECT_TRUE(tempEmpty());
    }
}

// Uncompressed bytes and an empty file are refused with different texts, both under number 4007.
TEST_F(EgretFileTest, InputThatIsNotGzipIsRefused) {
    std::string plain = dir.write("plain.pkg", concat(headerOf({blockFor({1}, 0)}), {{1}}));
    Error e = verifyFails(plain);
    EXPECT_EQ(e.number, 4007);
    EXPECT_EQ(e.description, "The file " + plain + " is not a compressed package.");
    std::string empty = dir.write("empty.pkg", Bytes{});
    e = verifyFails(empty);
    EXPECT_EQ(e.number, 4007);
    EXPECT_EQ(e.description, "The file " + empty + " is empty; it is not a compressed package.");
    EXPECT_TRUE(tempEmpty());
}

// Four bytes after a complete stream are not ignored; they make the package count as damaged.
TEST_F(EgretFileTest, DataAfterTheCompressedStreamIsDamage) {
    Bytes data = pattern(64, 1);
    std::string path = package(concat(headerOf({blockFor(data, 0)}), {data}));
    Bytes packed = ScratchDir::read(path);
    packed.insert(packed.end(), {'j', 'u', 'n', 'k'});
    dir.write("pkg.gz", packed);
    Error e = verifyFails(path);
    EXPECT_EQ(e.number, 4007);
    EXPECT_EQ(e.description, "The package file " + path +
                                 " is damaged (unexpected data after the end of the compressed stream). Get a fresh "
                                 "copy of the package.");
}

// Two gzip members laid end to end must expand to their joined contents. The gzip tool's own
// output serves as the oracle before the reader is checked against it.
TEST_F(EgretFileTest, ConcatenatedGzipMembersExpandAsGzipDoes) {
    Bytes data = pattern(700, 4);
    Bytes whole = concat(headerOf({blockFor(data, 0)}), {data});
    // The split at byte 300 falls inside the header, so the header's end is only found in the
    // second member.
    Bytes firstHalf(whole.begin(), whole.begin() + 300), secondHalf(whole.begin() + 300, whole.end());
    Bytes joined = ScratchDir::read(package(firstHalf, "a.gz"));
    Bytes second = ScratchDir::read(package(secondHalf, "b.gz"));
    joined.insert(joined.end(), second.begin(), second.end());
    std::string path = dir.write("joined.gz", joined);
    ASSERT_TRUE(vantor::testing::runTool("gzip -dc '" + path + "' > '" + dir.path("oracle") + "'"));
    ASSERT_EQ(ScratchDir::read(dir.path("oracle")), whole);
    file.Verify(path, false);
    EXPECT_EQ(file.FileContents(1), data);
}

// A missing package gives number 53 with the path, and nothing is created in the temporary folder.
TEST_F(EgretFileTest, AMissingPackageIsFileNotFound) {
    Error e = verifyFails(dir.path("nothing.gz"));
    EXPECT_EQ(e.number, 53);
    EXPECT_EQ(e.description, "File not found: " + dir.path("nothing.gz"));
    EXPECT_TRUE(tempEmpty());
}

TEST_F(EgretFileTest, AnUnusableTemporaryFolderIsNamed) {
    Bytes a = {1};
    std::string path = package(concat(headerOf({blockFor(a, 0)}), {a}));
    file.setTempFolder(dir.path("missing"));
    Error e = verifyFails(path);
    EXPECT_EQ(e.number, 75);
    // Only the start of the text is fixed; whatever the message adds after the folder name may
    // vary.
    EXPECT_EQ(e.description.rfind("Path/File access error: could not create a temporary file in " + dir.path("missing"), 0),
              0u)
        << e.description;
}

// An empty TempFolder means the system temporary folder. TMPDIR is pointed at a scratch "sys"
// folder for the call, so the test can check that nothing stays there.
TEST_F(EgretFileTest, TheDefaultTemporaryFolderIsTheSystemOne) {
    clsEgretFile fresh;
    EXPECT_EQ(fresh.TempFolder(), "");
    Bytes a = {9, 8, 7};
    std::string path = package(concat(headerOf({blockFor(a, 0)}), {a}));
    std::filesystem::create_directory(dir.path("sys"));
    setenv("TMPDIR", dir.path("sys").c_str(), 1);
    fresh.Verify(path, false);
    unsetenv("TMPDIR");
    EXPECT_EQ(fresh.FileContents(1), a);
    EXPECT_TRUE(dir.list("sys").empty());
}

TEST_F(EgretFileTest, IndicesOutsideOneToFileCountAreSubscriptErrors) {
    Bytes a = {1, 2};
    file.Verify(package(concat(headerOf({blockFor(a, 0)}), {a})), false);
    // The package has one file, so 0, -1, 2 and both extremes of int32 all lie outside 1 to
    // FileCount.
    for (int32_t i : {0, -1, 2, INT32_MIN, INT32_MAX}) {
        EXPECT_THROW(
            try { file.FileName(i); } catch (const Error& e) {
                // The rethrow lets EXPECT_THROW still see an Error after its number has been
                // checked.
                EXPECT_EQ(e.number, 9);
                throw;
            },
            Error)
            << i;
        EXPECT_THROW(file.FileTimestamp(i), Error);
        EXPECT_THROW(file.FileContents(i), Error);
        EXPECT_THROW(file.FileType(i), Error);
    }
}

// The second package uses another file name, so the first one stays on disk. Name, count, size and
// entries must all come from the second package alone.
TEST_F(EgretFileTest, AnotherVerifyReplacesEverything) {
    Bytes a = pattern(10, 1), b = pattern(20, 2), c = pattern(30, 3);
    file.Verify(package(concat(headerOf({blockFor(a, 0), blockFor(b, 10)}), {a, b})), false);
    std::string h = headerOf({blockFor(c, 0, "only.bin")});
    h.replace(h.find("50012"), 5, "77777");
    file.Verify(package(concat(h, {c}), "second.gz"), false);
    EXPECT_EQ(file.BaseNumber(), "77777");
    EXPECT_EQ(file.FileCount(), 1);
    EXPECT_EQ(file.FileSize(), 30);
    EXPECT_EQ(file.FileName(1), "only.bin");
}

// Before any Verify, the counts are zero and the name is empty, and even index 1 is out of range.
TEST(EgretFileFresh, AnUnloadedPackageHasNoFiles) {
    clsEgretFile f;
    EXPECT_EQ(f.FileCount(), 0);
    EXPECT_EQ(f.FileSize(), 0);
    EXPECT_EQ(f.Name(), "");
    EXPECT_THROW(f.FileName(1), Error);
}

}  // namespace
