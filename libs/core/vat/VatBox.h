#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// The 29 numbered boxes of the Swedish VAT return. The raw value is the box number, which is also
// the coded and stored form; declaration order is box-number order.
enum class VatBox : std::int64_t {
    sales = 5,
    withdrawals = 6,
    marginScheme = 7,
    rentalIncome = 8,
    outputVat25 = 10,
    outputVat12 = 11,
    outputVat6 = 12,
    goodsFromEu = 20,
    servicesFromEu = 21,
    servicesFromOutsideEu = 22,
    goodsInSweden = 23,
    servicesInSweden = 24,
    reverseChargeVat25 = 30,
    reverseChargeVat12 = 31,
    reverseChargeVat6 = 32,
    goodsToEu = 35,
    goodsOutsideEu = 36,
    triangularPurchase = 37,
    triangularSale = 38,
    servicesToEu = 39,
    otherServicesAbroad = 40,
    buyerLiableInSweden = 41,
    otherExempt = 42,
    inputVat = 48,
    vatToPay = 49,
    importBase = 50,
    importVat25 = 60,
    importVat12 = 61,
    importVat6 = 62,
};

inline constexpr std::array<VatBox, 29> allVatBoxes{
    VatBox::sales,
    VatBox::withdrawals,
    VatBox::marginScheme,
    VatBox::rentalIncome,
    VatBox::outputVat25,
    VatBox::outputVat12,
    VatBox::outputVat6,
    VatBox::goodsFromEu,
    VatBox::servicesFromEu,
    VatBox::servicesFromOutsideEu,
    VatBox::goodsInSweden,
    VatBox::servicesInSweden,
    VatBox::reverseChargeVat25,
    VatBox::reverseChargeVat12,
    VatBox::reverseChargeVat6,
    VatBox::goodsToEu,
    VatBox::goodsOutsideEu,
    VatBox::triangularPurchase,
    VatBox::triangularSale,
    VatBox::servicesToEu,
    VatBox::otherServicesAbroad,
    VatBox::buyerLiableInSweden,
    VatBox::otherExempt,
    VatBox::inputVat,
    VatBox::vatToPay,
    VatBox::importBase,
    VatBox::importVat25,
    VatBox::importVat12,
    VatBox::importVat6,
};

// The nine lettered sections A to I of the return; the raw value is the position 0 to 8.
enum class VatBoxSection : std::int64_t {
    salesBase = 0,
    salesVat = 1,
    reverseChargeBase = 2,
    reverseChargeVat = 3,
    exempt = 4,
    inputVat = 5,
    result = 6,
    importBase = 7,
    importVat = 8,
};

inline constexpr std::array<VatBoxSection, 9> allVatBoxSections{
    VatBoxSection::salesBase,
    VatBoxSection::salesVat,
    VatBoxSection::reverseChargeBase,
    VatBoxSection::reverseChargeVat,
    VatBoxSection::exempt,
    VatBoxSection::inputVat,
    VatBoxSection::result,
    VatBoxSection::importBase,
    VatBoxSection::importVat,
};

[[nodiscard]] constexpr std::int64_t rawValue(VatBox box)
{
    return static_cast<std::int64_t>(box);
}

// The box with this number; absent for any number that is not one of the 29.
[[nodiscard]] std::optional<VatBox> vatBoxFromRawValue(std::int64_t rawValue);

// "05", "10", "62": the form boxes are shown and named in messages.
[[nodiscard]] std::string number(VatBox box);
// The tax agency's caption; boxes 10, 30 and 60 (and their 12 % and 6 % siblings) share one.
[[nodiscard]] std::string_view title(VatBox box);
[[nodiscard]] VatBoxSection section(VatBox box);
// Purchase bases and input VAT (20-24, 48, 50): a debit increases them; all others grow with
// credits.
[[nodiscard]] bool isDebitNormal(VatBox box);
// The nine boxes whose sum, less box 48, is the VAT to pay (10-12, 30-32, 60-62).
[[nodiscard]] bool isOutputVat(VatBox box);

[[nodiscard]] constexpr std::int64_t rawValue(VatBoxSection section)
{
    return static_cast<std::int64_t>(section);
}

[[nodiscard]] std::optional<VatBoxSection> vatBoxSectionFromRawValue(std::int64_t rawValue);
// "A. Momspliktig försäljning eller uttag exklusive moms" ...
[[nodiscard]] std::string_view title(VatBoxSection section);

} // namespace varnolt
