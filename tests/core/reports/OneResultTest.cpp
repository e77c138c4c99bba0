/*
 * Checks that one set of books gives the same result and the same total of assets wherever they
 * are stated. Account changes in öre are put on a fixed opening balance by ledgerOf, and
 * expectOneResult compares the statements, the trial balance and the tax forms with
 * Ledger::yearResult, then books the closing for two legal forms and compares again. One test
 * feeds it hand-picked books, the other 400 rounds of random ones.
 */
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/LegalFormRules.h"
#include "core/reports/FinancialStatement.h"
#include "core/reports/Reports.h"
#include "core/yearend/TaxForms.h"
#include "support/LedgerFixture.h"

namespace varnolt {
namespace {

using testing::AccountChanges;
using testing::ledgerOf;

// The two amounts cancel out, so the books balance whenever the changes laid on top of them sum to
// zero.
const AccountAmounts opening{{1930, Money::kronor(50'000)}, {2081, Money::kronor(-50'000)}};

std::optional<Money> rowAmount(const FinancialStatement& statement, const std::string& title)
{
    // The first row with the title wins. An empty result means that there is no such row, which
    // callers can tell from a row of zero.
    for (const auto& row : statement.rows)
        if (row.title == title)
            return row.amount;
    return std::nullopt;
}

std::optional<std::int64_t> fieldAmount(const std::vector<NEForm::Field>& fields,
                                        const std::string& code)
{
    for (const auto& field : fields)
        if (field.code == code)
            return field.amount;
    return std::nullopt;
}

// The fields of `fields` whose code is among `codes`, each counted as `sign` of its mapping says.
template <typename Mapping>
std::int64_t sumOf(const std::vector<NEForm::Field>& fields,
                   const std::vector<Mapping>& mappings,
                   bool costsCountDown)
{
    // A mapping whose field is not on the form adds nothing. With costsCountDown, a field that is
    // not creditPositive is subtracted, since the result fields state costs as positive amounts;
    // the balance fields are added as they stand.
    std::int64_t sum = 0;
    for (const auto& mapping : mappings)
        if (auto amount = fieldAmount(fields, mapping.code))
            sum += costsCountDown && !mapping.creditPositive ? -*amount : *amount;
    return sum;
}

// Copies the half-open range from `from` up to but not including `to`, so part(m, 0, 9) and
// part(m, 9, m.size()) split a list without overlap. Both indices must lie within the list.
template <typename Mapping>
std::vector<Mapping> part(const std::vector<Mapping>& mappings, std::size_t from, std::size_t to)
{
    return {mappings.begin() + static_cast<std::ptrdiff_t>(from),
            mappings.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Everything a year says about its result and its assets agrees: the income statement, the
// balance sheet (with the part lines on 8999 already carried shown apart), the trial balance, the
// corporate tax, NE and INK2 (each field within a krona of its sum and adding up to the form's
// totals, the result and the assets cut to whole kronor toward zero); and after the closing the
// same figures stand.
void expectOneResult(const AccountChanges& changes)
{
    const LedgerSnapshot ledger = ledgerOf(changes, opening);
    const Money year = Ledger::yearResult(ledger.balances());
    // Integer division cuts toward zero for losses too: -150 öre becomes -1 krona, not -2.
    const std::int64_t kronor = year.ore / 100;
    // What lines on 8999 have carried into equity already.
    Money inEquity = Money::zero;
    // The change on 8999 is a debit when a profit has been carried, so it has the same sign as the
    // result. With a result of 8'050'000 öre and 300'000 on 8999, 7'750'000 is left to carry.
    for (const auto& balance : ledger.balances())
        if (balance.account.number == 8999)
            inEquity += balance.change;

    EXPECT_EQ(incomeStatement(ledger).bottomLine(), year);
    const BalanceSheet sheet = balanceSheet(ledger);
    EXPECT_TRUE(sheet.balances());
    const Money assets = sheet.assets.bottomLine();
    // The sheet words its result rows differently once something has been carried. Without it, a
    // missing row counts as zero, which passes only when the year's result is zero as well.
    if (inEquity.isZero()) {
        EXPECT_EQ(rowAmount(sheet.equityAndLiabilities, "Årets resultat (före bokslut)")
                      .value_or(Money::zero),
                  year);
    } else {
        EXPECT_EQ(rowAmount(sheet.equityAndLiabilities, "Årets resultat"), year);
        EXPECT_EQ(rowAmount(sheet.equityAndLiabilities, "Avgår: redan fört till eget kapital"),
                  -inEquity);
    }
    // A net debit on the tax or the VAT accounts stands among the assets, never as a negative
    // debt.
    for (const char* debt : {"Skatteskulder", "Moms och punktskatter"})
        EXPECT_GE(rowAmount(sheet.equityAndLiabilities, debt).value_or(Money::zero), Money::zero)
            << debt;
    EXPECT_EQ(Ledger::resultToCarry(ledger.balances()), year - inEquity);

    const Company company;
    const FiscalYear fiscalYear = FiscalYear::calendarYear(2024);
    const ReportDocument trialBalance = Reports::trialBalance(ledger, company, fiscalYear);
    // The result is read from the last block, and std::get throws if that block is not a
    // paragraph.
    const auto& paragraph = std::get<ReportDocument::Paragraph>(trialBalance.blocks.back());
    EXPECT_EQ(paragraph.text, "Årets resultat hittills: " + year.formattedAmount() + " kr");

    const NEForm ne(ledger);
    EXPECT_EQ(fieldAmount(ne.result, "R11"), kronor);
    // The fields are whole kronor but must still add up to the cut total, so cutting each one by
    // itself is not enough. In the loss case below, 15 000,60 and 16 000,60 in costs would give 31
    // 000, while the loss after 0,20 in sales is 31 001.
    EXPECT_EQ(sumOf(ne.result, NEForm::resultMappings(), true), kronor) << "R1-R10 add to R11";
    const auto& neBalance = NEForm::balanceMappings();
    // The split goes by position: the first nine mappings are the asset side, the rest equity and
    // liabilities. Both sides must reach the same cut total, so a mapping added or moved in the
    // list shifts this boundary.
    EXPECT_EQ(sumOf(ne.balance, part(neBalance, 0, 9), false), assets.ore / 100) << "B1-B9";
    EXPECT_EQ(sumOf(ne.balance, part(neBalance, 9, neBalance.size()), false), assets.ore / 100)
        << "B10-B16";

    const INK2Form ink2(ledger, std::nullopt);
    // A loss has a field of its own and is stated there as a positive amount, hence the changed
    // sign.
    EXPECT_EQ(fieldAmount(ink2.result, kronor < 0 ? "3.27" : "3.26"),
              kronor < 0 ? -kronor : kronor);
    EXPECT_EQ(sumOf(ink2.result, INK2Form::resultMappings(), true), kronor)
        << "3.1-3.25 add to 3.26 or 3.27";
    const auto& ink2Balance = INK2Form::balanceMappings();
    // As on NE, the split is by position, here after the first 26 mappings.
    EXPECT_EQ(sumOf(ink2.balance, part(ink2Balance, 0, 26), false), assets.ore / 100) << "2.1-2.26";
    EXPECT_EQ(sumOf(ink2.balance, part(ink2Balance, 26, ink2Balance.size()), false),
              assets.ore / 100)
        << "2.27-2.50";
    EXPECT_GE(fieldAmount(ink2.balance, "2.49").value_or(0), 0) << "no negative tax debt";
    // Compared in exact öre, unlike the form fields above.
    EXPECT_EQ(ink2.tax.resultBeforeAllocationAndTax - ink2.tax.bookedAllocation
                  - ink2.tax.bookedTax,
              year);

    // The closing books what is not in equity yet; every figure of the year stays.
    for (LegalForm form : {LegalForm::soleProprietorship, LegalForm::limitedCompany}) {
        AccountChanges closed = changes;
        // The lines are built from what is left to carry, not from the whole result, so that an
        // amount already on 8999 is not booked twice. They are added to a copy, so each legal form
        // starts from the same books.
        for (const auto& [account, amount] :
             rules(form).resultLines(Ledger::resultToCarry(ledger.balances())))
            closed.emplace_back(account, amount.ore);
        const LedgerSnapshot after = ledgerOf(closed, opening);
        EXPECT_EQ(incomeStatement(after).bottomLine(), year);
        EXPECT_EQ(Ledger::yearResult(after.balances()), year);
        EXPECT_EQ(Ledger::resultToCarry(after.balances()), Money::zero);
        const BalanceSheet closedSheet = balanceSheet(after);
        EXPECT_TRUE(closedSheet.balances());
        EXPECT_EQ(closedSheet.assets.bottomLine(), assets);
        // The row has to be gone: an optional that holds zero would still count as true and fail
        // here.
        EXPECT_FALSE(rowAmount(closedSheet.equityAndLiabilities, "Årets resultat (före bokslut)"));
        EXPECT_EQ(NEForm(after).balance, ne.balance);
        EXPECT_EQ(NEForm(after).result, ne.result);
        EXPECT_EQ(INK2Form(after, std::nullopt).balance, ink2.balance);
    }
}

// Books on the accounts the statements and forms treat apart, each with its öre.
TEST(OneResultTest, EveryStatementFormAndStepGiveOneResultAndOneTotalOfAssets)
{
    struct Case
    {
        const char* name;
        // Pairs of account and öre, debit positive. An account may occur several times.
        AccountChanges changes;
    };

    // The changes of each case sum to zero, as expectOneResult needs for a sheet that balances.
    // The odd öre make the cutting to kronor matter. In the VAT claim, 250'008 in input VAT
    // against 100'017 in output VAT leaves a net debit of 149'991 öre. In the last case a tax
    // claim of 1'200'090 stands beside a VAT debt of 700'045, and the two must not be netted.
    const Case cases[] = {
        {"the closing entry booked by hand before the closing",
         {{1930, 8'050'000}, {3001, -8'050'000}, {8999, 300'000}, {2099, -300'000}}},
        {"a line on 8999 against the bank",
         {{1930, 1'000'050}, {3001, -1'000'050}, {8999, -20'025}, {1930, 20'025}}},
        {"financial items and appropriations outside the usual groups",
         {{1930, 1'234'567},
          {8650, -1'234'567},
          {8510, 9'999},
          {1930, -9'999},
          {8995, 50'049},
          {2099, -50'049},
          {3001, -70'051},
          {1510, 70'051}}},
        {"paid tax above the computed: a tax claim",
         {{2518, 4'366'550},
          {1930, -4'366'550},
          {2512, -1'000'025},
          {8910, 1'000'025},
          {3001, -2'000'075},
          {1930, 2'000'075}}},
        {"more input VAT than output VAT: a VAT claim",
         {{4010, 1'000'033},
          {2641, 250'008},
          {1930, -1'250'041},
          {3001, -400'066},
          {2611, -100'017},
          {1930, 500'083}}},
        {"a loss year whose fields lose a krona each when cut",
         {{5010, 1'500'060},
          {1930, -1'500'060},
          {7010, 1'600'060},
          {1930, -1'600'060},
          {3001, -20},
          {1510, 20}}},
        {"tax and VAT claims beside a debt on the other",
         {{2510, 1'200'090},
          {2611, -700'045},
          {1930, -500'045},
          {3001, -60'070},
          {1930, 60'070},
          {8999, 10'000},
          {2019, -10'000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOneResult(c.changes);
    }
}

// Any account the chart takes, the stray ranges and the closing's own 8999 drawn often.
std::int64_t anyAccount(std::mt19937& random)
{
    static const std::int64_t often[] = {8500, 8650, 8799, 8800, 8805, 8812, 8990,
                                         8998, 8999, 4850, 2611, 2641, 2650, 2512,
                                         2518, 1930, 3001, 1305, 1505, 2050, 2405};
    // One draw in three comes from the list. The rest are spread over 1000 to 8999, where a listed
    // account can turn up too.
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
        return often[std::uniform_int_distribution<std::size_t>(0, std::size(often) - 1)(random)];
    return std::uniform_int_distribution<std::int64_t>(1000, 8999)(random);
}

TEST(OneResultTest, AnyYearOnAnyChartGivesOneResultAndOneTotalOfAssets)
{
    // The fixed seed repeats the same books on every run with the same standard library. The
    // standard fixes the engine's numbers but not how the distributions use them, so another
    // library may draw other books.
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round) {
        AccountChanges changes;
        const int vouchers = std::uniform_int_distribution<int>(1, 12)(random);
        for (int v = 0; v < vouchers; ++v) {
            const std::int64_t ore =
                std::uniform_int_distribution<std::int64_t>(1, 9'000'000)(random);
            // Each voucher is a debit and an equal credit, so the books balance whatever accounts
            // are drawn. Both draws may give the same account, and the voucher then cancels out.
            changes.emplace_back(anyAccount(random), ore);
            changes.emplace_back(anyAccount(random), -ore);
        }
        // Printed with a failure as "account:öre" pairs, which can be copied into a named case
        // above.
        std::string described;
        for (const auto& [account, ore] : changes)
            described += std::to_string(account) + ":" + std::to_string(ore) + " ";
        SCOPED_TRACE(described);
        expectOneResult(changes);
    }
}

} // namespace
} // namespace varnolt
