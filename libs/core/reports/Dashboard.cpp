/*
 * Computes the dashboard's monthly income and costs, its cash curve and its largest cost groups
 * for one fiscal year. A ledger snapshot is first reduced to sums per day and account, so both
 * compute() overloads share one calculation. That calculation picks out the year's sums once and
 * builds each series from them in turn; the month series relies on their date order. The hash at
 * the end folds the same three series into one value.
 */
#include "core/reports/Dashboard.h"

#include <algorithm>
#include <map>

namespace varnolt {

namespace {

// Accounts from 8500 upwards are neither income nor cost here, so the months need not add up to
// the year's result.
bool isIncome(std::int64_t account)
{
    return (3000 <= account && account <= 3999) || (8000 <= account && account <= 8399);
}

// This covers more than costGroups() does: 7900-7999 and 8400-8499 are costs without a group and
// end up under "Övrigt".
bool isCost(std::int64_t account)
{
    return (4000 <= account && account <= 7999) || (8400 <= account && account <= 8499);
}

bool isCash(std::int64_t account)
{
    return 1900 <= account && account <= 1999;
}

} // namespace

const std::vector<OverviewFigures::CostGroup>& OverviewFigures::costGroups()
{
    // The ranges must not overlap, since an account in two of them would be counted twice in the
    // shares.
    static const std::vector<CostGroup> groups{
        {"Varor och material", 4000, 4999},
        {"Lokal", 5000, 5299},
        {"Förbrukning och underhåll", 5300, 5599},
        {"Fordon och resor", 5600, 5899},
        {"Marknadsföring", 5900, 6099},
        {"Kontor, telefon och tjänster", 6100, 6999},
        {"Personal", 7000, 7699},
        {"Avskrivningar", 7700, 7899},
    };
    return groups;
}

OverviewFigures OverviewFigures::compute(const LedgerSnapshot& snapshot,
                                         const FiscalYear& year,
                                         Day today,
                                         std::size_t maxCostGroups)
{
    return compute(LedgerSums::of(snapshot), year, today, maxCostGroups);
}

OverviewFigures OverviewFigures::compute(const LedgerSums& books,
                                         const FiscalYear& year,
                                         Day today,
                                         std::size_t maxCostGroups)
{
    // In date order, as the sums come.
    std::vector<const DaySum*> sums;
    for (const DaySum& sum : books.sums())
        if (year.contains(sum.date))
            sums.push_back(&sum);

    OverviewFigures figures;

    // The iterator only moves forward and is shared by all months, so each sum is looked at once.
    // This works only while the sums are in date order.
    auto next = sums.begin();
    // A year that starts on 15 March still gets a month starting on 1 March, but the filter above
    // has kept only sums within the year.
    for (Day start = year.start.startOfMonth(); start <= year.end; start = start.addingMonths(1)) {
        const Day end = start.endOfMonth();
        Month month{start, Money::zero, Money::zero};
        for (; next != sums.end() && (*next)->date <= end; ++next) {
            const DaySum& sum = **next;
            if (sum.date < start)
                continue;
            // Amounts are debit positive: a sale of 1000 stands as −1000 and becomes an income of
            // 1000, while costs keep their sign.
            if (isIncome(sum.account))
                month.income -= sum.amount;
            else if (isCost(sum.account))
                month.costs += sum.amount;
        }
        figures.months.push_back(month);
    }

    Money balance = Money::zero;
    for (const auto& [account, amount] : books.opening())
        if (isCash(account))
            balance += amount;
    figures.cash.push_back({year.start, balance});
    // Movements on several cash accounts the same day become one point. A transfer between two of
    // them nets to zero but still gives that day a point.
    std::map<Day, Money> movements;
    for (const DaySum* sum : sums)
        if (isCash(sum->account))
            movements[sum->date] += sum->amount;
    for (const auto& [date, amount] : movements) {
        balance += amount;
        // A movement on the first day replaces the opening point, so the day does not appear
        // twice: opening 100 and a deposit of 50 give the single point 150.
        if (date == year.start)
            figures.cash.front().balance = balance;
        else
            figures.cash.push_back({date, balance});
    }
    // Nothing is added when the last point is already at or after this day, as when today lies
    // before the year starts.
    const Day closing = std::min(today, year.end);
    if (figures.cash.back().day < closing)
        figures.cash.push_back({closing, figures.cash.back().balance});

    // The year's amount per account, in account order.
    std::map<std::int64_t, Money> byAccount;
    for (const DaySum* sum : sums)
        byAccount[sum->account] += sum->amount;
    std::vector<CostShare> groups;
    for (const CostGroup& group : costGroups()) {
        Money amount = Money::zero;
        for (auto it = byAccount.lower_bound(group.first);
             it != byAccount.end() && it->first <= group.last;
             ++it)
            amount += it->second;
        // A group that nets to zero or to a credit is dropped entirely; it does not reduce
        // "Övrigt" either.
        if (amount > Money::zero)
            groups.push_back({group.title, amount});
    }
    Money ungrouped = Money::zero;
    for (const auto& [account, amount] : byAccount) {
        if (!isCost(account))
            continue;
        const bool grouped = std::any_of(
            costGroups().begin(), costGroups().end(), [&, number = account](const CostGroup& g) {
                return g.first <= number && number <= g.last;
            });
        if (!grouped)
            ungrouped += amount;
    }
    // The stable sort keeps groups of equal size in the order of costGroups(), so the result does
    // not vary between runs.
    std::stable_sort(groups.begin(), groups.end(), [](const CostShare& a, const CostShare& b) {
        return a.amount > b.amount;
    });
    // With room for two groups, amounts of 500, 300 and 200 and 50 ungrouped, the first two are
    // shown and "Övrigt" becomes 250.
    Money rest = ungrouped;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i < maxCostGroups)
            figures.costs.push_back(groups[i]);
        else
            rest += groups[i].amount;
    }
    if (rest > Money::zero)
        figures.costs.push_back({"Övrigt", rest});

    return figures;
}

bool OverviewFigures::hasActivity() const
{
    // A month whose entries cancel out to zero counts as having none.
    return std::any_of(months.begin(), months.end(), [](const Month& month) {
        return !month.income.isZero() || !month.costs.isZero();
    });
}

} // namespace varnolt

std::size_t std::hash<varnolt::OverviewFigures>::operator()(
    const varnolt::OverviewFigures& figures) const noexcept
{
    std::size_t seed = 0;
    // The mixing depends on order, so the same values in another sequence generally give another
    // hash. Mixing in each series' length marks where it ends.
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (const auto& month : figures.months) {
        mix(std::hash<varnolt::Day>{}(month.start));
        mix(std::hash<varnolt::Money>{}(month.income));
        mix(std::hash<varnolt::Money>{}(month.costs));
    }
    mix(figures.months.size());
    for (const auto& point : figures.cash) {
        mix(std::hash<varnolt::Day>{}(point.day));
        mix(std::hash<varnolt::Money>{}(point.balance));
    }
    mix(figures.cash.size());
    for (const auto& share : figures.costs) {
        mix(std::hash<std::string>{}(share.title));
        mix(std::hash<varnolt::Money>{}(share.amount));
    }
    mix(figures.costs.size());
    return seed;
}
