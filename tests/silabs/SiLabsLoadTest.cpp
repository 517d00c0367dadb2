/*
 * Checks how QuvexSiLabs turns a file into the byte image a flash run sends. Verify reads hex
 * records and keeps their data bytes in file order, starting at the first record addressed exactly
 * 0x0400 and ending with the record at 0x5FE0, while OldVerify takes a flat file whole. Each test
 * writes files into a scratch directory, loads them through the fixture's control, and reads the
 * image back with FileSize and the one-based GetByte. Refusals are caught as Error values and
 * checked for number, source and description, and several of them must also leave FileSize at 0.
 * The last tests cover the FlashFile.bin copy that VerifyFileEx2 writes into the output folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "SiLabsFixture.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

class SiLabsLoad : public VirtualTimeTest {
protected:
    // Reads the loaded image back through the public accessors; GetByte is one-based, so the loop
    // runs from 1 through FileSize inclusive, and an empty image gives an empty vector.
    Bytes imageOf(const QuvexSiLabs& c) {
        Bytes out;
        for (int32_t i = 1; i <= c.FileSize(); ++i) out.push_back(c.GetByte(i));
        return out;
    }
    // Appends the line end after every line, the last one included, so records A and B joined with
    // "\r\n" give "A\r\nB\r\n".
    std::string lines(std::initializer_list<std::string> ls, const std::string& end = "\r\n") {
        std::string text;
        for (auto& l : ls) text += l + end;
        return text;
    }

    ScratchDir dir;
    // The control is given a factory for its comm port rather than a port; each call builds a
    // VirtualComm on the test's virtual clock.
    QuvexSiLabs control{[this] { return std::make_shared<sim::VirtualComm>(clock); }};
};

// Expected image traced: the records at 0x0000 and 0x03F0 come before the first 0x0400 record and
// are dropped; 10 11 12, 20, 30 31 and 40 are then kept in file order; the 0x5FE0 record adds 50
// 51 and ends the read, so the junk line is never parsed and the 0x6000 record is never kept,
// giving 9 bytes.
TEST_F(SiLabsLoad, StartsAtTheFirst0400RecordAndStopsAfterThe5FE0Record) {
    std::string file = dir.write("fw.hex", lines({
                                               HexRecord(0x0000, {0x01, 0x02}),
                                               HexRecord(0x03F0, {0x03}),
                                               HexRecord(0x0400, {0x10, 0x11, 0x12}),
                                               // Stored after the 0x0400 record although its address is lower.
                                               HexRecord(0x0100, {0x20}),
                                               // The address field does not place the data: stored in file order.
                                               HexRecord(0x5000, {0x30, 0x31}),
                                               HexRecord(0x0400, {0x40}),
                                               HexRecord(0x5FE0, {0x50, 0x51}),
                                               "this line is never read",
                                               HexRecord(0x6000, {0x60}),
                                           }));
    EXPECT_TRUE(control.Verify(file));
    EXPECT_EQ(imageOf(control), (Bytes{0x10, 0x11, 0x12, 0x20, 0x30, 0x31, 0x40, 0x50, 0x51}));
    EXPECT_EQ(control.FileSize(), 9);
}

TEST_F(SiLabsLoad, ReadsLfCrLfAndCrLineEnds) {
    // The same two records are written once with each line end, and every pass must give the same
    // three bytes.
    for (std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CRLF");
        std::string file = dir.write("fw.hex", lines({HexRecord(0x0400, {0xAA, 0xBB}), HexRecord(0x5FE0, {0xCC})}, end));
        EXPECT_TRUE(control.Verify(file));
        EXPECT_EQ(imageOf(control), (Bytes{0xAA, 0xBB, 0xCC}));
    }
}

TEST_F(SiLabsLoad, HexDigitsInEitherCase) {
    // Each line is a colon, then count, address, record type, data and checksum: ":02 0400 00 0a
    // Bf 00" yields 0A BF and ":01 5FE0 00 c1 00" yields C1, with lower-case and mixed-case
    // digits.
    std::string file = dir.write("fw.hex", ":020400000aBf00\r\n:015FE000c100\r\n");
    EXPECT_TRUE(control.Verify(file));
    EXPECT_EQ(imageOf(control), (Bytes{0x0A, 0xBF, 0xC1}));
}

TEST_F(SiLabsLoad, RecordTypeAndChecksumAreNotRead) {
    // The record type is ZZ or FF and the last checksum is "xx", yet the load succeeds, so those
    // positions are skipped unchecked; the middle record's address 041A lies between the start and
    // end records, so it only adds its data.
    std::string file = dir.write("fw.hex", ":01040000AA00\r\n:01041AZZBB\r\n:015FE0FFCCxx\r\n");
    EXPECT_TRUE(control.Verify(file));
    EXPECT_EQ(imageOf(control), (Bytes{0xAA, 0xBB, 0xCC}));
}

// Only a record addressed exactly 0x0400 starts the image: 0x0410 does not, and a 0x5FE0 record
// seen first ends the read before the 0x0400 record after it.
TEST_F(SiLabsLoad, AFileWithoutA0400RecordLoadsAnEmptyImage) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no 0x0400 record", lines({HexRecord(0x0000, {1, 2}), HexRecord(0x0410, {3}), ":00000001FF"})},
        {"0x5FE0 before 0x0400 ends the load", lines({HexRecord(0x5FE0, {1}), HexRecord(0x0400, {2})})},
        {"an empty file", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading a two-byte flat file first shows that Verify discards the earlier image even
        // when it keeps nothing new.
        control.OldVerify(dir.write("old.bin", Bytes{9, 9}));  // something loaded before
        EXPECT_TRUE(control.Verify(dir.write("fw.hex", c.text)));
        EXPECT_EQ(control.FileSize(), 0);
        EXPECT_EQ(CatchError([&] { control.GetByte(1); }).number, kSubscriptOutOfRange);
    }
}

TEST_F(SiLabsLoad, BadLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* what;
        std::string badLine;
        int32_t number;
        std::string description;
    } cases[] = {
        {"no colon", "020400000102F7", 1000, "Line 3 contains an invalid line start character."},
        {"empty line", "", 1000, "Line 3 contains an invalid line start character."},
        {"leading blank", " :0104000011EA", 1000, "Line 3 contains an invalid line start character."},
        {"count not hexadecimal", ":G104000011EA", kTypeMismatch,
         "Type mismatch: line 3 holds \"G1\" at character 2 where two hexadecimal digits were expected."},
        {"address cut short", ":01", kTypeMismatch,
         "Type mismatch: line 3 holds \"\" at character 4 where two hexadecimal digits were expected."},
        {"fewer data bytes than counted", ":03040000AABB", kTypeMismatch,
         "Type mismatch: line 3 holds \"\" at character 14 where two hexadecimal digits were expected."},
        {"data not hexadecimal", ":02040000AAZZ00", kTypeMismatch,
         "Type mismatch: line 3 holds \"ZZ\" at character 12 where two hexadecimal digits were expected."},
    };
    // The empty line and the line with a leading blank fail on the start character just like a
    // line without a colon, so nothing is trimmed or skipped before the colon is checked.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading a two-byte image before each case lets the FileSize check show that the failed
        // Verify dropped it.
        control.OldVerify(dir.write("old.bin", Bytes{9, 9}));
        std::string file =
            dir.write("fw.hex", lines({HexRecord(0x0000, {1}), HexRecord(0x0400, {2}), c.badLine, HexRecord(0x5FE0, {3})}));
        Error e = CatchError([&] { control.Verify(file); });
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.source, "QuvexSiLabs.Verify_helper");
        EXPECT_EQ(e.description, c.description);
        // A failed load leaves nothing that a flash run could send.
        EXPECT_EQ(control.FileSize(), 0);
    }
}

TEST_F(SiLabsLoad, BadLinesBefore0400AreStillRefused) {
    // Skipped records are read all the same: only their data is not kept.
    std::string file = dir.write("fw.hex", lines({HexRecord(0x0000, {1}), "junk", HexRecord(0x0400, {2})}));
    Error e = CatchError([&] { control.Verify(file); });
    EXPECT_EQ(e.number, 1000);
    EXPECT_EQ(e.description, "Line 2 contains an invalid line start character.");
}

TEST_F(SiLabsLoad, AMissingFileIsFileNotFound) {
    std::string missing = dir.path("missing.hex");
    // Verify and OldVerify are both tried on the same missing path; the unary plus turns each
    // captureless lambda into a function pointer, so the two share one type in the initializer
    // list.
    for (auto load : {+[](QuvexSiLabs& c, const std::string& f) { c.Verify(f); },
                      +[](QuvexSiLabs& c, const std::string& f) { c.OldVerify(f); }}) {
        Error e = CatchError([&] { load(control, missing); });
        EXPECT_EQ(e.number, kFileNotFound);
        EXPECT_NE(e.description.find(missing), std::string::npos);
    }
    // Trying to read the missing path must not create it, so the scratch directory stays empty.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});  // nothing was created
}

// Size traced: (1 << 20) / 255 is 4112, so 4113 records of 255 bytes give 1,048,815 bytes, 239
// past the 1,048,576 limit; the records sit at 0x1000 so none ends the read, and the empty 0x0400
// record starts it without adding data.
TEST_F(SiLabsLoad, AnImageLargerThanOneMebibyteIsRefused) {
    std::string text = HexRecord(0x0400, {}) + "\n";
    std::string record = HexRecord(0x1000, Bytes(255, 0x5A)) + "\n";
    for (int i = 0; i < (1 << 20) / 255 + 1; ++i) text += record;
    Error e = CatchError([&] { control.Verify(dir.write("big.hex", text)); });
    EXPECT_EQ(e.number, kSubscriptOutOfRange);
    EXPECT_EQ(control.FileSize(), 0);
}

// 4096 rounds of two 128-byte records make exactly 1,048,576 bytes; the alternating 0x11 and 0x22
// fills show that the final record's last byte was kept.
TEST_F(SiLabsLoad, ExactlyOneMebibyteFits) {
    std::string text = HexRecord(0x0400, {}) + "\n";
    for (int i = 0; i < (1 << 20) / 256; ++i) text += HexRecord(0x1000, Bytes(128, 0x11)) + "\n" + HexRecord(0x1000, Bytes(128, 0x22)) + "\n";
    EXPECT_TRUE(control.Verify(dir.write("big.hex", text)));
    EXPECT_EQ(control.FileSize(), 1 << 20);
    EXPECT_EQ(control.GetByte(1 << 20), 0x22);
}

TEST_F(SiLabsLoad, OldVerifyTakesTheWholeFileAsTheImage) {
    Bytes data = Pattern(1000);
    control.OldVerify(dir.write("fw.bin", data));
    EXPECT_EQ(control.FileSize(), 1000);
    EXPECT_EQ(imageOf(control), data);
}

// The download announces the length in three bytes: a flat file longer than that can say is refused
// by its size, before it is read, and leaves nothing loaded; one of exactly the largest length loads.
// The files are sparse, so they cost no disk.
TEST_F(SiLabsLoad, OldVerifyRefusesAFileLongerThanTheThreeByteLength) {
    // 0xFFFFFF (16,777,215) is the largest length three bytes hold and must load; 0x1000000 is one
    // past it, and 1 << 32 is far beyond it.
    struct Case {
        uintmax_t size;
        bool refused;
    } cases[] = {{0xFFFFFF, false}, {0x1000000, true}, {uintmax_t{1} << 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each case first loads a two-byte image, so a refused case also shows that the refusal
        // clears it.
        control.OldVerify(dir.write("old.bin", Bytes{9, 9}));
        std::string file = dir.write("huge.bin", Bytes{});
        std::filesystem::resize_file(file, c.size);
        if (!c.refused) {
            control.OldVerify(file);
            EXPECT_EQ(static_cast<uintmax_t>(control.FileSize()), c.size);
            continue;
        }
        Error e = CatchError([&] { control.OldVerify(file); });
        EXPECT_EQ(e.number, 1001);
        EXPECT_EQ(e.source, "QuvexSiLabs.OldVerify");
        EXPECT_EQ(e.description, "The file " + file + " holds " + std::to_string(c.size) +
                                     " bytes, but the coprocessor is told the length in 3 bytes and so takes at most "
                                     "16777215 bytes.  Please select the file for the coprocessor.");
        EXPECT_EQ(control.FileSize(), 0);
    }
}

TEST_F(SiLabsLoad, GetByteIsOneBasedAndChecked) {
    control.OldVerify(dir.write("fw.bin", Bytes{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(control.GetByte(1), 0xA1);
    EXPECT_EQ(control.GetByte(3), 0xC3);
    // 0 is below the one-based start, 4 is one past a three-byte image, and -1 is negative; each
    // must raise kSubscriptOutOfRange.
    for (int32_t bad : {0, 4, -1}) {
        Error e = CatchError([&] { control.GetByte(bad); });
        EXPECT_EQ(e.number, kSubscriptOutOfRange) << bad;
    }
}

TEST_F(SiLabsLoad, VerifyFileEx2LoadsTheSameImageAsVerify) {
    std::string file = dir.write("fw.hex", HexFileFor(Pattern(40)));
    // The flag and the string passed here do not change the image Verify would produce.
    EXPECT_TRUE(control.VerifyFileEx2(file, true, "ignored"));
    EXPECT_EQ(imageOf(control), Pattern(40));
}

// GNU objcopy writes the hex file from a binary placed at 0x0400; the load must give back the
// binary's bytes up to and including the record at 0x5FE0, and nothing after it.
TEST_F(SiLabsLoad, MatchesObjcopyOutput) {
    // The test is skipped, not failed, when objcopy cannot be run.
    if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy not installed";
    // 0x6000 bytes placed at 0x0400 reach past 0x5FE0, so the hex file holds records after the end
    // record that the load must leave out.
    Bytes binary = Pattern(0x6400 - 0x0400, 7);
    std::string bin = dir.write("fw.bin", binary), hexFile = dir.path("fw.hex");
    std::string cmd = "objcopy -I binary -O ihex --change-addresses 0x0400 '" + bin + "' '" + hexFile + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(control.Verify(hexFile));
    // objcopy writes 16-byte data records, so the record at 0x5FE0 runs through 0x5FEF and the
    // image is 0x5FF0 - 0x0400 = 0x5BF0 bytes.
    ASSERT_EQ(control.FileSize(), 0x5FF0 - 0x0400);
    EXPECT_EQ(imageOf(control), Bytes(binary.begin(), binary.begin() + (0x5FF0 - 0x0400)));
}

// --- Where a load writes ---

class SiLabsSave : public SiLabsLoad {};

// The fourth argument of VerifyFileEx2 asks for the copy; SavedImagePath is the output folder
// joined with FlashFile.bin, and the copy holds exactly the loaded image.
TEST_F(SiLabsSave, SaveFileWritesFlashFileBinIntoTheOutputFolderOnly) {
    ScratchDir source, out;
    std::string file = source.write("fw.hex", HexFileFor(Pattern(300)));
    control.setOutputFolder(out.path());
    EXPECT_EQ(control.SavedImagePath(), out.path("FlashFile.bin"));
    EXPECT_TRUE(control.VerifyFileEx2(file, false, "", true));
    EXPECT_EQ(Entries(out), std::vector<std::string>{"FlashFile.bin"});
    EXPECT_EQ(Entries(source), std::vector<std::string>{"fw.hex"});  // nothing next to the source
    std::ifstream in(out.path("FlashFile.bin"), std::ios::binary);
    Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, Pattern(300));

    // A later, shorter image replaces the copy rather than overwriting its start.
    EXPECT_TRUE(control.VerifyFileEx2(source.write("small.hex", HexFileFor(Bytes{7, 8})), false, "", true));
    EXPECT_EQ(std::filesystem::file_size(out.path("FlashFile.bin")), 2u);
}

TEST_F(SiLabsSave, WithoutSaveFileNothingIsWritten) {
    ScratchDir source, out;
    control.setOutputFolder(out.path());
    std::string file = source.write("fw.hex", HexFileFor(Pattern(10)));
    EXPECT_TRUE(control.VerifyFileEx2(file, false, ""));
    // Neither VerifyFileEx2 without the fourth argument nor plain Verify writes a copy.
    EXPECT_TRUE(control.Verify(file));
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
    EXPECT_EQ(Entries(source), std::vector<std::string>{"fw.hex"});
}

TEST_F(SiLabsSave, TheDefaultOutputFolderIsTheCurrentDirectory) {
    ScratchDir source, cwd;
    std::filesystem::path before = std::filesystem::current_path();
    // The working directory is switched so that the relative FlashFile.bin lands in a scratch
    // folder.
    std::filesystem::current_path(cwd.path());
    EXPECT_EQ(control.outputFolder(), "");
    EXPECT_EQ(control.SavedImagePath(), "FlashFile.bin");
    bool loaded = control.VerifyFileEx2(source.write("fw.hex", HexFileFor(Bytes{1, 2, 3})), false, "", true);
    // The original directory is restored right after the load, before any check, so the rest of
    // the run uses it again.
    std::filesystem::current_path(before);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Entries(cwd), std::vector<std::string>{"FlashFile.bin"});
    EXPECT_EQ(std::filesystem::file_size(cwd.path("FlashFile.bin")), 3u);
}

// A failed copy raises error 75 naming the full target path but does not undo the load: FileSize
// still reports the two bytes.
TEST_F(SiLabsSave, AnUnwritableOutputFolderIsReportedAndTheImageStaysLoaded) {
    control.setOutputFolder(dir.path("no-such-folder"));
    Error e = CatchError([&] { control.VerifyFileEx2(dir.write("fw.hex", HexFileFor(Bytes{1, 2})), false, "", true); });
    EXPECT_EQ(e.number, 75);
    EXPECT_EQ(e.source, "QuvexSiLabs.Verify_helper");
    EXPECT_EQ(e.description, "Could not write the image copy " + dir.path("no-such-folder") + "/FlashFile.bin.");
    EXPECT_EQ(control.FileSize(), 2);
}

}  // namespace
