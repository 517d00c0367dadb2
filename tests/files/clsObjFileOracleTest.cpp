// Paged object files checked against srecord: each page of our image must equal what srec_cat
// makes of the address range that the page rules give that page (Intel input, crop, offset to 0,
// 0xFF fill), and the page files of the save must hold the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "files/clsObjFile.h"
#include "support/IntelHex.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using testing::IntelHex;
using testing::ScratchDir;

class ObjFileOracleTest : public testing::VirtualTimeTest {
protected:
    void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // srec_cat's image of [start, start + 32768) of the hex file, moved to 0 and filled with 0xFF.
    Bytes srecPage(const std::string& hexFile, uint32_t start) {
        std::string out = scratch.path("oracle_" + std::to_string(start) + ".bin");
        std::string cmd = "srec_cat '" + hexFile + "' -Intel -crop " + std::to_string(start) + " " +
                          std::to_string(start + 32768) + " -offset -" + std::to_string(start) +
                          " -fill 0xFF 0 32768 -o '" + out + "' -Binary 2>/dev/null";
        run(cmd);
        return ScratchDir::read(out);
    }

    static Bytes pageOf(const clsObjFile& file, int32_t page) {
        Bytes bytes(32768);
        for (int32_t a = 0; a < 32768; ++a) bytes[static_cast<size_t>(a)] = file.GetByte(page, a);
        return bytes;
    }

    void writeBinary(const std::string& name, const Bytes& data) {
        std::ofstream(scratch.path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    // objcopy's Intel HEX of a binary placed at address, without its end-of-file record.
    std::string objcopyHex(const std::string& name, const Bytes& data, uint32_t address) {
        writeBinary(name + ".bin", data);
        run("objcopy -I binary -O ihex --change-addresses " + std::to_string(address) + " '" +
            scratch.path(name + ".bin") + "' '" + scratch.path(name + ".hex") + "'");
        std::ifstream in(scratch.path(name + ".hex"));
        std::string text, line;
        while (std::getline(in, line))
            if (line.rfind(":00000001", 0) != 0) text += line + "\n";
        return text;
    }

    ScratchDir scratch;
    std::mt19937 rng{20260601};
};

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes informationPage() {
    Bytes info(0x80, 0x00);
    info[0x70] = 0x3C;
    std::string base = "B1234";
    std::copy(base.begin(), base.end(), info.begin() + 0x71);
    return info;
}

// Contiguous firmware as objcopy writes it (LF line ends, 16-byte records, a segment record every
// 64 KiB): page p is the linear range p * 0x8000, since each upper half starts with a record at
// exactly 0x8000 and each segment record moves on by one page.
TEST_F(ObjFileOracleTest, ObjcopyFileMatchesSrecCatPageByPage) {
    const int pages = 5;
    std::string text = objcopyHex("fw", randomBytes(rng, pages * 32768), 0) +
                       objcopyHex("info", informationPage(), 0x40000) +
                       objcopyHex("cpld", randomBytes(rng, 64), 0x50000) + ":00000001FF\n";
    std::string hexFile = scratch.write("firmware.hex", text);

    clsObjFile file;
    file.Verify(hexFile, true);
    ASSERT_EQ(file.GetPageCount(), pages - 1);
    EXPECT_EQ(file.FileSize(), pages * 32768);
    EXPECT_EQ(file.Id(), "3C");
    EXPECT_EQ(file.BaseNumber(), "B1234");
    for (int p = 0; p < pages; ++p) {
        Bytes expected = srecPage(hexFile, static_cast<uint32_t>(p) * 0x8000);
        ASSERT_EQ(expected.size(), 32768u);
        EXPECT_EQ(pageOf(file, p), expected) << "page " << p;
        EXPECT_EQ(ScratchDir::read(clsObjFile::PageOutputPath(hexFile, p)), expected) << "saved page " << p;
    }
    EXPECT_EQ(pageOf(file, 8), srecPage(hexFile, 0x40000));
}

// One page per segment (0, 0x1000, 0x2000, 0x3000) with records of random length in random order
// and gaps that must read 0xFF; page p is the linear range p * 0x10000.
TEST_F(ObjFileOracleTest, SparsePagesInRandomOrderMatchSrecCat) {
    const int pages = 4;
    std::string text;
    for (int p = 0; p < pages; ++p) {
        if (p > 0) text += IntelHex::segment(static_cast<uint16_t>(p * 0x1000));
        std::vector<std::string> records;
        uint32_t a = 0;
        while (a < 0x8000) {
            uint32_t len = std::min<uint32_t>(1 + rng() % 32, 0x8000 - a);
            if (rng() % 4 != 0) records.push_back(IntelHex::data(static_cast<uint16_t>(a), randomBytes(rng, len)));
            a += len + (rng() % 3 == 0 ? rng() % 200 : 0);
        }
        std::shuffle(records.begin(), records.end(), rng);
        for (auto& r : records) text += r;
    }
    Bytes info = informationPage();
    text += IntelHex::segment(0x4000) + IntelHex::data(0x70, Bytes(info.begin() + 0x70, info.begin() + 0x76)) +
            IntelHex::segment(0x5000) + IntelHex::data(0, {1, 2, 3}) + IntelHex::end() + "*PN 123456\r\n";
    std::string hexFile = scratch.write("sparse.hex", text);

    clsObjFile file;
    file.Verify(hexFile, false);
    ASSERT_EQ(file.GetPageCount(), pages - 1);
    EXPECT_EQ(file.Name(), "123456");
    for (int p = 0; p < pages; ++p)
        EXPECT_EQ(pageOf(file, p), srecPage(hexFile, static_cast<uint32_t>(p) * 0x10000)) << "page " << p;
    EXPECT_EQ(pageOf(file, 8), srecPage(hexFile, 0x40000));
}

}  // namespace
}  // namespace vantor
