/*
 * Tests for BootImageStore, which finds the folder holding numbered boot-image resources and the
 * default boot file, loads resource text without its line breaks, and turns binary files into hex
 * text. The folder is chosen in a fixed order: a setFolder call wins over the environment
 * variable, which wins over a default that DefaultFolder derives from the running program's
 * folder. Environment changes go through EnvironmentFolder, so each test restores the variable it
 * touched. Temporary folders come from mkdtemp and are removed at the end of the test that made
 * them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "control/BootImageStore.h"
#include "files/clsBootFile.h"
#include "platform/Error.h"
#include "platform/ModuleFolder.h"

namespace vantor {
namespace {

// Sets or clears the folder variable for one test and puts the old value back.
class EnvironmentFolder {
public:
    // Saves any existing value before changing it so that the destructor can restore it; a null
    // value unsets the variable rather than setting it to empty.
    explicit EnvironmentFolder(const char* value) {
        if (const char* old = getenv(BootImageStore::kEnvironmentVariable)) old_ = old;
        if (value)
            setenv(BootImageStore::kEnvironmentVariable, value, 1);
        else
            unsetenv(BootImageStore::kEnvironmentVariable);
    }
    ~EnvironmentFolder() {
        if (old_)
            setenv(BootImageStore::kEnvironmentVariable, old_->c_str(), 1);
        else
            unsetenv(BootImageStore::kEnvironmentVariable);
    }

private:
    // Empty when the variable was unset at construction, which tells the destructor to unset it
    // rather than restore a value.
    std::optional<std::string> old_;
};

TEST(BootImageStoreTest, TheSettingWinsOverTheEnvironmentWhichWinsOverTheDefault) {
    BootImageStore store;
    {
        // A test program in the build tree finds the sources' folder through the build tree's link.
        EnvironmentFolder none(nullptr);
        // With the variable unset, folder() falls back to DefaultFolder(ModuleFolder());
        // equivalent() compares through links, because the default is reached through the build
        // tree's link rather than spelled as the sources' path.
        EXPECT_TRUE(std::filesystem::equivalent(store.folder(), VANTOR_SOURCE_RESOURCES_DIR)) << store.folder();
        EXPECT_EQ(store.folder(), BootImageStore::DefaultFolder(ModuleFolder()));
        // An empty value counts as unset, so the folder still resolves to the default; the two
        // guards restore in reverse order when the block ends.
        EnvironmentFolder empty("");
        EXPECT_TRUE(std::filesystem::equivalent(store.folder(), VANTOR_SOURCE_RESOURCES_DIR)) << store.folder();
    }
    // After the inner block the variable holds its outer value again, so it is set fresh here;
    // DefaultBootFile is this folder joined with boot4814u.bin.
    EnvironmentFolder env("/opt/scanner-images");
    EXPECT_EQ(store.folder(), "/opt/scanner-images");
    EXPECT_EQ(store.DefaultBootFile(), "/opt/scanner-images/boot4814u.bin");
    // setFolder overrides the environment variable that is still set above, and resourcePath names
    // resource n as "<folder>/<n>.txt", e.g. 105 gives "/srv/images/105.txt".
    store.setFolder("/srv/images");
    EXPECT_EQ(store.folder(), "/srv/images");
    EXPECT_EQ(store.resourcePath(105), "/srv/images/105.txt");
}

// The module's folder decides: an installed layout first, then a folder beside the module, else the
// installed place so that error 326 names where the images belong.
TEST(BootImageStoreTest, TheDefaultFolderIsFoundFromTheModulesFolder) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the folder it
    // made.
    char pattern[] = "/tmp/vantor-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    fs::create_directories(root / "installed/bin");
    fs::create_directories(root / "installed/lib");
    fs::create_directories(root / "installed/share/vantor/resources");
    // "both" has a resources folder beside bin and an installed share folder; the expected result
    // shows that the installed layout wins.
    fs::create_directories(root / "both/bin/resources");
    fs::create_directories(root / "both/share/vantor/resources");
    fs::create_directories(root / "beside/tree/resources");
    // "bare" has neither, so the expected folder is the installed place even though it does not
    // exist.
    fs::create_directories(root / "bare/bin");
    struct Case {
        const char* module;
        const char* expected;
    } cases[] = {
        {"installed/bin", "installed/share/vantor/resources"},
        {"installed/lib", "installed/share/vantor/resources"},
        {"both/bin", "both/share/vantor/resources"},
        {"beside/tree", "beside/tree/resources"},
        {"bare/bin", "bare/share/vantor/resources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(BootImageStore::DefaultFolder((root / c.module).string()), (root / c.expected).string());
    }
    // An empty module folder gives the relative name "resources".
    EXPECT_EQ(BootImageStore::DefaultFolder(""), "resources");
    fs::remove_all(root);
}

// The running test program is found as itself, wherever the build tree lies.
TEST(BootImageStoreTest, TheModuleFolderIsTheFolderOfTheRunningProgram) {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable, so its parent is the folder
    // ModuleFolder must report.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ModuleFolder(), self.parent_path().string());
}

TEST(BootImageStoreTest, AMissingResourceIsError326NamingNumberAndFolder) {
    BootImageStore store;
    // A folder that does not exist makes every resource lookup fail.
    store.setFolder("/no/such/folder");
    try {
        store.LoadResString(104);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 326);
        // The message names the number and the folder exactly as they were set.
        EXPECT_EQ(e.description, "Resource with identifier '104' not found in /no/such/folder.");
    }
}

TEST(BootImageStoreTest, LineBreaksInAResourceAreIgnored) {
    char pattern[] = "/tmp/vantor-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    // The CR LF, the lone LF and the leading spaces are all dropped, leaving "0A1B", "2C3D" and
    // "4E" joined together.
    std::ofstream(folder + "/103.txt") << "0A1B\r\n2C3D\n  4E\n";
    BootImageStore store;
    store.setFolder(folder);
    EXPECT_EQ(store.LoadResString(103), "0A1B2C3D4E");
    std::filesystem::remove_all(folder);
}

// The sample images shipped for the simulator: the lengths the maker's images have, and each a
// boot image that the boot-file class accepts.
TEST(BootImageStoreTest, TheShippedSampleImagesHaveTheirLengths) {
    // Unsets the variable so that the store reads from the default folder, which holds the shipped
    // resources.
    EnvironmentFolder none(nullptr);
    BootImageStore store;
    // Pairs of resource number and expected count of hex digits; each byte takes two digits, so
    // 2264 digits is 1132 bytes.
    const std::pair<int, size_t> lengths[] = {{101, 2264}, {102, 3580}, {103, 2264}, {104, 3556},
                                              {105, 3712}, {106, 3712}, {107, 3712}};
    for (auto [number, digits] : lengths) {
        SCOPED_TRACE(number);
        std::string text = store.LoadResString(number);
        EXPECT_EQ(text.size(), digits);
        // Each character must be an upper-case hex digit; the cast to unsigned char keeps isxdigit
        // defined for any char value.
        for (char c : text) ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
        clsBootFile boot;
        boot.Verify(text, false);
        // FileSize() plus one must equal the byte count, e.g. 2264 digits is 1132 bytes, so
        // FileSize() must be 1131.
        EXPECT_EQ(boot.FileSize() + 1, static_cast<int32_t>(digits / 2));
    }
    std::string bootHex;
    ASSERT_TRUE(BootImageStore::ReadFileAsHex(store.DefaultBootFile(), bootHex));
    // Two digits for each byte of the default boot file on disk.
    EXPECT_EQ(bootHex.size(), 2 * std::filesystem::file_size(store.DefaultBootFile()));
    EXPECT_GT(bootHex.size(), 0u);
}

TEST(BootImageStoreTest, ReadFileAsHexGivesTwoUpperCaseDigitsPerByte) {
    char pattern[] = "/tmp/vantor-hex-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    // The string constructor with length 4 keeps the leading zero byte, which would otherwise end
    // a plain literal.
    std::ofstream(folder + "/b.bin", std::ios::binary) << std::string("\x00\x0a\xff\x7f", 4);
    std::ofstream(folder + "/empty.bin", std::ios::binary);
    // Starting with "old" shows that a successful read replaces the text rather than appending to
    // it.
    std::string text = "old";
    EXPECT_TRUE(BootImageStore::ReadFileAsHex(folder + "/b.bin", text));
    EXPECT_EQ(text, "000AFF7F");
    EXPECT_TRUE(BootImageStore::ReadFileAsHex(folder + "/empty.bin", text));
    EXPECT_EQ(text, "");
    // An empty path, a missing file and a folder all make ReadFileAsHex return false.
    EXPECT_FALSE(BootImageStore::ReadFileAsHex("", text));
    EXPECT_FALSE(BootImageStore::ReadFileAsHex(folder + "/none.bin", text));
    EXPECT_FALSE(BootImageStore::ReadFileAsHex(folder, text));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantor
