/*
 * Keeps posted amounts as sums per day and account, sorted and without duplicate keys. The
 * constructor merges the sums it gets and then derives the balances from them. Both of() and
 * through() end in that constructor, so they share its ordering and its balance calculation.
 */
#include "core/reports/LedgerSums.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace varnolt {

namespace {

bool before(const DaySum& a, const DaySum& b)
{
    return std::tie(a.date, a.account) < std::tie(b.date, b.account);
}

// One sum per day and account, in order.
std::vector<DaySum> merged(std::vector<DaySum> sums)
{
    std::stable_sort(sums.begin(), sums.end(), before);
    std::vector<DaySum> result;
    result.reserve(sums.size());
    for (auto& sum : sums) {
        if (!result.empty() && result.back().date == sum.date
            && result.back().account == sum.account) {
            // Equal keys stand side by side after the sort, so comparing with the last result is
            // enough. Sums of 100 and -100 for one key leave an entry of zero.
            result.back().amount += sum.amount;
        } else {
            result.push_back(std::move(sum));
        }
    }
    return result;
}

std::vector<AccountBalance> balancesOf(const std::vector<Account>& accounts,
                                       const AccountAmounts& opening,
                                       const std::vector<DaySum>& sums)
{
    std::map<std::int64_t, Money> changes;
    for (const auto& sum : sums)
        changes[sum.account] += sum.amount;
    return Ledger::balancesOfChanges(opening, changes, accounts);
}

} // namespace

// Members are initialised in declaration order, so m_balances reads the finished members; the
// parameters have been moved from by then.
LedgerSums::LedgerSums(std::vector<Account> accounts,
                       AccountAmounts opening,
                       std::vector<DaySum> sums)
    : m_accounts(std::move(accounts))
    , m_opening(std::move(opening))
    , m_sums(merged(std::move(sums)))
    , m_balances(balancesOf(m_accounts, m_opening, m_sums))
{}

LedgerSums LedgerSums::of(const LedgerSnapshot& snapshot)
{
    std::map<std::pair<Day, std::int64_t>, Money> sums;
    for (const auto& line : snapshot.lines())
        sums[{line.date, line.account}] += line.amount;
    std::vector<DaySum> list;
    list.reserve(sums.size());
    for (const auto& [key, amount] : sums)
        list.push_back(DaySum{key.first, key.second, amount});
    return LedgerSums(snapshot.accounts(), snapshot.opening(), std::move(list));
}

LedgerSums LedgerSums::through(Day day) const
{
    // The first sum dated after `day`, found by binary search, which needs m_sums sorted by date.
    // A day before the first sum gives an empty list.
    const auto end = std::upper_bound(
        m_sums.begin(), m_sums.end(), day, [](Day d, const DaySum& sum) { return d < sum.date; });
    return LedgerSums(m_accounts, m_opening, std::vector<DaySum>(m_sums.begin(), end));
}

} // namespace varnolt
