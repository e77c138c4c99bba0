#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// The user's inputs of a booked corporate tax; at most one per fiscal year.
struct YearEndTax
{
    Uuid fiscalYearId;
    // Standard income (schablonintäkt) on the tax allocation reserves at the start of the year.
    Money standardIncome;
    // Deficit from earlier years not yet used.
    Money deficitBroughtForward;
    // The voucher that booked the tax and the allocation; absent while none is linked.
    std::optional<Uuid> voucherId;

    friend bool operator==(const YearEndTax&, const YearEndTax&) = default;
};

BOOST_DESCRIBE_STRUCT(YearEndTax,
                      (),
                      (fiscalYearId, standardIncome, deficitBroughtForward, voucherId))

// The corporate-tax figures of one fiscal year of a limited company. Booked allocation and tax are
// added back into the result, so posting lines() leaves every figure unchanged and lines() empty.
struct CorporateTax
{
    // One voucher line: account and amount, debit positive.
    using Line = std::pair<std::int64_t, Money>;

    // 20.6 % in thousandths.
    static constexpr std::int64_t ratePerMille = 206;
    // The largest allocation to a reserve, in per cent of the surplus.
    static constexpr std::int64_t maxAllocationPercent = 25;

    // Profit positive, before this year's allocation and tax.
    Money resultBeforeAllocationAndTax;
    // Booked costs that may not be deducted (6072, 6982, 6992, 8423).
    Money nonDeductible;
    // Booked income that is not taxed (8314), credit positive.
    Money nonTaxable;
    Money standardIncome;
    Money deficitBroughtForward;
    // The allocation the computation uses: the given one, else the booked one. Not bounded here.
    Money allocation;
    // What 8811 holds.
    Money bookedAllocation;
    // What 8900-8989 hold.
    Money bookedTax;

    // Reads only the snapshot's balances (their changes).
    CorporateTax(const LedgerSnapshot& ledger,
                 Money standardIncome,
                 Money deficitBroughtForward,
                 std::optional<Money> allocation);

    [[nodiscard]] Money surplusBeforeAllocation() const;
    // 25 % of a positive surplus, rounded down to whole kronor; zero otherwise.
    [[nodiscard]] Money maxAllocation() const;
    // Surplus less allocation; may be negative.
    [[nodiscard]] Money taxableIncome() const;
    // A positive taxable income rounded down to whole hundreds of kronor; zero otherwise.
    [[nodiscard]] Money taxBase() const;
    // 20.6 % of the tax base rounded down to whole kronor.
    [[nodiscard]] Money tax() const;

    // The lines that take the books from what is booked to what is computed: the allocation pair
    // (8811 and the year's reserve account), then the tax pair (8910 and 2512), each only when it
    // differs. Balances; may be empty.
    [[nodiscard]] std::vector<Line> lines(const FiscalYear& year) const;

    // The reserve account made in the year: 2120 + the end year's last digit,
    // "Periodiseringsfond <end year>".
    [[nodiscard]] static Account fundAccount(const FiscalYear& year);

    friend bool operator==(const CorporateTax&, const CorporateTax&) = default;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::YearEndTax>
{
    std::size_t operator()(const varnolt::YearEndTax& tax) const noexcept;
};

template <>
struct std::hash<varnolt::CorporateTax>
{
    std::size_t operator()(const varnolt::CorporateTax& tax) const noexcept;
};
