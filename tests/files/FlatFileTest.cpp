/*
 * Tests the flat image readers clsTabFile, clsBinFile and clsBootFile, which load an image through
 * Verify and expose it through FileSize, GetByte and Id. Each FlatFiles test writes its input into
 * a temporary folder that TearDown deletes, and errorOf turns a thrown Error into a value so that
 * its number, source and description can be compared. In every case here FileSize is the last
 * index rather than the byte count, and reading past the loaded bytes raises kSubscriptOutOfRange.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "files/clsBinFile.h"
#include "files/clsBootFile.h"
#include "files/clsTabFile.h"
#include "platform/Error.h"
#include "trust/TrustErrors.h"

using namespace vantor;

namespace fs = std::filesystem;

namespace {

// Returns the Error that f throws. When nothing is thrown it returns an Error numbered 0 with
// empty texts, so an expected nonzero number fails the comparison instead of ending the test.
Error errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    return Error(0, "", "");
}

class FlatFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run side by side out of each
        // other's folder; tests in one process reuse the name, and TearDown removes the folder
        // after each of them.
        dir = fs::temp_directory_path() / ("vantor-flat-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const Bytes& data) {
        fs::path p = dir / name;
        // The temporary stream is destroyed at the end of this statement, so the file is closed
        // and complete before its path is handed to Verify.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return p.string();
    }
    fs::path dir;
};

TEST_F(FlatFiles, OneByteFileHasSizeZero) {
    clsTabFile tab;
    // One byte has last index 0, so FileSize is 0 while GetByte(0) still reads it; index 1 and -1
    // both lie outside.
    tab.Verify(write("one.tab", {0x5A}), false);
    EXPECT_EQ(tab.FileSize(), 0);
    EXPECT_EQ(tab.GetByte(0), 0x5A);
    EXPECT_EQ(errorOf([&] { tab.GetByte(1); }).number, kSubscriptOutOfRange);
    EXPECT_EQ(errorOf([&] { tab.GetByte(-1); }).number, kSubscriptOutOfRange);
}

TEST_F(FlatFiles, BinFileIdComesFromBytes160And161) {
    // Id gives bytes 160 and 161 as four upper-case hex digits, so 0x00, 0x0F gives "000F", and
    // 200 bytes give a FileSize of 199.
    Bytes image(200, 0xEE);
    image[160] = 0x00;
    image[161] = 0x0F;
    clsBinFile bin;
    bin.Verify(write("fw.bin", image), true);
    EXPECT_EQ(bin.Id(), "000F");
    EXPECT_EQ(bin.FileSize(), 199);
    image[160] = 0x3A;
    image[161] = 0x07;
    bin.Verify(write("fw2.bin", image), false);
    EXPECT_EQ(bin.Id(), "3A07");
    EXPECT_EQ(bin.BaseNumber(), "");
    EXPECT_EQ(bin.Name(), "");

    clsBinFile shortFile;
    // 161 bytes end at index 160, so the second id byte is missing and Id raises.
    shortFile.Verify(write("short.bin", Bytes(161, 1)), false);
    EXPECT_EQ(errorOf([&] { (void)shortFile.Id(); }).number, kSubscriptOutOfRange);
}

TEST_F(FlatFiles, MissingFilesRaiseTheTableFileErrorAndFoldersAreRefused) {
    // A path that does not exist, the folder itself, and an existing file whose name starts with a
    // dot, which is expected to be reported like a missing file.
    for (std::string path : {(dir / "nothing.bin").string(), dir.string(), write(".hidden", {1})}) {
        for (FlatImage* file : std::initializer_list<FlatImage*>{new clsBinFile, new clsTabFile}) {
            // Taking ownership at once frees each object at the end of its iteration, also when
            // the loop continues early.
            std::unique_ptr<FlatImage> owned(file);
            Error e = errorOf([&] { file->Verify(path, false); });
            EXPECT_EQ(e.source, "clsTabFile.Verify");
            if (path == dir.string()) {
                EXPECT_EQ(e.number, kNotChecked) << path;
                continue;
            }
            EXPECT_EQ(e.number, 4003) << path;
            EXPECT_EQ(e.description, "The specified table file for this scanner does not exist.");
        }
    }
}

TEST_F(FlatFiles, EmptyFileCannotBeLoadedAndNothingIsReadableBeforeALoad) {
    clsTabFile tab;
    // Before any load even FileSize raises, and an empty file is refused with the same error.
    EXPECT_EQ(errorOf([&] { tab.FileSize(); }).number, kSubscriptOutOfRange);
    EXPECT_EQ(errorOf([&] { tab.GetByte(0); }).number, kSubscriptOutOfRange);
    EXPECT_EQ(errorOf([&] { tab.Verify(write("empty.tab", {}), false); }).number, kSubscriptOutOfRange);
    tab.Verify(write("two.tab", {1, 2}), false);
    EXPECT_EQ(errorOf([&] { tab.Verify((dir / "gone.tab").string(), false); }).number, 4003);
    EXPECT_EQ(tab.FileSize(), 1) << "a failed load keeps the previous image";
}

TEST(BootFile, ReadsHexPairsInEitherCase) {
    clsBootFile boot;
    // Here Verify takes hex text rather than a path: "0aFF" gives the bytes 0x0A and 0xFF in
    // either case of digit, so FileSize is 1.
    boot.Verify("0aFF", false);
    EXPECT_EQ(boot.FileSize(), 1);
    EXPECT_EQ(boot.GetByte(0), 0x0A);
    EXPECT_EQ(boot.GetByte(1), 0xFF);
    EXPECT_EQ(boot.Id(), "");
}

TEST(BootFile, RefusesOddLengthsBadPairsAndEmptyText) {
    clsBootFile boot;
    // Three characters cannot form pairs, which gives the corrupted boot file error 4004.
    Error odd = errorOf([&] { boot.Verify("0AF", false); });
    EXPECT_EQ(odd.number, 4004);
    EXPECT_EQ(odd.source, "clsBootFile.Verify");
    EXPECT_EQ(odd.description,
              "The boot file for the selected device has been corrupted, please reinstall the application.");
    // An even length with a character that is not a hex digit, as in "0x", gives kTypeMismatch;
    // empty text yields no byte, as an empty tab file does.
    EXPECT_EQ(errorOf([&] { boot.Verify("00G1", false); }).number, kTypeMismatch);
    EXPECT_EQ(errorOf([&] { boot.Verify("0x", false); }).number, kTypeMismatch);
    EXPECT_EQ(errorOf([&] { boot.Verify("", false); }).number, kSubscriptOutOfRange);
}

}  // namespace
