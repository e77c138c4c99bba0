/*
 * Tests the storage of a device token as a file of its own per relay host below a root folder.
 * Saving makes missing folders and replaces an older file, reading returns the exact text or
 * nothing, and removing accepts a missing file. Most tests use a short host name and call these in
 * turn on a fresh temporary directory.
 */
#include "relay/DeviceToken.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The status starts zeroed, so if stat fails the test records that and goes on with mode 0.
mode_t permissions(const fs::path& file)
{
    struct stat status
    {};

    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mode & 0777;
}

TEST(DeviceTokenTest, SavesTheTokenAloneForTheOwnerOnly)
{
    TempDir temp;
    fs::path root = temp / "Varnolt"; // created by the save
    DeviceToken::save("enhet-1.hemligt", root, "relay.example.se");

    fs::path file = root / "relä-relay.example.se.nyckel";
    EXPECT_EQ(DeviceToken::file(root, "relay.example.se"), file);
    EXPECT_EQ(testing::readFile(file), "enhet-1.hemligt");
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(DeviceToken::read(root, "relay.example.se"), "enhet-1.hemligt");
    EXPECT_EQ(fs::directory_iterator(root)->path(), file) << "no temporary file is left behind";
}

TEST(DeviceTokenTest, TheFoldersItMakesArePrivateWhateverTheUmask)
{
    TempDir temp;
    // With a mask of 0 nothing is filtered away, so the private modes must come from the code that
    // creates the folders and the file. The old mask is put back before the checks.
    const mode_t old = ::umask(0);
    DeviceToken::save("a.b", temp / "data" / "Varnolt", "h");
    ::umask(old);
    for (const fs::path& made : {temp / "data", temp / "data" / "Varnolt"})
        EXPECT_EQ(permissions(made), 0700u) << made;
    EXPECT_EQ(permissions(DeviceToken::file(temp / "data" / "Varnolt", "h")), 0600u);
}

TEST(DeviceTokenTest, ReplacingAReadableFileLeavesItPrivate)
{
    TempDir temp;
    fs::path file = DeviceToken::file(temp.path(), "h");
    // The old text is longer than the new one, so overwriting it in place without truncating would
    // leave a visible tail.
    testing::writeFile(file, "gammal.nyckel-som-var-längre");
    ::chmod(file.c_str(), 0644);

    DeviceToken::save("ny.nyckel", temp.path(), "h");

    EXPECT_EQ(testing::readFile(file), "ny.nyckel");
    EXPECT_EQ(permissions(file), 0600u);
}

TEST(DeviceTokenTest, ReadsTheTextExactlyAndOnlyWhenItIsUtf8)
{
    TempDir temp;
    EXPECT_EQ(DeviceToken::read(temp.path(), "h"), std::nullopt);

    testing::writeFile(DeviceToken::file(temp.path(), "h"), "");
    // An empty file is an empty token, while a missing file gives no value.
    EXPECT_EQ(DeviceToken::read(temp.path(), "h"), "");

    testing::writeFile(DeviceToken::file(temp.path(), "h"), " id.hemlighet\n");
    // Neither the leading space nor the line break is trimmed.
    EXPECT_EQ(DeviceToken::read(temp.path(), "h"), " id.hemlighet\n");

    testing::writeFile(DeviceToken::file(temp.path(), "h"), "id.\xff\xfe");
    // The bytes ff and fe never occur in UTF-8, so the whole text is rejected, including its
    // readable start.
    EXPECT_EQ(DeviceToken::read(temp.path(), "h"), std::nullopt);
}

TEST(DeviceTokenTest, RemovingIgnoresAMissingFile)
{
    TempDir temp;
    DeviceToken::save("a.b", temp.path(), "h");
    DeviceToken::remove(temp.path(), "h");
    EXPECT_FALSE(fs::exists(DeviceToken::file(temp.path(), "h")));
    EXPECT_NO_THROW(DeviceToken::remove(temp.path(), "h"));
}

TEST(DeviceTokenTest, AFolderThatCannotBeWrittenLosesNothingButTheFile)
{
    TempDir temp;
    fs::path root = temp / "låst";
    fs::create_directory(root);
    // Without write permission no file can be created in the folder, but looking one up still
    // works.
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser is not held back by permission bits, so the save would succeed and the test
    // would prove nothing.
    if (::access(root.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running as a user who may write anywhere";
    // A failed save does not throw; the caller can only notice it because the token is absent at
    // the next read.
    EXPECT_NO_THROW(DeviceToken::save("a.b", root, "h"));
    EXPECT_EQ(DeviceToken::read(root, "h"), std::nullopt);
}

} // namespace
} // namespace varnolt
