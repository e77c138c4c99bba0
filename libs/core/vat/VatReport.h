#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/vat/VatBox.h"
#include "core/vat/VatCode.h"

namespace varnolt {

// One reporting period of a fiscal year: a calendar month, quarter or twelve-month step, cut off
// at the year's edges, with its filing deadline.
struct VatReportingPeriod
{
    DayInterval interval;
    VatPeriod kind = VatPeriod::quarter;
    Day deadline;

    // The year's periods in date order.
    [[nodiscard]] static std::vector<VatReportingPeriod> periods(const FiscalYear& fiscalYear,
                                                                 VatPeriod kind);
    // The filing deadline of a period ending in the month of `lastDay` (only year and month
    // matter), moved past weekends and public holidays.
    [[nodiscard]] static Day deadlineFor(Day lastDay, VatPeriod kind);

    // "Mars 2026", "Kvartal 2 2025", "Helår 2026", all from the last day.
    [[nodiscard]] std::string title() const;

    [[nodiscard]] Day id() const { return interval.start; }

    friend bool operator==(const VatReportingPeriod&, const VatReportingPeriod&) = default;
};

// What a period's ledger lines put into the boxes of the return.
struct VatReport
{
    DayInterval period;
    // Exact öre per box, a normal amount positive; only non-zero boxes.
    std::map<VatBox, Money> exact;
    // VAT accounts (2610-2649) with lines in the period that feed no box; ascending, each once.
    std::vector<std::int64_t> unmappedVatAccounts;

    // Sums the lines dated within `period` into boxes. Never fails on real amounts.
    [[nodiscard]] static VatReport
    compute(const std::vector<LedgerLine>& lines, const VatMapping& mapping, DayInterval period);

    // The declared amounts in whole kronor: each box truncated toward zero, boxes under one krona
    // left out, box 49 set to vatToPay() when that is not zero.
    [[nodiscard]] std::map<VatBox, std::int64_t> boxes() const;
    // The truncated output-VAT boxes less the truncated box 48, in whole kronor.
    [[nodiscard]] std::int64_t vatToPay() const;
    // The same difference in öre, untruncated.
    [[nodiscard]] Money exactVatToPay() const;

    [[nodiscard]] bool isEmpty() const { return boxes().empty(); }

    // The lines of a settlement voucher: every VAT account (2610-2649) with a balance over the
    // given lines cleared in ascending order, then 2650 with −toPay kronor, then the öre left over
    // on 3740. Empty when no VAT account has a balance, whatever toPay is.
    [[nodiscard]] static std::vector<std::pair<std::int64_t, Money>>
    settlementLines(const std::vector<LedgerLine>& periodLines, std::int64_t toPay);

    friend bool operator==(const VatReport&, const VatReport&) = default;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::VatReportingPeriod>
{
    std::size_t operator()(const varnolt::VatReportingPeriod& period) const noexcept;
};

template <>
struct std::hash<varnolt::VatReport>
{
    std::size_t operator()(const varnolt::VatReport& report) const noexcept;
};
