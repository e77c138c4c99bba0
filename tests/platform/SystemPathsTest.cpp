/*
 * Checks that the running program finds its own absolute path and folder; the expected file name
 * is fixed, so renaming the test binary means changing it here too.
 */
#include "platform/SystemPaths.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(SystemPathsTest, FindsTheRunningExecutable)
{
    const auto path = SystemPaths::executablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "varnolt_platform_tests");
    EXPECT_EQ(SystemPaths::executableFolder(), path.parent_path());
    EXPECT_TRUE(std::filesystem::is_regular_file(SystemPaths::executableFolder()
                                                 / "varnolt_platform_tests"));
}

} // namespace
} // namespace varnolt
