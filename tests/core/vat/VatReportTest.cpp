/*
 * Checks how a fiscal year is cut into VAT periods with titles and deadlines, and how ledger lines
 * become declared boxes and settlement lines. Small builders turn date strings and öre into domain
 * types, so expectations read as rows of literals. The ledger tests follow two routes: compute
 * sums an interval's lines into exact box amounts through a code mapping, which boxes() truncates
 * to whole kronor, while settlementLines clears account balances and takes the amount to pay as an
 * argument. The hand-added quarter goes through both, so a change to its lines must be carried
 * into both sets of figures.
 */
#include "core/vat/VatReport.h"

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using Lines = std::vector<std::pair<std::int64_t, Money>>;
using Boxes = std::map<VatBox, std::int64_t>;

FiscalYear year(std::string_view start, std::string_view end)
{
    return FiscalYear{Uuid::random(), day(start), day(end), FiscalYearStatus::open};
}

// Amounts are in öre with credits negative, so a sale or output VAT is passed in below zero. Each
// line gets a voucher id of its own: lines built here never share a voucher, not even when they
// balance each other.
LedgerLine line(std::string_view date, std::int64_t account, std::int64_t ore)
{
    LedgerLine l;
    l.id = Uuid::random();
    l.voucherId = Uuid::random();
    l.date = day(date);
    l.account = account;
    l.amount = Money{ore};
    return l;
}

struct PeriodRow
{
    std::string start, end, title, deadline;
};

void expectPeriods(const std::vector<VatReportingPeriod>& periods,
                   const std::vector<PeriodRow>& expected)
{
    // ASSERT_EQ leaves only this helper when the counts differ. That keeps the loop from indexing
    // past the shorter list, while the calling test carries on.
    ASSERT_EQ(periods.size(), expected.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(periods[i].interval.start, day(expected[i].start));
        EXPECT_EQ(periods[i].interval.end, day(expected[i].end));
        EXPECT_EQ(periods[i].title(), expected[i].title);
        EXPECT_EQ(periods[i].deadline, day(expected[i].deadline));
        EXPECT_EQ(periods[i].id(), day(expected[i].start));
    }
}

// Quarters follow the calendar, not the fiscal year, so a year from May to April gives five
// periods with a cut one at each end. A cut quarter keeps its calendar number, but its deadline
// counts from its own last day: the single month of April 2026 is due on 12 June, where a full
// second quarter would be due in August.
TEST(VatReportTest, QuartersOfABrokenFiscalYear)
{
    const auto periods =
        VatReportingPeriod::periods(year("2025-05-01", "2026-04-30"), VatPeriod::quarter);
    expectPeriods(periods,
                  {
                      // 17 August 2025 is a Sunday.
                      {"2025-05-01", "2025-06-30", "Kvartal 2 2025", "2025-08-18"},
                      {"2025-07-01", "2025-09-30", "Kvartal 3 2025", "2025-11-12"},
                      {"2025-10-01", "2025-12-31", "Kvartal 4 2025", "2026-02-12"},
                      {"2026-01-01", "2026-03-31", "Kvartal 1 2026", "2026-05-12"},
                      {"2026-04-01", "2026-04-30", "Kvartal 2 2026", "2026-06-12"},
                  });
    for (const auto& p : periods)
        EXPECT_EQ(p.kind, VatPeriod::quarter);
}

// The title takes the year of the period's last day, so both parts of the long year are called
// "Helår 2026"; only the start day tells them apart. The deadline is the 26th of the second month
// after the end, as 30 April gives 26 June, except that an end in December gives 12 May.
TEST(VatReportTest, YearlyPeriods)
{
    expectPeriods(VatReportingPeriod::periods(year("2025-05-01", "2026-04-30"), VatPeriod::year),
                  {{"2025-05-01", "2026-04-30", "Helår 2026", "2026-06-26"}});
    expectPeriods(VatReportingPeriod::periods(year("2025-01-01", "2025-12-31"), VatPeriod::year),
                  {{"2025-01-01", "2025-12-31", "Helår 2025", "2026-05-12"}});
    // A long first year: twelve months from the start month, then the rest. 26 April 2026 is a
    // Sunday.
    expectPeriods(VatReportingPeriod::periods(year("2025-03-15", "2026-12-31"), VatPeriod::year),
                  {{"2025-03-15", "2026-02-28", "Helår 2026", "2026-04-27"},
                   {"2026-03-01", "2026-12-31", "Helår 2026", "2027-05-12"}});
}

// Months are due on the 12th of the second month after, but on the 17th when that falls in January
// or August. November 2025 therefore aims at 17 January and December at 12 February.
TEST(VatReportTest, MonthlyPeriods)
{
    const auto months =
        VatReportingPeriod::periods(year("2025-01-01", "2025-12-31"), VatPeriod::month);
    ASSERT_EQ(months.size(), 12u);
    const char* titles[] = {"Januari 2025",
                            "Februari 2025",
                            "Mars 2025",
                            "April 2025",
                            "Maj 2025",
                            "Juni 2025",
                            "Juli 2025",
                            "Augusti 2025",
                            "September 2025",
                            "Oktober 2025",
                            "November 2025",
                            "December 2025"};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(months[i].title(), titles[i]);
    EXPECT_EQ(months[1].interval.end, day("2025-02-28"));
    // 17 January 2026 is a Saturday.
    EXPECT_EQ(months[10].deadline, day("2026-01-19"));
    EXPECT_EQ(months[11].deadline, day("2026-02-12"));
    // June's VAT is due on 17 August.
    EXPECT_EQ(months[5].deadline, day("2025-08-18"));

    const auto first =
        VatReportingPeriod::periods(year("2025-03-15", "2026-12-31"), VatPeriod::month);
    // Ten months of 2025, the first one cut to begin on the 15th, plus twelve of 2026.
    ASSERT_EQ(first.size(), 22u);
    EXPECT_EQ(first.front().interval, (DayInterval{day("2025-03-15"), day("2025-03-31")}));
    EXPECT_EQ(first.front().title(), "Mars 2025");
    EXPECT_EQ(first.back().interval, (DayInterval{day("2026-12-01"), day("2026-12-31")}));
}

TEST(VatReportTest, QuarterCutAtAFiscalYearStartingMidQuarter)
{
    const auto periods =
        VatReportingPeriod::periods(year("2025-02-10", "2026-01-31"), VatPeriod::quarter);
    ASSERT_EQ(periods.size(), 5u);
    EXPECT_EQ(periods.front().interval, (DayInterval{day("2025-02-10"), day("2025-03-31")}));
    EXPECT_EQ(periods.front().title(), "Kvartal 1 2025");
    EXPECT_EQ(periods.back().interval, (DayInterval{day("2026-01-01"), day("2026-01-31")}));
    EXPECT_EQ(periods.back().title(), "Kvartal 1 2026");
}

// The nominal day moves forward one day at a time until it is neither a weekend nor a holiday, so
// the obstacles can chain. For the period ending in January 2027 it starts on Good Friday, 26
// March, passes Saturday, Sunday and Easter Monday, and stops on Tuesday the 30th.
TEST(VatReportTest, DeadlinesMovePastHolidays)
{
    struct Case
    {
        std::string label, lastDay;
        VatPeriod kind;
        std::string deadline;
    };

    const Case cases[] = {
        // 12 April 2020 is Easter Sunday, the 13th Easter Monday.
        {"Easter Sunday and Monday", "2020-02-29", VatPeriod::month, "2020-04-14"},
        // 26 March 2027 is Good Friday; Easter Monday follows the weekend.
        {"Good Friday to Easter Monday", "2027-01-31", VatPeriod::year, "2027-03-30"},
        // 26 June 2027 is Midsummer Day.
        {"Midsummer Day", "2027-04-30", VatPeriod::year, "2027-06-28"},
        // Boxing Day 2023 is a Tuesday.
        {"Boxing Day", "2023-10-31", VatPeriod::year, "2023-12-27"},
        // Boxing Day 2025 is a Friday.
        {"Boxing Day before a weekend", "2025-10-31", VatPeriod::year, "2025-12-29"},
        {"a working day stays", "2026-03-31", VatPeriod::quarter, "2026-05-12"},
        {"only the month matters", "2026-03-05", VatPeriod::quarter, "2026-05-12"},
        {"August's 17th", "2026-06-30", VatPeriod::quarter, "2026-08-17"},
        {"over the year end", "2026-11-30", VatPeriod::month, "2027-01-18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(VatReportingPeriod::deadlineFor(day(c.lastDay), c.kind), day(c.deadline));
    }
}

// A quarter of a small business, booked with the starter codes and added up by hand.
std::vector<LedgerLine> quarterLedger()
{
    // Lines on the first and last day of the quarter are there to show that both ends count.
    // Account 4310 carries a purchase base that reaches no box, and since it is no VAT account it
    // is not reported as unmapped either.
    return {
        line("2025-12-31", 2611, -10000), // the day before: not counted
        line("2026-01-01", 3001, -1000000),
        line("2026-01-01", 2611, -250000),
        line("2026-01-01", 1930, 1250000),
        line("2026-01-31", 2650, 100),  // neither mapped nor a VAT account
        line("2026-01-31", 2609, -100), // nor is this one
        line("2026-02-03", 3002, -100088),
        line("2026-02-03", 2621, -12011),
        line("2026-02-03", 1930, 112099),
        line("2026-02-20", 4310, 39920),
        line("2026-02-20", 2641, 9980),
        line("2026-02-20", 1930, -49900),
        line("2026-03-10", 4425, 800000),
        line("2026-03-10", 2647, 200000),
        line("2026-03-10", 2614, -200000),
        line("2026-03-10", 1930, -800000),
        line("2026-03-15", 2619, -1000), // a VAT account no code maps
        line("2026-03-31", 3004, -75050),
        line("2026-03-31", 1930, 75050),
        line("2026-04-01", 2641, 5000), // the day after: not counted
    };
}

// Signs are turned so that ordinary amounts come out positive: credits on sales and output VAT,
// debits on input VAT and on the purchased services. Sales are 1000000 + 100088 öre, input VAT is
// 9980 + 200000. The 1000 öre on 2619 are listed as unmapped and enter neither the boxes nor the
// amount to pay.
TEST(VatReportTest, QuarterReportByHand)
{
    const DayInterval q1{day("2026-01-01"), day("2026-03-31")};
    const auto report =
        VatReport::compute(quarterLedger(), VatMapping::fromCodes(VatCatalog::starter()), q1);
    EXPECT_EQ(report.period, q1);
    EXPECT_EQ(report.exact,
              (std::map<VatBox, Money>{{VatBox::sales, Money{1100088}},
                                       {VatBox::outputVat25, Money{250000}},
                                       {VatBox::outputVat12, Money{12011}},
                                       {VatBox::servicesInSweden, Money{800000}},
                                       {VatBox::reverseChargeVat25, Money{200000}},
                                       {VatBox::otherExempt, Money{75050}},
                                       {VatBox::inputVat, Money{209980}}}));
    EXPECT_EQ(report.unmappedVatAccounts, (std::vector<std::int64_t>{2619}));
    // 2500 + 120 + 2000 − 2099
    EXPECT_EQ(report.vatToPay(), 2521);
    EXPECT_EQ(report.exactVatToPay(), Money{252031});
    EXPECT_EQ(report.boxes(),
              (Boxes{{VatBox::sales, 11000},
                     {VatBox::outputVat25, 2500},
                     {VatBox::outputVat12, 120},
                     {VatBox::servicesInSweden, 8000},
                     {VatBox::reverseChargeVat25, 2000},
                     {VatBox::otherExempt, 750},
                     {VatBox::inputVat, 2099},
                     {VatBox::vatToPay, 2521}}));
    EXPECT_FALSE(report.isEmpty());
}

// Box 49 is built from the truncated boxes, not from the exact sum. Here 2500 − 400 gives 2100,
// while the exact 2099,14 kr would have truncated to 2099.
TEST(VatReportTest, BoxesTruncateTowardZero)
{
    const DayInterval period{day("2026-01-01"), day("2026-03-31")};
    const VatReport paying{
        period, {{VatBox::outputVat25, Money{250013}}, {VatBox::inputVat, Money{40099}}}, {}};
    EXPECT_EQ(
        paying.boxes(),
        (Boxes{{VatBox::outputVat25, 2500}, {VatBox::inputVat, 400}, {VatBox::vatToPay, 2100}}));
    EXPECT_EQ(paying.vatToPay(), 2100);
    EXPECT_EQ(paying.exactVatToPay(), Money{209914});

    struct Case
    {
        std::int64_t ore;
        std::optional<std::int64_t> declared;
    };

    // Negative amounts tell truncation from rounding down: −1,50 kr declares −1, not −2. Amounts
    // under one krona leave no box at all, so the report counts as empty although its exact sums
    // are not.
    for (const Case& c : {Case{99, std::nullopt},
                          Case{-99, std::nullopt},
                          Case{100, 1},
                          Case{-150, -1},
                          Case{123499, 1234},
                          Case{-123499, -1234}}) {
        SCOPED_TRACE(c.ore);
        const VatReport report{period, {{VatBox::sales, Money{c.ore}}}, {}};
        const auto boxes = report.boxes();
        // Bases alone never make a box 49.
        EXPECT_FALSE(boxes.contains(VatBox::vatToPay));
        EXPECT_EQ(report.vatToPay(), 0);
        if (c.declared)
            EXPECT_EQ(boxes, (Boxes{{VatBox::sales, *c.declared}}));
        else
            EXPECT_TRUE(report.isEmpty());
    }

    // Each box is truncated before the sum: 0,99 + 0,99 of output VAT declares nothing.
    const VatReport split{
        period, {{VatBox::outputVat25, Money{99}}, {VatBox::outputVat12, Money{99}}}, {}};
    EXPECT_EQ(split.vatToPay(), 0);
    EXPECT_EQ(split.exactVatToPay(), Money{198});

    // Getting VAT back.
    const VatReport refund{period, {{VatBox::inputVat, Money{35099}}}, {}};
    EXPECT_EQ(refund.boxes(), (Boxes{{VatBox::inputVat, 350}, {VatBox::vatToPay, -350}}));
}

// The 700 kr mapped straight to box 49 stay visible in the exact sums, but the declared box is
// always worked out from the others and replaces them. Were they added, the amount to pay would be
// 1200 instead of 500.
TEST(VatReportTest, AnAccountFeedingBox49CountsNowhere)
{
    VatMapping mapping;
    mapping.boxes = {{2611, VatBox::outputVat25}, {2649, VatBox::vatToPay}};
    const DayInterval period{day("2026-01-01"), day("2026-01-31")};
    const auto report = VatReport::compute(
        {line("2026-01-10", 2611, -50000), line("2026-01-10", 2649, -70000)}, mapping, period);
    EXPECT_EQ(report.exact.at(VatBox::vatToPay), Money{70000});
    EXPECT_EQ(report.vatToPay(), 500);
    EXPECT_EQ(report.boxes(), (Boxes{{VatBox::outputVat25, 500}, {VatBox::vatToPay, 500}}));
}

TEST(VatReportTest, ZeroSumsAreDropped)
{
    const DayInterval period{day("2026-01-01"), day("2026-01-31")};
    const auto report =
        VatReport::compute({line("2026-01-10", 2611, -50000), line("2026-01-20", 2611, 50000)},
                           VatMapping::fromCodes(VatCatalog::starter()),
                           period);
    EXPECT_TRUE(report.exact.empty());
    EXPECT_TRUE(report.isEmpty());
}

// Each VAT account with a balance gets the opposite amount, in account order. Then 2650 takes the
// amount to pay with its sign turned, and 3740 whatever is needed to bring the sum to zero: 250013
// − 40099 − 210000 = −86, so 3740 gets 86. A 2650 or 3740 line that would be zero is left out.
TEST(VatReportTest, SettlementLines)
{
    EXPECT_EQ(VatReport::settlementLines(
                  {line("2026-01-10", 2611, -250013), line("2026-01-10", 2641, 40099)}, 2100),
              (Lines{{2611, Money{250013}},
                     {2641, Money{-40099}},
                     {2650, Money{-210000}},
                     {3740, Money{86}}}));

    // Every line counts whatever its date; accounts outside 2610-2649 are left alone.
    EXPECT_EQ(VatReport::settlementLines({line("2030-01-01", 2611, -10000),
                                          line("2026-01-10", 1930, 10000),
                                          line("2026-01-10", 2650, 10000)},
                                         100),
              (Lines{{2611, Money{10000}}, {2650, Money{-10000}}}));

    // No balances: nothing, whatever is to pay.
    EXPECT_EQ(VatReport::settlementLines(
                  {line("2026-01-10", 2611, -100), line("2026-01-11", 2611, 100)}, 2100),
              Lines{});
    EXPECT_EQ(VatReport::settlementLines({}, 5), Lines{});

    // Nothing to pay: only the clearing lines and the öre.
    EXPECT_EQ(VatReport::settlementLines(
                  {line("2026-01-10", 2641, 15), line("2026-01-10", 2611, -40)}, 0),
              (Lines{{2611, Money{40}}, {2641, Money{-15}}, {3740, Money{-25}}}));

    // VAT to get back debits 2650.
    EXPECT_EQ(VatReport::settlementLines({line("2026-01-10", 2641, 35099)}, -350),
              (Lines{{2641, Money{-35099}}, {2650, Money{35000}}, {3740, Money{99}}}));
}

TEST(VatReportTest, HandCheckedQuarterSettles)
{
    const auto lines = quarterLedger();
    std::vector<LedgerLine> quarter;
    // The dates are filtered here because settlementLines does not look at them; the lines of 31
    // December and 1 April would otherwise be cleared too.
    for (const auto& l : lines)
        if (l.date >= day("2026-01-01") && l.date <= day("2026-03-31"))
            quarter.push_back(l);
    // Clearing goes by account number and not by mapping, so 2619 is emptied although the report
    // leaves it out. Its 1000 öre end up on 3740: the mapped accounts alone would leave 69 there,
    // and 69 − 1000 = −931.
    EXPECT_EQ(VatReport::settlementLines(quarter, 2521),
              (Lines{{2611, Money{250000}},
                     {2614, Money{200000}},
                     {2619, Money{1000}},
                     {2621, Money{12011}},
                     {2641, Money{-9980}},
                     {2647, Money{-200000}},
                     {2650, Money{-252100}},
                     {3740, Money{-931}}}));
}

// The kind is part of equality, so two periods that start on the same day but differ in kind are
// not equal.
TEST(VatReportTest, EqualityAndHash)
{
    const auto periods =
        VatReportingPeriod::periods(year("2026-01-01", "2026-12-31"), VatPeriod::quarter);
    auto copy = periods[0];
    EXPECT_EQ(std::hash<VatReportingPeriod>{}(copy), std::hash<VatReportingPeriod>{}(periods[0]));
    copy.kind = VatPeriod::month;
    EXPECT_NE(copy, periods[0]);
}

} // namespace
} // namespace varnolt
