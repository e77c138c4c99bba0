/*
 * Tests that files and folders are created for their owner alone, and that a descriptor holder
 * closes what it owns exactly once. The creation functions are run under several umasks, against
 * entries that already exist and against paths that cannot work. Their result tells whether
 * something was made, and the error code separates "already there" from a failure.
 */
#include "platform/PrivateFiles.h"

#include <string>
#include <system_error>

#include "platform/FileDescriptor.h"
#include "platform/PlatformError.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <sys/stat.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using ::varnolt::testing::permissionBits;
using ::varnolt::testing::readFile;
using ::varnolt::testing::ScopedUmask;
using ::varnolt::testing::TempDir;
using ::varnolt::testing::ThrowsCase;
using ::varnolt::testing::writeFile;

TEST(PrivateFilesTest, WhatItCreatesIsTheOwnersAloneWhateverTheUmask)
{
    // 0 would leave everything open, 022 readable by all, 0277 not even writable by the owner.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        // The trace shows the mask in decimal: 022 appears as 18 and 0277 as 191.
        SCOPED_TRACE(std::to_string(mask));
        TempDir temp;
        // Set after temp has been made, so the test directory itself is created under the normal
        // mask.
        ScopedUmask umask(mask);

        // Under mask 0277 a folder requested with 0700 would come out as 0500, and its owner could
        // not create the next level in it. Each level therefore has to get its full mode before
        // the one below is made.
        createPrivateDirectories(temp / "data" / "Företag" / "id");
        EXPECT_EQ(permissionBits(temp / "data"), 0700u);
        EXPECT_EQ(permissionBits(temp / "data" / "Företag"), 0700u);
        EXPECT_EQ(permissionBits(temp / "data" / "Företag" / "id"), 0700u);

        std::error_code error;
        EXPECT_TRUE(createPrivateFile(temp / "data" / "books.sqlite", error));
        EXPECT_FALSE(error);
        EXPECT_EQ(permissionBits(temp / "data" / "books.sqlite"), 0600u);
        EXPECT_EQ(fs::file_size(temp / "data" / "books.sqlite"), 0u);

        EXPECT_TRUE(openPrivateFolder(temp / "signals"));
        EXPECT_EQ(permissionBits(temp / "signals"), 0700u);
    }
}

TEST(PrivateFilesTest, WhatIsThereAlreadyIsLeftAsItIs)
{
    TempDir temp;
    fs::create_directory(temp / "shared");
    fs::permissions(temp / "shared", fs::perms(0755), fs::perm_options::replace);
    writeFile(temp / "shared" / "file", "kept");
    fs::permissions(temp / "shared" / "file", fs::perms(0644), fs::perm_options::replace);

    // Only the folders it makes are private; a trailing slash names the same folder.
    createPrivateDirectories(temp / "shared" / "mine" / "");
    EXPECT_EQ(permissionBits(temp / "shared"), 0755u);
    EXPECT_EQ(permissionBits(temp / "shared" / "mine"), 0700u);
    // A folder that is already there is a success, not an error, and keeps its 0755.
    createPrivateDirectories(temp / "shared");
    EXPECT_EQ(permissionBits(temp / "shared"), 0755u);

    // An existing file is neither emptied nor changed, and a link is not followed.
    std::error_code error;
    // False together with a clear error means that the file was already there.
    EXPECT_FALSE(createPrivateFile(temp / "shared" / "file", error));
    EXPECT_FALSE(error);
    EXPECT_EQ(readFile(temp / "shared" / "file"), "kept");
    EXPECT_EQ(permissionBits(temp / "shared" / "file"), 0644u);
    fs::create_symlink(temp / "target", temp / "link");
    // The link points at nothing, so following it would create the target. The link's own name
    // counts as taken instead.
    EXPECT_FALSE(createPrivateFile(temp / "link", error));
    EXPECT_FALSE(fs::exists(temp / "target"));
}

TEST(PrivateFilesTest, AFileInTheWayOrAMissingParentIsAnError)
{
    TempDir temp;
    writeFile(temp / "file", "");

    EXPECT_THROW(createPrivateDirectories(temp / "file" / "sub"), fs::filesystem_error);
    std::error_code error;
    // The overload with an error code reports what the other one throws. Something that exists but
    // is no folder is an error here, not an "already there".
    EXPECT_FALSE(createPrivateDirectories(temp / "file", error));
    EXPECT_TRUE(error);

    // Only the file is created, not the folders above it, so a missing parent fails.
    EXPECT_FALSE(createPrivateFile(temp / "missing" / "file", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    EXPECT_THAT([&] { (void)openPrivateFolder(temp / "file"); },
                ThrowsCase<PlatformError>(PlatformError::UnsafeFolder{(temp / "file").string()}));
}

TEST(PrivateFilesTest, AFileDescriptorIsClosedOnceByItsLastHolder)
{
    // F_GETFD fails on a closed descriptor. This works as a check because nothing opens another
    // file in between, which could be given the same number.
    auto isOpen = [](int fd) {
        return ::fcntl(fd, F_GETFD) != -1;
    };
    int fd = -1;
    {
        UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        fd = first.get();
        ASSERT_TRUE(first);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), fd);
        UniqueFd third;
        third = std::move(second);
        // The descriptor has passed through three holders and is still open. Only the last one
        // owns it, so it is closed once, when the block ends.
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));

    UniqueFd closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = closed.get();
    EXPECT_EQ(closed.close(), 0);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(isOpen(fd));
    // Closing an empty holder succeeds and does nothing. The number could by then belong to
    // another file.
    EXPECT_EQ(closed.close(), 0);
}

} // namespace
} // namespace varnolt
