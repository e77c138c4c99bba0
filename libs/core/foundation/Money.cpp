#include "core/foundation/Money.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace detail {

std::int64_t checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result))
        throw ArithmeticError();
    return result;
}

std::int64_t checkedSubtract(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        throw ArithmeticError();
    return result;
}

std::int64_t checkedMultiply(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        throw ArithmeticError();
    return result;
}

std::int64_t roundedDivide(std::int64_t p, std::int64_t d)
{
    if (d == 0 || (p == std::numeric_limits<std::int64_t>::min() && d == -1))
        throw ArithmeticError();
    const std::int64_t q = p / d;
    const std::int64_t r = p % d;
    if (r == 0)
        return q;
    // 2·|r| ≥ |d| compared without overflow: |r| ≥ |d| − |r|.
    const std::uint64_t absR = r < 0 ? 0 - static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(r);
    const std::uint64_t absD = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    if (absR < absD - absR)
        return q;
    // q ± 1 cannot overflow: |q| < |p| here because |d| ≥ 2.
    return ((p < 0) == (d < 0)) ? q + 1 : q - 1;
}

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
    const auto& formatter = formatters[fractionDigits < 0 ? 0 : (fractionDigits > 2 ? 2 : fractionDigits)];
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

const icu::Locale& swedishLocale()
{
    static const icu::Locale locale("sv_SE");
    return locale;
}

Money Money::kronor(std::int64_t kronor)
{
    return Money{detail::checkedMultiply(kronor, 100)};
}

Money Money::magnitude() const
{
    return ore < 0 ? -*this : *this;
}

Money Money::operator-() const
{
    return Money{detail::checkedSubtract(0, ore)};
}

Money operator+(Money a, Money b)
{
    return Money{detail::checkedAdd(a.ore, b.ore)};
}

Money operator-(Money a, Money b)
{
    return Money{detail::checkedSubtract(a.ore, b.ore)};
}

Money Money::multiplied(std::int64_t by, std::int64_t dividedBy) const
{
    if (dividedBy == 0)
        throw ArithmeticError();
    return Money{detail::roundedDivide(detail::checkedMultiply(ore, by), dividedBy)};
}

Money Money::roundedToKronor() const
{
    return Money{detail::checkedMultiply(multiplied(1, 100).ore, 100)};
}

std::string Money::decimalString() const
{
    // The magnitude as unsigned, so the most negative value prints too.
    const std::uint64_t magnitude =
        ore < 0 ? 0 - static_cast<std::uint64_t>(ore) : static_cast<std::uint64_t>(ore);
    std::string text = ore < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    const auto cents = magnitude % 100;
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

std::string Money::formattedAmount() const
{
    return detail::formatSwedishDecimal(decimalString(), 2);
}

std::string Money::formatted() const
{
    return formattedAmount() + " kr";
}

std::string Money::formattedAmountOrBlank() const
{
    return isZero() ? std::string() : formattedAmount();
}

std::optional<Money> Money::parsing(std::string_view input)
{
    std::string text = text::replacingAll(input, "kr", "");
    text = text::removingWhiteSpace(text);
    text = text::replacingAll(text, ",", ".");
    text = text::replacingAll(text, "\u2212", "-");

    bool negative = false;
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }

    const auto point = rest.find('.');
    std::string_view kronorPiece = rest.substr(0, point);
    std::optional<std::string_view> orePiece;
    if (point != std::string_view::npos) {
        orePiece = rest.substr(point + 1);
        if (orePiece->find('.') != std::string_view::npos)
            return std::nullopt;
    }

    const auto allDigits = [](std::string_view s) {
        for (char c : s)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    if (!allDigits(kronorPiece) || kronorPiece.size() > 15)
        return std::nullopt;
    if (kronorPiece.empty() && !orePiece)
        return std::nullopt;
    if (orePiece && (orePiece->size() > 2 || !allDigits(*orePiece)))
        return std::nullopt;

    std::int64_t kronor = 0;
    for (char c : kronorPiece)
        kronor = kronor * 10 + (c - '0');
    std::int64_t cents = 0;
    if (orePiece) {
        std::string padded(*orePiece);
        padded.resize(2, '0');
        cents = (padded[0] - '0') * 10 + (padded[1] - '0');
    }
    const std::int64_t value = kronor * 100 + cents;
    return Money{negative ? -value : value};
}

std::string formattedKronor(std::int64_t kronor)
{
    return detail::formatSwedishDecimal(std::to_string(kronor), 0) + " kr";
}

std::string swedishTimestamp(Instant instant)
{
    const auto offset = swedishCalendar().offsetAt(instant);
    const auto local = instant + offset;
    const auto days = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::minutes>(local - days)};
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
