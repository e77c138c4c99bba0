#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"

namespace varnolt {

// The rows of an income statement or of one half of a balance sheet.
struct FinancialStatement
{
    struct Row
    {
        enum class Kind { heading, line, subtotal, total };

        std::string title;
        // Zero for a heading; otherwise the summed, signed amount.
        Money amount;
        Kind kind = Kind::line;
        // For a line: the balances that matched its ranges, in input order. Empty otherwise.
        std::vector<AccountBalance> accounts;

        friend bool operator==(const Row&, const Row&) = default;
    };

    std::vector<Row> rows;

    // The amount of the last row, or zero.
    [[nodiscard]] Money bottomLine() const
    {
        return rows.empty() ? Money::zero : rows.back().amount;
    }

    friend bool operator==(const FinancialStatement&, const FinancialStatement&) = default;
};

// A fixed list of BAS account ranges with captions that turns balances into a statement.
struct StatementLayout
{
    // Account numbers from first to last, both included.
    struct AccountRange
    {
        std::int64_t first = 0;
        std::int64_t last = 0;

        [[nodiscard]] bool contains(std::int64_t account) const
        {
            return first <= account && account <= last;
        }
    };

    // Starts a section.
    struct Heading
    {
        std::string title;
    };

    // Sums the balances whose account lies in one of its ranges.
    struct Line
    {
        std::string title;
        std::vector<AccountRange> ranges;

        [[nodiscard]] bool covers(std::int64_t account) const;
    };

    // The running total of everything summed so far (a row of kind total).
    struct Subtotal
    {
        std::string title;
    };

    // The total of the current section, only when the section has rows (a row of kind subtotal).
    struct SectionTotal
    {
        std::string title;
    };

    // The year's result beside the equity accounts. Before the closing it is not in them: one
    // line `title` when it is not zero. What lines on 8999 have already carried into them is
    // shown apart: then the result under `carriedResultTitle` and that part taken off again under
    // `carriedTitle`, so the result is the year's one and the equity counts it once.
    struct UnbookedResult
    {
        std::string title;
        std::string carriedResultTitle;
        std::string carriedTitle;
    };

    using Item = std::variant<Heading, Line, Subtotal, SectionTotal, UnbookedResult>;

    std::vector<Item> items;

    // Which amount of a balance a statement sums: the year's change or the closing balance.
    using AmountOf = std::function<Money(const AccountBalance&)>;

    // The year's result (Ledger::yearResult) and what of it the equity accounts already hold.
    struct YearResult
    {
        Money result;
        Money carried;
    };

    [[nodiscard]] FinancialStatement apply(const std::vector<AccountBalance>& balances,
                                           const AmountOf& amount,
                                           std::int64_t sign,
                                           YearResult yearResult) const;

    // The three layouts, built once and shared.
    [[nodiscard]] static const StatementLayout& incomeStatement();
    [[nodiscard]] static const StatementLayout& assets();
    [[nodiscard]] static const StatementLayout& equityAndLiabilities();
};

struct BalanceSheet
{
    FinancialStatement assets;
    FinancialStatement equityAndLiabilities;

    // Both halves end on the same amount.
    [[nodiscard]] bool balances() const
    {
        return assets.bottomLine() == equityAndLiabilities.bottomLine();
    }

    friend bool operator==(const BalanceSheet&, const BalanceSheet&) = default;
};

// The income statement of the balances: the year's changes outside classes 1 and 2, profit
// positive.
[[nodiscard]] FinancialStatement incomeStatement(const std::vector<AccountBalance>& all);
[[nodiscard]] FinancialStatement incomeStatement(const LedgerSnapshot& snapshot);

// The balance sheet of the balances: closing balances of classes 1 and 2, with the year's result
// beside equity. A net debit on the tax accounts (2500-2599) or on the VAT accounts (2600-2699)
// is a claim, among the assets, as the tax forms give it.
[[nodiscard]] BalanceSheet balanceSheet(const std::vector<AccountBalance>& all);
[[nodiscard]] BalanceSheet balanceSheet(const LedgerSnapshot& snapshot);

// The snapshot cut at the end of `day`: same chart and opening balances, only the lines dated on or
// before it, balances recomputed.
[[nodiscard]] LedgerSnapshot through(const LedgerSnapshot& snapshot, Day day);

} // namespace varnolt

template <>
struct std::hash<varnolt::FinancialStatement>
{
    std::size_t operator()(const varnolt::FinancialStatement& statement) const noexcept;
};
