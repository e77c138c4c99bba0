#include "core/invoicing/LatePayment.h"

#include <cstdint>

#include "core/foundation/CheckedArithmetic.h"
#include "core/invoicing/Invoice.h"

namespace varnolt {

namespace {

// 10 000 basis points × 365 days.
constexpr std::int64_t basisPointDaysPerYear = std::int64_t{10000} * 365;

} // namespace

Money LatePayment::interest(Money amount, VatRate rate, Day dueDate, Day through)
{
    // Calendar days: a change to or from summer time in between still counts whole days.
    const std::int64_t days = dueDate.daysUntil(through);
    if (days < 1 || amount.ore < 1)
        return Money::zero;
    // Only an absurd rate makes rate × days leave the range.
    const std::int64_t rateDays = detail::checkedMultiply(rate.basisPoints, days);
    return detail::multipliedExactly(amount, rateDays, basisPointDaysPerYear);
}

} // namespace varnolt
