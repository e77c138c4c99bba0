/*
 * Pins down the Swedish spelling of numbers, kronor amounts, timestamps, organization numbers and
 * postal codes. Numbers and times have one exact result each, which the tests compare character by
 * character, invisible spaces included. The two functions for typed text work differently: they
 * rewrite input they recognize and hand back the rest unchanged, so callers can show the result
 * without checking the input first.
 */
#include "core/foundation/SwedishFormat.h"

#include <cstdint>
#include <limits>

#include <unicode/locid.h>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::utc;

TEST(SwedishFormatTest, OneSharedSwedishLocale)
{
    EXPECT_STREQ(swedishLocale().getName(), "sv_SE");
    // Comparing addresses shows that both calls return the same object, not two equal ones.
    EXPECT_EQ(&swedishLocale(), &swedishLocale());
}

TEST(SwedishFormatTest, WholeNumbersAndKronorGroupedByThousands)
{
    struct Case
    {
        std::int64_t number;
        const char* shown;
    };

    // Groups are split by a no-break space (U+00A0) and the sign is U+2212, not the ASCII hyphen.
    // The smallest value has a case of its own because its magnitude, 9223372036854775808, does
    // not fit in a signed 64-bit integer, so it cannot be formatted by negating it first.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1\u00A0000"},
        {1234, "1\u00A0234"},
        {4000, "4\u00A0000"},
        {999999, "999\u00A0999"},
        {1234567, "1\u00A0234\u00A0567"},
        {-1, "\u22121"},
        {-999, "\u2212999"},
        {-1234, "\u22121\u00A0234"},
        {-1000000, "\u22121\u00A0000\u00A0000"},
        {std::numeric_limits<std::int64_t>::max(),
         "9\u00A0223\u00A0372\u00A0036\u00A0854\u00A0775\u00A0807"},
        {std::numeric_limits<std::int64_t>::min(),
         "\u22129\u00A0223\u00A0372\u00A0036\u00A0854\u00A0775\u00A0808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(swedishWholeNumber(c.number), c.shown) << c.number;
        EXPECT_EQ(formattedKronor(c.number), std::string(c.shown) + " kr") << c.number;
    }

    // A count beyond the signed range is written whole, not wrapped.
    EXPECT_EQ(swedishWholeNumber(std::numeric_limits<std::uint64_t>::max()),
              "18\u00A0446\u00A0744\u00A0073\u00A0709\u00A0551\u00A0615");
    EXPECT_EQ(swedishWholeNumber(std::size_t{4000}), "4\u00A0000");
}

TEST(SwedishFormatTest, SwedishTimestampFollowsSummerTime)
{
    EXPECT_EQ(swedishTimestamp(utc("2024-06-30 23:30:00")), "2024-07-01 01:30");
    // Seconds are cut off, not rounded: 59.999 seconds past 23:30 still shows minute 30.
    EXPECT_EQ(swedishTimestamp(utc("2024-01-15 23:30:59.999")), "2024-01-16 00:30");
    // Around the spring change (02:00 CET becomes 03:00 CEST on 2024-03-31).
    EXPECT_EQ(swedishTimestamp(utc("2024-03-31 00:59:00")), "2024-03-31 01:59");
    EXPECT_EQ(swedishTimestamp(utc("2024-03-31 01:00:00")), "2024-03-31 03:00");
    // And back in autumn (03:00 CEST becomes 02:00 CET on 2024-10-27).
    EXPECT_EQ(swedishTimestamp(utc("2024-10-27 00:30:00")), "2024-10-27 02:30");
    // Both instants show 02:30, since 00:30 UTC is at +2 hours and 01:30 UTC at +1. The text alone
    // cannot be turned back into a single instant.
    EXPECT_EQ(swedishTimestamp(utc("2024-10-27 01:30:00")), "2024-10-27 02:30");
}

TEST(SwedishFormatTest, OrganizationNumbersAndPostalCodesInTheirSwedishForm)
{
    struct Case
    {
        const char* typed;
        const char* shown;
    };

    // Ten or twelve digits are accepted, with white space anywhere and at most one hyphen before
    // the last four, which may also be U+2011 or U+2212. Fullwidth digits are not taken as digits.
    const Case numbers[] = {
        {"5561234567", "556123-4567"},
        {"556123-4567", "556123-4567"},
        {"556123 4567", "556123-4567"},
        {" 556 123 45 67 ", "556123-4567"},
        {"556123\u20114567", "556123-4567"},
        {"556123\u22124567", "556123-4567"},
        {"198001011234", "19800101-1234"},
        {"19800101-1234", "19800101-1234"},
        // Not read as a number: shown as typed, so nothing the user wrote is lost.
        {"556123-45-67", "556123-45-67"},
        {"800101+1234", "800101+1234"},
        {"SE556123456701", "SE556123456701"},
        {"55612345", "55612345"},
        {"556123456", "556123456"},
        {"５５６１２３４５６７", "５５６１２３４５６７"},
        {"", ""},
        {"  ", "  "},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(swedishOrganizationNumber(c.typed), c.shown) << c.typed;

    // White space is dropped before the digits are counted, so " 1 2 3 4 5 " becomes "123 45". A
    // leading zero, as in "01234", keeps the text as typed.
    const Case postalCodes[] = {
        {"12345", "123 45"},
        {"123 45", "123 45"},
        {"123\u00A045", "123 45"},
        {" 1 2 3 4 5 ", "123 45"},
        {"99999", "999 99"},
        {"01234", "01234"},
        {"1234", "1234"},
        {"123456", "123456"},
        {"123-45", "123-45"},
        {"SE-123 45", "SE-123 45"},
        {"ABCDE", "ABCDE"},
        {"", ""},
    };
    for (const auto& c : postalCodes)
        EXPECT_EQ(swedishPostalCode(c.typed), c.shown) << c.typed;
}

} // namespace
} // namespace varnolt
