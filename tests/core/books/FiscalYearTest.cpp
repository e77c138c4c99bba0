/*
 * Tests a fiscal year as a value: its title, the days it contains, the year that follows it, and
 * its JSON form. The helper year builds arbitrary periods, while calendarYear and next are the
 * production ways to get one, and both must draw new ids. The rule for next is checked twice,
 * first against hand-written dates and then by chaining it for many years through the limited
 * company's validation.
 */
#include "core/books/FiscalYear.h"

#include "core/books/BookkeepingError.h"
#include "core/books/LegalFormRules.h"
#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

// Draws a new id each time, so two calls with the same dates give unequal years. Nothing is
// validated here, which lets tests use periods that the company rules might refuse.
FiscalYear
year(std::string_view start, std::string_view end, FiscalYearStatus status = FiscalYearStatus::open)
{
    return FiscalYear{Uuid::random(), day(start), day(end), status};
}

// The short title needs 1 January and 31 December of the same year. Ending one day early, or a
// year late, is enough to get both dates.
TEST(FiscalYearTest, TitleIsTheYearForACalendarYearElseBothDates)
{
    EXPECT_EQ(year("2024-01-01", "2024-12-31").title(), "2024");
    EXPECT_EQ(year("2024-01-01", "2024-12-30").title(), "2024-01-01 \u2013 2024-12-30");
    EXPECT_EQ(year("2024-07-01", "2025-06-30").title(), "2024-07-01 \u2013 2025-06-30");
    // A long first year from 1 January to 31 December of the next year.
    EXPECT_EQ(year("2024-01-01", "2025-12-31").title(), "2024-01-01 \u2013 2025-12-31");
}

TEST(FiscalYearTest, CalendarYearIsOpenWithFreshIds)
{
    const auto a = FiscalYear::calendarYear(2025);
    const auto b = FiscalYear::calendarYear(2025);
    EXPECT_EQ(a.start, day("2025-01-01"));
    EXPECT_EQ(a.end, day("2025-12-31"));
    EXPECT_EQ(a.status, FiscalYearStatus::open);
    EXPECT_NE(a.id, b.id);
    // Equality includes the id, so years with identical dates still differ.
    EXPECT_NE(a, b);
}

TEST(FiscalYearTest, ContainsBothEndsOnly)
{
    const auto y = year("2024-03-01", "2025-02-28");
    EXPECT_EQ(y.interval(), (DayInterval{day("2024-03-01"), day("2025-02-28")}));
    EXPECT_TRUE(y.contains(day("2024-03-01")));
    EXPECT_TRUE(y.contains(day("2025-02-28")));
    // 2024 is a leap year, so 29 February is the day just before the start. The check would miss
    // an off-by-one error if it used the 28th.
    EXPECT_FALSE(y.contains(day("2024-02-29")));
    EXPECT_FALSE(y.contains(day("2025-03-01")));
}

TEST(FiscalYearTest, NextFollowsWithoutGapForTwelveMonths)
{
    struct Case
    {
        const char* start;
        const char* end;
        const char* nextStart;
        const char* nextEnd;
    };

    // The new year starts the day after the old one ends, and its length does not depend on the
    // old one: eighteen months are followed by twelve. The end is moved to the last day of its
    // month. From 2024-01-31, twelve months less a day would be 2025-01-30, but 2025-01-31 is
    // expected.
    const Case cases[] = {
        {"2024-01-01", "2024-12-31", "2025-01-01", "2025-12-31"},
        {"2024-07-01", "2025-12-31", "2026-01-01", "2026-12-31"},
        {"2023-03-01", "2024-02-29", "2024-03-01", "2025-02-28"},
        {"2024-05-01", "2025-04-30", "2025-05-01", "2026-04-30"},
        {"2024-03-15", "2024-12-31", "2025-01-01", "2025-12-31"},
        // A year that ended mid-month is followed by one that ends on a month's last day.
        {"2023-02-01", "2024-01-30", "2024-01-31", "2025-01-31"},
        {"2023-03-01", "2024-02-28", "2024-02-29", "2025-02-28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Starts from a closed year to show that the status is not carried over.
        const auto next = year(c.start, c.end, FiscalYearStatus::closed).next();
        EXPECT_EQ(next.start, day(c.nextStart));
        EXPECT_EQ(next.end, day(c.nextEnd));
        EXPECT_EQ(next.status, FiscalYearStatus::open);
    }
}

TEST(FiscalYearTest, NextNeverGivesAYearTheLimitedCompanyRulesRefuse)
{
    // Years a limited company might start with: mid-month and leap-day starts.
    for (const char* start : {"2024-03-15", "2024-02-29", "2023-02-01", "2024-01-31"}) {
        SCOPED_TRACE(start);
        // The first year may begin mid-month, but it ends on a month's last day: 2024-03-15 gives
        // 2025-03-31. From then on each year begins on the first of a month.
        auto y = FiscalYear{Uuid::random(),
                            day(start),
                            day(start).addingMonths(12).endOfMonth(),
                            FiscalYearStatus::open};
        // Thirty steps take each chain past several leap years, where a year ending in February
        // must switch between the 28th and the 29th.
        for (int i = 0; i < 30; ++i) {
            y = y.next();
            // validate reports a refusal by throwing. The first year is only a starting point and
            // is not checked.
            EXPECT_NO_THROW(rules(LegalForm::limitedCompany).validate(y)) << y.title();
        }
    }
}

// Even two calls on the same unchanged year must give different ids, so the id cannot be derived
// from the year itself.
TEST(FiscalYearTest, NextDrawsAFreshId)
{
    const auto y = year("2024-01-01", "2024-12-31");
    const auto a = y.next();
    const auto b = y.next();
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_NE(a.id, b.id);
}

TEST(FiscalYearTest, StatusTextsAndTitles)
{
    EXPECT_EQ(toStoredText(FiscalYearStatus::open), "open");
    EXPECT_EQ(toStoredText(FiscalYearStatus::closed), "closed");
    EXPECT_EQ(title(FiscalYearStatus::open), "Öppet");
    EXPECT_EQ(title(FiscalYearStatus::closed), "Stängt");
    EXPECT_FALSE(fromStoredText<FiscalYearStatus>("Open"));
}

TEST(FiscalYearTest, CodedFormRoundTrips)
{
    const auto y = year("2024-07-01", "2025-06-30", FiscalYearStatus::closed);
    const Json json = toJson(y);
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["id"], y.id.text());
    EXPECT_EQ(json["start"], "2024-07-01");
    EXPECT_EQ(json["end"], "2025-06-30");
    EXPECT_EQ(json["status"], "closed");
    EXPECT_EQ(fromJson<FiscalYear>(json), y);

    // Each key is removed from a new copy, so exactly one is missing at a time and no default can
    // hide it.
    for (const char* key : {"id", "start", "end", "status"}) {
        SCOPED_TRACE(key);
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW((void)fromJson<FiscalYear>(missing), DecodingError);
    }
    Json badStatus = json;
    badStatus["status"] = "archived";
    EXPECT_THROW((void)fromJson<FiscalYear>(badStatus), DecodingError);
    Json badDay = json;
    // Well formed but not a real date. Reading must refuse it and not roll over into March.
    badDay["end"] = "2025-02-30";
    EXPECT_THROW((void)fromJson<FiscalYear>(badDay), DecodingError);
}

} // namespace
} // namespace varnolt
