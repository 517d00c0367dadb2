/*
 * Tests clsMotFile, which reads an S-record file through Verify into a flat image and takes from
 * it or from its records the size, bytes, base number, Id, module name and version texts. The
 * fixture writes each file into a ScratchDir and verifies it with the same object, so several
 * tests check that a second Verify replaces everything the first one left. The module() flags
 * gModelAvocetCP, gNecModel, gNecFamily, gPackageHasEntry7 and gScannerModel are set before a load
 * and change the base address, the gap fill, where Id and versions come from and whether the image
 * may grow. Errors are checked through raisesError and raisesNumber, and host records the turns,
 * message boxes and progress the reading produces.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "files/clsMotFile.h"
#include "platform/clsEventProxy.h"
#include "platform/ModuleState.h"
#include "support/ErrorAssert.h"
#include "support/ProgressRecorder.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"
#include "trust/TrustErrors.h"

namespace vantor {
namespace {

using testing::ProgressRecorder;
using testing::raisesError;
using testing::raisesNumber;
using testing::ScratchDir;
using testing::SRecordWriter;

// Source expected on every error raised from Verify.
const char* const kSource = "clsMotFile.Verify";

// A fixed seed gives the same bytes on every run, so the record lines built from them stay the
// same.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Every line, the last one included, is followed by eol.
std::string joinLines(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text;
    for (const auto& l : lines) text += l + eol;
    return text;
}

class MotFileTest : public testing::VirtualTimeTest {
  protected:
    // Verifies text written to a file named name and returns the object.
    void load(const std::string& text, bool save = false, const std::string& name = "app.mot") {
        path = dir.write(name, text);
        mot.Verify(path, save);
    }
    // Builds the description of the 4000 to 4002 errors, which name the 1-based line that failed.
    std::string lineError(int line, const std::string& what) {
        return "Line " + std::to_string(line) + " of the selected mot file contains an invalid " + what + ".";
    }

    ScratchDir dir;
    std::string path;
    // Reused by load across one test, so a later Verify must replace whatever the earlier one
    // left.
    clsMotFile mot;
};

TEST_F(MotFileTest, OneRecordOfSixteenBytesGivesASixteenByteImage) {
    Bytes data = randomBytes(16, 1);
    load(joinLines({SRecordWriter::line('1', 0, data), SRecordWriter::line('9', 0, {})}));
    // Sixteen bytes at address 0 end at index 15, and GetByte(16) raises 9 with GetByte as its
    // source.
    EXPECT_EQ(mot.FileSize(), 15);
    EXPECT_EQ(mot.image(), data);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mot.GetByte(i), data[i]);
    EXPECT_TRUE(raisesError([&] { mot.GetByte(16); }, 9, "clsMotFile.GetByte", "Subscript out of range"));
    EXPECT_TRUE(raisesNumber([&] { mot.GetByte(-1); }, 9));
}

TEST_F(MotFileTest, GetByteBeforeAnyVerifyIsOutOfRange) {
    // With nothing loaded FileSize is 0 just as for a one-byte image, so only GetByte tells the
    // two apart.
    EXPECT_EQ(mot.FileSize(), 0);
    EXPECT_TRUE(raisesNumber([&] { mot.GetByte(0); }, 9));
}

TEST_F(MotFileTest, RecordsAfterATerminationRecordAreNeverRead) {
    for (char end : {'7', '8', '9'}) {
        clsMotFile fresh;
        // Without the stop at S7, S8 or S9 the line that is not a record would raise 4000.
        std::string text = joinLines({SRecordWriter::line('1', 0, {1, 2, 3}), SRecordWriter::line(end, 0, {}),
                                      "this line is not a record", SRecordWriter::line('1', 0x10, {9})});
        path = dir.write("end.mot", text);
        EXPECT_NO_THROW(fresh.Verify(path, false)) << "S" << end;
        // Three bytes at address 0 give a last index of 2; the S1 at 0x10 is never applied.
        EXPECT_EQ(fresh.FileSize(), 2) << "S" << end;
        // Two turns, one per line read up to the terminator; host is shared by the iterations, so
        // it is reset after each.
        EXPECT_EQ(host.turns, 2) << "S" << end;
        host.turns = 0;
    }
}

TEST_F(MotFileTest, CountRecordsAndUnknownTypesAreIgnored) {
    load(joinLines({SRecordWriter::header("x"), SRecordWriter::line('1', 0, {0xAA, 0xBB}),
                    SRecordWriter::line('5', 1, {}), SRecordWriter::line('6', 0x12345, {}),
                    SRecordWriter::line('4', 0x40, {1, 2, 3}), "SX03000AF2",
                    SRecordWriter::line('1', 4, {0xCC}), SRecordWriter::line('9', 0, {})}));
    // Header, count and other record types add no bytes; the data at 0 and 4 leave indices 2 and 3
    // filled with zero.
    EXPECT_EQ(mot.image(), (Bytes{0xAA, 0xBB, 0x00, 0x00, 0xCC}));
}

// The line checks, each reported with the line it failed on.
struct LineCase {
    const char* name;
    std::vector<std::string> lines;
    // Error number expected, with kSource and description.
    int32_t number;
    std::string description;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class MotLineCheckTest : public MotFileTest, public ::testing::WithParamInterface<LineCase> {};

// Replaces the two count characters after the type. A 16-byte S1 record has count 0x13 (2 address,
// 16 data, 1 checksum bytes) and a 17-byte one 0x14, so each count case leaves the line length out
// of step with its count.
std::string withCount(std::string line, const char* count) { return line.replace(2, 2, count); }
// Adds delta to the final byte modulo 256, so 0xFF plus 1 gives "00".
std::string withChecksum(std::string line, int delta) {
    unsigned value = std::stoul(line.substr(line.size() - 2), nullptr, 16);
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", (value + delta) & 0xFF);
    return line.replace(line.size() - 2, 2, pair);
}

const std::string kGood = SRecordWriter::line('1', 0x0100, randomBytes(16, 7));
const std::string kSixteen = SRecordWriter::line('1', 0x0200, randomBytes(16, 8));
const std::string kSeventeen = SRecordWriter::line('1', 0x0300, randomBytes(17, 9));

// Length faults, such as an odd character or a trailing blank, give 4001; a wrong checksum 4002; a
// first character other than 'S', an empty line included, 4000; and a character that is not a hex
// digit 13, even where the count field is missing.
INSTANTIATE_TEST_SUITE_P(
    Lines, MotLineCheckTest,
    ::testing::Values(
        LineCase{"CountTooLarge",
                 {kGood, withCount(kSeventeen, "13")},
                 4001,
                 "Line 2 of the selected mot file contains an invalid line length."},
        LineCase{"CountTooSmall",
                 {kGood, kGood, withCount(kSixteen, "12")},
                 4001,
                 "Line 3 of the selected mot file contains an invalid line length."},
        LineCase{"OddLength",
                 {kGood + "F"},
                 4001,
                 "Line 1 of the selected mot file contains an invalid line length."},
        LineCase{"TrailingBlank",
                 {kGood, kGood + " "},
                 4001,
                 "Line 2 of the selected mot file contains an invalid line length."},
        LineCase{"ChecksumOneHigh",
                 {kGood, kGood, withChecksum(kSixteen, 1)},
                 4002,
                 "Line 3 of the selected mot file contains an invalid line checksum."},
        LineCase{"ChecksumOneLow",
                 {withChecksum(kGood, -1)},
                 4002,
                 "Line 1 of the selected mot file contains an invalid line checksum."},
        LineCase{"LowerCaseStart",
                 {kGood, "s" + kGood.substr(1)},
                 4000,
                 "Line 2 of the selected mot file contains an invalid starting character."},
        LineCase{"ColonStart",
                 {kGood, kGood, kGood, ":10010000214601360121470136007EFE09D2190140"},
                 4000,
                 "Line 4 of the selected mot file contains an invalid starting character."},
        LineCase{"LeadingBlank",
                 {" " + kGood},
                 4000,
                 "Line 1 of the selected mot file contains an invalid starting character."},
        LineCase{"EmptyLine",
                 {kGood, "", kGood},
                 4000,
                 "Line 2 of the selected mot file contains an invalid starting character."},
        LineCase{"NotHexInData",
                 {kGood, kGood.substr(0, 12) + "G" + kGood.substr(13)},
                 13,
                 "Type mismatch: Line 2 of the selected mot file contains a character that is not a "
                 "hexadecimal digit."},
        LineCase{"NotHexInCount",
                 {"S1Z3000000"},
                 13,
                 "Type mismatch: Line 1 of the selected mot file contains a character that is not a "
                 "hexadecimal digit."},
        LineCase{"NoCountField",
                 {kGood, "S1"},
                 13,
                 "Type mismatch: Line 2 of the selected mot file contains a character that is not a "
                 "hexadecimal digit."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MotLineCheckTest, RefusesTheLineWithItsNumber) {
    const LineCase& c = GetParam();
    // Each case runs with LF and with CR LF, so the reported line number must not depend on the
    // line end; a fresh object is used for each run.
    for (const char* eol : {"\n", "\r\n"}) {
        clsMotFile fresh;
        path = dir.write("bad.mot", joinLines(c.lines, eol));
        EXPECT_TRUE(raisesError([&] { fresh.Verify(path, false); }, c.number, kSource, c.description))
            << (eol[1] ? "CR LF" : "LF");
    }
}

TEST_F(MotFileTest, EveryLineEndingReadsTheSameImage) {
    Bytes data = randomBytes(100, 3);
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        clsMotFile fresh;
        path = dir.write("eol.mot", SRecordWriter::file(data, '2', 0, 16, eol));
        fresh.Verify(path, false);
        EXPECT_EQ(fresh.image(), data);
    }
    // Without a line end after the last record.
    std::string text = SRecordWriter::file(data);
    // Removes the final line end, so the last record ends the file.
    text.pop_back();
    load(text);
    EXPECT_EQ(mot.image(), data);
}

TEST_F(MotFileTest, AnAddressFieldLongerThanTheRecordIsRefused) {
    // Count 1 leaves no room for the 16-bit address; its bytes would be the checksum.
    EXPECT_TRUE(raisesError(
        [&] {
            load(joinLines({kGood, "S101FE"}));
        },
        4001, kSource, lineError(2, "line length")));
    // S3 needs four address bytes and a checksum, five in all, so count 4 is too short.
    EXPECT_TRUE(
        raisesError([&] { load(joinLines({"S3041234565F"})); }, 4001, kSource, lineError(1, "line length")));
}

TEST_F(MotFileTest, AvocetCpImagesStartAtTheirBaseAndFillWithFF) {
    module().gModelAvocetCP = true;
    Bytes first = randomBytes(32, 4), second = randomBytes(8, 5);
    // The base 0xFFFC0000 maps to index 0, so the records fill 0 to 31 and 48 to 55; FileSize is
    // 0x37 and indices 32 to 47 hold 0xFF.
    load(joinLines({SRecordWriter::line('3', 0xFFFC0000u, first),
                    SRecordWriter::line('3', 0xFFFC0030u, second), SRecordWriter::line('7', 0, {})}));
    ASSERT_EQ(mot.FileSize(), 0x37);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(mot.GetByte(i), first[i]);
    for (int i = 32; i < 48; ++i) EXPECT_EQ(mot.GetByte(i), 0xFF) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mot.GetByte(48 + i), second[i]);
}

TEST_F(MotFileTest, OtherModelsFillGapsWithZero) {
    // Bytes at 0 and 4 with no terminator: indices 1 to 3 are zero.
    load(joinLines({SRecordWriter::line('1', 0, {1}), SRecordWriter::line('1', 4, {2})}));
    EXPECT_EQ(mot.image(), (Bytes{1, 0, 0, 0, 2}));
}

// "B1234" at 0xFF0 to 0xFF4 and the id bytes 0x12, 0x0A at 0xFFE and 0xFFF, read back as
// BaseNumber "B1234" and Id "120A".
Bytes imageWithValues(size_t size, unsigned seed) {
    Bytes image = randomBytes(size, seed);
    const char base[] = "B1234";
    std::copy(base, base + 5, image.begin() + 0xFF0);
    image[0xFFE] = 0x12;
    image[0xFFF] = 0x0A;
    return image;
}

TEST_F(MotFileTest, ShortImageLeavesBaseNumberAndIdEmpty) {
    // The values need a last index of at least 4096, one past the id.
    load(SRecordWriter::file(imageWithValues(4096, 9)));
    EXPECT_EQ(mot.FileSize(), 4095);
    EXPECT_EQ(mot.BaseNumber(), "");
    EXPECT_EQ(mot.Id(), "");
}

TEST_F(MotFileTest, BaseNumberAndIdComeFromTheImage) {
    load(SRecordWriter::file(imageWithValues(4097, 10)));
    EXPECT_EQ(mot.BaseNumber(), "B1234");
    EXPECT_EQ(mot.Id(), "120A");
}

TEST_F(MotFileTest, EachVerifyDescribesOnlyItsOwnFile) {
    // A short file with a header followed by a full file, so the object first holds a name, a base
    // number and an Id.
    load(joinLines({SRecordWriter::header("FIRST"), SRecordWriter::line('1', 0, {0})}) +
         SRecordWriter::file(imageWithValues(4097, 10)));
    ASSERT_EQ(mot.Id(), "120A");
    // A smaller file read by the same object neither keeps the larger size (its padding would be
    // flashed) nor the other file's values.
    Bytes small = randomBytes(64, 11);
    load(joinLines({SRecordWriter::line('1', 0, small)}));
    EXPECT_EQ(mot.FileSize(), 63);
    EXPECT_EQ(mot.image(), small);
    EXPECT_EQ(mot.BaseNumber(), "");
    EXPECT_EQ(mot.Id(), "");
    // The small file has no header, so the name from the first load is gone too.
    EXPECT_EQ(mot.Name(), "");
}

TEST_F(MotFileTest, HeaderGivesTheModuleName) {
    load(joinLines({SRecordWriter::header("FIRMWARE1"), SRecordWriter::line('1', 0, {1})}));
    // "FIRMWARE1" gives its first eight characters, while the three-character header below gives
    // no name at all.
    EXPECT_EQ(mot.Name(), "FIRMWARE");
    // A header too short for a name clears it.
    load(joinLines({SRecordWriter::header("ABC"), SRecordWriter::line('1', 0, {1})}));
    EXPECT_EQ(mot.Name(), "");
}

TEST_F(MotFileTest, NameNeverTakesTheChecksumForACharacter) {
    // Seven data bytes make a 24-character line whose last pair is the checksum.
    std::string header = SRecordWriter::header("SEVEN77");
    // "S0", count, 4 address characters, 14 data characters and 2 checksum characters make 24.
    ASSERT_EQ(header.size(), 24u);
    load(joinLines({header, SRecordWriter::line('1', 0, {1})}));
    EXPECT_EQ(mot.Name(), "SEVEN77");
}

TEST_F(MotFileTest, AddressBeyondTheImageIsRefused) {
    // 0x100001 lies past the last index 0x100000 of the general image; the error's source gives
    // the address in decimal, 1048577.
    EXPECT_TRUE(raisesError([&] { load(joinLines({SRecordWriter::line('3', 0x100001, {1})})); }, 4006,
                            "In function AddToMotBinary_ORIGINAL, lngAddress = 1048577",
                            "Application-defined or object-defined error"));
}

TEST_F(MotFileTest, TheLastIndexOfTheImageCanBeWritten) {
    load(joinLines({SRecordWriter::line('3', 0x100000, {0x5A})}));
    EXPECT_EQ(mot.FileSize(), 1048576);
    EXPECT_EQ(mot.GetByte(1048576), 0x5A);
    // One byte further is outside the image.
    clsMotFile fresh;
    // Two bytes at 0x100000 reach 0x100001, which Verify rejects with 9 rather than the 4006 of a
    // record that starts beyond the image.
    path = dir.write("over.mot", joinLines({SRecordWriter::line('3', 0x100000, {1, 2})}));
    EXPECT_TRUE(raisesError([&] { fresh.Verify(path, false); }, 9, kSource, "Subscript out of range"));
}

TEST_F(MotFileTest, AddressBelowTheBaseIsOutOfRange) {
    EXPECT_TRUE(raisesError([&] { load(joinLines({SRecordWriter::line('3', 0x80000000u, {1})})); }, 9,
                            kSource, "Subscript out of range"));
    module().gModelAvocetCP = true;
    // One below the AvocetCP base would map to index -1.
    EXPECT_TRUE(raisesNumber([&] { load(joinLines({SRecordWriter::line('3', 0xFFFBFFFFu, {1})})); }, 9));
}

TEST_F(MotFileTest, MissingFileIsFileNotFound) {
    std::string missing = dir.path("none.mot");
    EXPECT_TRUE(raisesError([&] { mot.Verify(missing, false); }, 53, kSource, "File not found: " + missing));
    // dir.path("") names the scratch folder itself.
    EXPECT_TRUE(raisesNumber([&] { mot.Verify(dir.path(""), false); }, kNotChecked));  // a folder
}

TEST_F(MotFileTest, ProgressRunsFromZeroToHundredOncePerLine) {
    ProgressRecorder recorder;
    mot.setFileEventProxy(recorder.proxy());
    std::vector<std::string> lines = {
        SRecordWriter::header("p"), SRecordWriter::line('1', 0, randomBytes(20, 1)),
        SRecordWriter::line('2', 0x20, randomBytes(3, 2)), SRecordWriter::line('9', 0, {}), "never read"};
    std::string text = joinLines(lines, "\r\n");
    load(text);

    // Six values: 0 before reading, one after each of the four lines read, and 100 at the end; the
    // line after S9 is never reached.
    ASSERT_EQ(recorder.verify.size(), 6u);
    EXPECT_EQ(recorder.verify.front(), 0.0f);
    EXPECT_EQ(recorder.verify.back(), 100.0f);
    size_t chars = 0;
    for (size_t i = 0; i < 4; ++i) {
        chars += lines[i].size();
        // Each value is 100 times the characters of the lines read so far, CR LF excluded, over
        // the file's size.
        EXPECT_FLOAT_EQ(recorder.verify[i + 1], static_cast<float>(100.0 * chars / text.size())) << i;
    }
    EXPECT_TRUE(recorder.download.empty() && recorder.boot.empty() && recorder.file.empty());
    EXPECT_EQ(host.turns, 4);
}

TEST_F(MotFileTest, SaveFileWritesTheImageNextToTheSource) {
    Bytes data = randomBytes(300, 12);
    dir.write("app.bin", "old copy");
    // With save set, the image is written beside the source under the same name with .bin,
    // replacing the old copy while the .mot file stays unchanged.
    load(SRecordWriter::file(data, '1', 0, 32), true, "app.mot");
    EXPECT_EQ(ScratchDir::read(dir.path("app.bin")), data);
    EXPECT_EQ(ScratchDir::read(dir.path("app.mot")), toBytes(SRecordWriter::file(data, '1', 0, 32)));
}

TEST_F(MotFileTest, ASideFileThatCannotBeOpenedFailsTheVerify) {
    // A folder of that name, with something in it, stands where the copy would go.
    dir.write("app.bin/keep", "x");
    EXPECT_TRUE(raisesError([&] { load(SRecordWriter::file(randomBytes(10, 14)), true); }, 52, kSource,
                            "Bad file name or number"));
    ASSERT_EQ(host.boxes.size(), 1u);
    // The failure also shows one message box whose text starts with this prefix.
    EXPECT_EQ(host.boxes[0].rfind("Error in sub OpenFileAsBinary, err = ", 0), 0u) << host.boxes[0];
}

TEST_F(MotFileTest, WithoutSaveFileNothingIsWritten) {
    load(SRecordWriter::file(randomBytes(10, 13)), false, "fw.mot");
    EXPECT_FALSE(std::filesystem::exists(dir.path("fw.bin")));
}

// ---- Values taken from the record text (NEC V850ES models and packaged files) ----

// An image with an id and both version texts at the given indices, cut into 16-byte records.
struct ValueImage {
    Bytes image;
    std::string text;
};

// The id bytes 0x0A, 0x3F at idAt and "BOOT1", "MAIN2" at bootAt and mainAt, all written into
// 16-byte records of the given type at base.
ValueImage valueImage(size_t size, int32_t idAt, int32_t bootAt, int32_t mainAt, uint32_t base, char type) {
    ValueImage v{randomBytes(size, 20), ""};
    v.image[idAt] = 0x0A;
    v.image[idAt + 1] = 0x3F;
    const char boot[] = "BOOT1", main[] = "MAIN2";
    std::copy(boot, boot + 5, v.image.begin() + bootAt);
    std::copy(main, main + 5, v.image.begin() + mainAt);
    v.text = SRecordWriter::file(v.image, type, base, 16);
    return v;
}

TEST_F(MotFileTest, NecModelsTakeIdAndVersionsFromTheRecords) {
    module().gNecModel = true;
    // Id at 1038 (0x40E), boot version at 1032 (0x408), main version at 8192 (0x2000), the places
    // the partial-value cases name.
    ValueImage v = valueImage(0x2100, 1038, 1032, 8192, 0, '1');
    v.image[0xFFE] = 0x77;  // the image's own id is not used for these models
    // The file is rebuilt from the changed image, so the 0x77 is in the records and still not used
    // for Id.
    load(SRecordWriter::file(v.image, '1', 0, 16));
    EXPECT_EQ(mot.BaseNumber(), std::string(v.image.begin() + 0xFF0, v.image.begin() + 0xFF5));
    EXPECT_EQ(mot.Id(), "0A3F");
    EXPECT_EQ(module().gFileBootVersion, "BOOT1");
    EXPECT_EQ(module().gFileMainVersion, "MAIN2");
}

TEST_F(MotFileTest, NecIdKeepsTheCaseOfTheFile) {
    module().gNecFamily = true;
    // One record holding the id in lower-case digits.
    std::string line = SRecordWriter::line('1', 1032, {'B', 'O', 'O', 'T', '1', 0, 0x0A, 0x3F});
    // The line begins with 8 characters ("S1", count, address), and data byte 6 (address 1038, the
    // id) starts at character 20, so its four hex digits are replaced with lower-case ones of the
    // same value and the checksum still holds.
    std::string lower = line.substr(0, 8 + 12) + "0a3f" + line.substr(24);
    load(joinLines({lower}));
    EXPECT_EQ(mot.Id(), "0a3f");
    EXPECT_EQ(module().gFileBootVersion, "BOOT1");
    // No record reaches 8192, so no main version is taken.
    EXPECT_EQ(module().gFileMainVersion, "");
}

TEST_F(MotFileTest, ValuesAreTakenOnlyWhileEmpty) {
    module().gNecModel = true;
    // A boot version already set is not overwritten; the main version is still taken.
    module().gFileBootVersion = "OLDBT";
    load(valueImage(0x2100, 1038, 1032, 8192, 0, '2').text);
    EXPECT_EQ(module().gFileBootVersion, "OLDBT");
    EXPECT_EQ(module().gFileMainVersion, "MAIN2");
    // The first record to reach the id gives it; a later record at the same place does not.
    ValueImage other = valueImage(0x2100, 1038, 1032, 8192, 0, '2');
    clsMotFile fresh;
    // The first record covers 1024 to 1039, so it gives Id "3030"; the later record at the same
    // place still writes 0x0A into the image but leaves the Id as it was.
    path = dir.write("again.mot", SRecordWriter::line('2', 1024, Bytes(16, 0x30)) + "\n" + other.text);
    fresh.Verify(path, false);
    EXPECT_EQ(fresh.Id(), "3030");
    EXPECT_EQ(fresh.image()[1038], 0x0A);
}

TEST_F(MotFileTest, AvocetCpTakesValuesFromItsOwnAddresses) {
    module().gNecModel = module().gNecFamily = module().gModelAvocetCP = true;
    // Under AvocetCP the base is 0xFFFC0000 and the id, boot and main versions sit at 262, 256 and
    // 33024 from it.
    load(valueImage(0x8110, 262, 256, 33024, 0xFFFC0000u, '3').text);
    EXPECT_EQ(mot.Id(), "0A3F");
    EXPECT_EQ(module().gFileBootVersion, "BOOT1");
    EXPECT_EQ(module().gFileMainVersion, "MAIN2");
}

TEST_F(MotFileTest, ValuesAreNotTakenForOtherModels) {
    load(valueImage(0x2100, 1038, 1032, 8192, 0, '1').text);
    EXPECT_EQ(module().gFileBootVersion, "");
    EXPECT_EQ(module().gFileMainVersion, "");
    // Without the flags the Id comes from image bytes 0xFFE and 0xFFF as two-digit hex pairs.
    EXPECT_EQ(mot.Id(), hexPadded(mot.GetByte(0xFFE), 2) + hexPadded(mot.GetByte(0xFFF), 2));
}

// A value that its record holds only in part is refused rather than read from the checksum, the
// line beyond it, or the record's header.
struct PartialCase {
    const char* name;
    std::vector<std::string> lines;
    std::string description;
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class MotPartialValueTest : public MotFileTest, public ::testing::WithParamInterface<PartialCase> {};

// A record at 0x3FA holds 16 bytes up to 0x409, two bytes of the five-character version at 0x408;
// the 18 bytes at 0x1FF0 end at 0x2001, two bytes into the main version at 0x2000.
INSTANTIATE_TEST_SUITE_P(
    Values, MotPartialValueTest,
    ::testing::Values(
        // The record ends two bytes into the boot-loader version at 1032 (0x408).
        PartialCase{"BootVersionRunsIntoChecksum",
                    {SRecordWriter::line('1', 0x3FA, Bytes(16, 0x41))},
                    "Line 1 of the selected mot file holds only part of the boot-loader version at address "
                    "0x408. The boot-loader version must lie wholly inside the data of one record; please "
                    "rebuild the file."},
        PartialCase{"MainVersionRunsPastTheLine",
                    {SRecordWriter::line('1', 0x400, Bytes(16, 0x30)),
                     SRecordWriter::line('2', 0x1FF0, Bytes(18, 0x42))},
                    "Line 2 of the selected mot file holds only part of the main-code version at address "
                    "0x2000. The main-code version must lie wholly inside the data of one record; please "
                    "rebuild the file."},
        // Out of order: the first record to reach the id starts after it.
        PartialCase{"IdBeforeTheRecord",
                    {SRecordWriter::line('1', 0x410, Bytes(16, 0x43))},
                    "Line 1 of the selected mot file holds only part of the Id at address 0x40E. The Id must "
                    "lie wholly inside the data of one record; please rebuild the file."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MotPartialValueTest, IsRefused) {
    module().gNecModel = true;
    // Each partial value is refused with 4006 and a description naming the line, the value and its
    // address in hex.
    EXPECT_TRUE(
        raisesError([&] { load(joinLines(GetParam().lines)); }, 4006, kSource, GetParam().description));
}

// ---- The KestrelBluetooth variant ----

class MotKestrelBtTest : public MotFileTest {
  protected:
    // Every test of this fixture runs with gScannerModel 8, the setting under which cradle headers
    // and images past one megabyte are expected.
    void SetUp() override {
        MotFileTest::SetUp();
        module().gScannerModel = 8;
    }
};

TEST_F(MotKestrelBtTest, CradleFilesAreLinkedAt8000) {
    Bytes data = randomBytes(64, 30);
    std::string text =
        "S00E0000437261646C6530336D6F74F3\n" +
        SRecordWriter::file(data, '1', 0x8000, 16).substr(SRecordWriter::header("test").size() + 1);
    load(text);
    EXPECT_TRUE(mot.isCradle());
    // The data linked at 0x8000 lands at index 0, and the header supplies the name "Cradle03".
    EXPECT_EQ(mot.Name(), "Cradle03");
    EXPECT_EQ(mot.image(), data);
    // A file without the header that the same object reads next is linked at 0 again.
    load(SRecordWriter::file(data, '1', 0x8000, 16));
    EXPECT_FALSE(mot.isCradle());
    // Without the header the records at 0x8000 stay at index 0x8000, so 64 bytes end at 0x803F.
    EXPECT_EQ(mot.FileSize(), 0x803F);
}

TEST_F(MotKestrelBtTest, OtherHeadersAreNotCradles) {
    load(SRecordWriter::file(randomBytes(8, 31), '1', 0x10, 8));
    EXPECT_FALSE(mot.isCradle());
    // Eight bytes at 0x10 end at index 0x17.
    EXPECT_EQ(mot.FileSize(), 0x17);
    // A cradle header in the general variant sets nothing.
    module().gScannerModel = 1;
    clsMotFile general;
    path = dir.write("c.mot",
                     joinLines({"S00E0000437261646C6530316D6F74F5", SRecordWriter::line('1', 0x8000, {7})}));
    general.Verify(path, false);
    EXPECT_FALSE(general.isCradle());
    // With gScannerModel 1 the cradle header is ignored and the byte at 0x8000 keeps its index.
    EXPECT_EQ(general.FileSize(), 0x8000);
}

TEST_F(MotKestrelBtTest, RecordsBeyondTheImageExtendIt) {
    Bytes far = randomBytes(16, 32);
    load(joinLines({SRecordWriter::line('3', 0, {9}), SRecordWriter::line('3', 0x180000, far),
                    SRecordWriter::line('7', 0, {})}));
    // The image grows to the far record's last byte, 0x18000F, and the gap between is zero.
    ASSERT_EQ(mot.FileSize(), 0x18000F);
    EXPECT_EQ(mot.GetByte(0), 9);
    EXPECT_EQ(mot.GetByte(0x17FFFF), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mot.GetByte(0x180000 + i), far[i]);
}

TEST_F(MotKestrelBtTest, ARecordAcrossTheEndOfTheImageExtendsItToo) {
    // Whether the file loads must not depend on the order of its records.
    Bytes across = randomBytes(16, 33);
    // The first record runs from 0x0FFFF8 across 0x100000 to 0x100007, and the second starts right
    // after it.
    load(joinLines({SRecordWriter::line('3', 0x0FFFF8, across), SRecordWriter::line('3', 0x100008, {1})}));
    ASSERT_EQ(mot.FileSize(), 0x100008);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mot.GetByte(0x0FFFF8 + i), across[i]);
    EXPECT_EQ(mot.GetByte(0x100008), 1);
}

TEST_F(MotKestrelBtTest, AvocetAndNecFlagsDoNotApply) {
    // Both flags are set to show they have no effect under this scanner model.
    module().gModelAvocetCP = module().gNecModel = true;
    ValueImage v = valueImage(0x2100, 1038, 1032, 8192, 0, '1');
    load(v.text);
    EXPECT_EQ(mot.image(), v.image);  // base 0, and no 0xFF fill showing through
    EXPECT_EQ(mot.Id(), hexPadded(v.image[0xFFE], 2) + hexPadded(v.image[0xFFF], 2));
    // The boot version stays empty, as in the general variant without flags.
    EXPECT_EQ(module().gFileBootVersion, "");
}

TEST_F(MotKestrelBtTest, PackagedFilesTakeValuesFromTheRecords) {
    // With this flag the Kestrel variant takes Id, base number and versions from the records as
    // the NEC models do.
    module().gPackageHasEntry7 = true;
    ValueImage v = valueImage(0x2100, 1038, 1032, 8192, 0, '1');
    load(v.text);
    EXPECT_EQ(mot.Id(), "0A3F");
    EXPECT_EQ(mot.BaseNumber(), std::string(v.image.begin() + 0xFF0, v.image.begin() + 0xFF5));
    EXPECT_EQ(module().gFileBootVersion, "BOOT1");
    EXPECT_EQ(module().gFileMainVersion, "MAIN2");
}

}  // namespace
}  // namespace vantor
