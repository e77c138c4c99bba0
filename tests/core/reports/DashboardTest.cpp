/*
 * Checks the figures behind a dashboard: income and costs per month, a cash balance series, and
 * cost shares by group. Each test describes a ledger in whole kronor and passes it through one
 * helper that builds a snapshot and computes everything for a fiscal year as seen on a given day.
 * Ledger amounts are positive for debit and negative for credit, so income is entered as a
 * negative amount and comes out positive. The day of viewing is passed in, which keeps the results
 * independent of the clock.
 */
#include "core/reports/Dashboard.h"

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using Point = OverviewFigures::BalancePoint;
using Share = OverviewFigures::CostShare;

// Takes date, account and signed kronor. Every line gets the same number, so these tests cannot
// tell vouchers apart; they look only at dates, accounts and amounts.
LedgerLine line(const char* date, std::int64_t account, std::int64_t kronor)
{
    LedgerLine l;
    l.date = day(date);
    l.account = account;
    l.amount = Money::kronor(kronor);
    l.number = 1;
    return l;
}

const FiscalYear year2025{Uuid(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};

// The chart of accounts is left empty, so grouping has to work from account numbers alone. The
// vectors are taken by value and moved on, which lets a test reuse its own list over several
// calls.
OverviewFigures figures(std::vector<LedgerLine> lines,
                        const char* today,
                        AccountAmounts opening = {},
                        std::size_t maxCostGroups = 5,
                        const FiscalYear& year = year2025)
{
    return OverviewFigures::compute(
        LedgerSnapshot({}, std::move(opening), std::move(lines)), year, day(today), maxCostGroups);
}

TEST(DashboardTest, EmptyYear)
{
    const OverviewFigures empty = figures({}, "2025-06-15");
    // Months without movements are still listed. ASSERT stops the test here on a wrong count,
    // before back() is used on what could be an empty vector.
    ASSERT_EQ(empty.months.size(), 12U);
    for (const auto& month : empty.months) {
        EXPECT_EQ(month.start.day(), 1);
        EXPECT_EQ(month.income, Money::zero);
        EXPECT_EQ(month.costs, Money::zero);
    }
    EXPECT_EQ(empty.months.back().start, day("2025-12-01"));
    EXPECT_EQ(
        empty.cash,
        (std::vector<Point>{{day("2025-01-01"), Money::zero}, {day("2025-06-15"), Money::zero}}));
    EXPECT_TRUE(empty.costs.empty());
    // The two cash points above do not count as activity, as they are there for any year that has
    // begun.
    EXPECT_FALSE(empty.hasActivity());

    // A year that has not begun gets no closing point.
    EXPECT_EQ(figures({}, "2024-12-01").cash,
              (std::vector<Point>{{day("2025-01-01"), Money::zero}}));
    EXPECT_FALSE(OverviewFigures{}.hasActivity());
}

TEST(DashboardTest, SeriesOverAYearWithGaps)
{
    // Movements in January, March and October only; today is in August.
    const OverviewFigures f = figures({line("2025-01-01", 1930, 500),
                                       line("2025-01-01", 2081, -500),
                                       line("2025-01-20", 3001, -1'000),
                                       line("2025-01-20", 1930, 1'000),
                                       line("2025-03-05", 5010, 300),
                                       line("2025-03-05", 1930, -300),
                                       line("2025-03-20", 3001, 200), // a credit note
                                       line("2025-03-20", 1930, -200),
                                       line("2025-10-02", 1910, 50),
                                       line("2025-10-02", 3001, -50),
                                       line("2026-01-05", 1930, 999)}, // outside the year
                                      "2025-08-10",
                                      {{1930, Money::kronor(10'000)}, {1510, Money::kronor(7)}});
    // Months are indexed from the start of the year, so 0 is January and 9 is October. The credit
    // note of 200 debited to 3001 makes March's income negative instead of adding to its costs.
    ASSERT_EQ(f.months.size(), 12U);
    EXPECT_EQ(f.months[0].income, Money::kronor(1'000));
    EXPECT_EQ(f.months[1].income, Money::zero);
    EXPECT_EQ(f.months[2].income, Money::kronor(-200));
    EXPECT_EQ(f.months[2].costs, Money::kronor(300));
    EXPECT_EQ(f.months[9].income, Money::kronor(50));
    // The cash series starts from the opening 10'000 on 1930; the 7 on 1510 is not cash. It then
    // adds each day's movements on 1930 and 1910: 10'000 + 500, + 1'000, - 300, - 200, + 50. No
    // point is added for today, 10 August, because the series already reaches October.
    EXPECT_TRUE(f.hasActivity());
    // The first day's movement lands in the first point; a movement after today still gets its
    // point.
    EXPECT_EQ(f.cash,
              (std::vector<Point>{{day("2025-01-01"), Money::kronor(10'500)},
                                  {day("2025-01-20"), Money::kronor(11'500)},
                                  {day("2025-03-05"), Money::kronor(11'200)},
                                  {day("2025-03-20"), Money::kronor(11'000)},
                                  {day("2025-10-02"), Money::kronor(11'050)}}));

    // Viewing it as a past year: the flat line runs to the year's end.
    const OverviewFigures past = figures({line("2025-03-05", 1930, -300)}, "2026-04-01");
    // The closing point falls on the earlier of today and the last day of the year, here the
    // latter.
    EXPECT_EQ(past.cash.back(), (Point{day("2025-12-31"), Money::kronor(-300)}));
}

TEST(DashboardTest, IncomeAndCostAccounts)
{
    const OverviewFigures f = figures({line("2025-05-02", 8310, -40),
                                       line("2025-05-03", 8410, 15),
                                       line("2025-05-04", 8910, 999),
                                       line("2025-05-05", 4010, 100),
                                       line("2025-05-06", 7990, 5),
                                       line("2025-05-07", 2640, 25)},
                                      "2025-12-31");
    // Of the 8xxx accounts, 8310 counts as income and 8410 as a cost, while 8910 is in neither
    // figure. Costs are 15 + 100 + 5 = 120. The balance account 2640 stays out as well.
    EXPECT_EQ(f.months[4].income, Money::kronor(40));
    EXPECT_EQ(f.months[4].costs, Money::kronor(120));
}

TEST(DashboardTest, EighteenMonthFirstYear)
{
    const FiscalYear longYear{Uuid(), day("2024-07-15"), day("2025-12-31"), FiscalYearStatus::open};
    const OverviewFigures f =
        figures({line("2024-07-15", 3001, -10)}, "2025-01-01", {}, 5, longYear);
    // July 2024 to December 2025, both included. The first month starts on the 1st although the
    // year starts on the 15th, whereas the cash series starts on the year's real first day.
    ASSERT_EQ(f.months.size(), 18U);
    EXPECT_EQ(f.months.front().start, day("2024-07-01"));
    EXPECT_EQ(f.months.front().income, Money::kronor(10));
    EXPECT_EQ(f.months.back().start, day("2025-12-01"));
    EXPECT_EQ(f.cash.front().day, day("2024-07-15"));
}

TEST(DashboardTest, CostShares)
{
    // Seven groups with positive amounts, one with a credit, and costs outside every group.
    const std::vector<LedgerLine> lines{
        line("2025-02-01", 4010, 700), // Varor och material
        line("2025-02-01", 5010, 400), // Lokal
        line("2025-02-01", 5410, 100), // Förbrukning och underhåll
        line("2025-02-01", 5611, 600), // Fordon och resor
        line("2025-02-01", 5910, 400), // Marknadsföring, same as Lokal
        line("2025-02-01", 6212, 50),  // Kontor, telefon och tjänster
        line("2025-02-01", 7010, 800), // Personal
        line("2025-02-01", 7832, -30), // Avskrivningar, a credit: left out entirely
        line("2025-02-01", 7990, 20),  // ungrouped
        line("2025-02-01", 8410, 5),   // ungrouped
    };

    struct Case
    {
        // Limits the named groups only. "Övrigt" comes on top of it, so a limit of 5 can give six
        // shares.
        std::size_t maxCostGroups;
        std::vector<Share> expected;
    };

    // Groups are sorted by falling amount and those past the limit are folded into "Övrigt"
    // together with the ungrouped costs. At 0 everything lands there: 3'075 is the sum of all the
    // positive lines. The credit of 30 on 7832 does not reduce it, because a group with a negative
    // sum is dropped before the folding. At 20 only the ungrouped 20 + 5 remain.
    const Case cases[] = {
        {5,
         {{"Personal", Money::kronor(800)},
          {"Varor och material", Money::kronor(700)},
          {"Fordon och resor", Money::kronor(600)},
          {"Lokal", Money::kronor(400)},
          {"Marknadsföring", Money::kronor(400)},
          {"Övrigt", Money::kronor(100 + 50 + 20 + 5)}}},
        {0, {{"Övrigt", Money::kronor(3'075)}}},
        {20,
         {{"Personal", Money::kronor(800)},
          {"Varor och material", Money::kronor(700)},
          {"Fordon och resor", Money::kronor(600)},
          {"Lokal", Money::kronor(400)},
          {"Marknadsföring", Money::kronor(400)},
          {"Förbrukning och underhåll", Money::kronor(100)},
          {"Kontor, telefon och tjänster", Money::kronor(50)},
          {"Övrigt", Money::kronor(25)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxCostGroups);
        EXPECT_EQ(figures(lines, "2025-12-31", {}, c.maxCostGroups).costs, c.expected);
    }

    // Ungrouped credits that cancel the dropped groups leave no "Övrigt".
    const OverviewFigures cancelled = figures({line("2025-02-01", 5010, 400),
                                               line("2025-02-01", 6212, 50),
                                               line("2025-02-01", 7990, -50)},
                                              "2025-12-31",
                                              {},
                                              1);
    // With a limit of 1 the 50 on 6212 is folded and meets the -50 on 7990. The sum is zero, so no
    // share is made for it.
    EXPECT_EQ(cancelled.costs, (std::vector<Share>{{"Lokal", Money::kronor(400)}}));
}

} // namespace
} // namespace varnolt
