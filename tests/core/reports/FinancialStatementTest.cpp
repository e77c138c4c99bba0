/*
 * Checks how account balances become the rows of an income statement and a balance sheet. A
 * snapshot of opening balances and ledger lines yields one balance per account; a layout, which is
 * an ordered list of headings, account ranges and totals, then turns those into rows. Sections
 * with nothing to show disappear while the grand totals stay. The result of the year links the two
 * reports: it ends the income statement and also appears under equity, which is what lets the
 * balance sheet balance before the books are closed. Most tests flatten the rows to title, kronor
 * and kind and compare whole lists, so order and missing rows are checked too.
 */
#include "core/reports/FinancialStatement.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ReportFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using Kind = FinancialStatement::Row::Kind;
using testing::day;

// A row reduced to what a reader sees, without the balances behind it. Headings are expected with
// an amount of 0.
struct ExpectedRow
{
    std::string title;
    std::int64_t kronor;
    Kind kind;

    friend bool operator==(const ExpectedRow&, const ExpectedRow&) = default;

    // Lets a failed comparison print readable rows instead of raw bytes. The kind appears as its
    // number.
    friend std::ostream& operator<<(std::ostream& out, const ExpectedRow& e)
    {
        return out << e.title << " " << e.kronor << " " << static_cast<int>(e.kind);
    }
};

// Dividing by 100 would silently drop odd öre: 150 öre would pass as 1 krona. The remainder check
// reports such a row by title. It is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<ExpectedRow> summary(const FinancialStatement& statement)
{
    std::vector<ExpectedRow> rows;
    for (const auto& row : statement.rows) {
        EXPECT_EQ(row.amount.ore % 100, 0) << row.title;
        rows.push_back({row.title, row.amount.ore / 100, row.kind});
    }
    return rows;
}

// Debit is positive and credit negative. The account comes first here and the date is optional,
// since most of these tests do not depend on it.
LedgerLine line(std::int64_t account, std::int64_t kronor, const char* date = "2025-03-01")
{
    LedgerLine l;
    l.account = account;
    l.amount = Money::kronor(kronor);
    l.date = day(date);
    l.number = 1;
    return l;
}

// Uses the shared test chart. Opening balances need not sum to zero, and some tests below give
// only one side, so balances() is meaningful only where a test's figures are complete.
LedgerSnapshot snapshotOf(AccountAmounts opening, std::vector<LedgerLine> lines)
{
    return LedgerSnapshot(testing::chart(), std::move(opening), std::move(lines));
}

TEST(FinancialStatementTest, EmptySnapshotKeepsOnlyTheTotals)
{
    const LedgerSnapshot empty;
    EXPECT_EQ(summary(incomeStatement(empty)),
              (std::vector<ExpectedRow>{{"Rörelseresultat", 0, Kind::total},
                                        {"Resultat efter finansiella poster", 0, Kind::total},
                                        {"Årets resultat", 0, Kind::total}}));
    const BalanceSheet sheet = balanceSheet(empty);
    EXPECT_EQ(summary(sheet.assets),
              (std::vector<ExpectedRow>{{"Summa tillgångar", 0, Kind::total}}));
    EXPECT_EQ(summary(sheet.equityAndLiabilities),
              (std::vector<ExpectedRow>{{"Summa eget kapital och skulder", 0, Kind::total}}));
    // Both sides total zero, so an empty sheet counts as balanced. A statement with no rows at all
    // also has a bottom line of zero rather than failing.
    EXPECT_TRUE(sheet.balances());
    EXPECT_EQ(FinancialStatement{}.bottomLine(), Money::zero);
}

TEST(FinancialStatementTest, UnbookedResultAloneMakesTheEquitySection)
{
    // No account balances are given, so the rows come from the last argument alone. Its first part
    // is the result and arrives as -700 despite the factor of -1: that factor turns the sign of
    // account balances, not of this amount.
    const FinancialStatement statement = StatementLayout::equityAndLiabilities().apply(
        {},
        [](const AccountBalance& b) { return b.closing(); },
        -1,
        {Money::kronor(-700), Money::zero});
    EXPECT_EQ(summary(statement),
              (std::vector<ExpectedRow>{{"Eget kapital", 0, Kind::heading},
                                        {"Årets resultat (före bokslut)", -700, Kind::line},
                                        {"Summa eget kapital", -700, Kind::subtotal},
                                        {"Summa eget kapital och skulder", -700, Kind::total}}));
}

TEST(FinancialStatementTest, RevenueAndCostsGiveTheResultAndTheUnbookedResult)
{
    const LedgerSnapshot snapshot =
        snapshotOf({}, {line(3001, -100'000), line(5010, 40'000), line(1930, 60'000)});
    // Credits are shown as positive here, so revenue of -100'000 becomes 100'000 and the cost of
    // 40'000 becomes -40'000. The three totals are running sums, all 60'000 because nothing is
    // booked on financial or later accounts.
    EXPECT_EQ(summary(incomeStatement(snapshot)),
              (std::vector<ExpectedRow>{{"Rörelsens intäkter", 0, Kind::heading},
                                        {"Nettoomsättning", 100'000, Kind::line},
                                        {"Rörelsens kostnader", 0, Kind::heading},
                                        {"Övriga externa kostnader", -40'000, Kind::line},
                                        {"Rörelseresultat", 60'000, Kind::total},
                                        {"Resultat efter finansiella poster", 60'000, Kind::total},
                                        {"Årets resultat", 60'000, Kind::total}}));
    // The 60'000 under equity is computed from the result accounts, as no equity account has been
    // booked. It matches the 60'000 on 1930.
    const BalanceSheet sheet = balanceSheet(snapshot);
    EXPECT_EQ(summary(sheet.equityAndLiabilities),
              (std::vector<ExpectedRow>{{"Eget kapital", 0, Kind::heading},
                                        {"Årets resultat (före bokslut)", 60'000, Kind::line},
                                        {"Summa eget kapital", 60'000, Kind::subtotal},
                                        {"Summa eget kapital och skulder", 60'000, Kind::total}}));
    EXPECT_EQ(summary(sheet.assets),
              (std::vector<ExpectedRow>{{"Omsättningstillgångar", 0, Kind::heading},
                                        {"Kassa och bank", 60'000, Kind::line},
                                        {"Summa omsättningstillgångar", 60'000, Kind::subtotal},
                                        {"Summa tillgångar", 60'000, Kind::total}}));
    EXPECT_TRUE(sheet.balances());
    // The line keeps the balances behind it; other rows keep none.
    const auto& rows = incomeStatement(snapshot).rows;
    // Row 1 is "Nettoomsättning" and row 4 the first total. The size is asserted first because the
    // next check reads element 0.
    ASSERT_EQ(rows[1].accounts.size(), 1U);
    EXPECT_EQ(rows[1].accounts[0].account.number, 3001);
    EXPECT_TRUE(rows[4].accounts.empty());
}

TEST(FinancialStatementTest, ZeroBalanceStillMatchesItsLine)
{
    // Opening 500 and a change of -500 close at zero. What makes a row appear is an account within
    // its range, not an amount, so the section stays, unlike in the empty snapshot.
    const BalanceSheet sheet =
        balanceSheet(snapshotOf({{1510, Money::kronor(500)}}, {line(1510, -500)}));
    EXPECT_EQ(summary(sheet.assets),
              (std::vector<ExpectedRow>{{"Omsättningstillgångar", 0, Kind::heading},
                                        {"Kundfordringar", 0, Kind::line},
                                        {"Summa omsättningstillgångar", 0, Kind::subtotal},
                                        {"Summa tillgångar", 0, Kind::total}}));
}

TEST(FinancialStatementTest, AccountsOutsideTheUsualGroupsCountOnTheRowNearestThem)
{
    // The chart takes 8510 and 8995, which no BAS group names: each counts in the result on a row
    // of its own. 8999 carries a result into equity and is no part of it.
    const LedgerSnapshot snapshot =
        snapshotOf({}, {line(8510, 200), line(8995, 100), line(8999, 300), line(1930, -600)});
    // The three result rows must keep 8510 before the financial total and 8995 after it: 0, then
    // -200, then -200 - 100 = -300. The 300 on 8999 must not show up in any of them.
    const FinancialStatement income = incomeStatement(snapshot);
    std::vector<std::pair<std::string, Money>> rows;
    for (const auto& row : income.rows)
        rows.emplace_back(row.title, row.amount);
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::string, Money>>{
                  {"Rörelseresultat", Money::zero},
                  {"Finansiella poster", Money::zero},
                  {"Övriga finansiella poster", Money::kronor(-200)},
                  {"Resultat efter finansiella poster", Money::kronor(-200)},
                  {"Övriga resultatposter", Money::kronor(-100)},
                  {"Årets resultat", Money::kronor(-300)}}));
    // The balance sheet gives the same result, and the part 8999 has carried apart.
    const BalanceSheet sheet = balanceSheet(snapshot);
    std::vector<std::pair<std::string, Money>> equity;
    for (const auto& row : sheet.equityAndLiabilities.rows)
        equity.emplace_back(row.title, row.amount);
    // The result of -300 is listed in full and the 300 booked on 8999 is taken off on its own row,
    // giving -600. That equals the -600 on 1930, so leaving out either row would unbalance the
    // sheet.
    EXPECT_EQ(equity,
              (std::vector<std::pair<std::string, Money>>{
                  {"Eget kapital", Money::zero},
                  {"Årets resultat", Money::kronor(-300)},
                  {"Avgår: redan fört till eget kapital", Money::kronor(-300)},
                  {"Summa eget kapital", Money::kronor(-600)},
                  {"Summa eget kapital och skulder", Money::kronor(-600)}}));
    EXPECT_TRUE(sheet.balances());
}

TEST(FinancialStatementTest, LineSumsSeveralRangesInInputOrder)
{
    // A small layout of its own, so the test does not depend on the real ones. The gap between the
    // two ranges is deliberate: 1510 lies in it and must be left out.
    const StatementLayout layout{
        {StatementLayout::Heading{"H"},
         StatementLayout::Line{"Två intervall", {{1000, 1099}, {1900, 1999}}},
         StatementLayout::SectionTotal{"S"}}};
    // Filled in a loop: g++ 12 at -O3 takes a braced list of these for maybe uninitialised.
    std::vector<AccountBalance> balances;
    for (const auto& [number, name, opening, change] : {std::tuple{1930, "Bank", 5, 1},
                                                        std::tuple{1010, "Goodwill", 2, 0},
                                                        std::tuple{1510, "Kund", 100, 0}}) {
        AccountBalance balance;
        balance.account = Account{number, name, true};
        balance.opening = Money::kronor(opening);
        balance.change = Money::kronor(change);
        balances.push_back(std::move(balance));
    }
    // The function picks which figure of a balance to show and the 1 keeps its sign. Closing is
    // opening plus change, so the line is 5 + 1 for 1930 and 2 for 1010, giving 8.
    const FinancialStatement statement =
        layout.apply(balances, [](const AccountBalance& b) { return b.closing(); }, 1, {});
    ASSERT_EQ(statement.rows.size(), 3U);
    EXPECT_EQ(statement.rows[1].amount, Money::kronor(8));
    ASSERT_EQ(statement.rows[1].accounts.size(), 2U);
    // 1930 comes first although 1010 belongs to the earlier range: balances are collected in the
    // order given, not range by range.
    EXPECT_EQ(statement.rows[1].accounts[0].account.number, 1930); // input order kept
    EXPECT_EQ(statement.rows[2].kind, Kind::subtotal);
}

TEST(FinancialStatementTest, ThroughCutsLinesAfterTheDay)
{
    const LedgerSnapshot snapshot = snapshotOf({{1930, Money::kronor(1'000)}},
                                               {line(3001, -100, "2025-02-01"),
                                                line(1930, 100, "2025-02-01"),
                                                line(6212, 50, "2025-05-01"),
                                                line(1510, -50, "2025-05-01")});
    // The cut drops lines but leaves the opening balances untouched, so 1930 closes at 1'000 +
    // 100.
    const LedgerSnapshot february = through(snapshot, day("2025-02-28"));
    EXPECT_EQ(february.lines().size(), 2U);
    EXPECT_EQ(february.opening(), snapshot.opening());
    // 6212 and 1510 had no opening balance and no kept line: gone, and their rows with them.
    for (const AccountBalance& balance : february.balances())
        EXPECT_TRUE(balance.account.number == 1930 || balance.account.number == 3001);
    const BalanceSheet sheet = balanceSheet(february);
    EXPECT_EQ(summary(sheet.assets),
              (std::vector<ExpectedRow>{{"Omsättningstillgångar", 0, Kind::heading},
                                        {"Kassa och bank", 1'100, Kind::line},
                                        {"Summa omsättningstillgångar", 1'100, Kind::subtotal},
                                        {"Summa tillgångar", 1'100, Kind::total}}));

    const LedgerSnapshot before = through(snapshot, day("2025-01-31"));
    EXPECT_TRUE(before.lines().empty());
    EXPECT_EQ(incomeStatement(before).bottomLine(), Money::zero);
    // Only the total is left: with no result lines kept the result is zero, and a zero result adds
    // neither a row nor an equity section.
    EXPECT_EQ(balanceSheet(before).equityAndLiabilities.rows.size(), 1U);

    // The day itself is included. Cutting on the date of the last lines keeps them all and gives
    // an equal snapshot.
    EXPECT_EQ(through(snapshot, day("2025-05-01")), snapshot);
}

TEST(FinancialStatementTest, LayoutsListTheirItemsInOrder)
{
    // Counts every item of a layout, including those that give no row for a particular ledger.
    // Adding or removing an item means changing the number here.
    EXPECT_EQ(StatementLayout::incomeStatement().items.size(), 19U);
    EXPECT_EQ(StatementLayout::assets().items.size(), 17U);
    EXPECT_EQ(StatementLayout::equityAndLiabilities().items.size(), 16U);
    // Compares addresses: repeated calls return the same object, not a newly built layout.
    EXPECT_EQ(&StatementLayout::assets(), &StatementLayout::assets());
}

} // namespace
} // namespace varnolt
