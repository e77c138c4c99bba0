/*
 * Pins down the calendar day: its text and JSON forms, arithmetic, conversion from instants in
 * Swedish local time, and the Swedish holidays and working days built on it. Expected values are
 * mostly written as text through the day() helper, so the parsing and round-trip tests support the
 * rest. Bad text gives an empty optional from Day::parse, a DecodingError from JSON, and
 * arithmetic that leaves the calendar throws ArithmeticError.
 */
#include "core/foundation/Day.h"

#include <limits>

#include "core/foundation/Coding.h"
#include "core/foundation/Error.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// Reading is looser than writing: single-digit months, stray hyphens and a plus sign are taken,
// while description() gives the padded form.
TEST(DayTest, ParsingTheTextForm)
{
    EXPECT_EQ(Day::parse("2024-3-5"), Day::fromYmd(2024, 3, 5));
    EXPECT_EQ(Day::parse("2024-3-5")->description(), "2024-03-05");
    EXPECT_EQ(Day::parse("2024--03-05"), Day::fromYmd(2024, 3, 5));
    EXPECT_EQ(Day::parse("-2024-03-05"), Day::fromYmd(2024, 3, 5));
    EXPECT_EQ(Day::parse("2024-03-05-"), Day::fromYmd(2024, 3, 5));
    EXPECT_EQ(Day::parse("2024-+3-05"), Day::fromYmd(2024, 3, 5));
    // Refused are wrong field counts, a two-digit year, surrounding text, numbers too long to hold
    // and days the month lacks. 1900 and 2100 are no leap years, being divisible by 100 but not by
    // 400.
    for (const char* text : {"2024-02-30",
                             "24-03-05",
                             "20240305",
                             "2024-03-05T10:00",
                             " 2024-03-05",
                             "2024-13-01",
                             "2024-00-10",
                             "2024-03-00",
                             "2024-03",
                             "2024-03-05-01",
                             "",
                             "abcd-01-01",
                             "2024-03-99999999999999999999",
                             "1900-02-29",
                             "2100-02-29",
                             "2023-02-29",
                             "2024-04-31"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Day::parse(text).has_value());
    }
}

TEST(DayTest, DaysRoundTripThroughTheirText)
{
    // Every day of the years that hold the month lengths and leap rules (plain and leap years, the
    // centuries that are and are not leap years) and the ends of the range, then a stride through
    // the rest that is prime to the week and to the four-year cycle.
    const auto roundTrips = [](Day d) {
        // parse returns an optional, so back is tested before it is dereferenced.
        const auto back = Day::parse(d.description());
        return back && *back == d && Day::fromDaysSinceEpoch(d.daysSinceEpoch()) == d;
    };
    for (const int year : {1, 2, 4, 100, 400, 1700, 1900, 2000, 2023, 2024, 2100, 9996, 9999}) {
        // For 9999 the last step lands on 10000-01-01 before the loop ends, so addingDays must
        // work one day past the range tested here.
        for (Day d = *Day::fromYmd(year, 1, 1); d <= *Day::fromYmd(year, 12, 31);
             d = d.addingDays(1)) {
            ASSERT_TRUE(roundTrips(d)) << d.description();
        }
    }
    // A stride of 101 visits about 36,000 of the 3.65 million days, which keeps the test quick.
    for (Day d = *Day::fromYmd(1, 1, 1); d <= *Day::fromYmd(9999, 12, 31); d = d.addingDays(101)) {
        ASSERT_TRUE(roundTrips(d)) << d.description();
    }
    EXPECT_EQ(Day::fromYmd(1, 1, 1)->description(), "0001-01-01");
    EXPECT_EQ(Day::fromYmd(9999, 12, 31)->description(), "9999-12-31");
}

TEST(DayTest, FormsAndOrdering)
{
    EXPECT_EQ(day("2024-03-05").compactString(), "20240305");
    EXPECT_LT(day("2023-12-31"), day("2024-01-01"));
    EXPECT_LT(day("2024-02-01"), day("2024-10-01"));
    EXPECT_EQ(toJson(day("2024-03-05")), Json("2024-03-05"));
    EXPECT_EQ(fromJson<Day>(Json("2024-03-05")), day("2024-03-05"));
    // Text that is no date is quoted in the message. A number is refused outright, even when its
    // digits look like the compact form.
    EXPECT_THAT([] { (void)fromJson<Day>(Json("2024-13-01")); },
                testing::ThrowsMessage<DecodingError>("Not a date: 2024-13-01"));
    EXPECT_THROW((void)fromJson<Day>(Json(20240305)), DecodingError);
}

// Adding months keeps the day of the month, or takes the last day when the target month is
// shorter: 2024-01-31 plus one month is 2024-02-29, and 2024-02-29 plus twelve is 2025-02-28.
TEST(DayTest, Arithmetic)
{
    struct Case
    {
        const char* from;
        std::int64_t months, days;
        const char* expected;
    };

    const Case cases[] = {
        {"2024-01-31", 1, 0, "2024-02-29"},
        {"2023-01-31", 1, 0, "2023-02-28"},
        {"2024-02-29", 12, 0, "2025-02-28"},
        {"2024-03-31", -1, 0, "2024-02-29"},
        {"2024-08-31", 1, 0, "2024-09-30"},
        {"2024-01-15", -13, 0, "2022-12-15"},
        {"2024-03-30", 0, 1, "2024-03-31"},
        {"2024-10-27", 0, 1, "2024-10-28"},
        {"2024-12-31", 0, 1, "2025-01-01"},
        {"2024-03-01", 0, -1, "2024-02-29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        Day d = day(c.from);
        // A zero count is skipped, so each row tests just the operation it names.
        if (c.months != 0)
            d = d.addingMonths(c.months);
        if (c.days != 0)
            d = d.addingDays(c.days);
        EXPECT_EQ(d, day(c.expected));
    }
    EXPECT_EQ(day("2024-02-10").endOfMonth(), day("2024-02-29"));
    EXPECT_EQ(day("2023-02-10").endOfMonth(), day("2023-02-28"));
    EXPECT_EQ(day("2023-02-10").startOfMonth(), day("2023-02-01"));
    // The start day isn't counted: 1 January to 1 January spans the 366 days of a leap year.
    EXPECT_EQ(day("2024-01-01").daysUntil(day("2025-01-01")), 366);
}

TEST(DayTest, ArithmeticBeyondTheCalendarThrows)
{
    // A count of days or months from outside (payment terms, a tool argument) must not wrap.
    constexpr auto maxCount = std::numeric_limits<std::int64_t>::max();
    constexpr auto minCount = std::numeric_limits<std::int64_t>::min();
    const Day d = day("2024-03-05");
    EXPECT_THROW((void)d.addingDays(maxCount), ArithmeticError);
    EXPECT_THROW((void)d.addingDays(minCount), ArithmeticError);
    // This count fits easily in 64 bits, so a check for integer overflow alone would not be
    // enough; the result has to be a day the calendar can hold.
    EXPECT_THROW((void)d.addingDays(1'000'000'000'000), ArithmeticError);
    EXPECT_THROW((void)d.addingMonths(maxCount), ArithmeticError);
    EXPECT_THROW((void)d.addingMonths(minCount), ArithmeticError);
    EXPECT_THROW((void)d.addingMonths(100'000'000), ArithmeticError);
    EXPECT_THROW((void)Day::fromDaysSinceEpoch(maxCount), ArithmeticError);
    // Three million days is over 8,200 years, so the day in between lies past 9999 and still comes
    // back exactly.
    EXPECT_EQ(d.addingDays(3'000'000).addingDays(-3'000'000), d);
    EXPECT_EQ(d.addingMonths(120'000).addingMonths(-120'000), d);
}

// Sweden is two hours ahead of UTC in summer and one in winter, so 23:30 UTC on 30 June is already
// 01:30 on 1 July. date() goes the other way and gives the instant of local midnight, 22:00 or
// 23:00 UTC the day before.
TEST(DayTest, InstantsInSwedishTime)
{
    EXPECT_EQ(Day::fromInstant(utc("2024-06-30 23:30:00")), day("2024-07-01"));
    EXPECT_EQ(Day::fromInstant(utc("2024-06-30 21:59:59.999")), day("2024-06-30"));
    EXPECT_EQ(Day::fromInstant(utc("2024-12-31 23:00:00")), day("2025-01-01"));
    EXPECT_EQ(day("2024-07-01").date(), utc("2024-06-30 22:00:00"));
    EXPECT_EQ(day("2024-01-01").date(), utc("2023-12-31 23:00:00"));
    testing::FakeClock clock(utc("2024-12-31 23:30:00"));
    EXPECT_EQ(Day::today(clock), day("2025-01-01"));
}

// 2019 separates the church tables from astronomy: the full moon soon after the March equinox
// would suggest 24 March, but the tables give 21 April.
TEST(DayTest, EasterSunday)
{
    EXPECT_EQ(Day::easterSunday(2024), day("2024-03-31"));
    EXPECT_EQ(Day::easterSunday(2025), day("2025-04-20"));
    EXPECT_EQ(Day::easterSunday(2019), day("2019-04-21"));
    EXPECT_EQ(Day::easterSunday(2026), day("2026-04-05"));
}

TEST(DayTest, SwedishHolidays)
{
    // The size and the sixteen distinct days together fix the whole set, so an extra holiday fails
    // as surely as a missing one. Easter on 31 March places Good Friday two days before, Ascension
    // Day 39 days after (9 May) and Whit Sunday 49 days after (19 May).
    const auto h2024 = Day::swedishHolidays(2024);
    EXPECT_EQ(h2024.size(), 16u);
    for (const char* d : {"2024-01-01",
                          "2024-01-06",
                          "2024-03-29",
                          "2024-03-31",
                          "2024-04-01",
                          "2024-05-01",
                          "2024-05-09",
                          "2024-05-19",
                          "2024-06-06",
                          "2024-06-21",
                          "2024-06-22",
                          "2024-11-02",
                          "2024-12-24",
                          "2024-12-25",
                          "2024-12-26",
                          "2024-12-31"}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(h2024.contains(day(d)));
    }
    // Picks the days that move with the year: those tied to Easter, Midsummer and All Saints' Day.
    const auto h2025 = Day::swedishHolidays(2025);
    for (const char* d :
         {"2025-05-29", "2025-06-20", "2025-06-21", "2025-11-01", "2025-04-18", "2025-04-21"}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(h2025.contains(day(d)));
    }
    // 2008: May Day falls on Ascension Day; the set holds it once.
    EXPECT_EQ(Day::swedishHolidays(2008).size(), 15u);
    EXPECT_TRUE(Day::swedishHolidays(2008).contains(day("2008-05-01")));
}

TEST(DayTest, WorkingDays)
{
    EXPECT_FALSE(day("2024-12-31").isWorkingDay());
    EXPECT_FALSE(day("2024-01-06").isWorkingDay());
    EXPECT_TRUE(day("2024-01-05").isWorkingDay());
    EXPECT_TRUE(day("2024-03-09").isWeekend());
    EXPECT_TRUE(day("2024-03-10").isWeekend());
    EXPECT_FALSE(day("2024-03-11").isWeekend());
    // A working day is its own answer, as 2024-03-12 shows. Otherwise weekends and holidays are
    // passed together: from Saturday 2024-03-30 over Easter Sunday and Easter Monday to 2 April.
    // The last row crosses into a new year and needs the holidays of 2026 too.
    const std::pair<const char*, const char*> next[] = {
        {"2024-12-28", "2024-12-30"},
        {"2024-03-30", "2024-04-02"},
        {"2024-06-21", "2024-06-24"},
        {"2024-12-24", "2024-12-27"},
        {"2024-03-12", "2024-03-12"},
        {"2025-12-31", "2026-01-02"},
    };
    for (const auto& [from, to] : next) {
        SCOPED_TRACE(from);
        EXPECT_EQ(day(from).nextWorkingDay(), day(to));
    }
}

TEST(DayTest, Intervals)
{
    // Both ends belong to the interval. One whose end precedes its start holds no day, not even
    // its own ends.
    const DayInterval q1{day("2024-01-01"), day("2024-03-31")};
    EXPECT_TRUE(q1.contains(day("2024-01-01")));
    EXPECT_TRUE(q1.contains(day("2024-03-31")));
    EXPECT_FALSE(q1.contains(day("2024-04-01")));
    const DayInterval backwards{day("2024-03-31"), day("2024-01-01")};
    EXPECT_FALSE(backwards.contains(day("2024-02-01")));
    EXPECT_FALSE(backwards.contains(day("2024-01-01")));
    EXPECT_EQ(toJson(q1), Json::parse(R"({"end":"2024-03-31","start":"2024-01-01"})"));
    EXPECT_EQ(fromJson<DayInterval>(toJson(q1)), q1);
}

TEST(DayTest, MonthNames)
{
    // Months count from 1, and the names are lower case as Swedish writes them.
    EXPECT_EQ(swedishCalendar().monthName(3), "mars");
    EXPECT_EQ(swedishCalendar().monthName(12), "december");
}

} // namespace
} // namespace varnolt
