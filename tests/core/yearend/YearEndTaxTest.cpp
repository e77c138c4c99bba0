/*
 * Checks the corporate tax worked out from a year's ledger, the lines that book it, and the stored
 * form of the figures entered by hand. A CorporateTax takes a ledger snapshot, standard income, a
 * deficit and an optional allocation; its figures follow from these, and lines() gives the
 * difference between them and what is already booked. Income is negative in the ledger but
 * positive in the results. Account changes are written in öre, while kr() takes whole kronor.
 */
#include "core/yearend/YearEndTax.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/Coding.h"
#include "support/LedgerFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::ledgerOf;

using Changes = testing::AccountChanges;

// Appends the lines to the ledger, as posting them would.
LedgerSnapshot posted(const LedgerSnapshot& ledger, const std::vector<CorporateTax::Line>& lines)
{
    std::vector<LedgerLine> all = ledger.lines();
    for (const auto& [account, amount] : lines) {
        LedgerLine line;
        line.id = Uuid::random();
        line.date = day("2024-12-31");
        line.account = account;
        line.amount = amount;
        all.push_back(line);
    }
    return LedgerSnapshot(ledger.accounts(), ledger.opening(), std::move(all));
}

// Follows the calculation from the result through surplus and allocation to tax. The surplus is
// the result plus non-deductible costs, less non-taxable income, plus standard income, less the
// deficit. At most a quarter of it may be allocated, in whole kronor, and the tax is 20,6 % of the
// base.
TEST(CorporateTaxTest, FiguresOverResults)
{
    // The inputs come first, then the expected figures in the order they build on each other. An
    // allocation of nullopt means that the booked one is used.
    struct Case
    {
        std::string name;
        Changes changes;
        Money standardIncome;
        Money deficit;
        std::optional<Money> allocation;
        Money result;
        Money surplus;
        Money maxAllocation;
        Money taxBase;
        Money tax;
    };

    // For a result of 12 345,67 kr the quarter is 3 086,41 and becomes 3 086 kr, the base is cut
    // to 12 300 kr, and the tax of 2 533,80 becomes 2 533 kr. With the non-deductible costs, 98
    // 900 + 1 600 − 500 gives a surplus of 100 000 kr. A loss gives zero for limit, base and tax,
    // not negative figures.
    const Case cases[] = {
        {"profit of 100 000,99 kr",
         {{3001, -10'000'099}},
         {},
         {},
         std::nullopt,
         Money{10'000'099},
         Money{10'000'099},
         kr(25'000),
         kr(100'000),
         kr(20'600)},
        {"loss",
         {{3001, -1'000'000}, {5010, 3'000'000}},
         {},
         {},
         std::nullopt,
         kr(-20'000),
         kr(-20'000),
         {},
         {},
         {}},
        {"surplus under 100 kr",
         {{3001, -9'999}},
         {},
         {},
         std::nullopt,
         Money{9'999},
         Money{9'999},
         Money{2'400},
         {},
         {}},
        {"taxable income of exactly 100 kr",
         {{3001, -10'000}},
         {},
         {},
         std::nullopt,
         kr(100),
         kr(100),
         kr(25),
         kr(100),
         kr(20)},
        {"tax base rounded down to hundreds, tax down to kronor",
         {{3001, -1'234'567}},
         {},
         {},
         std::nullopt,
         Money{1'234'567},
         Money{1'234'567},
         kr(3'086),
         kr(12'300),
         kr(2'533)},
        {"allocation above the surplus: no tax, no error",
         {{3001, -1'000'000}},
         {},
         {},
         kr(50'000),
         kr(10'000),
         kr(10'000),
         kr(2'500),
         {},
         {}},
        {"allocation lowers the taxable income",
         {{3001, -10'000'000}},
         {},
         {},
         kr(25'000),
         kr(100'000),
         kr(100'000),
         kr(25'000),
         kr(75'000),
         kr(15'450)},
        {"non-deductible costs and non-taxable income leave the surplus",
         {{3001, -10'000'000},
          {6072, 100'000},
          {6982, 10'000},
          {6992, 20'000},
          {8423, 30'000},
          {8314, -50'000}},
         {},
         {},
         std::nullopt,
         kr(98'900),
         kr(100'000),
         kr(25'000),
         kr(100'000),
         kr(20'600)},
        {"standard income raises and deficit lowers the surplus",
         {{3001, -10'000'000}},
         kr(1'000),
         kr(31'000),
         std::nullopt,
         kr(100'000),
         kr(70'000),
         kr(17'500),
         kr(70'000),
         kr(14'420)},
        {"booked allocation and tax are added back; the year's result entry is left out",
         {{3001, -10'000'000}, {8811, 2'000'000}, {8910, 1'000'000}, {8999, 7'000'000}},
         {},
         {},
         std::nullopt,
         kr(100'000),
         kr(100'000),
         kr(25'000),
         kr(80'000),
         kr(16'480)},
        {"a reversed reserve is part of the result as booked",
         {{3001, -10'000'000}, {8819, -1'000'000}},
         {},
         {},
         std::nullopt,
         kr(110'000),
         kr(110'000),
         kr(27'500),
         kr(110'000),
         kr(22'660)},
        {"balance-sheet accounts and opening balances are not part of it",
         {{1930, 500'000}, {2081, -500'000}},
         {},
         {},
         std::nullopt,
         {},
         {},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opening balances are the same for all cases and must leave the figures untouched, as
        // the last case shows with no income at all.
        const CorporateTax tax(ledgerOf(c.changes, {{1930, kr(1'000)}, {2081, kr(-1'000)}}),
                               c.standardIncome,
                               c.deficit,
                               c.allocation);
        EXPECT_EQ(tax.resultBeforeAllocationAndTax, c.result);
        EXPECT_EQ(tax.surplusBeforeAllocation(), c.surplus);
        EXPECT_EQ(tax.maxAllocation(), c.maxAllocation);
        EXPECT_EQ(tax.taxBase(), c.taxBase);
        EXPECT_EQ(tax.tax(), c.tax);
        // Uses the object's own allocation, since the case may hold nullopt. Unlike the tax base,
        // taxable income is not rounded and may be negative: −20 000 kr for the loss.
        EXPECT_EQ(tax.taxableIncome(), c.surplus - tax.allocation);
    }
}

// Shows which accounts feed which field, and that the booked allocation is kept apart from the one
// used in the calculation.
TEST(CorporateTaxTest, FieldsFromTheLedger)
{
    const CorporateTax tax(ledgerOf({{3001, -10'000'000},
                                     {6072, 150'000},
                                     {8423, 2'500},
                                     {8314, -30'000},
                                     {8811, 2'000'000},
                                     {8910, 1'500'000},
                                     {8980, 1'000}}),
                           kr(1'000),
                           kr(500),
                           std::nullopt);
    // 6072 and 8423 together: 150 000 + 2 500 öre.
    EXPECT_EQ(tax.nonDeductible, Money{152'500});
    EXPECT_EQ(tax.nonTaxable, Money{30'000});
    EXPECT_EQ(tax.standardIncome, kr(1'000));
    EXPECT_EQ(tax.deficitBroughtForward, kr(500));
    EXPECT_EQ(tax.bookedAllocation, kr(20'000));
    EXPECT_EQ(tax.allocation, kr(20'000));
    // Both 8910 and 8980 count as booked tax: 1 500 000 + 1 000 öre.
    EXPECT_EQ(tax.bookedTax, Money{1'501'000});
    // 10 000 000 − 150 000 − 2 500 + 30 000. Allocation and tax are not deducted, as they are what
    // is to be worked out.
    EXPECT_EQ(tax.resultBeforeAllocationAndTax, Money{9'877'500});

    // A given zero differs from no value: it overrides the booked 20 000 kr, whereas nullopt would
    // take it over.
    const CorporateTax given(ledgerOf({{8811, 2'000'000}}), {}, {}, Money::zero);
    EXPECT_EQ(given.allocation, Money::zero);
    EXPECT_EQ(given.bookedAllocation, kr(20'000));
}

// Booking the lines must settle the matter: the same calculation on the resulting ledger gives the
// same tax and nothing more to book.
TEST(CorporateTaxTest, LinesBringTheBooksToTheComputedFigures)
{
    const FiscalYear year = FiscalYear::calendarYear(2024);
    const LedgerSnapshot ledger = ledgerOf({{3001, -10'000'000}, {1930, 10'000'000}});
    const CorporateTax tax(ledger, kr(1'000), kr(2'000), kr(20'000));
    // Surplus 99 000, taxable 79 000, tax 16 274.
    EXPECT_EQ(tax.tax(), kr(16'274));
    // Two balanced pairs, first the allocation against the year's fund account, then the tax
    // against 2512.
    const std::vector<CorporateTax::Line> expected{
        {8811, kr(20'000)}, {2124, kr(-20'000)}, {8910, kr(16'274)}, {2512, kr(-16'274)}};
    EXPECT_EQ(tax.lines(year), expected);

    // With nullopt the allocation is now read from the posted 8811 line. The result stays the same
    // because the posted allocation and tax are added back, otherwise each run would lower the tax
    // further.
    const CorporateTax after(posted(ledger, tax.lines(year)), kr(1'000), kr(2'000), std::nullopt);
    EXPECT_EQ(after.resultBeforeAllocationAndTax, tax.resultBeforeAllocationAndTax);
    EXPECT_EQ(after.allocation, kr(20'000));
    EXPECT_EQ(after.taxBase(), tax.taxBase());
    EXPECT_EQ(after.tax(), tax.tax());
    EXPECT_TRUE(after.lines(year).empty());
}

// When the books hold more than the new figures, the lines carry the difference with reversed
// signs instead of the full amounts.
TEST(CorporateTaxTest, LinesOfLowerFiguresThanBooked)
{
    const FiscalYear year = FiscalYear::calendarYear(2024);
    // Surplus 24 417 kr: the allocation cut from 4 000 to 3 000 kr, a tax of 4 408 kr against 5
    // 000.
    const LedgerSnapshot ledger = ledgerOf(
        {{3001, -2'441'700}, {8811, 400'000}, {2124, -400'000}, {8910, 500'000}, {2512, -500'000}});
    const CorporateTax tax(ledger, {}, {}, kr(3'000));
    EXPECT_EQ(tax.taxBase(), kr(21'400));
    EXPECT_EQ(tax.tax(), kr(4'408));

    // No allocation is booked or given, so only the tax pair appears: 19 400 kr gives 3 996 kr,
    // which is 1 004 less than the 5 000 booked.
    const CorporateTax lower(ledgerOf({{3001, -1'940'000}, {8910, 500'000}}), {}, {}, std::nullopt);
    EXPECT_EQ(lower.tax(), kr(3'996));
    const std::vector<CorporateTax::Line> lowerTax{{8910, kr(-1'004)}, {2512, kr(1'004)}};
    EXPECT_EQ(lower.lines(year), lowerTax);

    const std::vector<CorporateTax::Line> lines = tax.lines(year);
    // Stops the test here if the count is wrong, since the indexing below would otherwise read
    // past the end.
    ASSERT_EQ(lines.size(), 4U);
    // 3 000 − 4 000 kr for the allocation, and further down 4 408 − 5 000 = −592 kr for the tax.
    EXPECT_EQ(lines[0], (CorporateTax::Line{8811, kr(-1'000)}));
    EXPECT_EQ(lines[1], (CorporateTax::Line{2124, kr(1'000)}));
    EXPECT_EQ(lines[2], (CorporateTax::Line{8910, kr(-592)}));
    EXPECT_EQ(lines[3], (CorporateTax::Line{2512, kr(592)}));
}

// A pair whose difference is zero is left out altogether, not given as lines of zero.
TEST(CorporateTaxTest, NothingToBook)
{
    const FiscalYear year = FiscalYear::calendarYear(2024);
    const CorporateTax loss(ledgerOf({{5010, 500'000}}), {}, {}, std::nullopt);
    EXPECT_EQ(loss.tax(), Money::zero);
    EXPECT_TRUE(loss.lines(year).empty());
    // Without a given allocation the booked one counts, so no allocation pair.
    const CorporateTax booked(ledgerOf({{3001, -100'000}, {8811, 25'000}}), {}, {}, std::nullopt);
    for (const auto& [account, amount] : booked.lines(year))
        EXPECT_NE(account, 8811);
}

// The account is 2120 plus the last digit of the year in which the fiscal year ends: 2030 gives
// 2120, and a year from July 2024 to June 2025 gives 2125. The digits repeat after ten years, so
// the name carries the full year.
TEST(CorporateTaxTest, FundAccount)
{
    struct Case
    {
        FiscalYear year;
        Account account;
    };

    const Case cases[] = {
        {FiscalYear::calendarYear(2024), {2124, "Periodiseringsfond 2024", true}},
        {FiscalYear::calendarYear(2030), {2120, "Periodiseringsfond 2030", true}},
        {FiscalYear{Uuid::random(), day("2024-07-01"), day("2025-06-30"), FiscalYearStatus::open},
         {2125, "Periodiseringsfond 2025", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year.title());
        EXPECT_EQ(CorporateTax::fundAccount(c.year), c.account);
    }
}

// Two objects built from the same ledger and inputs are equal and hash alike; one krona more in
// standard income makes them differ.
TEST(CorporateTaxTest, EqualityAndHash)
{
    const LedgerSnapshot ledger = ledgerOf({{3001, -100'000}});
    const CorporateTax a(ledger, kr(1), {}, std::nullopt);
    const CorporateTax b(ledger, kr(1), {}, std::nullopt);
    const CorporateTax c(ledger, kr(2), {}, std::nullopt);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<CorporateTax>{}(a), std::hash<CorporateTax>{}(b));
    EXPECT_NE(a, c);
}

// Amounts are stored as whole öre, so 1 000 kr is written as 100000. The exact text is compared,
// which also fixes the order of the keys and that an unset voucher is left out.
TEST(YearEndTaxTest, CodedForm)
{
    const YearEndTax tax{
        *Uuid::parse("11111111-2222-3333-4444-555555555555"), kr(1'000), Money{50}, std::nullopt};
    const Json json = toJson(tax);
    EXPECT_EQ(
        json.dump(),
        R"({"deficitBroughtForward":50,"fiscalYearId":"11111111-2222-3333-4444-555555555555",)"
        R"("standardIncome":100000})");
    EXPECT_EQ(fromJson<YearEndTax>(json), tax);

    // A voucher link has to survive the round trip and count in the hash.
    YearEndTax linked = tax;
    linked.voucherId = *Uuid::parse("AAAAAAAA-2222-3333-4444-555555555555");
    EXPECT_EQ(fromJson<YearEndTax>(toJson(linked)), linked);
    EXPECT_NE(std::hash<YearEndTax>{}(linked), std::hash<YearEndTax>{}(tax));

    // An explicit null reads the same as a missing voucherId.
    Json nullVoucher = json;
    nullVoucher["voucherId"] = nullptr;
    EXPECT_EQ(fromJson<YearEndTax>(nullVoucher), tax);

    // The other three keys are required, the amounts included: a missing one is an error and is
    // not read as zero.
    for (const char* key : {"fiscalYearId", "standardIncome", "deficitBroughtForward"}) {
        SCOPED_TRACE(key);
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW((void)fromJson<YearEndTax>(missing), DecodingError);
    }
}

} // namespace
} // namespace varnolt
