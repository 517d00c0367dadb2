// What the fuzz targets found, one test per finding, each with the smallest input that shows it.
// The inputs themselves are kept in fuzz/regressions/ and replayed by the fuzz test binary too.
#include <gtest/gtest.h>

#include "files/clsMotFile.h"
#include "files/clsObjFile.h"
#include "support/ErrorAssert.h"
#include "support/IntelHex.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using testing::IntelHex;
using testing::ScratchDir;
using testing::SRecordWriter;

class FuzzFindings : public testing::VirtualTimeTest {
protected:
    ScratchDir dir;
};

// A cradle file whose one record sits at 0x7FFFFFF0 made the KestrelBluetooth parse grow the image
// to 2 GiB. Nothing past 16 MiB can be announced to a cradle, so such a record is refused.
TEST_F(FuzzFindings, AKestrelBluetoothRecordFarBeyondAnyImageIsRefusedNotGrownInto) {
    module().gScannerModel = 8;
    std::string text = SRecordWriter::line('3', 0x7FFFFFF0, {1, 2, 3, 4}) + "\n" + SRecordWriter::line('7', 0, {}) + "\n";
    clsMotFile file;
    EXPECT_TRUE(testing::raisesError(
        [&] { file.Verify(dir.write("far.mot", text), false); }, 4006, "clsMotFile.Verify",
        "Line 1 of the selected mot file places data at address 0x7FFFFFF0, beyond the 16 MiB that a scanner can "
        "take. The file is damaged or is not for this scanner."));
}

TEST_F(FuzzFindings, AKestrelBluetoothImageGrowsUpTo16MiB) {
    module().gScannerModel = 8;
    const uint32_t last = (1u << 24) - 1;
    std::string text = SRecordWriter::line('3', last - 3, {1, 2, 3, 4}) + "\n" + SRecordWriter::line('7', 0, {}) + "\n";
    clsMotFile file;
    file.Verify(dir.write("edge.mot", text), false);
    EXPECT_EQ(file.FileSize(), static_cast<int32_t>(last));
    EXPECT_EQ(file.GetByte(static_cast<int32_t>(last)), 4);

    std::string beyond = SRecordWriter::line('3', last - 2, {1, 2, 3, 4}) + "\n";
    EXPECT_TRUE(testing::raisesNumber([&] { file.Verify(dir.write("beyond.mot", beyond), false); }, 4006));
}

// Nine segment records before the segment-4 record claimed a tenth firmware page; the save then
// read past the image. A file whose firmware pages do not exist in the image is refused at load.
TEST_F(FuzzFindings, AnObjectFileClaimingPagesBeyondTheImageIsRefused) {
    std::string text;
    for (int i = 0; i < 9; ++i) text += IntelHex::segment(0x1000);
    text += IntelHex::segment(0x4000) + IntelHex::segment(0x5000);
    clsObjFile file;
    EXPECT_TRUE(testing::raisesNumber([&] { file.Verify(dir.write("pages.obj", text), true); }, 9));
    EXPECT_EQ(dir.list().size(), 1u) << "a page copy was written";
}

TEST_F(FuzzFindings, AnObjectFileWhoseLastPageIsTheInformationPageStillLoadsAndSaves) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += IntelHex::segment(0x1000);
    text += IntelHex::segment(0x4000) + IntelHex::segment(0x5000);
    clsObjFile file;
    file.Verify(dir.write("pages.obj", text), true);
    EXPECT_EQ(file.GetPageCount(), 8);
    EXPECT_EQ(file.FileSize(), 9 * 32768);
    EXPECT_EQ(dir.list().size(), 10u);
}

}  // namespace
}  // namespace vantor
