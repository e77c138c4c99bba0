#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/LegalFormRules.h"
#include "core/reports/FinancialStatement.h"
#include "core/yearend/TaxForms.h"
#include "support/LedgerFixture.h"

namespace varnolt {
namespace {

using testing::AccountChanges;
using testing::ledgerOf;

std::optional<Money> rowAmount(const FinancialStatement& statement, const std::string& title)
{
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

// Any account the chart takes, the stray ranges and the closing's own 8999 drawn often.
std::int64_t anyAccount(std::mt19937& random)
{
    static const std::int64_t often[] = {8500,
                                         8650,
                                         8799,
                                         8800,
                                         8805,
                                         8812,
                                         8990,
                                         8998,
                                         8999,
                                         4850,
                                         2611,
                                         2641,
                                         2650,
                                         2512,
                                         1930,
                                         3001};
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
        return often[std::uniform_int_distribution<std::size_t>(0, std::size(often) - 1)(random)];
    return std::uniform_int_distribution<std::int64_t>(1000, 8999)(random);
}

// Balanced vouchers of whole kronor (the forms are in whole kronor, so every figure is exact).
AccountChanges anyYear(std::mt19937& random)
{
    AccountChanges changes;
    const int vouchers = std::uniform_int_distribution<int>(1, 12)(random);
    for (int v = 0; v < vouchers; ++v) {
        const std::int64_t kronor = std::uniform_int_distribution<std::int64_t>(1, 90'000)(random);
        changes.emplace_back(anyAccount(random), kronor * 100);
        changes.emplace_back(anyAccount(random), -kronor * 100);
    }
    return changes;
}

// The result as the INK2 result fields add it up: credits count up, debits down.
std::int64_t ink2LinesSum(const INK2Form& form)
{
    std::int64_t sum = 0;
    for (const auto& mapping : INK2Form::resultMappings())
        if (auto amount = fieldAmount(form.result, mapping.code))
            sum += mapping.creditPositive ? *amount : -*amount;
    return sum;
}

// A year has one result: the income statement, the balance sheet, the closing, NE and INK2 give
// the same for lines on any account the chart takes, before the closing and after it.
TEST(OneResultTest, EveryStatementFormAndTheClosingAgreeOnAnyChart)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round) {
        const AccountChanges changes = anyYear(random);
        const LedgerSnapshot ledger =
            ledgerOf(changes, {{1930, Money::kronor(50'000)}, {2081, Money::kronor(-50'000)}});
        std::string described;
        for (const auto& [account, ore] : changes)
            described += std::to_string(account) + ":" + std::to_string(ore / 100) + " ";
        SCOPED_TRACE(described);

        const Money year = Ledger::yearResult(ledger.balances());
        // What lines on 8999 have carried into equity already.
        Money inEquity = Money::zero;
        for (const auto& balance : ledger.balances())
            if (balance.account.number == 8999)
                inEquity += balance.change;

        EXPECT_EQ(incomeStatement(ledger).bottomLine(), year);
        EXPECT_EQ(rowAmount(incomeStatement(ledger), "Årets resultat"), year);
        const BalanceSheet sheet = balanceSheet(ledger);
        EXPECT_TRUE(sheet.balances());
        // The part not in equity yet stands as the unbooked row.
        EXPECT_EQ(rowAmount(sheet.equityAndLiabilities, "Årets resultat (före bokslut)")
                      .value_or(Money::zero),
                  year - inEquity);
        EXPECT_EQ(Ledger::result(ledger.balances()), year - inEquity);

        const NEForm ne(ledger);
        EXPECT_EQ(fieldAmount(ne.result, "R11"), year.ore / 100);
        const INK2Form ink2(ledger, std::nullopt);
        const std::int64_t kronor = year.ore / 100;
        EXPECT_EQ(fieldAmount(ink2.result, kronor < 0 ? "3.27" : "3.26"),
                  kronor < 0 ? -kronor : kronor);
        EXPECT_EQ(ink2LinesSum(ink2), kronor) << "the INK2 result fields add up to the result";
        EXPECT_EQ(ink2.tax.resultBeforeAllocationAndTax - ink2.tax.bookedAllocation
                      - ink2.tax.bookedTax,
                  year);

        // The closing books what is not in equity yet; every figure of the year stays.
        for (LegalForm form : {LegalForm::soleProprietorship, LegalForm::limitedCompany}) {
            AccountChanges closed = changes;
            for (const auto& [account, amount] :
                 rules(form).resultLines(Ledger::result(ledger.balances())))
                closed.emplace_back(account, amount.ore);
            const LedgerSnapshot after =
                ledgerOf(closed, {{1930, Money::kronor(50'000)}, {2081, Money::kronor(-50'000)}});
            EXPECT_EQ(incomeStatement(after).bottomLine(), year);
            EXPECT_EQ(Ledger::yearResult(after.balances()), year);
            EXPECT_EQ(Ledger::result(after.balances()), Money::zero);
            EXPECT_FALSE(rowAmount(balanceSheet(after).equityAndLiabilities,
                                   "Årets resultat (före bokslut)"));
            EXPECT_TRUE(balanceSheet(after).balances());
            EXPECT_EQ(fieldAmount(NEForm(after).result, "R11"), kronor);
        }
    }
}

} // namespace
} // namespace varnolt
