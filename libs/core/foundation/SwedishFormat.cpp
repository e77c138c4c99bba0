#include "core/foundation/SwedishFormat.h"

#include <chrono>
#include <cstdio>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "core/foundation/Day.h"

namespace varnolt {

const icu::Locale& swedishLocale()
{
    static const icu::Locale locale("sv_SE");
    return locale;
}

namespace detail {

std::string formatSwedishDecimal(std::string_view decimal, int fractionDigits)
{
    using namespace icu::number;
    static const LocalizedNumberFormatter formatters[3] = {
        NumberFormatter::withLocale(swedishLocale())
            .precision(Precision::fixedFraction(0))
            .grouping(UNUM_GROUPING_ON_ALIGNED),
        NumberFormatter::withLocale(swedishLocale())
            .precision(Precision::fixedFraction(1))
            .grouping(UNUM_GROUPING_ON_ALIGNED),
        NumberFormatter::withLocale(swedishLocale())
            .precision(Precision::fixedFraction(2))
            .grouping(UNUM_GROUPING_ON_ALIGNED),
    };
    const auto& formatter =
        formatters[fractionDigits < 0 ? 0 : (fractionDigits > 2 ? 2 : fractionDigits)];
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDecimal(
        icu::StringPiece(decimal.data(), static_cast<std::int32_t>(decimal.size())), status);
    std::string out;
    formatted.toString(status).toUTF8String(out);
    if (U_FAILURE(status))
        return std::string(decimal);
    return out;
}

} // namespace detail

std::string formattedKronor(std::int64_t kronor)
{
    return detail::formatSwedishDecimal(std::to_string(kronor), 0) + " kr";
}

SwedishDateTime swedishDateTime(Instant instant)
{
    const auto local = instant + swedishCalendar().offsetAt(instant);
    const auto days = std::chrono::floor<std::chrono::days>(local);
    return {std::chrono::year_month_day{days}, std::chrono::hh_mm_ss{local - days}};
}

std::string swedishTimestamp(Instant instant)
{
    const auto [ymd, time] = swedishDateTime(instant);
    const int year = static_cast<int>(ymd.year());
    if (year >= 1000 && year <= 9999) {
        // Digit by digit: the journal writes one per voucher.
        const auto digit = [](auto value) {
            return static_cast<char>('0' + value % 10);
        };
        const auto month = static_cast<unsigned>(ymd.month());
        const auto day = static_cast<unsigned>(ymd.day());
        const auto hour = time.hours().count();
        const auto minute = time.minutes().count();
        return std::string{digit(year / 1000),
                           digit(year / 100),
                           digit(year / 10),
                           digit(year),
                           '-',
                           digit(month / 10),
                           digit(month),
                           '-',
                           digit(day / 10),
                           digit(day),
                           ' ',
                           digit(hour / 10),
                           digit(hour),
                           ':',
                           digit(minute / 10),
                           digit(minute)};
    }
    char buffer[64];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%d-%02u-%02u %02d:%02d",
                  static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()));
    return buffer;
}

} // namespace varnolt
