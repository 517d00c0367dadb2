/*
 * Checks that TempFile creates distinct empty files named by the given prefix inside the given
 * folder, readable and writable only by their owner, and deletes them during stack unwinding when
 * an Error is thrown. A folder it cannot create in gives error 75 carrying the caller's source
 * name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Error.h"
#include "platform/TempFile.h"
#include "support/ScratchDir.h"

using namespace vantor;

TEST(TempFile, IsUniquePrivateAndGoneWhenItsOwnerEndsEvenByAnError) {
    vantor::testing::ScratchDir dir;
    std::string first, second;
    try {
        TempFile a(dir.path(), "vep", "test");
        TempFile b(dir.path(), "vep", "test");
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        // rfind with a start position of 0 can only match at the start, so this checks that the
        // path begins with the folder and the prefix.
        EXPECT_EQ(first.rfind(dir.path() + "/vep", 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(first.c_str(), &st), 0);
        // Only the permission bits are compared, and they must be read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        // Throws an Error so that both TempFile objects are destroyed by unwinding rather than by
        // a normal scope exit.
        raise(4002, "test", "boom");
    } catch (const Error&) {
    }
    // The folder ends empty only if both destructors deleted their files.
    EXPECT_TRUE(dir.list().empty());
}

TEST(TempFile, AFolderThatCannotTakeItIsError75NamingTheFolder) {
    try {
        TempFile t("/nonexistent-folder-for-vantor", "vep", "clsEgretFile.Verify");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 75);
        EXPECT_EQ(e.source, "clsEgretFile.Verify");
        EXPECT_NE(e.description.find("/nonexistent-folder-for-vantor"), std::string::npos);
    }
}
