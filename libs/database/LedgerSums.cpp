#include "database/LedgerSums.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/books/Voucher.h"
#include "core/foundation/Error.h"
#include "core/foundation/Text.h"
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

std::optional<Money> optionalMoneyAt(const sqlite::Statement& row, int column)
{
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return sqlite::moneyAt(row, column);
}

// Steps the statement `sql` makes, whose last column sums "{sum}" of posted amounts, with SQL's
// sum(). A partial sum beyond the range fails that sum even where the whole fits (amounts an
// earlier version let past the bound, and their correction): then again with exact sums. A sum
// still beyond the range refuses the year, naming what to correct.
template <typename Bind, typename Row>
void stepAmountSums(sqlite::Connection& connection,
                    const Uuid& fiscalYearId,
                    const std::string& sql,
                    std::string_view column,
                    Bind&& bind,
                    Row&& row)
{
    const auto run = [&](const std::string& sum) {
        std::string text = sql;
        text.replace(text.find("{sum}"), 5, sum);
        auto statement = connection.prepare(text);
        bind(statement);
        const int last = statement.columnCount() - 1;
        stepSums(statement, [&](const sqlite::Statement& found) {
            if (found.isNull(last)) {
                refuseSumsBeyondTheBooks(connection, fiscalYearId);
            }
            row(found);
        });
    };
    try {
        run("sum(" + std::string(column) + ")");
    } catch (const ArithmeticError&) {
        run(exactSum(column));
    }
}

} // namespace

void refuseSumsBeyondTheBooks(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement = connection.prepare(
        "SELECT DISTINCT v.series, v.number, v.date "
        "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
        "WHERE v.fiscalYearId = ? AND v.status = 'posted' AND l.amount NOT BETWEEN ? AND ? "
        "ORDER BY v.date, v.series, v.number LIMIT 20");
    statement.bind(1, fiscalYearId);
    statement.bind(2, -Money::largestInBooks.ore);
    statement.bind(3, Money::largestInBooks.ore);
    std::vector<std::string> vouchers;
    while (statement.step()) {
        vouchers.push_back(voucherReference(sqlite::decodeColumn<VoucherSeries>(statement, 0),
                                            statement.isNull(1) ? 0 : statement.int64At(1))
                           + " (" + statement.column<std::string>(2) + ")");
    }
    if (vouchers.empty()) {
        throw ArithmeticError();
    }
    const bool one = vouchers.size() == 1;
    throw SumsBeyondTheBooksError(
        "Räkenskapsåret går inte att summera: "
        + (one ? "verifikation " + vouchers.front() + " har ett belopp"
               : "verifikationerna " + text::joined(vouchers, ", ") + " har belopp")
        + " större än " + Money::largestInBooks.formatted()
        + ", som en tidigare version av Varnolt tog emot. Gör en rättelse av "
        + (one ? "den" : "var och en") + " med samma datum, så går året att läsa igen.");
}

std::vector<DaySum> keptDaySums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    bookstrust::refuseReadingDamaged(connection);
    std::vector<DaySum> sums;
    if (bookstrust::keptSumsTrusted(connection)) {
        auto statement = connection.prepare("SELECT date, account, amount FROM ledgerDaySum "
                                            "WHERE fiscalYearId = ? ORDER BY date, account");
        statement.bind(1, fiscalYearId);
        while (statement.step()) {
            // A sum an earlier version left beyond the range of an amount.
            if (statement.isNull(2)) {
                refuseSumsBeyondTheBooks(connection, fiscalYearId);
            }
            sums.push_back(DaySum{sqlite::decodeColumn<Day>(statement, 0),
                                  sqlite::integerAt(statement, 1),
                                  sqlite::moneyAt(statement, 2)});
        }
        return sums;
    }
    // Until a check has compared the kept sums with the lines since the file was opened or its
    // schema changed, another program may have changed either: the lines are summed instead.
    const SortingThreads threads(connection);
    stepAmountSums(
        connection,
        fiscalYearId,
        "SELECT v.date, l.account, {sum} "
        "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
        "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
        "GROUP BY v.date, l.account ORDER BY v.date, l.account",
        "l.amount",
        [&](sqlite::Statement& statement) {
            sums.clear();
            statement.bind(1, fiscalYearId);
        },
        [&](const sqlite::Statement& row) {
            sums.push_back(DaySum{sqlite::decodeColumn<Day>(row, 0),
                                  sqlite::integerAt(row, 1),
                                  sqlite::moneyAt(row, 2)});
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
    std::map<std::int64_t, Money> sums;
    if (bookstrust::keptSumsTrusted(connection)) {
        auto statement =
            connection.prepare("SELECT account, count(*) - count(amount), sum(amount) "
                               "FROM ledgerDaySum WHERE fiscalYearId = ? GROUP BY account");
        statement.bind(1, fiscalYearId);
        bool unkept = false;
        try {
            stepSums(statement, [&](const sqlite::Statement& row) {
                if (sqlite::integerAt(row, 1) != 0) {
                    unkept = true;
                    return;
                }
                sums[sqlite::integerAt(row, 0)] += sqlite::moneyAt(row, 2);
            });
        } catch (const ArithmeticError&) {
            unkept = true;
        }
        if (!unkept) {
            return sums;
        }
        // A day an earlier version left beyond the range: its account's year may still fit.
        sums.clear();
    }
    // As keptDaySums(): the lines themselves until the kept sums are known to equal them.
    const SortingThreads threads(connection);
    stepAmountSums(
        connection,
        fiscalYearId,
        "SELECT l.account, {sum} "
        "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
        "WHERE v.fiscalYearId = ? AND v.status = 'posted' GROUP BY l.account",
        "l.amount",
        [&](sqlite::Statement& statement) {
            sums.clear();
            statement.bind(1, fiscalYearId);
        },
        [&](const sqlite::Statement& row) {
            sums[sqlite::integerAt(row, 0)] += sqlite::moneyAt(row, 1);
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
    const std::string sql = R"(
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
                   {sum} AS postedAmount
            FROM rows GROUP BY 1, 2, 3)
        SELECT year, day, account, keptAmount, postedAmount, coalesce(keptLines, 0),
               coalesce(postedLines, 0)
        FROM sums
        WHERE keptAmount IS NOT postedAmount OR keptLines IS NOT postedLines
        ORDER BY 1, 2, 3)";
    const SortingThreads threads(connection);
    std::vector<LedgerSumDisagreement> disagreements;
    // SQL's sum() first; where a partial sum of lines an earlier version let past the amounts'
    // bound leaves the range, exactly (NULL where a day's lines sum beyond it, as its kept sum).
    const auto run = [&](const std::string& sum) {
        std::string text = sql;
        text.replace(text.find("{sum}"), 5, sum);
        auto statement = connection.prepare(text);
        disagreements.clear();
        stepSums(statement, [&](const sqlite::Statement& row) {
            disagreements.push_back(LedgerSumDisagreement{row.column<std::string>(0),
                                                          row.column<std::string>(1),
                                                          sqlite::integerAt(row, 2),
                                                          optionalMoneyAt(row, 3),
                                                          optionalMoneyAt(row, 4),
                                                          sqlite::integerAt(row, 5),
                                                          sqlite::integerAt(row, 6)});
        });
    };
    try {
        run("sum(postedAmount)");
    } catch (const ArithmeticError&) {
        run(exactSum("postedAmount"));
    }
    return disagreements;
}

void rebuildLedgerSums(sqlite::Connection& connection)
{
    // Each day's lines summed exactly, as the books check compares them (the account as a number):
    // never beyond the range on the way, and NULL only where the lines themselves sum beyond it,
    // which only amounts an earlier version let past the bound can.
    const SortingThreads threads(connection);
    connection.execute(
        "INSERT INTO ledgerSumWrite (isOpen) VALUES (1);"
        "DELETE FROM ledgerDaySum;"
        "INSERT INTO ledgerDaySum (fiscalYearId, date, account, amount, lineCount) "
        "SELECT v.fiscalYearId, v.date, CAST(l.account AS INTEGER), "
        + exactSum("l.amount")
        + ", count(*) "
          "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
          "WHERE v.status = 'posted' "
          "GROUP BY v.fiscalYearId, v.date, CAST(l.account AS INTEGER) "
          // Keys SQLite's column types make equal only when stored: added as posting adds them.
          "ON CONFLICT (fiscalYearId, date, account) DO UPDATE SET "
          "amount = CASE "
          "WHEN amount IS NULL OR excluded.amount IS NULL THEN NULL "
          "WHEN amount > 0 AND excluded.amount > 9223372036854775807 - amount THEN NULL "
          "WHEN amount < 0 AND excluded.amount < -9223372036854775807 - 1 - amount THEN NULL "
          "ELSE amount + excluded.amount END, "
          "lineCount = lineCount + excluded.lineCount;"
          "DELETE FROM ledgerSumWrite;");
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
