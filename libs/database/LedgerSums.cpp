#include "database/LedgerSums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/RowMapper.h"
#include "database/internal/StepSums.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// A kept sum; NULL marks a day whose sum went beyond the range of an amount.
Money keptAmountAt(const sqlite::Statement& row, int column)
{
    if (row.isNull(column)) {
        throw ArithmeticError();
    }
    return sqlite::moneyAt(row, column);
}

std::optional<Money> optionalMoneyAt(const sqlite::Statement& row, int column)
{
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return sqlite::moneyAt(row, column);
}

} // namespace

std::vector<DaySum> keptDaySums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement = connection.prepare("SELECT date, account, amount FROM ledgerDaySum "
                                        "WHERE fiscalYearId = ? ORDER BY date, account");
    statement.bind(1, fiscalYearId);
    std::vector<DaySum> sums;
    while (statement.step()) {
        sums.push_back(DaySum{sqlite::decodeColumn<Day>(statement, 0),
                              sqlite::integerAt(statement, 1),
                              keptAmountAt(statement, 2)});
    }
    return sums;
}

LedgerSums ledgerSums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto sums = keptDaySums(connection, fiscalYearId);
    return LedgerSums(fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"),
                      openingBalances(connection, fiscalYearId),
                      std::move(sums));
}

std::map<std::int64_t, Money> accountSums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement =
        connection.prepare("SELECT account, count(*) - count(amount), sum(amount) "
                           "FROM ledgerDaySum WHERE fiscalYearId = ? GROUP BY account");
    statement.bind(1, fiscalYearId);
    std::map<std::int64_t, Money> sums;
    stepSums(statement, [&](const sqlite::Statement& row) {
        if (sqlite::integerAt(row, 1) != 0) {
            throw ArithmeticError();
        }
        sums[sqlite::integerAt(row, 0)] += sqlite::moneyAt(row, 2);
    });
    return sums;
}

std::vector<LedgerSumDisagreement> ledgerSumDisagreements(sqlite::Connection& connection)
{
    // Both sides keyed alike: the year as stored and the account as a number, as the kept
    // table's INTEGER column holds it.
    auto statement = connection.prepare(R"(
        WITH kept AS (
            SELECT quote(fiscalYearId) AS year, date AS day, CAST(account AS INTEGER) AS account,
                   CASE WHEN count(*) = count(amount) THEN sum(amount) END AS amount,
                   sum(lineCount) AS lineCount
            FROM ledgerDaySum GROUP BY 1, 2, 3),
        posted AS (
            SELECT quote(v.fiscalYearId) AS year, v.date AS day,
                   CAST(l.account AS INTEGER) AS account, sum(l.amount) AS amount,
                   count(*) AS lineCount
            FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
            WHERE v.status = 'posted' GROUP BY 1, 2, 3)
        SELECT coalesce(k.year, p.year), coalesce(k.day, p.day), coalesce(k.account, p.account),
               k.amount, p.amount, coalesce(k.lineCount, 0), coalesce(p.lineCount, 0)
        FROM kept k FULL JOIN posted p
            ON p.year = k.year AND p.day = k.day AND p.account = k.account
        WHERE k.amount IS NOT p.amount OR k.lineCount IS NOT p.lineCount
        ORDER BY 1, 2, 3)");
    std::vector<LedgerSumDisagreement> disagreements;
    stepSums(statement, [&](const sqlite::Statement& row) {
        disagreements.push_back(LedgerSumDisagreement{row.column<std::string>(0),
                                                      row.column<std::string>(1),
                                                      sqlite::integerAt(row, 2),
                                                      optionalMoneyAt(row, 3),
                                                      optionalMoneyAt(row, 4),
                                                      sqlite::integerAt(row, 5),
                                                      sqlite::integerAt(row, 6)});
    });
    return disagreements;
}

void rebuildLedgerSums(sqlite::Connection& connection)
{
    // Line by line rather than grouped first, as the kept sums were first made, so that no
    // partial sum overflows inside SQL's sum().
    connection.execute(R"(
        INSERT INTO ledgerSumWrite (isOpen) VALUES (1);
        DELETE FROM ledgerDaySum;
        INSERT INTO ledgerDaySum (fiscalYearId, date, account, amount, lineCount)
        SELECT v.fiscalYearId, v.date, l.account, l.amount, 1
        FROM voucher v JOIN voucherLine l ON l.voucherId = v.id
        WHERE v.status = 'posted'
        ORDER BY v.fiscalYearId, v.date, l.account
        ON CONFLICT (fiscalYearId, date, account) DO UPDATE SET
            amount = CASE
                WHEN amount IS NULL THEN NULL
                WHEN amount > 0 AND excluded.amount > 9223372036854775807 - amount THEN NULL
                WHEN amount < 0 AND excluded.amount < -9223372036854775807 - 1 - amount THEN NULL
                ELSE amount + excluded.amount
            END,
            lineCount = lineCount + 1;
        DELETE FROM ledgerSumWrite;)");
}

DatabaseObservation<LedgerSums> AppDatabase::observeLedgerSums(const Uuid& fiscalYearId) const
{
    return observe<LedgerSums>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            return ledgerSums(connection, fiscalYearId);
        },
        true);
}

std::vector<LedgerSumDisagreement> AppDatabase::checkLedgerSums() const
{
    return read(*this,
                [](sqlite::Connection& connection) { return ledgerSumDisagreements(connection); });
}

} // namespace varnolt
