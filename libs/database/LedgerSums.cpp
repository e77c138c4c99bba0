#include "database/LedgerSums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/RowMapper.h"
#include "database/internal/SortingThreads.h"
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
    bookstrust::refuseReadingDamaged(connection);
    const bool trusted = bookstrust::keptSumsTrusted(connection);
    // Until a check has compared the kept sums with the lines since the file was opened or its
    // schema changed, another program may have changed either: the lines are summed instead.
    auto statement =
        connection.prepare(trusted ? "SELECT date, account, amount FROM ledgerDaySum "
                                     "WHERE fiscalYearId = ? ORDER BY date, account"
                                   : "SELECT v.date, l.account, sum(l.amount) "
                                     "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
                                     "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
                                     "GROUP BY v.date, l.account ORDER BY v.date, l.account");
    statement.bind(1, fiscalYearId);
    std::vector<DaySum> sums;
    std::optional<SortingThreads> threads;
    if (!trusted) {
        threads.emplace(connection);
    }
    stepSums(statement, [&](const sqlite::Statement& row) {
        sums.push_back(DaySum{
            sqlite::decodeColumn<Day>(row, 0), sqlite::integerAt(row, 1), keptAmountAt(row, 2)});
    });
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
    bookstrust::refuseReadingDamaged(connection);
    const bool trusted = bookstrust::keptSumsTrusted(connection);
    // As keptDaySums(): the lines themselves until the kept sums are known to equal them.
    auto statement = connection.prepare(
        trusted ? "SELECT account, count(*) - count(amount), sum(amount) "
                  "FROM ledgerDaySum WHERE fiscalYearId = ? GROUP BY account"
                : "SELECT l.account, 0, sum(l.amount) "
                  "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
                  "WHERE v.fiscalYearId = ? AND v.status = 'posted' GROUP BY l.account");
    statement.bind(1, fiscalYearId);
    std::map<std::int64_t, Money> sums;
    std::optional<SortingThreads> threads;
    if (!trusted) {
        threads.emplace(connection);
    }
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
    // table's INTEGER column holds it. One grouping of both sides' rows rather than a join of the
    // two groupings: SQLite joins those materialised views without an index, row against row,
    // so the time grew with the square of the days and accounts of the books. The lines are read
    // in their table's order, each looking up its voucher (CROSS JOIN keeps that order): from the
    // vouchers' side, each voucher looked its lines up in the index of their voucher ids, which
    // costs more at large books.
    auto statement = connection.prepare(R"(
        WITH rows AS (
            SELECT quote(fiscalYearId) AS year, date AS day, CAST(account AS INTEGER) AS account,
                   1 AS kept, amount AS keptAmount, lineCount AS keptLines,
                   NULL AS postedAmount, 0 AS posted
            FROM ledgerDaySum
            UNION ALL
            SELECT quote(v.fiscalYearId), v.date, CAST(l.account AS INTEGER), 0, NULL, NULL,
                   l.amount, 1
            FROM voucherLine l CROSS JOIN voucher v ON v.id = l.voucherId
            WHERE v.status = 'posted'),
        sums AS (
            SELECT year, day, account,
                   CASE WHEN sum(kept) = count(keptAmount) THEN sum(keptAmount) END AS keptAmount,
                   sum(keptLines) AS keptLines, nullif(sum(posted), 0) AS postedLines,
                   sum(postedAmount) AS postedAmount
            FROM rows GROUP BY 1, 2, 3)
        SELECT year, day, account, keptAmount, postedAmount, coalesce(keptLines, 0),
               coalesce(postedLines, 0)
        FROM sums
        WHERE keptAmount IS NOT postedAmount OR keptLines IS NOT postedLines
        ORDER BY 1, 2, 3)");
    const SortingThreads threads(connection);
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
    const SortingThreads threads(connection);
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
