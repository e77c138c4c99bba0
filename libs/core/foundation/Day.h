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
    static std::optional<Day> fromYmd(std::int64_t year, std::int64_t month, std::int64_t day);
    // The text form "YYYY-MM-DD" (see the rules in Day.cpp); absent when it does not parse.
    static std::optional<Day> parse(std::string_view text);
    // The date of an instant in Swedish time.
    static Day fromInstant(Instant instant);
    static Day today(const Clock& clock = systemClock());

    // Days since 1970-01-01 (negative before), and back. A count beyond the years a Day holds
    // (a million either side) throws ArithmeticError, as do additions that end there.
    static Day fromDaysSinceEpoch(std::int64_t days);
    std::int64_t daysSinceEpoch() const;
    // other − this, in days.
    std::int64_t daysUntil(Day other) const { return other.daysSinceEpoch() - daysSinceEpoch(); }

    constexpr int year() const noexcept { return m_year; }
    constexpr int month() const noexcept { return m_month; }
    constexpr int day() const noexcept { return m_day; }

    // 00:00 of the day in Swedish time.
    Instant date() const;
    // "2024-03-05"
    std::string description() const;
    // "20240305"
    std::string compactString() const;

    Day addingDays(std::int64_t days) const;
    // Keeps the day of the month, clamped to the last day of the target month.
    Day addingMonths(std::int64_t months) const;
    Day startOfMonth() const;
    Day endOfMonth() const;

    // 1 = Sunday ... 7 = Saturday.
    int weekday() const;
    bool isWeekend() const;
    bool isWorkingDay() const;
    // The day itself when it is a working day, else the first working day after it.
    Day nextWorkingDay() const;

    // The 16 days on which Swedish banks and authorities are closed, weekends aside.
    static std::set<Day> swedishHolidays(int year);
    static Day easterSunday(int year);

    static int daysInMonth(std::int64_t year, int month);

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

    bool contains(Day day) const { return start <= day && day <= end; }

    friend bool operator==(const DayInterval&, const DayInterval&) = default;
};

// The one calendar of bookkeeping dates: Gregorian, Europe/Stockholm with summer time, sv_SE, weeks from Monday.
class SwedishCalendar
{
public:
    static constexpr std::string_view timeZoneId = "Europe/Stockholm";
    static constexpr std::string_view localeId = "sv_SE";
    static constexpr int firstWeekday = 2; // Monday, where Sunday is 1

    // The offset of Swedish time from UTC at an instant (one or two hours).
    std::chrono::minutes offsetAt(Instant instant) const;
    // The instant at which a Swedish wall-clock time occurs (the later reading during the autumn overlap).
    Instant instantOf(Day day, int hour, int minute) const;
    Day dayOf(Instant instant) const { return Day::fromInstant(instant); }
    // Stand-alone month name in Swedish, lower case as the locale writes it ("mars").
    std::string monthName(int month) const;
};

const SwedishCalendar& swedishCalendar();

} // namespace varnolt

template <>
struct std::hash<varnolt::Day>
{
    std::size_t operator()(const varnolt::Day& d) const noexcept
    {
        return std::hash<std::int64_t>{}(d.daysSinceEpoch());
    }
};
