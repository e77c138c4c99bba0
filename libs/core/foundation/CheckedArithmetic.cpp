/*
 * Carries out 64-bit integer steps that throw ArithmeticError instead of wrapping or reaching
 * undefined behaviour. Add, subtract and multiply rely on the compiler's overflow builtins. The
 * two divisions truncate first, then move the quotient one step away from zero when the remainder
 * is at least half the divisor.
 */
#include "core/foundation/CheckedArithmetic.h"

#include <limits>

#include "core/foundation/Error.h"

namespace varnolt::detail {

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
    // The smallest value divided by -1 is 2^63, one more than the type holds.
    if (d == 0 || (p == std::numeric_limits<std::int64_t>::min() && d == -1))
        throw ArithmeticError();
    const std::int64_t q = p / d;
    const std::int64_t r = p % d;
    if (r == 0)
        return q;
    // 2·|r| ≥ |d| compared without overflow: |r| ≥ |d| − |r|.
    const std::uint64_t absR =
        r < 0 ? 0 - static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(r);
    const std::uint64_t absD =
        d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    // 7 ÷ 2 has q 3 and |r| 1; 1 < 2 - 1 is false, so the result is 4. -7 ÷ 2 gives -4.
    if (absR < absD - absR)
        return q;
    // q ± 1 cannot overflow: |q| < |p| here because |d| ≥ 2.
    return ((p < 0) == (d < 0)) ? q + 1 : q - 1;
}

std::int64_t multipliedRounded(std::int64_t a, std::int64_t m, std::int64_t d)
{
    __extension__ using Wide = __int128;
    if (d == 0)
        throw ArithmeticError();
    const Wide product = static_cast<Wide>(a) * m;
    Wide quotient = product / d;
    const Wide remainder = product % d;
    const Wide absRemainder = remainder < 0 ? -remainder : remainder;
    const Wide absDivisor = d < 0 ? -static_cast<Wide>(d) : static_cast<Wide>(d);
    // The sign comes from the operands because a truncated quotient may be 0: -1 × 1 ÷ 2 has
    // quotient 0 and becomes -1.
    if (remainder != 0 && absRemainder >= absDivisor - absRemainder)
        quotient += (product < 0) == (d < 0) ? 1 : -1;
    // Checked after rounding, since the rounding step itself can leave the range.
    if (quotient < std::numeric_limits<std::int64_t>::min()
        || quotient > std::numeric_limits<std::int64_t>::max())
        throw ArithmeticError();
    return static_cast<std::int64_t>(quotient);
}

} // namespace varnolt::detail
