#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/describe.hpp>

#include "core/foundation/Day.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

enum class FiscalYearStatus { open, closed };

template <>
struct StoredTextCases<FiscalYearStatus>
{
    static constexpr std::array values{
        std::pair{FiscalYearStatus::open, std::string_view{"open"}},
        std::pair{FiscalYearStatus::closed, std::string_view{"closed"}},
    };
};

// "Öppet", "Stängt"
[[nodiscard]] std::string_view title(FiscalYearStatus status);

// One fiscal year of a company. The record itself checks nothing about its days; the legal form
// rules decide which years are allowed.
struct FiscalYear
{
    Uuid id;
    Day start;
    Day end;
    FiscalYearStatus status = FiscalYearStatus::open;

    // A new open year from 1 January to 31 December, with a fresh id.
    [[nodiscard]] static FiscalYear calendarYear(int year);

    // "2024" for a calendar year, else "2024-07-01 – 2025-06-30".
    [[nodiscard]] std::string title() const;

    [[nodiscard]] DayInterval interval() const { return DayInterval{start, end}; }

    [[nodiscard]] bool contains(Day day) const { return start <= day && day <= end; }

    // The open year that follows without a gap: it starts the day after `end` and ends on the last
    // day of the month in which twelve months from that start run out.
    [[nodiscard]] FiscalYear next() const;

    friend bool operator==(const FiscalYear&, const FiscalYear&) = default;
};

BOOST_DESCRIBE_STRUCT(FiscalYear, (), (id, start, end, status))

} // namespace varnolt

template <>
struct std::hash<varnolt::FiscalYear>
{
    std::size_t operator()(const varnolt::FiscalYear& y) const noexcept;
};
