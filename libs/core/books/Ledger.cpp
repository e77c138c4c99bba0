/*
 * Turns posted lines, opening balances and a chart into account balances and a general ledger.
 * balances() sums the lines per account and hands the sums to balancesOfChanges(), which joins
 * them with openings and chart. generalLedgerLines() starts from those same rows and attaches
 * sorted pointers to the lines, which generalLedgerTaking() turns into entries with running
 * balances. LedgerSnapshot keeps the three inputs and derives its balances again whenever one is
 * replaced.
 */
#include "core/books/Ledger.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/foundation/Error.h"

namespace varnolt {

std::string LedgerLine::reference() const
{
    return voucherReference(series, number);
}

// Each key counts only when the ones before it are equal. Equal lines compare false both ways, the
// strict weak ordering std::stable_sort requires, so lines of one voucher tie and keep their
// incoming order.
bool LedgerLine::chronological(const LedgerLine& a, const LedgerLine& b)
{
    if (a.date != b.date)
        return a.date < b.date;
    if (a.series != b.series)
        return letter(a.series) < letter(b.series);
    return a.number < b.number;
}

namespace Ledger {

std::vector<AccountBalance> balances(const AccountAmounts& opening,
                                     const std::vector<LedgerLine>& lines,
                                     const std::vector<Account>& accounts)
{
    // Summed wider than an amount, so that only an account's change itself must fit: lines an
    // older version let past the amounts' bound and their correction cancel out here.
    __extension__ using Wide = __int128;
    std::map<std::int64_t, Wide> wide;
    // An account whose lines cancel out keeps its key with the sum 0, and so still gets a row
    // further on.
    for (const auto& line : lines)
        wide[line.account] += line.amount.ore;
    std::map<std::int64_t, Money> changes;
    for (const auto& [account, sum] : wide) {
        // The bound applies to the finished sum, not to the steps towards it: 9e18 + 9e18 - 9e18
        // passes 1.8e19, beyond the 64-bit limit of about 9.22e18, but ends at 9e18 and is
        // accepted.
        if (sum < std::numeric_limits<std::int64_t>::min()
            || sum > std::numeric_limits<std::int64_t>::max())
            throw ArithmeticError();
        // `wide` is walked in ascending order, so each new key belongs at the end and the hint
        // spares a search.
        changes.emplace_hint(changes.end(), account, Money{static_cast<std::int64_t>(sum)});
    }
    return balancesOfChanges(opening, changes, accounts);
}

std::vector<AccountBalance> balancesOfChanges(const AccountAmounts& opening,
                                              const std::map<std::int64_t, Money>& changes,
                                              const std::vector<Account>& accounts)
{
    // Ordered by number, so the rows come out ascending.
    std::unordered_map<std::int64_t, const Account*> chart;
    chart.reserve(accounts.size());
    // Pointers into `accounts` are enough here, as the vector stays unchanged during the call and
    // a row copies the account it needs.
    for (const auto& account : accounts)
        chart.emplace(account.number, &account);

    std::map<std::int64_t, AccountBalance> rows;
    // Finds the row of an account or creates it, looking up the chart only on creation. An account
    // with both an opening balance and a change therefore ends up in one row, whichever loop comes
    // first. The returned reference stays valid because std::map does not move its elements on
    // insertion.
    const auto row = [&](std::int64_t number) -> AccountBalance& {
        auto [it, inserted] = rows.try_emplace(number);
        if (inserted) {
            const auto found = chart.find(number);
            it->second.account =
                found != chart.end() ? *found->second : Account{number, unknownAccountName, true};
        }
        return it->second;
    };
    // A zero opening creates no row by itself, whereas a change does even when it is zero.
    // Openings 1910: 0 and 1930: 500 with changes 1930: -200 and 3001: -300 give the rows 1930 and
    // 3001, but none for 1910.
    for (const auto& [number, amount] : opening)
        if (!amount.isZero())
            row(number).opening = amount;
    for (const auto& [number, change] : changes)
        row(number).change = change;

    std::vector<AccountBalance> result;
    result.reserve(rows.size());
    for (auto& [number, balance] : rows)
        result.push_back(std::move(balance));
    return result;
}

std::vector<LedgerAccountLines> generalLedgerLines(const AccountAmounts& opening,
                                                   const std::vector<LedgerLine>& lines,
                                                   const std::vector<Account>& accounts)
{
    std::unordered_map<std::int64_t, std::vector<const LedgerLine*>> groups;
    for (const auto& line : lines)
        groups[line.account].push_back(&line);

    auto rows = balances(opening, lines, accounts);
    std::vector<LedgerAccountLines> ledger;
    ledger.reserve(rows.size());
    for (auto& row : rows) {
        LedgerAccountLines account{std::move(row), {}};
        // balances() makes a row for every account that has a line, so no group is left over. A
        // row without a group has only an opening balance and keeps an empty list.
        if (auto group = groups.find(account.balance.account.number); group != groups.end()) {
            account.lines = std::move(group->second);
            // Only the pointers are reordered; `lines` itself stays as the caller gave it and must
            // outlive the result.
            std::stable_sort(account.lines.begin(),
                             account.lines.end(),
                             [](const LedgerLine* a, const LedgerLine* b) {
                                 return LedgerLine::chronological(*a, *b);
                             });
        }
        ledger.push_back(std::move(account));
    }
    return ledger;
}

namespace {

// `take` gives the entry's line from a pointer into the lines: a copy or a move.
template <typename Take>
std::vector<LedgerAccount> generalLedgerTaking(const AccountAmounts& opening,
                                               const std::vector<LedgerLine>& lines,
                                               const std::vector<Account>& accounts,
                                               Take take)
{
    std::vector<LedgerAccount> ledger;
    for (auto& row : generalLedgerLines(opening, lines, accounts)) {
        // Only the account is moved out of the row, because the opening balance and the lines are
        // still read below.
        LedgerAccount account{std::move(row.balance.account), row.balance.opening, {}};
        account.entries.reserve(row.lines.size());
        Money balance = row.balance.opening;
        for (const LedgerLine* line : row.lines) {
            // The amount is added before take() runs, as take() may move the line away. From an
            // opening of 100, the amounts 50 and -30 give the balances 150 and 120.
            balance += line->amount;
            account.entries.push_back(LedgerAccount::Entry{take(line), balance});
        }
        ledger.push_back(std::move(account));
    }
    return ledger;
}

} // namespace

std::vector<LedgerAccount> generalLedger(const AccountAmounts& opening,
                                         const std::vector<LedgerLine>& lines,
                                         const std::vector<Account>& accounts)
{
    return generalLedgerTaking(
        opening, lines, accounts, [](const LedgerLine* line) { return *line; });
}

std::vector<LedgerAccount> generalLedger(const AccountAmounts& opening,
                                         std::vector<LedgerLine>&& lines,
                                         const std::vector<Account>& accounts)
{
    // The lines are only read to group and sort them; each is moved out exactly once, after.
    return generalLedgerTaking(opening, lines, accounts, [](const LedgerLine* line) {
        // Casting const away is allowed because this overload binds only to a non-const vector.
        // The vector keeps its size, so the remaining pointers stay valid, but its lines are left
        // moved-from.
        return std::move(*const_cast<LedgerLine*>(line));
    });
}

// Income lowers the sum and costs raise it, hence the negation: changes of -1000 on 3001 and 400
// on 5010 sum to -600, a profit of 600. Opening balances play no part.
Money yearResult(const std::vector<AccountBalance>& balances)
{
    Money sum = Money::zero;
    for (const auto& row : balances)
        if (row.account.number >= firstResultAccount && row.account.number <= lastResultAccount)
            sum += row.change;
    return -sum;
}

// Dividing by 1000 gives the first digit of a four-digit account. With changes of -1000 on 3001
// and 400 on 5010 the result is 600; a further 600 on 8999 brings it to zero.
Money resultToCarry(const std::vector<AccountBalance>& balances)
{
    Money sum = Money::zero;
    for (const auto& row : balances) {
        const auto accountClass = row.account.number / 1000;
        if (accountClass != 1 && accountClass != 2)
            sum += row.change;
    }
    return -sum;
}

} // namespace Ledger

LedgerSnapshot::LedgerSnapshot(std::vector<Account> accounts,
                               AccountAmounts opening,
                               std::vector<LedgerLine> lines)
    : m_accounts(std::move(accounts))
    , m_opening(std::move(opening))
    , m_lines(std::make_shared<const std::vector<LedgerLine>>(std::move(lines)))
{
    recompute();
}

void LedgerSnapshot::setAccounts(std::vector<Account> accounts)
{
    m_accounts = std::move(accounts);
    recompute();
}

void LedgerSnapshot::setOpening(AccountAmounts opening)
{
    m_opening = std::move(opening);
    recompute();
}

void LedgerSnapshot::setLines(std::vector<LedgerLine> lines)
{
    // A new vector replaces the shared one instead of being written into it, so copies of this
    // snapshot keep the lines they had.
    m_lines = std::make_shared<const std::vector<LedgerLine>>(std::move(lines));
    recompute();
}

void LedgerSnapshot::recompute()
{
    m_balances = Ledger::balances(m_opening, *m_lines, m_accounts);
}

// Gives a default-constructed snapshot a non-null pointer, so lines() can dereference it without a
// check. Such snapshots all share the one empty vector.
std::shared_ptr<const std::vector<LedgerLine>> LedgerSnapshot::emptyLines()
{
    static const auto empty = std::make_shared<const std::vector<LedgerLine>>();
    return empty;
}

bool operator==(const LedgerSnapshot& a, const LedgerSnapshot& b)
{
    // Copies that still share their lines are settled by the pointer comparison, which skips
    // comparing a whole year line by line.
    return a.m_accounts == b.m_accounts && a.m_opening == b.m_opening
           && (a.m_lines == b.m_lines || *a.m_lines == *b.m_lines) && a.m_balances == b.m_balances;
}

} // namespace varnolt
