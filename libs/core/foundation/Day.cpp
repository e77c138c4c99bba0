/*
 * Converts between calendar dates and day counts from 1970-01-01, and builds date arithmetic,
 * weekdays and Swedish working days on that conversion. Instants become dates by adding the
 * Stockholm offset from ICU, and dates become instants by subtracting it. The public factories
 * check their input, while the private constructor does not, so code here that calls it must
 * already hold an existing date. The time zone, the month names and the calendar object are
 * created on first use and then shared.
 */
#include "core/foundation/Day.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <unicode/dtfmtsym.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/Error.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back (exact integer arithmetic).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day comes last.
    y -= m <= 2;
    // Rounds down for negative years too: year -1 gives era -1 and year 399 of that era, which
    // keeps yoe within 0-399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
    // for May.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years are 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
    // 2024-03-05: era 5, yoe 24, doy 4, doe 8770, result 19787.
    return era * 146097 + doe - 719468;
}

// A year, month and day with the year still 64 bits wide; fromDaysSinceEpoch() narrows it after
// its range check.
struct Civil
{
    std::int64_t year;
    int month;
    int day;
};

// The reverse of daysFromCivil(), with the same eras and years from March: 19787 gives era 5, doe
// 8770, yoe 24, doy 4 and so 2024-03-05.
Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365; otherwise the last days of an era's later
    // years would count as the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted in the previous March-based year, so they get the year
    // back.
    return {yoe + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Years a Day can hold; far beyond any bookkeeping date, small enough that no arithmetic overflows.
constexpr std::int64_t maxYear = 1'000'000;

const icu::TimeZone& stockholm()
{
    // The caller owns what createTimeZone returns, hence the unique_ptr. The static keeps one zone
    // for the whole run.
    static const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("Europe/Stockholm")));
    return *zone;
}

// ICU's UDate is milliseconds since 1970 held as a double, so this relies on Instant counting in
// milliseconds.
double toUDate(Instant instant)
{
    return static_cast<double>(instant.time_since_epoch().count());
}

// The last decimal digit of a non-negative number.
char digit(int value)
{
    return static_cast<char>('0' + value % 10);
}

} // namespace

int Day::daysInMonth(std::int64_t year, int month)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1-12 has length 0, which also guards the array index below.
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && isLeapYear(year))
        return 29;
    return lengths[month - 1];
}

std::optional<Day> Day::fromYmd(std::int64_t year, std::int64_t month, std::int64_t day)
{
    if (year < -maxYear || year > maxYear || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    if (day > daysInMonth(year, static_cast<int>(month)))
        return std::nullopt;
    // The checks above bound all three values, so the casts to int lose nothing.
    return Day(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

// Splits at the dashes and skips empty pieces, so "2024--3-5" yields the same three pieces as
// "2024-3-5". Only the year has a fixed length, four characters; fromYmd() then decides whether
// the date exists.
std::optional<Day> Day::parse(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto dash = text.find('-', start);
        const auto end = dash == std::string_view::npos ? text.size() : dash;
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    if (pieces.size() != 3 || pieces[0].size() != 4)
        return std::nullopt;
    const auto year = text::decimalInteger(pieces[0]);
    const auto month = text::decimalInteger(pieces[1]);
    const auto day = text::decimalInteger(pieces[2]);
    if (!year || !month || !day)
        return std::nullopt;
    return fromYmd(*year, *month, *day);
}

Day Day::fromDaysSinceEpoch(std::int64_t days)
{
    // Outside the years a Day holds the civil conversion would overflow or truncate the year.
    static const std::int64_t first = daysFromCivil(-maxYear, 1, 1);
    static const std::int64_t last = daysFromCivil(maxYear, 12, 31);
    if (days < first || days > last)
        throw ArithmeticError();
    const auto civil = civilFromDays(days);
    return Day(static_cast<int>(civil.year), civil.month, civil.day);
}

std::int64_t Day::daysSinceEpoch() const
{
    return daysFromCivil(m_year, m_month, m_day);
}

Day Day::fromInstant(Instant instant)
{
    // Shifts to Swedish wall-clock time before cutting off the time of day: 23:30 UTC on 4 March
    // 2024 becomes 00:30 on 5 March. floor, unlike truncation, also gives the right day before
    // 1970.
    const auto local = instant + swedishCalendar().offsetAt(instant);
    return fromDaysSinceEpoch(
        std::chrono::floor<std::chrono::days>(local).time_since_epoch().count());
}

Day Day::today(const Clock& clock)
{
    return fromInstant(clock.now());
}

Instant Day::date() const
{
    return swedishCalendar().instantOf(*this, 0, 0);
}

std::string Day::description() const
{
    // Digit by digit for four-digit years: reports and files write a day per row.
    if (m_year >= 0 && m_year <= 9999)
        return std::string{digit(m_year / 1000),
                           digit(m_year / 100),
                           digit(m_year / 10),
                           digit(m_year),
                           '-',
                           digit(m_month / 10),
                           digit(m_month),
                           '-',
                           digit(m_day / 10),
                           digit(m_day)};
    // Years outside 0-9999 take more room, such as "10000-01-01"; parse() does not read that form
    // back because its year has five characters.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", m_year, m_month, m_day);
    return buffer;
}

std::string Day::compactString() const
{
    if (m_year >= 0 && m_year <= 9999)
        return std::string{digit(m_year / 1000),
                           digit(m_year / 100),
                           digit(m_year / 10),
                           digit(m_year),
                           digit(m_month / 10),
                           digit(m_month),
                           digit(m_day / 10),
                           digit(m_day)};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", m_year, m_month, m_day);
    return buffer;
}

Day Day::addingDays(std::int64_t days) const
{
    return fromDaysSinceEpoch(detail::checkedAdd(daysSinceEpoch(), days));
}

Day Day::addingMonths(std::int64_t months) const
{
    // Counts months from January of year 0. 2024-01-31 plus one month: 24288 + 1 = 24289, so year
    // 2024, month 2, and day 31 is clamped to 29.
    const std::int64_t index =
        detail::checkedAdd(static_cast<std::int64_t>(m_year) * 12 + (m_month - 1), months);
    // Rounds down for negative indexes: -1 gives year -1 and month 12, where plain division would
    // give year 0 and month 0.
    const std::int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    if (year < -maxYear || year > maxYear)
        throw ArithmeticError();
    const auto month = static_cast<int>(index - year * 12 + 1);
    const int day = std::min(m_day, daysInMonth(year, month));
    return Day(static_cast<int>(year), month, day);
}

Day Day::startOfMonth() const
{
    return Day(m_year, m_month, 1);
}

Day Day::endOfMonth() const
{
    // Steps from the first of the month to the first of the next and one day back, so month
    // lengths and leap years need no case here.
    return startOfMonth().addingMonths(1).addingDays(-1);
}

int Day::weekday() const
{
    // 1970-01-01 was a Thursday (5 where Sunday is 1).
    const std::int64_t shifted = (daysSinceEpoch() + 4) % 7;
    // The remainder is negative for days well before 1970: -5 gives -1, then 6, then 7, a
    // Saturday.
    return static_cast<int>(shifted < 0 ? shifted + 7 : shifted) + 1;
}

bool Day::isWeekend() const
{
    const int w = weekday();
    return w == 1 || w == 7;
}

bool Day::isWorkingDay() const
{
    // The weekend test comes first because the holiday set is built anew on each call.
    return !isWeekend() && !swedishHolidays(m_year).contains(*this);
}

Day Day::nextWorkingDay() const
{
    Day candidate = *this;
    // Each step looks up the holidays of the candidate's own year, so the search can cross New
    // Year: 2024-12-31 leads to 2025-01-02.
    while (!candidate.isWorkingDay())
        candidate = candidate.addingDays(1);
    return candidate;
}

// The anonymous Gregorian Easter algorithm, in integer arithmetic throughout. For 2024, h is 4, l
// is 5 and m is 0; 4 + 5 + 114 = 123 gives month 3 and day 31.
Day Day::easterSunday(int year)
{
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7,
              m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = ((h + l - 7 * m + 114) % 31) + 1;
    return Day(year, month, day);
}

// Combines fixed dates, days counted from Easter and Saturdays within a seven-day window. The set
// merges days that coincide: in 2008 Easter was 23 March, so Ascension Day, 39 days later, fell on
// 1 May and the set holds 15 days.
std::set<Day> Day::swedishHolidays(int year)
{
    // Seven days in a row contain one Saturday, so the loop finds it. From 20 June that is 20-26
    // June, and from 31 October it can run into November.
    const auto saturdayFrom = [year](int month, int firstDay) {
        Day candidate(year, month, firstDay);
        for (int step = 0; step < 7; ++step, candidate = candidate.addingDays(1))
            if (candidate.weekday() == 7)
                return candidate;
        return candidate;
    };
    const Day easter = easterSunday(year);
    const Day midsummerDay = saturdayFrom(6, 20);
    return {
        Day(year, 1, 1),
        Day(year, 1, 6),
        easter.addingDays(-2),
        easter,
        easter.addingDays(1),
        Day(year, 5, 1),
        easter.addingDays(39),
        easter.addingDays(49),
        Day(year, 6, 6),
        midsummerDay.addingDays(-1),
        midsummerDay,
        saturdayFrom(10, 31),
        Day(year, 12, 24),
        Day(year, 12, 25),
        Day(year, 12, 26),
        Day(year, 12, 31),
    };
}

std::chrono::minutes SwedishCalendar::offsetAt(Instant instant) const
{
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    stockholm().getOffset(toUDate(instant), false, raw, dst, status);
    // Falls back to Swedish standard time, one hour, instead of reporting an ICU failure.
    if (U_FAILURE(status))
        return std::chrono::minutes(60);
    return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::milliseconds(raw + dst));
}

Instant SwedishCalendar::instantOf(Day day, int hour, int minute) const
{
    // The wall-clock time written as if it were UTC; the offset is taken off at the end.
    // 2024-03-05 00:00 minus one hour is 23:00 UTC on 4 March.
    const auto localMillis = std::chrono::milliseconds(
        (day.daysSinceEpoch() * 1440 + std::int64_t{hour} * 60 + minute) * 60'000LL);
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The true argument tells ICU that the milliseconds are local time, whereas offsetAt() passes
    // false for UTC.
    stockholm().getOffset(static_cast<double>(localMillis.count()), true, raw, dst, status);
    if (U_FAILURE(status))
        raw = 3'600'000;
    return Instant(localMillis - std::chrono::milliseconds(raw + dst));
}

std::string SwedishCalendar::monthName(int month) const
{
    // Loaded once in the Swedish locale and copied into UTF-8 strings, because the ICU array
    // belongs to symbols and dies with it.
    static const std::vector<std::string> names = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(swedishLocale(), status);
        std::int32_t count = 0;
        const icu::UnicodeString* months = symbols.getMonths(
            count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
        std::vector<std::string> result;
        for (std::int32_t i = 0; i < count && i < 12; ++i) {
            std::string name;
            months[i].toUTF8String(name);
            result.push_back(name);
        }
        return result;
    }();
    // Compares with the number of names loaded, so a month outside the list gives an empty string.
    if (month < 1 || month > static_cast<int>(names.size()))
        return {};
    return names[static_cast<std::size_t>(month - 1)];
}

const SwedishCalendar& swedishCalendar()
{
    static const SwedishCalendar calendar;
    return calendar;
}

} // namespace varnolt
