#pragma once

#include <cstdint>

// Checked 64-bit steps shared by amounts, rates, quantities and day counts. A result outside the
// range and a zero divisor throw ArithmeticError: outside input reaches this arithmetic.
namespace varnolt::detail {

[[nodiscard]] std::int64_t checkedAdd(std::int64_t a, std::int64_t b);
[[nodiscard]] std::int64_t checkedSubtract(std::int64_t a, std::int64_t b);
[[nodiscard]] std::int64_t checkedMultiply(std::int64_t a, std::int64_t b);
// p ÷ d rounded half away from zero on the sign of the exact quotient.
[[nodiscard]] std::int64_t roundedDivide(std::int64_t p, std::int64_t d);
// a × m ÷ d rounded as roundedDivide(), the product exact in 128 bits: only a result outside the
// range throws.
[[nodiscard]] std::int64_t multipliedRounded(std::int64_t a, std::int64_t m, std::int64_t d);

} // namespace varnolt::detail
