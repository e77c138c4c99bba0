/*
 * Gathers, over one connection, what is needed to set bank transactions against the books, and
 * then answers balance and matching questions from that copy without reading the database again.
 * The transactions are read first, because the open ones among them decide which ledger lines,
 * invoices and bills are loaded. Balances rest on the opening amounts and sums per day, while
 * suggestions rest on the narrowed lists. The narrowed lists are therefore no full picture of the
 * books.
 */
#include "database/BankSnapshot.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "core/foundation/Error.h"
#include "database/AppDatabase.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/Invoices.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/StepSums.h"
#include "database/internal/tables/BankTables.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"

namespace varnolt {

// Starts from the opening amount of one fiscal year and adds that year's day sums up to and
// including `through`. With an opening of 1 000, +500 on 3 June and -200 on 10 June, the balance
// through 5 June is 1 500.
Money BankSnapshot::ledgerBalance(std::int64_t account, Day through) const
{
    const FiscalYear* year = nullptr;
    // Walking backwards finds the latest year begun by `through`, which needs `years` sorted by
    // start. The year's end is not tested, so a day after the last year gets that year's closing
    // balance, and a day before the first year gets zero.
    for (auto it = years.rbegin(); it != years.rend(); ++it) {
        if (it->start <= through) {
            year = &*it;
            break;
        }
    }
    if (year == nullptr) {
        return Money::zero;
    }
    Money balance = Money::zero;
    if (const auto opening = openings.find(year->id); opening != openings.end()) {
        if (const auto amount = opening->second.find(account); amount != opening->second.end()) {
            balance = amount->second;
        }
    }
    for (const auto& sum : daySums) {
        if (sum.fiscalYearId == year->id && sum.account == account && year->start <= sum.date
            && sum.date <= through) {
            // A sum without an amount stops the calculation rather than being left out of the
            // balance, but only when its day and account are part of the question.
            if (!sum.amount) {
                throw ArithmeticError();
            }
            balance += *sum.amount;
        }
    }
    return balance;
}

// Goes through the transactions of all accounts; several that share a voucher give one id. The set
// is built anew on each call.
std::unordered_set<Uuid> BankSnapshot::linkedVoucherIds() const
{
    std::unordered_set<Uuid> ids;
    for (const auto& transaction : transactions) {
        if (transaction.voucherId) {
            ids.insert(*transaction.voucherId);
        }
    }
    return ids;
}

// Invoices and bills are loaded only when some open transaction runs in their direction, so for a
// handled transaction these lists may be empty.
std::vector<BankMatch> BankSnapshot::suggestions(const BankTransaction& transaction) const
{
    return BankMatch::suggestions(transaction, invoices, bills, bankLines, linkedVoucherIds());
}

namespace {

// Each query that continues this text must name the voucher table `v` and the line table `l`.
constexpr const char* bankLineColumns =
    "SELECT l.id, l.voucherId, v.series, v.number, v.date, v.text, l.account, l.amount, l.note";

// A voucher a correction has reversed, or a correction itself, books no bank movement: with its
// counterpart it nets to zero, so it is never offered as what a bank row records.
constexpr const char* unreversed =
    " AND v.reversesVoucherId IS NULL AND NOT EXISTS (SELECT 1 FROM voucher r"
    " WHERE r.reversesVoucherId = v.id AND r.status = 'posted')";

// Matching windows this many days long in all, or more, read every bank line once through the
// lines' account index; shorter ones read the vouchers of their days through the date index.
constexpr std::int64_t wholeReadDays = 92;

// The lines `BankSnapshot::bankLines` describes. Most transactions of a company that has worked
// through its statements are handled, so a year of vouchers yields a few lines, not every one.
std::vector<LedgerLine> neededBankLines(sqlite::Connection& connection,
                                        const std::vector<BankTransaction>& transactions)
{
    // Only open transactions fill these. When all are handled, no window exists and no candidates
    // are read, which leaves just the lines of linked vouchers.
    std::set<std::pair<std::int64_t, std::int64_t>> matchable;
    std::vector<std::pair<Day, Day>> windows;
    for (const auto& transaction : transactions) {
        if (transaction.isHandled()) {
            continue;
        }
        matchable.emplace(transaction.account, transaction.amount.ore);
        windows.emplace_back(transaction.date.addingDays(-BankMatch::windowDays),
                             transaction.date.addingDays(BankMatch::windowDays));
    }
    std::ranges::sort(windows);
    std::vector<std::pair<Day, Day>> merged;
    std::int64_t days = 0;
    for (const auto& window : windows) {
        // Sorted windows that overlap or touch become one, so no day is counted or read twice:
        // 1–11 June and 12–22 June merge into 1–22 June, 22 days. The max keeps a longer window
        // from being shortened by one that ends inside it.
        if (!merged.empty() && window.first <= merged.back().second.addingDays(1)) {
            merged.back().second = std::max(merged.back().second, window.second);
        } else {
            merged.push_back(window);
        }
    }
    for (const auto& window : merged) {
        days += window.first.daysUntil(window.second) + 1;
    }

    std::vector<LedgerLine> candidates;
    // CROSS JOIN makes SQLite keep the written table order: here vouchers by date first, then
    // their lines. The whole read below turns the order round to start from the lines.
    const auto readWindow = [&](const std::pair<Day, Day>& window) {
        auto read = fetchAll<LedgerLine>(
            connection,
            std::string(bankLineColumns)
                + " FROM voucher v CROSS JOIN voucherLine l ON l.voucherId = v.id"
                  " WHERE v.date BETWEEN ? AND ? AND v.status = 'posted'"
                  " AND l.account BETWEEN 1900 AND 1999"
                + unreversed,
            window.first,
            window.second);
        std::move(read.begin(), read.end(), std::back_inserter(candidates));
    };
    if (days >= wholeReadDays) {
        candidates = fetchAll<LedgerLine>(
            connection,
            std::string(bankLineColumns)
                + " FROM voucherLine l CROSS JOIN voucher v ON v.id = l.voucherId"
                  " WHERE l.account BETWEEN 1900 AND 1999 AND v.status = 'posted'"
                + unreversed);
    } else {
        std::ranges::for_each(merged, readWindow);
    }
    // The whole read brings lines of any date, so the windows must be tested here. Account and
    // amount must equal those of an open transaction, sign included, but not necessarily the one
    // whose window holds the line; this only narrows the list.
    std::erase_if(candidates, [&](const LedgerLine& line) {
        const auto within = std::ranges::any_of(merged, [&](const auto& window) {
            return window.first <= line.date && line.date <= window.second;
        });
        return !within || !matchable.contains({line.account, line.amount.ore});
    });

    // Lines of vouchers already linked to a transaction are kept whatever their date or amount,
    // and also when the voucher has been reversed, so the `unreversed` condition is left out.
    auto booked = fetchAll<LedgerLine>(
        connection,
        std::string(bankLineColumns)
            + " FROM voucher v CROSS JOIN voucherLine l ON l.voucherId = v.id"
              " WHERE v.id IN (SELECT voucherId FROM bankTransaction) AND v.status = 'posted'"
              " AND l.account BETWEEN 1900 AND 1999");
    // A line can be both a candidate and booked, so its id decides whether it is added. On the
    // same date the stable sort keeps candidates ahead of lines found only through a link.
    std::unordered_set<Uuid> seen;
    std::vector<LedgerLine> lines;
    for (auto& line : candidates) {
        if (seen.insert(line.id).second) {
            lines.push_back(std::move(line));
        }
    }
    for (auto& line : booked) {
        if (seen.insert(line.id).second) {
            lines.push_back(std::move(line));
        }
    }
    std::ranges::stable_sort(lines, {}, &LedgerLine::date);
    return lines;
}

std::vector<BankSnapshot::DaySum> bankDaySums(sqlite::Connection& connection)
{
    std::vector<BankSnapshot::DaySum> sums;
    // The kept sums only once a check has compared them with the lines (see keptDaySums()).
    const bool trusted = bookstrust::keptSumsTrusted(connection);
    // Both queries must return the same four columns in the same order, as the rows are decoded by
    // position.
    auto statement = connection.prepare(
        trusted ? "SELECT fiscalYearId, date, account, amount FROM ledgerDaySum "
                  "WHERE account BETWEEN 1900 AND 1999"
                : "SELECT v.fiscalYearId, v.date, l.account, sum(l.amount) "
                  "FROM voucherLine l JOIN voucher v ON v.id = l.voucherId "
                  "WHERE l.account BETWEEN 1900 AND 1999 AND v.status = 'posted' "
                  "GROUP BY v.fiscalYearId, v.date, l.account");
    stepSums(statement, [&](const sqlite::Statement&) {
        BankSnapshot::DaySum sum;
        sum.fiscalYearId = sqlite::decodeColumn<Uuid>(statement, 0);
        sum.date = sqlite::decodeColumn<Day>(statement, 1);
        sum.account = sqlite::integerAt(statement, 2);
        // A null sum leaves the amount empty instead of zero, which `ledgerBalance` turns into an
        // error.
        if (!statement.isNull(3)) {
            sum.amount = sqlite::moneyAt(statement, 3);
        }
        sums.push_back(std::move(sum));
    });
    return sums;
}

BankSnapshot fetchBankSnapshot(sqlite::Connection& connection)
{
    BankSnapshot snapshot;
    // `ledgerBalance` depends on this order to find the right year.
    snapshot.years = fetchAll<FiscalYear>(connection, "SELECT * FROM fiscalYear ORDER BY start");
    for (const auto& year : snapshot.years) {
        snapshot.openings.emplace(year.id, openingBalances(connection, year.id));
    }
    snapshot.transactions = fetchAll<BankTransaction>(
        connection, "SELECT * FROM bankTransaction ORDER BY date DESC, importedAt, rowid");
    snapshot.bankLines = neededBankLines(connection, snapshot.transactions);
    snapshot.daySums = bankDaySums(connection);
    // Only an open transaction is matched: money in with invoices, money out with bills. A company
    // that has worked through its statements reads neither.
    const auto open = [&](auto incoming) {
        // A transaction of exactly zero is not above zero, so it counts as outgoing and causes the
        // bills to be read.
        return std::ranges::any_of(snapshot.transactions, [&](const BankTransaction& transaction) {
            return !transaction.isHandled() && (transaction.amount > Money::zero) == incoming;
        });
    };
    if (open(true)) {
        snapshot.invoices = invoiceSummaries(connection, std::nullopt, std::nullopt);
    }
    if (open(false)) {
        snapshot.bills = fetchAll<SupplierBill>(connection);
    }
    return snapshot;
}

} // namespace

DatabaseObservation<BankSnapshot> AppDatabase::observeBank() const
{
    // The bank screen takes every value, also one equal to the last.
    return observe<BankSnapshot>(*this, fetchBankSnapshot, false);
}

} // namespace varnolt
