#include "core/foundation/SwedishFormat.h"

#include <unicode/locid.h>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::utc;

TEST(SwedishFormatTest, OneSharedSwedishLocale)
{
    EXPECT_STREQ(swedishLocale().getName(), "sv_SE");
    EXPECT_EQ(&swedishLocale(), &swedishLocale());
}

TEST(SwedishFormatTest, FormattedKronor)
{
    EXPECT_EQ(formattedKronor(1234), "1\u00A0234 kr");
    EXPECT_EQ(formattedKronor(999), "999 kr");
    EXPECT_EQ(formattedKronor(-1234), "\u22121\u00A0234 kr");
}

TEST(SwedishFormatTest, SwedishTimestampFollowsSummerTime)
{
    EXPECT_EQ(swedishTimestamp(utc("2024-06-30 23:30:00")), "2024-07-01 01:30");
    EXPECT_EQ(swedishTimestamp(utc("2024-01-15 23:30:59.999")), "2024-01-16 00:30");
    // Around the spring change (02:00 CET becomes 03:00 CEST on 2024-03-31).
    EXPECT_EQ(swedishTimestamp(utc("2024-03-31 00:59:00")), "2024-03-31 01:59");
    EXPECT_EQ(swedishTimestamp(utc("2024-03-31 01:00:00")), "2024-03-31 03:00");
    // And back in autumn (03:00 CEST becomes 02:00 CET on 2024-10-27).
    EXPECT_EQ(swedishTimestamp(utc("2024-10-27 00:30:00")), "2024-10-27 02:30");
    EXPECT_EQ(swedishTimestamp(utc("2024-10-27 01:30:00")), "2024-10-27 02:30");
}

} // namespace
} // namespace varnolt
