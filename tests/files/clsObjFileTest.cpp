/*
 * Checks how clsObjFile reads Intel HEX firmware into an image of pages 0 to 8. Each page holds
 * addresses 0 to 32768 and starts as 0xFF. Segment records and data at exactly 0x8000 advance a
 * page counter, segment 0x4000 selects information page 8 for Id and BaseNumber, and a "*PN" line
 * gives Name. Each test loads text through Verify, then reads GetByte, GetPageCount and the page
 * files a save writes. Bad lines raise Error numbers 4000 to 4002 from source clsObjFile.Verify,
 * and other faults raise platform error numbers.
 */
#include "files/clsObjFile.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "support/IntelHex.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using testing::IntelHex;
using testing::ScratchDir;

// The information page: id byte at 0x70, base number at 0x71 to 0x75.
std::string infoRecord(uint8_t id, const std::string& base = "12345") {
    // Builds one data record at 0x70 holding the id byte followed by the base characters, so it
    // lands on the information page only when a segment 0x4000 record comes before it.
    Bytes data{id};
    data.insert(data.end(), base.begin(), base.end());
    return IntelHex::data(0x0070, data);
}

class ObjFileTest : public testing::VirtualTimeTest {
protected:
    // Writes the text to fw.hex in the scratch folder before verifying, so each load in a test
    // overwrites the previous file; with save set, the page files are written as well.
    std::shared_ptr<clsObjFile> load(const std::string& text, bool save = false) {
        auto file = std::make_shared<clsObjFile>();
        file->Verify(scratch.write("fw.hex", text), save);
        return file;
    }
    // Returns the Error that Verify threw; when nothing is thrown it records a failure and returns
    // an empty Error, so the caller's checks on number and description fail as well.
    Error loadFails(const std::string& text) {
        try {
            load(text);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "Verify did not fail";
        return Error(0, "", "");
    }

    ScratchDir scratch;
};

TEST_F(ObjFileTest, SegmentRecordsMovePagesAndTheInformationPageGivesIdAndBaseNumber) {
    auto file = load(IntelHex::segment(0x1000) + IntelHex::data(0x0000, {0x01, 0x02, 0x03}) +
                     IntelHex::segment(0x4000) + infoRecord(0x21, "AB-12") + IntelHex::segment(0x5000) +
                     IntelHex::end());
    // GetPageCount is the last page index the counter reached, not a count: segment 0x1000
    // advanced it to page 1, and segments 0x4000 and 0x5000 did not raise it.
    EXPECT_EQ(file->GetPageCount(), 1);
    // Two pages of 32768 bytes for pages 0 and 1, consistent with (GetPageCount() + 1) * 32768.
    EXPECT_EQ(file->FileSize(), 65536);
    // Byte 0x21 shows only decimal digits in hex, so the Id is padded to four characters.
    EXPECT_EQ(file->Id(), "0021");
    EXPECT_EQ(file->BaseNumber(), "AB-12");
    EXPECT_EQ(file->GetByte(1, 0), 0x01);
    EXPECT_EQ(file->GetByte(1, 2), 0x03);
    EXPECT_EQ(file->GetByte(1, 3), 0xFF);
    // Page 0 was never written, so it keeps the 0xFF fill.
    EXPECT_EQ(file->GetByte(0, 0), 0xFF);
    EXPECT_EQ(file->GetByte(8, 0x70), 0x21);
}

TEST_F(ObjFileTest, DataAtExactly0x8000MovesToTheNextPageAndHighAddressesOnPageZeroGoToPageOne) {
    // Address 0x8010 read while on page 0 is stored at offset 0x10 of page 1.
    auto high = load(IntelHex::data(0x8010, {0xAA}) + IntelHex::segment(0x4000) + IntelHex::end());
    EXPECT_EQ(high->GetByte(1, 0x10), 0xAA);
    EXPECT_EQ(high->GetPageCount(), 0);  // the counter itself stayed on page 0

    // The record at exactly 0x8000 advances the counter to page 1, and the segment record then
    // advances it once more, so 0x30 lands on page 2 and GetPageCount ends at 2.
    auto exact = load(IntelHex::data(0x0000, {0x10}) + IntelHex::data(0x8000, {0x20}) +
                      IntelHex::data(0x8001, {0x21}) + IntelHex::segment(0x1000) + IntelHex::data(0x0000, {0x30}) +
                      IntelHex::segment(0x4000) + IntelHex::end());
    EXPECT_EQ(exact->GetByte(0, 0), 0x10);
    EXPECT_EQ(exact->GetByte(1, 0), 0x20);
    EXPECT_EQ(exact->GetByte(1, 1), 0x21);
    EXPECT_EQ(exact->GetByte(2, 0), 0x30);
    EXPECT_EQ(exact->GetPageCount(), 2);
}

TEST_F(ObjFileTest, IdFollowsTheNumericPattern) {
    struct Case {
        uint8_t byte;
        const char* id;
    } cases[] = {{0x3C, "3C"}, {0x21, "0021"}, {0x05, "0005"}, {0x12, "0012"}, {0x0A, "A"}, {0x00, "0000"}, {0xA0, "A0"}};
    // When both hex digits of the byte are decimal digits the Id is padded to four characters
    // (0x05 gives 0005); otherwise no leading zeros are kept (0x0A gives A, 0xA0 stays A0).
    for (auto& c : cases) {
        auto file = load(IntelHex::segment(0x4000) + infoRecord(c.byte) + IntelHex::end());
        EXPECT_EQ(file->Id(), c.id) << "byte " << int(c.byte);
    }
}

TEST_F(ObjFileTest, NameIsTheSixCharactersAfterThePartNumberMark) {
    // The *CPLD line before it does not stop the search, and only six characters after the mark
    // are kept, so " rest" is dropped.
    auto file = load(IntelHex::segment(0x4000) + IntelHex::end() + "*CPLD\r\n*PN 7A21B9 rest\r\n");
    EXPECT_EQ(file->Name(), "7A21B9");
    // Without a *PN line the Name stays empty.
    EXPECT_EQ(load(IntelHex::end())->Name(), "");
}

TEST_F(ObjFileTest, CpldLineEndsTheFirmwareWithoutError) {
    // Lines after *CPLD are not parsed, so the non-hex line raises nothing and the byte read
    // before it stays.
    auto file = load(IntelHex::data(0, {0x42}) + "*CPLD section\r\nnot hex at all\r\n");
    EXPECT_EQ(file->GetByte(0, 0), 0x42);
}

TEST_F(ObjFileTest, ReadingStopsAtAHighSegmentRecord) {
    // Segment 0x9000 ends reading the same way and the garbage line is never parsed, while segment
    // 0xA000 raises a type mismatch in PlatformErrors.
    auto file = load(IntelHex::data(0, {0x42}) + IntelHex::segment(0x9000) + "garbage\r\n");
    EXPECT_EQ(file->GetByte(0, 0), 0x42);
}

TEST_F(ObjFileTest, LineErrors) {
    const std::string good = IntelHex::data(0, {1, 2});
    struct Case {
        std::string text;
        int32_t number;
        std::string description;
    } cases[] = {
        {good + "S1130000\r\n", 4000, "Line 2 contains an invalid line start character."},
        {good + "\r\n" + good, 4000, "Line 2 contains an invalid line start character."},
        {"*CPL\r\n", 4000, "Line 1 contains an invalid line start character."},
        {":03000000010200\r\n", 4001, "Line 1 contains an invalid line length."},
        {good + good + ":0200000001020\r\n", 4001, "Line 3 contains an invalid line length."},
        {":020000000102FC\r\n", 4002, "Line 1 contains an invalid line checksum."},
        {":0000000000\r\n", 4002, "Line 1 contains an invalid line checksum."},
    };
    // Line numbers count from 1, and the failing line is the one named: an empty line and the
    // short "*CPL" fail on their start, and ":03" announces three data bytes but carries two, so
    // it fails on length.
    for (auto& c : cases) {
        Error e = loadFails(c.text);
        EXPECT_EQ(e.number, c.number) << c.text;
        EXPECT_EQ(e.source, "clsObjFile.Verify") << c.text;
        EXPECT_EQ(e.description, c.description) << c.text;
    }
}

TEST_F(ObjFileTest, PlatformErrors) {
    struct Case {
        std::string text;
        int32_t number;
    } cases[] = {
        {":02000000G102FB\r\n", kTypeMismatch},
        {IntelHex::segment(0xA000), kTypeMismatch},
        {IntelHex::data(0x7FFF, {1, 2, 3}), kSubscriptOutOfRange},
        {IntelHex::segment(0x4000) + IntelHex::data(0x8000, {1}), kSubscriptOutOfRange},
    };
    // A non-hex digit and segment 0xA000 raise kTypeMismatch; a three-byte record from 0x7FFF runs
    // past 32768, and data at 0x8000 on the information page is refused rather than moved to
    // another page.
    for (auto& c : cases) {
        EXPECT_EQ(loadFails(c.text).number, c.number) << c.text;
    }
    // The row holds address 32768, so a record that ends exactly there still fits.
    EXPECT_EQ(load(IntelHex::data(0x7FFF, {1, 2}))->GetByte(0, 32768), 2);

    // A path that does not exist raises kFileNotFound from Verify.
    clsObjFile file;
    try {
        file.Verify(scratch.path("missing.hex"), false);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.number, kFileNotFound);
    }
}

TEST_F(ObjFileTest, GetByteOutsideTheImageIsSubscriptOutOfRange) {
    clsObjFile file;
    // Valid pages are 0 to 8 and valid addresses 0 to 32768, so each pair lies one step outside.
    for (auto [page, address] : {std::pair{-1, 0}, {9, 0}, {0, -1}, {0, 32769}}) {
        try {
            file.GetByte(page, address);
            ADD_FAILURE() << page << "," << address;
        } catch (const Error& e) {
            EXPECT_EQ(e.number, kSubscriptOutOfRange);
        }
    }
    // A fresh object already reads 0xFF at the far corner of the image.
    EXPECT_EQ(file.GetByte(8, 32768), 0xFF);
}

TEST_F(ObjFileTest, LastPageSurvivesAFileWithoutSegmentFourAndTheImageDoesNot) {
    auto file = std::make_shared<clsObjFile>();
    file->Verify(scratch.write("a.hex", IntelHex::data(0, {7}) + IntelHex::segment(0x1000) +
                                            IntelHex::segment(0x2000) + IntelHex::segment(0x4000) +
                                            infoRecord(0x3C)),
                 false);
    EXPECT_EQ(file->GetPageCount(), 2);
    // The second file has no segment 0x4000 record: GetPageCount keeps the 2 of the first load,
    // while the image is refilled with 0xFF, so only byte 1 holds data and page 8 gives Id FF.
    file->Verify(scratch.write("b.hex", IntelHex::data(1, {8})), false);
    EXPECT_EQ(file->GetPageCount(), 2);
    EXPECT_EQ(file->GetByte(0, 0), 0xFF);
    EXPECT_EQ(file->GetByte(0, 1), 8);
    EXPECT_EQ(file->Id(), "FF");
}

// Records each FileVerifyProgress value in the order the proxy delivers it.
struct ProgressLog : clsEventProxy::Listener {
    std::vector<float> values;
    void FileVerifyProgress(float p) override { values.push_back(p); }
};

TEST_F(ObjFileTest, ProgressRunsToTheEndOfTheFirmwarePart) {
    std::string l1 = IntelHex::data(0, {1, 2, 3, 4});
    std::string l2 = IntelHex::segment(0x5000);
    // Segment 0x5000 ends the firmware part, so the line of asterisks adds nothing to the total
    // and 100 follows right after the segment line.
    std::string text = l1 + l2 + std::string(1000, '*') + "\r\n";
    auto proxy = std::make_shared<clsEventProxy>();
    ProgressLog log;
    proxy->setListener(&log);
    clsObjFile file;
    file.setFileEventProxy(proxy);
    file.Verify(scratch.write("p.hex", text), false);
    // Line lengths without their ends over the position just after the segment line.
    double p = static_cast<double>(l1.size() + l2.size() - 1);
    // Zero comes first, then after each line the characters read so far less the line ends, then
    // 100.
    std::vector<float> expected{0.0f, static_cast<float>((l1.size() - 2) / p * 100.0),
                                static_cast<float>((l1.size() + l2.size() - 4) / p * 100.0), 100.0f};
    EXPECT_EQ(log.values, expected);
}

TEST_F(ObjFileTest, SaveWritesEveryPageToItsOwnFileAndNeverTheSource) {
    for (std::string name : {"fw.hex", "fw.bin", "fw"}) {
        std::string text = IntelHex::data(0, {0x01}) + IntelHex::segment(0x1000) + IntelHex::data(0, {0x02}) +
                           IntelHex::segment(0x4000) + IntelHex::end();
        std::string path = scratch.write(name, text);
        clsObjFile file;
        file.Verify(path, true);
        Bytes source = ScratchDir::read(path);
        // The source text is unchanged byte for byte after a save.
        EXPECT_EQ(std::string(source.begin(), source.end()), text);
        for (int p = 0; p <= 1; ++p) {
            std::string out = clsObjFile::PageOutputPath(path, p);
            EXPECT_NE(out, path);
            Bytes bytes = ScratchDir::read(out);
            // Each page file holds 32768 bytes, not the 32769 addresses GetByte accepts: the
            // page's one data byte followed by 0xFF fill.
            ASSERT_EQ(bytes.size(), 32768u) << out;
            EXPECT_EQ(bytes[0], p + 1);
            EXPECT_EQ(bytes[1], 0xFF);
        }
        // For all three names, page 1 goes to fw_1.bin in the same folder, whatever extension the
        // source had.
        EXPECT_EQ(clsObjFile::PageOutputPath(path, 1), scratch.path("fw_1.bin"));
    }
}

// Firmware pages that do not exist in the image (here page 65536, whose size would not even fit
// FileSize) are refused when the file is loaded, before a scanner can be erased for it.
TEST_F(ObjFileTest, APageIndexBeyondTheImageIsRefusedAtLoad) {
    std::string text;
    // Each of these segment records advances the counter one page, so the segment 0x4000 record
    // that follows is reached at page index 65536.
    for (int i = 0; i < 65536; ++i) text += IntelHex::segment(0x1000);
    Error e = loadFails(text + IntelHex::segment(0x4000));
    EXPECT_EQ(e.number, kSubscriptOutOfRange);
    EXPECT_EQ(e.source, "clsObjFile.Verify");
}

}  // namespace
}  // namespace vantor
