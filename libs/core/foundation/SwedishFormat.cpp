/*
 * Produces Swedish display text for numbers, times, organisation numbers and postal codes. Numbers
 * arrive as decimal text and go through shared ICU formatters. Times are shifted by the Swedish
 * offset for their instant and then split into date and time of day. Typed codes are reduced to
 * their digits and regrouped, or handed back unchanged when they do not fit.
 */
#include "core/foundation/SwedishFormat.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/foundation/Day.h"
#include "core/foundation/Text.h"

namespace varnolt {

const icu::Locale& swedishLocale()
{
    static const icu::Locale locale("sv_SE");
    return locale;
}

namespace {

// The ASCII digits of a text that holds nothing else but blanks and at most `dashes` dashes;
// absent for any other text.
std::optional<std::string> digitsBetweenBlanks(std::string_view typed, int dashes)
{
    std::string digits;
    for (std::size_t index = 0; index < typed.size();) {
        // nextCodePoint moves index past the character, which is why the loop header has no
        // increment.
        const char32_t c = text::nextCodePoint(typed, index);
        // U+2212 is a mathematical symbol in Unicode, not dash punctuation, so it has to be named
        // separately.
        const bool dash = c == U'-' || c == U'\u2212'
                          || u_charType(static_cast<UChar32>(c)) == U_DASH_PUNCTUATION;
        // The allowance drops only when a dash is met; with dashes at 0 the first dash already
        // rejects the text.
        if (text::isAsciiDigit(c))
            digits.push_back(static_cast<char>(c));
        else if (!text::isWhiteSpace(c) && !(dash && dashes-- > 0))
            return std::nullopt;
    }
    return digits;
}

} // namespace

std::string swedishOrganizationNumber(std::string_view typed)
{
    const auto digits = digitsBetweenBlanks(typed, 1);
    if (!digits || (digits->size() != 10 && digits->size() != 12))
        return std::string(typed);
    // The last four digits follow the dash: ten digits split as 6 and 4, twelve as 8 and 4.
    const std::size_t split = digits->size() - 4;
    return digits->substr(0, split) + "-" + digits->substr(split);
}

std::string swedishPostalCode(std::string_view typed)
{
    const auto digits = digitsBetweenBlanks(typed, 0);
    // The size test comes before front(), which must not be called on an empty string.
    if (!digits || digits->size() != 5 || digits->front() == '0')
        return std::string(typed);
    return digits->substr(0, 3) + " " + digits->substr(3);
}

namespace detail {

std::string formatSwedishDecimal(std::string_view decimal, int fractionDigits)
{
    using namespace icu::number;
    // Built on the first call and then reused, since setting up a formatter is costly. The array
    // index is the number of fraction digits. ON_ALIGNED groups from 1000 upwards, so four-digit
    // numbers are split too.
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
    // Counts outside 0 to 2 are clamped to the nearest formatter, which keeps the index inside the
    // array.
    const auto& formatter =
        formatters[fractionDigits < 0 ? 0 : (fractionDigits > 2 ? 2 : fractionDigits)];
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the decimal from its text, so large amounts keep every digit that a double would
    // lose.
    auto formatted = formatter.formatDecimal(
        icu::StringPiece(decimal.data(), static_cast<std::int32_t>(decimal.size())), status);
    std::string out;
    formatted.toString(status).toUTF8String(out);
    // If ICU fails, the reader still gets the plain number, only without Swedish grouping.
    if (U_FAILURE(status))
        return std::string(decimal);
    return out;
}

} // namespace detail

std::string formattedKronor(std::int64_t kronor)
{
    return swedishWholeNumber(kronor) + " kr";
}

SwedishDateTime swedishDateTime(Instant instant)
{
    // The offset depends on the instant because of summer time: with two hours added, 23:30 UTC on
    // 30 June shows as 01:30 on 1 July. The sum keeps a UTC type but holds local time, so it must
    // not be used as an Instant.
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
            // Keeps the last digit only: for 2024, year / 10 is 202 and gives '2'.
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
    // Years without exactly four digits come here, where the year is printed at its natural width.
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
