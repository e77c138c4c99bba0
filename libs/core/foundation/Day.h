#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/foundation/Instant.h"

namespace varnolt {

// A calendar date without time or zone. Every factory validates the date; the default value
// (1970-01-01) exists only so records can be built field by field.
class Day
{
public:
    constexpr Day() = default;

    // Absent unless the three form an existing date (proleptic Gregorian, years 1-9999 and beyond).
    [[nodiscard]] static std::optional<Day>
    fromYmd(std::int64_t year, std::int64_t month, std::int64_t day);
    // The text form "YYYY-MM-DD" (see the rules in Day.cpp); absent when it does not parse.
    [[nodiscard]] static std::optional<Day> parse(std::string_view text);
    // The date of an instant in Swedish time.
    [[nodiscard]] static Day fromInstant(Instant instant);
    [[nodiscard]] static Day today(const Clock& clock = systemClock());

    // Days since 1970-01-01 (negative before), and back. A count beyond the years a Day holds
    // (a million either side) throws ArithmeticError, as do additions that end there.
    [[nodiscard]] static Day fromDaysSinceEpoch(std::int64_t days);
    [[nodiscard]] std::int64_t daysSinceEpoch() const;

    // other − this, in days.
    [[nodiscard]] std::int64_t daysUntil(Day other) const
    {
        return other.daysSinceEpoch() - daysSinceEpoch();
    }

    [[nodiscard]] constexpr int year() const noexcept { return m_year; }

    [[nodiscard]] constexpr int month() const noexcept { return m_month; }

    [[nodiscard]] constexpr int day() const noexcept { return m_day; }

    // 00:00 of the day in Swedish time.
    [[nodiscard]] Instant date() const;
    // "2024-03-05"
    [[nodiscard]] std::string description() const;
    // "20240305"
    [[nodiscard]] std::string compactString() const;

    [[nodiscard]] Day addingDays(std::int64_t days) const;
    // Keeps the day of the month, clamped to the last day of the target month.
    [[nodiscard]] Day addingMonths(std::int64_t months) const;
    [[nodiscard]] Day startOfMonth() const;
    [[nodiscard]] Day endOfMonth() const;

    // 1 = Sunday ... 7 = Saturday.
    [[nodiscard]] int weekday() const;
    [[nodiscard]] bool isWeekend() const;
    [[nodiscard]] bool isWorkingDay() const;
    // The day itself when it is a working day, else the first working day after it.
    [[nodiscard]] Day nextWorkingDay() const;

    // The 16 days on which Swedish banks and authorities are closed, weekends aside.
    [[nodiscard]] static std::set<Day> swedishHolidays(int year);
    [[nodiscard]] static Day easterSunday(int year);

    [[nodiscard]] static int daysInMonth(std::int64_t year, int month);

    friend constexpr auto operator<=>(const Day&, const Day&) = default;
    friend constexpr bool operator==(const Day&, const Day&) = default;

private:
    constexpr Day(int year, int month, int day)
        : m_year(year)
        , m_month(month)
        , m_day(day)
    {}

    int m_year = 1970;
    int m_month = 1;
    int m_day = 1;
};

// A closed range of days; no order between the two is enforced.
struct DayInterval
{
    Day start;
    Day end;

    [[nodiscard]] bool contains(Day day) const { return start <= day && day <= end; }

    friend bool operator==(const DayInterval&, const DayInterval&) = default;
};

// The one calendar of bookkeeping dates: Gregorian, Europe/Stockholm with summer time, sv_SE, weeks
// from Monday.
class SwedishCalendar
{
public:
    static constexpr std::string_view timeZoneId = "Europe/Stockholm";
    static constexpr std::string_view localeId = "sv_SE";
    static constexpr int firstWeekday = 2; // Monday, where Sunday is 1

    // The offset of Swedish time from UTC at an instant (one or two hours).
    [[nodiscard]] std::chrono::minutes offsetAt(Instant instant) const;
    // The instant at which a Swedish wall-clock time occurs (the later reading during the autumn
    // overlap).
    [[nodiscard]] Instant instantOf(Day day, int hour, int minute) const;

    [[nodiscard]] Day dayOf(Instant instant) const { return Day::fromInstant(instant); }

    // Stand-alone month name in Swedish, lower case as the locale writes it ("mars").
    [[nodiscard]] std::string monthName(int month) const;
};

[[nodiscard]] const SwedishCalendar& swedishCalendar();

} // namespace varnolt

template <>
struct std::hash<varnolt::Day>
{
    std::size_t operator()(const varnolt::Day& d) const noexcept
    {
        return std::hash<std::int64_t>{}(d.daysSinceEpoch());
    }
};
