/*
 * Tests EgretPackageBuilder, which turns a manifest of package fields and files into the expanded
 * package layout, compresses it to a gzip file, and can read a text manifest whose sources sit
 * beside it. The expanded layout is compared byte for byte, and written packages are checked both
 * with the gzip tool and by loading them with clsEgretFile. Two parameterised suites check the
 * exact number, source and description of manifest syntax errors and of manifests the builder
 * refuses to write.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/EgretPackageBuilder.h"
#include "files/clsEgretFile.h"
#include "platform/Error.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

using namespace vantor;
using vantor::testing::ScratchDir;

namespace {

// The third file has no name and no time stamp but type 4, and the builder accepts it. The refusal
// cases show that an unnamed type-0 file is refused.
EgretPackageManifest sample() {
    EgretPackageManifest m;
    m.softwareNumber = "50012";
    m.idNumber = "000C";
    m.softwareName = "Egret application";
    m.files.push_back({"\\CFG\\scan.cfg", "06/01/2026 12:00:00", 0, Bytes{'a', 'b', 'c'}});
    // The contents total 3 + 2000 + 2 = 2005 bytes, the FileSize the reader reports for this
    // sample.
    m.files.push_back({"\\APP\\main.bin", "06/01/2026 12:00:01", 1, Bytes(2000, 0x5A)});
    m.files.push_back({"", "", 4, Bytes{0x00, 0xFF}});
    return m;
}

class EgretPackageBuilderTest : public vantor::testing::VirtualTimeTest {
protected:
    ScratchDir dir;
};

// Lines end in CRLF, Start counts from the data's beginning, and the CRC is written as 8
// upper-case hex digits. The data follows "</FlashFile>\r\n" directly.
TEST_F(EgretPackageBuilderTest, WritesTheHeaderLayoutThePackageReaderExpects) {
    EgretPackageManifest m;
    m.softwareNumber = "1";
    m.idNumber = "000C";
    m.softwareName = "n";
    m.files.push_back({"\\a.bin", "t", 0, Bytes{0x01, 0x02, 0x03}});
    Bytes out = EgretPackageBuilder::BuildExpanded(m);
    std::string expected =
        "<FlashFile>\r\n<SoftwareNumber>1</SoftwareNumber>\r\n<IDNumber>000C</IDNumber>\r\n"
        "<SoftwareName>n</SoftwareName>\r\n<File>\r\n<Name>\\a.bin</Name>\r\n<FileTime>t</FileTime>\r\n"
        "<Type>0</Type>\r\n<Length>3</Length>\r\n<Start>0</Start>\r\n<CRC32>55BC801D</CRC32>\r\n</File>\r\n"
        "</FlashFile>\r\n\x01\x02\x03";
    // The expected string is compared whole, so any extra space, line end or changed tag order in
    // the builder fails here.
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

// Only the finished package may be left in the folder; gzip -t must accept it, and it must expand
// to exactly BuildExpanded's bytes.
TEST_F(EgretPackageBuilderTest, ItsPackagesAreGzipDataThatTheGzipToolExpandsToTheLayout) {
    EgretPackageManifest m = sample();
    std::string out = dir.path("egret.pkg");
    EgretPackageBuilder::WritePackage(m, out);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"egret.pkg"}) << "no partial file left beside it";
    ASSERT_TRUE(vantor::testing::runTool("gzip -t '" + out + "'"));
    ASSERT_TRUE(vantor::testing::runTool("gzip -dc '" + out + "' > '" + dir.path("expanded") + "'"));
    EXPECT_EQ(ScratchDir::read(dir.path("expanded")), EgretPackageBuilder::BuildExpanded(m));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // Only the permission bits are compared, so the package is expected to be readable by everyone
    // but writable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(EgretPackageBuilderTest, ThePackageReaderLoadsWhatTheBuilderWrote) {
    EgretPackageManifest m = sample();
    std::string out = dir.path("egret.pkg");
    EgretPackageBuilder::WritePackage(m, out);
    clsEgretFile f;
    f.Verify(out, false);
    EXPECT_EQ(f.BaseNumber(), "50012");
    EXPECT_EQ(f.Id(), "000C");
    EXPECT_EQ(f.Name(), "Egret application");
    ASSERT_EQ(f.FileCount(), 3);
    // The reader's FileSize is the sum of the contents, and the backslash names come back with
    // forward slashes.
    EXPECT_EQ(f.FileSize(), 2005);
    EXPECT_EQ(f.FileName(1), "/CFG/scan.cfg");
    EXPECT_EQ(f.FileName(2), "/APP/main.bin");
    EXPECT_EQ(f.FileTimestamp(2), "06/01/2026 12:00:01");
    EXPECT_EQ(f.FileType(3), 4);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.FileContents(i), m.files[static_cast<size_t>(i - 1)].contents) << i;
}

// Keys and section headings are matched without regard to case, spaces around '=' are allowed, and
// lines starting with '#' and blank lines are skipped.
TEST_F(EgretPackageBuilderTest, ReadsAManifestWithSourcesBesideIt) {
    dir.write("fw/app.bin", Bytes(100, 7));
    dir.write("fw/sub/cfg.txt", std::string("beep=on\n"));
    std::string manifest = dir.write("fw/egret.manifest",
                                     "# Egret release\n"
                                     "SoftwareNumber = 50012\n"
                                     "IDNumber=000C\n"
                                     "SoftwareName=Egret application\n"
                                     "\n"
                                     "[file]\n"
                                     "Source=app.bin\n"
                                     "Name=\\APP\\app.bin\n"
                                     "FileTime=06/01/2026 12:00:00\n"
                                     "Type=1\n"
                                     "[File]\n"
                                     "source=sub/cfg.txt\n"
                                     "filetime=06/01/2026 12:00:05\n"
                                     "type=0\n");
    EgretPackageManifest m = EgretPackageBuilder::ReadManifest(manifest);
    EXPECT_EQ(m.softwareNumber, "50012");
    EXPECT_EQ(m.idNumber, "000C");
    EXPECT_EQ(m.softwareName, "Egret application");
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[0].name, "\\APP\\app.bin");
    EXPECT_EQ(m.files[0].type, 1);
    EXPECT_EQ(m.files[0].contents, Bytes(100, 7));
    // Source paths are resolved relative to the manifest's folder; without a Name, the source's
    // last path part is used, so sub/cfg.txt becomes cfg.txt.
    EXPECT_EQ(m.files[1].name, "cfg.txt") << "the source's file name when Name is not given";
    EXPECT_EQ(m.files[1].fileTime, "06/01/2026 12:00:05");
    EXPECT_EQ(m.files[1].contents, toBytes("beep=on\n"));

    // This writes the same manifest straight to a package, and the package loads with its given
    // name and contents.
    EgretPackageBuilder::WritePackageFromManifest(manifest, dir.path("fw/out.pkg"));
    clsEgretFile f;
    f.Verify(dir.path("fw/out.pkg"), false);
    EXPECT_EQ(f.FileName(1), "/APP/app.bin");
    EXPECT_EQ(f.FileContents(2), toBytes("beep=on\n"));
}

struct ManifestCase {
    const char* text;
    int32_t number;
    std::string description;  // "<m>" stands for the manifest's path
    friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.text; }
};

class EgretManifestErrors : public EgretPackageBuilderTest, public ::testing::WithParamInterface<ManifestCase> {};

// a.bin exists, so a case fails only on its own text. Errors inside a block name the line of its
// [file] heading, while a bad line names itself.
TEST_P(EgretManifestErrors, NameTheLineAndWhatIsWrong) {
    dir.write("a.bin", Bytes{1});
    std::string manifest = dir.write("m.txt", std::string(GetParam().text));
    try {
        EgretPackageBuilder::ReadManifest(manifest);
        FAIL() << "accepted";
    } catch (const Error& e) {
        std::string want = GetParam().description;
        // "<m>" is replaced by the manifest's real path, which differs in every scratch folder.
        want.replace(want.find("<m>"), 3, manifest);
        EXPECT_EQ(e.number, GetParam().number);
        EXPECT_EQ(e.description, want);
        EXPECT_EQ(e.source, "EgretPackageBuilder.ReadManifest");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EgretManifestErrors,
    ::testing::Values(
        ManifestCase{"Version=2\n", 5, "<m> line 1: unknown setting \"version\" before the first [file]."},
        ManifestCase{"[file]\nSource=a.bin\nType=0\n", 5, "<m> [file] at line 1: FileTime is missing."},
        ManifestCase{"\n[file]\nSource=a.bin\nFileTime=x\n", 5, "<m> [file] at line 2: Type is missing."},
        ManifestCase{"[file]\nFileTime=x\nType=0\n", 5, "<m> [file] at line 1: Source is missing."},
        ManifestCase{"[file]\nSource=a.bin\nFileTime=x\nType=one\n", 5, "<m> line 4: Type must be a number from 0 to 6."},
        ManifestCase{"[file]\nSource=a.bin\nColour=red\n", 5, "<m> line 3: unknown file setting \"colour\"."},
        ManifestCase{"[file]\nSource a.bin\n", 5, "<m> line 2: expected Name=Value or [file]."}));

// A Source that cannot be found gives 53, naming the path resolved beside the manifest, not the
// text as written.
TEST_F(EgretPackageBuilderTest, AMissingSourceIsNamedByItsPath) {
    std::string manifest = dir.write("m.txt", std::string("[file]\nSource=gone.bin\nFileTime=x\nType=0\n"));
    try {
        EgretPackageBuilder::ReadManifest(manifest);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 53);
        EXPECT_EQ(e.description, "File not found: " + dir.path("gone.bin"));
    }
}

struct RefusalCase {
    const char* what;
    std::function<void(EgretPackageManifest&)> change;
    std::string description;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }
};

class EgretBuilderRefusals : public EgretPackageBuilderTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every refusal comes from BuildExpanded with number 5, and the folder must stay empty, so nothing
// is written before the checks pass.
TEST_P(EgretBuilderRefusals, RefuseWhatTheScannerCouldNotTake) {
    EgretPackageManifest m = sample();
    GetParam().change(m);
    try {
        EgretPackageBuilder::WritePackage(m, dir.path("out.pkg"));
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 5);
        EXPECT_EQ(e.source, "EgretPackageBuilder.BuildExpanded");
        EXPECT_EQ(e.description, GetParam().description);
    }
    EXPECT_TRUE(dir.list().empty()) << "nothing written";
}

// Types above 6, empty contents, an unnamed type-0 file, and '<', '>', CR or LF in a header value
// are all refused. So are data bytes that begin with the end tag, since the reader would take that
// tag for the header's end.
INSTANTIATE_TEST_SUITE_P(
    Cases, EgretBuilderRefusals,
    ::testing::Values(
        RefusalCase{"no files", [](EgretPackageManifest& m) { m.files.clear(); }, "A package needs at least one file."},
        RefusalCase{"type 7", [](EgretPackageManifest& m) { m.files[1].type = 7; },
                    "File 2 (\\APP\\main.bin) has type 7; types run from 0 to 6."},
        RefusalCase{"empty file", [](EgretPackageManifest& m) { m.files[0].contents.clear(); },
                    "File 1 (\\CFG\\scan.cfg) is empty; the scanner cannot store an empty file."},
        RefusalCase{"unnamed data file", [](EgretPackageManifest& m) { m.files[0].name.clear(); },
                    "File 1 () needs a name: data and program files are stored by name."},
        RefusalCase{"tag in a name", [](EgretPackageManifest& m) { m.files[0].name = "a<b"; },
                    "The name of file 1 \"a<b\" may not contain '<', '>' or a line end."},
        RefusalCase{"line end in a time stamp", [](EgretPackageManifest& m) { m.files[1].fileTime = "x\ry"; },
                    "The time stamp of file 2 \"x\ry\" may not contain '<', '>' or a line end."},
        RefusalCase{"tag in the software name", [](EgretPackageManifest& m) { m.softwareName = "</x>"; },
                    "SoftwareName \"</x>\" may not contain '<', '>' or a line end."},
        RefusalCase{"end tag in the first bytes",
                    [](EgretPackageManifest& m) { m.files[0].contents = toBytes("xx</FlashFile>\r\n"); },
                    "The bytes right after the header contain the text </FlashFile>, which the package reader would "
                    "take for the header's end. Put another file first."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
        // Same renaming as in the package reader's cases: every character that is not a letter or
        // digit becomes '_'.
        std::string n = info.param.what;
        for (auto& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// Here the end tag sits in file 2, after file 1's 3 bytes and 5000 'z' bytes. The builder accepts
// it, and the reader still returns file 2 unchanged.
TEST_F(EgretPackageBuilderTest, TheEndTagFurtherIntoTheDataIsHarmless) {
    EgretPackageManifest m = sample();
    Bytes far(5000, 'z');
    Bytes tag = toBytes("</FlashFile>\r\n");
    far.insert(far.end(), tag.begin(), tag.end());
    m.files[1].contents = far;
    EgretPackageBuilder::WritePackage(m, dir.path("out.pkg"));
    clsEgretFile f;
    f.Verify(dir.path("out.pkg"), false);
    EXPECT_EQ(f.FileContents(2), far);
}

}  // namespace
