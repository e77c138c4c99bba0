#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "core/foundation/Money.h"

namespace varnolt {

// A VAT rate in basis points: 2500 is 25 %.
struct VatRate
{
    std::int64_t basisPoints = 0;

    constexpr VatRate() = default;

    constexpr explicit VatRate(std::int64_t basisPoints)
        : basisPoints(basisPoints)
    {}

    static const VatRate zero;
    static const VatRate six;
    static const VatRate twelve;
    static const VatRate twentyFive;
    // The rates offered for selection, 25 % first.
    static const std::array<VatRate, 4> swedish;

    // VAT contained in a gross amount.
    [[nodiscard]] Money vatIncludedIn(Money gross) const;
    // VAT to add to a net amount.
    [[nodiscard]] Money vatOnTopOf(Money net) const;
    // "25 %", "12.5 %".
    [[nodiscard]] std::string description() const;

    friend constexpr auto operator<=>(VatRate, VatRate) = default;
    friend constexpr bool operator==(VatRate, VatRate) = default;
};

inline constexpr VatRate VatRate::zero{0};
inline constexpr VatRate VatRate::six{600};
inline constexpr VatRate VatRate::twelve{1200};
inline constexpr VatRate VatRate::twentyFive{2500};
inline constexpr std::array<VatRate, 4> VatRate::swedish{
    VatRate{2500}, VatRate{1200}, VatRate{600}, VatRate{0}};

} // namespace varnolt

template <>
struct std::hash<varnolt::VatRate>
{
    std::size_t operator()(varnolt::VatRate r) const noexcept
    {
        return std::hash<std::int64_t>{}(r.basisPoints);
    }
};
