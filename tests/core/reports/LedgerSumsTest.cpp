/*
 * Checks that LedgerSums condenses a snapshot's ledger lines to one sum per day and account
 * without changing the balances they lead to. One unordered set of lines goes in through
 * LedgerSums::of, and the result is compared with the expected sums, with the same sums handed
 * straight to the constructor, and with snapshots cut at three different days. Debits are positive
 * and credits negative throughout.
 */
#include "core/reports/LedgerSums.h"

#include <vector>

#include "core/reports/FinancialStatement.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

Money kr(std::int64_t kronor)
{
    return Money::kronor(kronor);
}

LedgerLine kronorLine(const char* date, std::int64_t account, std::int64_t kronor)
{
    LedgerLine l;
    l.date = day(date);
    l.account = account;
    l.amount = kr(kronor);
    return l;
}

TEST(LedgerSumsTest, SumPerDayAndAccountAndCutAtTheEndOfADay)
{
    // Neither 2081, which has an opening balance, nor 1910, which has lines, is in this chart, so
    // both must pass through the sums without an account to look up.
    const std::vector<Account> chart{{1930, "Företagskonto", true}, {3001, "Försäljning", true}};
    const LedgerSnapshot snapshot(chart,
                                  {{1930, kr(100)}, {2081, kr(-100)}},
                                  {kronorLine("2025-03-02", 3001, -40),
                                   kronorLine("2025-03-01", 1930, 50),
                                   kronorLine("2025-03-01", 3001, -50),
                                   kronorLine("2025-03-02", 1930, 40),
                                   kronorLine("2025-03-02", 1910, 7),
                                   kronorLine("2025-03-02", 1910, -7),
                                   kronorLine("2025-03-01", 1930, 10),
                                   kronorLine("2025-03-01", 3001, -10)});
    const LedgerSums sums = LedgerSums::of(snapshot);

    // In day and account order, one per pair; lines that cancel out keep their sum of zero.
    EXPECT_EQ(sums.sums(),
              (std::vector<DaySum>{{day("2025-03-01"), 1930, kr(60)},
                                   {day("2025-03-01"), 3001, kr(-60)},
                                   {day("2025-03-02"), 1910, kr(0)},
                                   {day("2025-03-02"), 1930, kr(40)},
                                   {day("2025-03-02"), 3001, kr(-40)}}));
    EXPECT_EQ(sums.balances(), snapshot.balances());
    // Given in pieces and out of order, the same sums.
    EXPECT_EQ(LedgerSums(chart,
                         snapshot.opening(),
                         {{day("2025-03-02"), 3001, kr(-40)},
                          {day("2025-03-01"), 1930, kr(60)},
                          {day("2025-03-02"), 1930, kr(40)},
                          {day("2025-03-01"), 3001, kr(-20)},
                          {day("2025-03-02"), 1910, kr(0)},
                          {day("2025-03-01"), 3001, kr(-40)}}),
              sums);

    // The day before the first line, the first day with lines and the last: cutting the sums must
    // equal summing the cut snapshot.
    for (const char* through : {"2025-02-28", "2025-03-01", "2025-03-02"}) {
        SCOPED_TRACE(through);
        EXPECT_EQ(sums.through(day(through)),
                  LedgerSums::of(varnolt::through(snapshot, day(through))));
    }
    // Named accounts: GCC 12 at -O3 takes the names of accounts built inside a braced vector of
    // balances for uninitialised.
    const Account bank{1930, "Företagskonto", true};
    const Account unknown{2081, "Okänt konto", true};
    const std::vector<AccountBalance> opening{{bank, kr(100), kr(0)}, {unknown, kr(-100), kr(0)}};
    // With no line left, the two opening balances remain, each with a change of zero. 2081 is
    // missing from the chart and gets the name used here.
    EXPECT_EQ(sums.through(day("2025-02-28")).balances(), opening);
    // 3001 holds -60 and -40 kronor over the two days; that credit of 100 reads as a profit of
    // +100.
    EXPECT_EQ(sums.yearResult(), kr(100));
}

} // namespace
} // namespace varnolt
