#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>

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
    // The largest amount the books take, 999 999 999 999 999,99 kr: fifteen digits of kronor, as
    // parsing() reads at most. Far inside the 64-bit range, so that the sums the books keep and
    // show of such amounts stay inside it too.
    static const Money largestInBooks;

    [[nodiscard]] static Money kronor(std::int64_t kronor);

    // Reads a typed amount ("1 234,50 kr", "−12,5", ",5"); absent when the text is not an amount.
    [[nodiscard]] static std::optional<Money> parsing(std::string_view text);

    [[nodiscard]] constexpr bool isZero() const noexcept { return ore == 0; }

    // Within ±largestInBooks.
    [[nodiscard]] constexpr bool fitsInBooks() const noexcept
    {
        return ore >= -largestInBooksOre && ore <= largestInBooksOre;
    }

    [[nodiscard]] Money magnitude() const;

    // ore × by ÷ dividedBy, rounded half away from zero; the product is exact, so only a result
    // outside the range (or a zero divisor) throws.
    [[nodiscard]] Money multiplied(std::int64_t by, std::int64_t dividedBy) const;
    // The nearest whole krona, half away from zero.
    [[nodiscard]] Money roundedToKronor() const;

    // The plain form of files and messages: "-1234.56".
    [[nodiscard]] std::string decimalString() const;
    // The sv_SE display form without unit: "1 234,56" with U+00A0 grouping and U+2212 minus.
    [[nodiscard]] std::string formattedAmount() const;
    // formattedAmount() followed by " kr".
    [[nodiscard]] std::string formatted() const;
    // The empty text for zero, else formattedAmount().
    [[nodiscard]] std::string formattedAmountOrBlank() const;

    Money operator-() const;
    friend Money operator+(Money a, Money b);
    friend Money operator-(Money a, Money b);

    Money& operator+=(Money other) { return *this = *this + other; }

    Money& operator-=(Money other) { return *this = *this - other; }

    friend constexpr auto operator<=>(Money, Money) = default;
    friend constexpr bool operator==(Money, Money) = default;

private:
    static constexpr std::int64_t largestInBooksOre = 99'999'999'999'999'999;
};

inline constexpr Money Money::zero{0};
inline constexpr Money Money::largestInBooks{Money::largestInBooksOre};

// Money::zero plus every element in order.
template <std::ranges::input_range R>
requires std::convertible_to<std::ranges::range_value_t<R>, Money>

[[nodiscard]] Money sum(const R& amounts)
{
    Money total = Money::zero;
    for (const Money& amount : amounts)
        total += amount;
    return total;
}

} // namespace varnolt

template <>
struct std::hash<varnolt::Money>
{
    std::size_t operator()(varnolt::Money m) const noexcept
    {
        return std::hash<std::int64_t>{}(m.ore);
    }
};
