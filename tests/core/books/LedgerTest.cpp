/*
 * Checks how voucher lines and opening balances become account rows, running balances and a year's
 * result. The helpers at the top build lines, a chart and one small year worked out by hand, which
 * several tests reuse. Ledger::balances and Ledger::generalLedger take the same three inputs and
 * must agree on accounts and closing amounts; resultToCarry then works from the balance rows. The
 * last tests cover LedgerSnapshot, which has to follow each change to its inputs, and the stored
 * form of a line. Debits are positive and credits negative throughout.
 */
#include "core/books/Ledger.h"

#include <algorithm>

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

// Takes whole kronor, whereas Money{...} takes hundredths: kr(1) equals Money{100}.
Money kr(std::int64_t kronor)
{
    return Money::kronor(kronor);
}

// Gives both the line and its voucher a new id, so two lines with the same series and number still
// belong to different vouchers unless the caller sets voucherId.
LedgerLine ledgerLine(VoucherSeries series,
                      std::int64_t number,
                      const char* date,
                      std::int64_t account,
                      Money amount,
                      std::string note = "")
{
    return LedgerLine{Uuid::random(),
                      Uuid::random(),
                      series,
                      number,
                      day(date),
                      "Verifikation",
                      account,
                      amount,
                      std::move(note)};
}

// One voucher: its lines share the voucher id.
std::vector<LedgerLine> voucher(VoucherSeries series,
                                std::int64_t number,
                                const char* date,
                                std::initializer_list<std::pair<std::int64_t, Money>> lines)
{
    const auto voucherId = Uuid::random();
    std::vector<LedgerLine> result;
    for (const auto& [account, amount] : lines) {
        // The line comes with a voucher id of its own, which is replaced so that all lines of the
        // voucher share one. The line ids stay different.
        auto line = ledgerLine(series, number, date, account, amount);
        line.voucherId = voucherId;
        result.push_back(line);
    }
    return result;
}

// 6110 is inactive on purpose, and 1111 and 9999 are left out, so that tests can use both kinds of
// exception.
std::vector<Account> smallChart()
{
    return {Account{1930, "Företagskonto", true},
            Account{2010, "Eget kapital", true},
            Account{2611, "Utgående moms på försäljning inom Sverige, 25 %", true},
            Account{3001, "Försäljning inom Sverige, 25 % moms", true},
            Account{5010, "Lokalhyra", true},
            Account{6110, "Kontorsmateriel", false},
            Account{6570, "Bankkostnader", true}};
}

// A small year, checked by hand:
//   opening 1930 +10 000, 2010 −10 000;
//   A1 2024-01-15 sale: 1930 +1 250, 3001 −1 000, 2611 −250;
//   A2 2024-02-01 rent: 5010 +400, 1930 −400;
//   A3 2024-02-01 bank fee booked and reversed the same day: 6570 +50, 1930 −50, then back.
std::vector<LedgerLine> smallYearLines()
{
    std::vector<LedgerLine> lines;
    // Joins four balanced vouchers into nine lines. The reversal is a voucher of its own, number
    // 4. Ids are new on each call, so a test that compares lines must hold on to one result.
    for (auto&& v :
         {voucher(VoucherSeries::general,
                  1,
                  "2024-01-15",
                  {{1930, kr(1250)}, {3001, kr(-1000)}, {2611, kr(-250)}}),
          voucher(VoucherSeries::general, 2, "2024-02-01", {{5010, kr(400)}, {1930, kr(-400)}}),
          voucher(VoucherSeries::general, 3, "2024-02-01", {{6570, kr(50)}, {1930, kr(-50)}}),
          voucher(VoucherSeries::general, 4, "2024-02-01", {{6570, kr(-50)}, {1930, kr(50)}})})
        lines.insert(lines.end(), v.begin(), v.end());
    return lines;
}

// The amounts add up to zero, as opening balances must. 3001 has a zero opening and also has lines
// in the small year, so its row does not depend on this entry.
const AccountAmounts smallYearOpening{{1930, kr(10000)}, {2010, kr(-10000)}, {3001, Money::zero}};

TEST(LedgerTest, BalancesOfASmallYear)
{
    const auto rows = Ledger::balances(smallYearOpening, smallYearLines(), smallChart());

    struct Row
    {
        std::int64_t account;
        Money opening;
        Money change;
        Money closing;
    };

    // Only accounts with an opening balance or a line get a row, so 6110 is absent although the
    // chart has it. For 1930 the change is 1250 − 400 − 50 + 50 = 850, and 10000 + 850 gives
    // 10850. The closing column adds up to zero, a quick check after editing the figures.
    const Row expected[] = {
        {1930, kr(10000), kr(850), kr(10850)},
        {2010, kr(-10000), Money::zero, kr(-10000)},
        {2611, Money::zero, kr(-250), kr(-250)},
        {3001, Money::zero, kr(-1000), kr(-1000)},
        {5010, Money::zero, kr(400), kr(400)},
        // Lines that cancel still give a row.
        {6570, Money::zero, Money::zero, Money::zero},
    };
    // Stops the test on a wrong count, because the loop indexes both sequences by the same
    // position.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].account);
        EXPECT_EQ(rows[i].account.number, expected[i].account);
        EXPECT_EQ(rows[i].id(), expected[i].account);
        EXPECT_EQ(rows[i].opening, expected[i].opening);
        EXPECT_EQ(rows[i].change, expected[i].change);
        EXPECT_EQ(rows[i].closing(), expected[i].closing);
    }
    EXPECT_EQ(rows[0].account.name, "Företagskonto");
    // Income 1 000 less costs 400 and 50 − 50.
    EXPECT_EQ(Ledger::resultToCarry(rows), kr(600));
}

// The two reports are compared row by row, so a change to which accounts are shown has to be made
// in both.
TEST(LedgerTest, GeneralLedgerOfASmallYear)
{
    const auto lines = smallYearLines();
    const auto ledger = Ledger::generalLedger(smallYearOpening, lines, smallChart());
    const auto rows = Ledger::balances(smallYearOpening, lines, smallChart());
    ASSERT_EQ(ledger.size(), rows.size());
    std::size_t entryCount = 0;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        EXPECT_EQ(ledger[i].account, rows[i].account);
        EXPECT_EQ(ledger[i].opening, rows[i].opening);
        EXPECT_EQ(ledger[i].closing(), rows[i].closing());
        entryCount += ledger[i].entries.size();
    }
    // Each of the nine lines must land under one account: none lost, none listed twice.
    EXPECT_EQ(entryCount, lines.size());

    // Rows ascend by account number, which puts 1930 first and 2010 second.
    const auto& bank = ledger[0];
    ASSERT_EQ(bank.entries.size(), 4u);
    // Starts from the opening 10000: +1250 gives 11250, −400 gives 10850, −50 gives 10800 and +50
    // gives 10850 again.
    const std::int64_t balances[] = {11250, 10850, 10800, 10850};
    const char* references[] = {"A1", "A2", "A3", "A4"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bank.entries[i].balance, kr(balances[i]));
        EXPECT_EQ(bank.entries[i].line.reference(), references[i]);
    }
    // 2010 has an opening balance but no lines. It is still listed, and its closing amount falls
    // back to the opening one.
    EXPECT_TRUE(ledger[1].entries.empty());
    EXPECT_EQ(ledger[1].closing(), kr(-10000));
}

// Accounts in the chart do not create rows by themselves, and a result without rows is zero.
TEST(LedgerTest, EmptyYear)
{
    EXPECT_TRUE(Ledger::balances({}, {}, smallChart()).empty());
    EXPECT_TRUE(Ledger::generalLedger({}, {}, smallChart()).empty());
    EXPECT_EQ(Ledger::resultToCarry({}), Money::zero);
}

// Lines are never dropped because of their account. An inactive account keeps its name and flag
// from the chart, and an unknown one gets a placeholder that is marked active.
TEST(LedgerTest, AccountsOutsideTheChartAndInactiveAccounts)
{
    const std::vector<LedgerLine> lines{
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 6110, kr(80)),
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 9999, kr(-80))};
    // 1111 occurs only in the opening balances, which is enough to give it a row.
    const auto rows = Ledger::balances({{1111, kr(5)}}, lines, smallChart());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].account, (Account{1111, "Okänt konto", true}));
    EXPECT_EQ(rows[0].opening, kr(5));
    EXPECT_EQ(rows[1].account, (Account{6110, "Kontorsmateriel", false}));
    EXPECT_EQ(rows[2].account, (Account{9999, "Okänt konto", true}));
    // 9999 lies outside classes 1 and 2, so it counts in the result like class 8.
    EXPECT_EQ(Ledger::resultToCarry(rows), Money::zero);
}

// The chart and the lines are both reversed, so neither input may decide the order of the rows.
TEST(LedgerTest, RowsAscendWhateverTheInputOrder)
{
    auto chart = smallChart();
    std::reverse(chart.begin(), chart.end());
    auto lines = smallYearLines();
    std::reverse(lines.begin(), lines.end());
    const auto rows = Ledger::balances(smallYearOpening, lines, chart);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.account.number < b.account.number;
    }));
    // The two sets of lines have different ids, yet the rows are equal: a balance row holds sums
    // and nothing that identifies a line.
    EXPECT_EQ(rows, Ledger::balances(smallYearOpening, smallYearLines(), smallChart()));
}

TEST(LedgerTest, ResultIgnoresOpeningBalancesAndBalanceSheetLines)
{
    const std::vector<LedgerLine> balanceSheetOnly{
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 1930, kr(100)),
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 2010, kr(-100))};
    // The result uses the change during the year, so an opening amount of −5000 on an income
    // account adds nothing, and lines in classes 1 and 2 are left out.
    EXPECT_EQ(Ledger::resultToCarry(
                  Ledger::balances({{3001, kr(-5000)}}, balanceSheetOnly, smallChart())),
              Money::zero);
    const std::vector<LedgerLine> loss{
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 5010, kr(300)),
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 1930, kr(-300))};
    // The sign is turned: a cost is a positive debit of 300, and the result is −300, a loss.
    EXPECT_EQ(Ledger::resultToCarry(Ledger::balances({}, loss, smallChart())), kr(-300));
}

TEST(LedgerTest, ChronologicalOrder)
{
    // Account and amount are fixed, since only date, series and number should affect the order.
    const auto a = [](VoucherSeries s, std::int64_t n, const char* d) {
        return ledgerLine(s, n, d, 1930, kr(1));
    };
    using S = VoucherSeries;
    // Each pair in strictly increasing order.
    const std::pair<LedgerLine, LedgerLine> ordered[] = {
        {a(S::general, 1, "2024-02-10"), a(S::general, 1, "2024-03-02")},
        {a(S::vat, 9, "2023-12-31"), a(S::general, 1, "2024-01-01")},
        {a(S::general, 5, "2024-03-02"), a(S::closing, 1, "2024-03-02")},
        {a(S::closing, 5, "2024-03-02"), a(S::invoices, 1, "2024-03-02")},
        {a(S::invoices, 5, "2024-03-02"), a(S::vat, 1, "2024-03-02")},
        {a(S::general, 9, "2024-03-02"), a(S::general, 10, "2024-03-02")},
    };
    // Date decides first, then series in the order general, closing, invoices, vat, then number.
    // The higher number in the earlier series, such as 5 before 1, shows that series outranks
    // number. 9 before 10 shows that numbers are not compared as text, where "A10" would come
    // before "A9".
    for (const auto& [first, second] : ordered) {
        SCOPED_TRACE(first.reference() + " " + first.date.description());
        EXPECT_TRUE(LedgerLine::chronological(first, second));
        // The swapped call must be false as well, since sorting needs a strict order.
        EXPECT_FALSE(LedgerLine::chronological(second, first));
    }
    const auto one = a(S::general, 3, "2024-03-02");
    const auto two = a(S::general, 3, "2024-03-02");
    // These lines have different ids but tie in both directions. The ids must not break the tie,
    // or lines within a voucher would be reordered at random.
    EXPECT_FALSE(LedgerLine::chronological(one, two));
    EXPECT_FALSE(LedgerLine::chronological(two, one));
}

TEST(LedgerTest, GeneralLedgerSortsStablyWithRunningBalance)
{
    using S = VoucherSeries;
    // Given out of order; the two lines of M1 must keep their given order.
    std::vector<LedgerLine> lines{
        ledgerLine(S::vat, 1, "2024-05-01", 1930, kr(-200), "second of M1"),
        ledgerLine(S::general, 10, "2024-05-01", 1930, kr(500)),
        ledgerLine(S::vat, 1, "2024-05-01", 1930, kr(100), "third of M1"),
        ledgerLine(S::general, 9, "2024-05-01", 1930, kr(-100)),
        ledgerLine(S::invoices, 1, "2024-04-30", 1930, kr(50)),
    };
    // Makes the two vat lines part of one voucher. The note is what tells them apart below, as
    // both have the reference M1.
    lines[0].voucherId = lines[2].voucherId;
    const auto ledger = Ledger::generalLedger({{1930, kr(1000)}}, lines, smallChart());
    ASSERT_EQ(ledger.size(), 1u);
    std::vector<std::string> order;
    std::vector<Money> balances;
    for (const auto& entry : ledger[0].entries) {
        order.push_back(entry.line.reference()
                        + (entry.line.note.empty() ? "" : " " + entry.line.note));
        balances.push_back(entry.balance);
    }
    // F1 comes first because it is a day earlier, although its series sorts after A.
    EXPECT_EQ(order,
              (std::vector<std::string>{"F1", "A9", "A10", "M1 second of M1", "M1 third of M1"}));
    // Balances are built after sorting. From 1000: +50 is 1050, −100 is 950, +500 is 1450, −200 is
    // 1250 and +100 is 1350. Adding in the given order would end on the same amount but show wrong
    // steps on the way.
    EXPECT_EQ(balances, (std::vector<Money>{kr(1050), kr(950), kr(1450), kr(1250), kr(1350)}));
    EXPECT_EQ(ledger[0].closing(), kr(1350));
    // An entry is identified by its line, here the one given last and sorted first.
    EXPECT_EQ(ledger[0].entries[0].id(), lines[4].id);
}

// The first entry must already include the opening balance: 1000 + 500 = 1500, then 1500 − 200 =
// 1300. The balance list reaches the same closing amount without entries.
TEST(LedgerTest, RunningBalanceFromTheOpeningBalance)
{
    const std::vector<LedgerLine> lines{
        ledgerLine(VoucherSeries::general, 1, "2024-03-01", 1930, kr(500)),
        ledgerLine(VoucherSeries::general, 2, "2024-03-02", 1930, kr(-200))};
    const AccountAmounts opening{{1930, kr(1000)}};
    const auto ledger = Ledger::generalLedger(opening, lines, smallChart());
    ASSERT_EQ(ledger[0].entries.size(), 2u);
    EXPECT_EQ(ledger[0].entries[0].balance, kr(1500));
    EXPECT_EQ(ledger[0].entries[1].balance, kr(1300));
    EXPECT_EQ(ledger[0].closing(), kr(1300));
    EXPECT_EQ(Ledger::balances(opening, lines, smallChart())[0].closing(), kr(1300));
}

// Each setter is followed by a read, which would expose balances left over from the earlier
// inputs.
TEST(LedgerTest, SnapshotKeepsItsBalancesDerived)
{
    LedgerSnapshot snapshot(smallChart(), smallYearOpening, smallYearLines());
    EXPECT_EQ(snapshot.balances(),
              Ledger::balances(smallYearOpening, smallYearLines(), smallChart()));
    EXPECT_EQ(snapshot.yearResult(), kr(600));
    EXPECT_EQ(snapshot.generalLedger().size(), 6u);

    // Taken before the changes below. It must keep its own lines and balances, which the later
    // check for 600 confirms.
    const LedgerSnapshot copy = snapshot;
    // Cut off after January: only the sale remains.
    auto lines = snapshot.lines();
    // Works on a local copy of the lines; the snapshot changes only through setLines.
    std::erase_if(lines, [](const LedgerLine& l) { return l.date > day("2024-01-31"); });
    snapshot.setLines(lines);
    EXPECT_EQ(snapshot.balances(), Ledger::balances(smallYearOpening, lines, smallChart()));
    // With the rent and the bank fee gone, only the income of 1000 is left.
    EXPECT_EQ(snapshot.yearResult(), kr(1000));
    EXPECT_EQ(copy.yearResult(), kr(600));
    EXPECT_NE(snapshot, copy);

    snapshot.setOpening({});
    // 1930 is still first, now because of the sale line alone, since its opening amount is gone.
    EXPECT_EQ(snapshot.balances().front().opening, Money::zero);
    snapshot.setAccounts({});
    // Without a chart the row remains and only the name is lost, so the amounts do not depend on
    // the chart.
    EXPECT_EQ(snapshot.balances().front().account.name, "Okänt konto");
    EXPECT_TRUE(LedgerSnapshot().balances().empty());
}

// The reference is the series letter followed by the number, and the series is stored as that
// letter, not as the enumerator name. Amounts are stored as whole hundredths, so −123.45 kr is
// written as -12345 with no rounding.
TEST(LedgerTest, LedgerLineCodedForm)
{
    const auto line = ledgerLine(VoucherSeries::vat, 7, "2024-04-12", 2650, Money{-12345}, "Moms");
    EXPECT_EQ(line.reference(), "M7");
    const Json json = toJson(line);
    // As many keys as ledgerLine sets members.
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(json["series"], "M");
    EXPECT_EQ(json["date"], "2024-04-12");
    EXPECT_EQ(json["amount"], -12345);
    EXPECT_EQ(fromJson<LedgerLine>(json), line);
    Json noNote = json;
    // An empty note is still written, so a missing key is an error and is not read as empty.
    noNote.erase("note");
    EXPECT_THROW(fromJson<LedgerLine>(noNote), DecodingError);
}

} // namespace
} // namespace varnolt
