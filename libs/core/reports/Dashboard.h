#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/reports/LedgerSums.h"

namespace varnolt {

// The three series the dashboard draws for one fiscal year, computed from the year's posted lines
// only (never from the snapshot's balances, except the opening cash).
struct OverviewFigures
{
    struct Month
    {
        // The first day of the calendar month.
        Day start;
        // Positive when the income accounts were credited.
        Money income;
        // Positive when the cost accounts were debited.
        Money costs;

        [[nodiscard]] const Day& id() const { return start; }

        friend bool operator==(const Month&, const Month&) = default;
    };

    // The balance of accounts 1900-1999 at the end of a day.
    struct BalancePoint
    {
        Day day;
        Money balance;

        [[nodiscard]] const Day& id() const { return day; }

        friend bool operator==(const BalancePoint&, const BalancePoint&) = default;
    };

    struct CostShare
    {
        std::string title;
        // Debit positive.
        Money amount;

        [[nodiscard]] const std::string& id() const { return title; }

        friend bool operator==(const CostShare&, const CostShare&) = default;
    };

    // A named range of cost accounts, both ends included.
    struct CostGroup
    {
        std::string title;
        std::int64_t first = 0;
        std::int64_t last = 0;
    };

    // Every calendar month the year touches, in date order, also months without lines.
    std::vector<Month> months;
    // The year's first day, every day with a cash movement, and a closing point at the earlier of
    // today and the year's end when no movement lies there.
    std::vector<BalancePoint> cash;
    // The largest positive cost groups, largest first, then "Övrigt" for the rest when positive.
    std::vector<CostShare> costs;

    [[nodiscard]] static OverviewFigures compute(const LedgerSnapshot& snapshot,
                                                 const FiscalYear& year,
                                                 Day today,
                                                 std::size_t maxCostGroups);
    // The same from the year's sums per day and account.
    [[nodiscard]] static OverviewFigures
    compute(const LedgerSums& books, const FiscalYear& year, Day today, std::size_t maxCostGroups);

    // Some month has income or costs; the cash series and cost shares play no part.
    [[nodiscard]] bool hasActivity() const;

    [[nodiscard]] static const std::vector<CostGroup>& costGroups();

    friend bool operator==(const OverviewFigures&, const OverviewFigures&) = default;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::OverviewFigures>
{
    std::size_t operator()(const varnolt::OverviewFigures& figures) const noexcept;
};
