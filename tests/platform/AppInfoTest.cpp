#include "platform/AppInfo.h"

#include "platform/DataRoot.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(AppInfoTest, NameAndVersion)
{
    EXPECT_EQ(AppInfo::name(), "Varnolt");
    // The version is the configured project version: digits and points, or "dev".
    const auto version = AppInfo::version();
    EXPECT_FALSE(version.empty());
    EXPECT_TRUE(version == "dev" || version.find_first_not_of("0123456789.") == std::string::npos)
        << version;
    EXPECT_FALSE(AppInfo::bundleIdentifier().empty());
    EXPECT_FALSE(AppInfo::dataFolderName().empty());
}

TEST(AppInfoTest, TheDataRootUsesTheOneDataFolderName)
{
    EXPECT_EQ(DataRoot::dataFolderName(), AppInfo::dataFolderName());
}

} // namespace
} // namespace varnolt
