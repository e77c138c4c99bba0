/*
 * Computes VAT from a rate in basis points, as a share of a gross or net amount, and writes the
 * rate as a percentage.
 */
#include "core/foundation/VatRate.h"

#include <string>

#include "core/foundation/CheckedArithmetic.h"

namespace varnolt {

Money VatRate::vatIncludedIn(Money gross) const
{
    // Gross is net plus VAT, hence the larger divisor: 12500 at 2500 gives 12500 * 2500 / 12500 =
    // 2500.
    return gross.multiplied(basisPoints, detail::checkedAdd(10000, basisPoints));
}

Money VatRate::vatOnTopOf(Money net) const
{
    return net.multiplied(basisPoints, 10000);
}

std::string VatRate::description() const
{
    const bool negative = basisPoints < 0;
    // Negating as unsigned also works for the lowest int64 value.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(basisPoints)
                                             : static_cast<std::uint64_t>(basisPoints);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 100);
    // 2500 gives "25 %", 1250 "12.5 %" and 605 "6.05 %".
    if (const auto fraction = magnitude % 100; fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            text += static_cast<char>('0' + fraction % 10);
    }
    return text + " %";
}

} // namespace varnolt
