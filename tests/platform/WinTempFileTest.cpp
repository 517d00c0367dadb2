/*
 * Checks the Windows behaviour of TempFile and MakeTempFolder. Two temp files in one folder get
 * different names, begin with the prefix, exist as empty regular files, and are deleted during
 * unwinding. A missing folder gives error 75 naming that folder. An empty folder argument places
 * the file in the system's temporary folder. MakeTempFolder gives a fresh empty folder on each
 * call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/TempFile.h"
#include "support/ScratchDir.h"

using namespace vantor;

namespace fs = std::filesystem;

TEST(WinTempFile, IsUniqueEmptyInItsFolderAndGoneWhenItsOwnerEndsEvenByAnError) {
    vantor::testing::ScratchDir dir;
    std::string first, second;
    try {
        TempFile a(dir.path(), "vep", "test");
        TempFile b(dir.path(), "vep", "test");
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        // fs::equivalent checks whether both paths name the same folder, so spelling differences
        // such as separators or letter case do not matter.
        EXPECT_TRUE(fs::equivalent(fs::path(first).parent_path(), dir.path()));
        EXPECT_EQ(fs::path(first).filename().string().rfind("vep", 0), 0u);
        EXPECT_TRUE(fs::is_regular_file(first));
        EXPECT_EQ(fs::file_size(first), 0u);
        raise(4002, "test", "boom");
    } catch (const Error&) {
    }
    // The folder ends empty only if both files were deleted while the Error propagated.
    EXPECT_TRUE(dir.list().empty());
}

TEST(WinTempFile, AFolderThatCannotTakeItIsError75NamingTheFolder) {
    // The missing folder is two levels deep, so creating the file fails at the parent folder and
    // not just at the last component.
    const std::string missing = "C:\\nonexistent-folder-for-vantor\\below";
    try {
        TempFile t(missing, "vep", "clsEgretFile.Verify");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 75);
        EXPECT_EQ(e.source, "clsEgretFile.Verify");
        EXPECT_NE(e.description.find(missing), std::string::npos);
    }
}

TEST(WinTempFile, WithoutAFolderItGoesToTheSystemsTemporaryFolder) {
    std::string path;
    {
        TempFile t("", "vantor-test-", "test");
        path = t.path();
        // Appending "x" and then taking parent_path strips any trailing separator from
        // temp_directory_path, so the two paths compare equal as strings.
        EXPECT_EQ(fs::path(path).parent_path(), (fs::temp_directory_path() / "x").parent_path());
        EXPECT_TRUE(fs::exists(path));
    }
    // The file must be gone once the TempFile's scope ends normally, not only when an error
    // unwinds the stack.
    EXPECT_FALSE(fs::exists(path));
}

TEST(WinTempFile, TempFoldersAreFreshAndWritable) {
    std::string a = MakeTempFolder("vantor-test-"), b = MakeTempFolder("vantor-test-");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_TRUE(fs::is_empty(a));
    { TempFile inside(a, "x", "test"); }
    fs::remove_all(a);
    fs::remove_all(b);
}
