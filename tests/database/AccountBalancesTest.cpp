/*
 * Checks that the balances and day sums the database computes itself equal those worked out from a
 * full ledger snapshot of the same year. Every comparison goes through expectTheSnapshots, which
 * reads the same database by both routes, so the tests only have to build up awkward books and
 * call it again. The fixed kronor amounts at the end of each test guard against both routes being
 * wrong in the same way.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "database/AppDatabase.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;

using testing::rent;

class AccountBalancesTest : public ::testing::Test
{
protected:
    // The balances and the sums per day and account must be the snapshot's, row for row.
    void expectTheSnapshots(const Uuid& fiscalYearId)
    {
        const auto snapshot = company.database.observeLedger(fiscalYearId).current();
        EXPECT_EQ(company.database.accountBalances(fiscalYearId), snapshot.balances());
        EXPECT_EQ(company.database.observeLedgerSums(fiscalYearId).current(),
                  LedgerSums::of(snapshot));
    }

    // Holds the database and its year; both tests add to it step by step, so a later comparison
    // sees everything posted before it.
    CompanyFixture company;
};

TEST_F(AccountBalancesTest, AreTheSnapshotsBalancesWithoutItsLines)
{
    expectTheSnapshots(company.year.id);

    company.database.setOpeningBalances(
        {{1930, Money::kronor(50000)}, {2081, Money::kronor(-50000)}}, company.year.id);
    expectTheSnapshots(company.year.id);

    company.post(
        day("2025-03-05"),
        {{1930, Money::kronor(1250)}, {3001, Money::kronor(-1000)}, {2611, Money::kronor(-250)}},
        "Faktura 1",
        VoucherSeries::invoices);
    const auto wrong = company.post(day("2025-03-05"), rent, "Hyra");
    company.database.reverse(wrong.id, day("2025-03-06"));
    // Lines that cancel out still give their account a row.
    company.post(day("2025-03-07"), {{1910, Money::kronor(5)}, {1930, Money::kronor(-5)}});
    // 1910 gets 5 kronor on the 7th and -5 on the 8th, so its day sums are not zero while its
    // year's change is.
    company.post(day("2025-03-08"), {{1930, Money::kronor(5)}, {1910, Money::kronor(-5)}});
    company.database.saveDraft(company.draft(day("2025-03-02"), rent, "Utkast"));

    const auto next = FiscalYear::calendarYear(2026);
    write(company.database, [&](sqlite::Connection& connection) {
        insertFiscalYear(company.database, connection, next);
    });
    auto later = company.draft(day("2026-02-01"), rent, "Nästa år");
    later.voucher.fiscalYearId = next.id;
    company.database.post(later);

    expectTheSnapshots(company.year.id);
    expectTheSnapshots(next.id);
    // A year that does not exist must give the same answer by both routes too.
    expectTheSnapshots(Uuid::random());
    const auto balances = company.database.accountBalances(company.year.id);
    // Sales of 1000 kronor are all that is left: the rent was reversed, the draft is not posted
    // and the other rent lies in 2026.
    EXPECT_EQ(Ledger::resultToCarry(balances), Money::kronor(1000));
}

TEST_F(AccountBalancesTest, CountAVoucherWhoseIdIsStoredAsText)
{
    company.post(day("2025-03-01"), rent, "Hyra");
    // A row written by another tool, its ids in the hyphenated text form.
    write(company.database, [&](sqlite::Connection& connection) {
        // The lines below refer to this same text, while the year's id is copied as it is stored.
        const std::string id = Uuid::random().text();
        connection.execute(
            "INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, "
            "status, createdAt) VALUES ('"
            + id
            + "', (SELECT id FROM fiscalYear), 'A', '2025-03-02', 'Utifrån', '', "
              "'draft', '2025-03-02 10:00:00.000')");
        for (const auto& [position, line] :
             {std::pair{0, "6110, 30000"}, std::pair{1, "1930, -30000"}}) {
            connection.execute("INSERT INTO voucherLine (id, voucherId, position, account, amount) "
                               "VALUES (randomblob(16), '"
                               + id + "', " + std::to_string(position) + ", " + line + ")");
        }
        // The status changes once both lines are in, when they sum to zero.
        connection.execute("UPDATE voucher SET status = 'posted', number = 2, "
                           "postedAt = '2025-03-02 10:00:00.000' WHERE id = '"
                           + id + "'");
    });
    expectTheSnapshots(company.year.id);
    // The row from outside adds 30000 öre, 300 kronor, of cost to the rent; were it missed, the
    // loss would be 10000.
    EXPECT_EQ(Ledger::resultToCarry(company.database.accountBalances(company.year.id)),
              Money::kronor(-10300));
}

} // namespace
} // namespace varnolt
