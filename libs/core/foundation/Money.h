#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "core/foundation/Instant.h"

U_NAMESPACE_BEGIN
class Locale;
U_NAMESPACE_END

namespace varnolt {

// An amount: a signed count of öre. Arithmetic is exact; a result outside the 64-bit range, the
// negation of the most negative value and a zero divisor throw ArithmeticError.
class Money
{
public:
    std::int64_t ore = 0;

    constexpr Money() = default;
    constexpr explicit Money(std::int64_t ore)
        : ore(ore)
    {}
    // Amounts never pass through floating point.
    template <std::floating_point F>
    Money(F) = delete;

    static const Money zero;

    static Money kronor(std::int64_t kronor);

    // Reads a typed amount ("1 234,50 kr", "−12,5", ",5"); absent when the text is not an amount.
    static std::optional<Money> parsing(std::string_view text);

    constexpr bool isZero() const noexcept { return ore == 0; }
    Money magnitude() const;

    // ore × by ÷ dividedBy, rounded half away from zero.
    Money multiplied(std::int64_t by, std::int64_t dividedBy) const;
    // The nearest whole krona, half away from zero.
    Money roundedToKronor() const;

    // The plain form of files and messages: "-1234.56".
    std::string decimalString() const;
    // The sv_SE display form without unit: "1 234,56" with U+00A0 grouping and U+2212 minus.
    std::string formattedAmount() const;
    // formattedAmount() followed by " kr".
    std::string formatted() const;
    // The empty text for zero, else formattedAmount().
    std::string formattedAmountOrBlank() const;

    Money operator-() const;
    friend Money operator+(Money a, Money b);
    friend Money operator-(Money a, Money b);
    Money& operator+=(Money other) { return *this = *this + other; }
    Money& operator-=(Money other) { return *this = *this - other; }

    friend constexpr auto operator<=>(Money, Money) = default;
    friend constexpr bool operator==(Money, Money) = default;
};

inline constexpr Money Money::zero{0};

// The sv_SE locale that every Swedish display form uses; created once, then only read.
const icu::Locale& swedishLocale();

// Whole kronor in the sv_SE form with the unit: "1 234 kr".
std::string formattedKronor(std::int64_t kronor);

// Date and minute in Swedish time: "2024-07-01 01:30".
std::string swedishTimestamp(Instant instant);

// Money::zero plus every element in order.
template <std::ranges::input_range R>
    requires std::convertible_to<std::ranges::range_value_t<R>, Money>
Money sum(const R& amounts)
{
    Money total = Money::zero;
    for (const Money& amount : amounts)
        total += amount;
    return total;
}

namespace detail {
// Checked 64-bit helpers shared by the amount types; they throw ArithmeticError.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b);
std::int64_t checkedSubtract(std::int64_t a, std::int64_t b);
std::int64_t checkedMultiply(std::int64_t a, std::int64_t b);
// a ÷ b rounded half away from zero on the sign of the exact quotient.
std::int64_t roundedDivide(std::int64_t a, std::int64_t b);
// The sv_SE display form of an exact decimal given as text ("-1234.50"), with the given fraction digits.
std::string formatSwedishDecimal(std::string_view decimal, int fractionDigits);
} // namespace detail

} // namespace varnolt

template <>
struct std::hash<varnolt::Money>
{
    std::size_t operator()(varnolt::Money m) const noexcept { return std::hash<std::int64_t>{}(m.ore); }
};
