/*
 * Checks that an instant survives its stored text to the millisecond, and that text with a T
 * separator, an impossible day, hour 24 or no content is refused.
 */
#include "core/foundation/Instant.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::utc;

TEST(InstantTest, StoredTextKeepsMilliseconds)
{
    const auto instant = utc("2025-03-01 09:05:07.123");
    EXPECT_EQ(instantStoredText(instant), "2025-03-01 09:05:07.123");
    EXPECT_EQ(instantFromStoredText("2025-03-01 09:05:07"), utc("2025-03-01 09:05:07.000"));
    for (const char* bad :
         {"2025-03-01T09:05:07.123", "2025-02-30 09:05:07", "2025-03-01 24:00:00", ""})
        EXPECT_FALSE(instantFromStoredText(bad)) << bad;
}

} // namespace
} // namespace varnolt
