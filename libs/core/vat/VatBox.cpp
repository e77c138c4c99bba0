/*
 * Turns return box numbers into boxes and boxes into padded labels, Swedish captions, lettered
 * sections and booking signs. Captions are chosen by enumerator, while section and debit side are
 * read from ranges of the box number, so those two depend on the numbering in the enum. The output
 * VAT test builds on the section, and a change to the section ranges therefore changes it too.
 */
#include "core/vat/VatBox.h"

#include <algorithm>

namespace varnolt {

std::optional<VatBox> vatBoxFromRawValue(std::int64_t rawValue)
{
    // The qualified call is needed because the parameter hides the function of the same name. A
    // number in a gap, such as 9 or 43, matches nothing and falls through to the absent result.
    for (VatBox box : allVatBoxes)
        if (varnolt::rawValue(box) == rawValue)
            return box;
    return std::nullopt;
}

std::string number(VatBox box)
{
    const std::int64_t n = rawValue(box);
    std::string text = std::to_string(n);
    // Box 5 gives "05" and box 62 gives "62"; a single zero is enough because no box number is
    // below 5.
    return n < 10 ? "0" + text : text;
}

std::string_view title(VatBox box)
{
    // There is no default label, so a compiler with switch warnings on can point out an enumerator
    // that lacks a caption.
    switch (box) {
    case VatBox::sales:
        return "Momspliktig försäljning som inte ingår i ruta 06, 07 eller 08";
    case VatBox::withdrawals:
        return "Momspliktiga uttag";
    case VatBox::marginScheme:
        return "Beskattningsunderlag vid vinstmarginalbeskattning";
    case VatBox::rentalIncome:
        return "Hyresinkomster vid frivillig skattskyldighet";
    // Three boxes return the same text here, so a caption cannot identify a box; show the number
    // with it.
    case VatBox::outputVat25:
    case VatBox::reverseChargeVat25:
    case VatBox::importVat25:
        return "Utgående moms 25 %";
    case VatBox::outputVat12:
    case VatBox::reverseChargeVat12:
    case VatBox::importVat12:
        return "Utgående moms 12 %";
    case VatBox::outputVat6:
    case VatBox::reverseChargeVat6:
    case VatBox::importVat6:
        return "Utgående moms 6 %";
    case VatBox::goodsFromEu:
        return "Inköp av varor från ett annat EU-land";
    case VatBox::servicesFromEu:
        return "Inköp av tjänster från ett annat EU-land enligt huvudregeln";
    case VatBox::servicesFromOutsideEu:
        return "Inköp av tjänster från ett land utanför EU";
    case VatBox::goodsInSweden:
        return "Inköp av varor i Sverige som köparen är skattskyldig för";
    case VatBox::servicesInSweden:
        return "Inköp av tjänster i Sverige som köparen är skattskyldig för";
    case VatBox::goodsToEu:
        return "Försäljning av varor till ett annat EU-land";
    case VatBox::goodsOutsideEu:
        return "Försäljning av varor utanför EU";
    case VatBox::triangularPurchase:
        return "Mellanmans inköp av varor vid trepartshandel";
    case VatBox::triangularSale:
        return "Mellanmans försäljning av varor vid trepartshandel";
    case VatBox::servicesToEu:
        return "Försäljning av tjänster till en näringsidkare i ett annat EU-land enligt "
               "huvudregeln";
    case VatBox::otherServicesAbroad:
        return "Övrig försäljning av tjänster som omsatts utanför Sverige";
    case VatBox::buyerLiableInSweden:
        return "Försäljning när köparen är skattskyldig i Sverige";
    case VatBox::otherExempt:
        return "Övrig försäljning m.m.";
    case VatBox::inputVat:
        return "Ingående moms att dra av";
    case VatBox::vatToPay:
        return "Moms att betala eller få tillbaka";
    case VatBox::importBase:
        return "Beskattningsunderlag vid import";
    }
    // Reached for a value cast from a number outside the enumerators; the caption is then empty.
    return {};
}

VatBoxSection section(VatBox box)
{
    // The upper bounds rise, and each test relies on the earlier ones having returned: 11 fails
    // the first, passes the second and is sales VAT. Gaps are not rejected, so a new box 33 would
    // land in the exempt section without any compile error.
    const std::int64_t n = rawValue(box);
    if (n <= 8)
        return VatBoxSection::salesBase;
    if (n <= 12)
        return VatBoxSection::salesVat;
    if (n <= 24)
        return VatBoxSection::reverseChargeBase;
    if (n <= 32)
        return VatBoxSection::reverseChargeVat;
    if (n <= 42)
        return VatBoxSection::exempt;
    if (n == 48)
        return VatBoxSection::inputVat;
    if (n == 49)
        return VatBoxSection::result;
    if (n == 50)
        return VatBoxSection::importBase;
    // What remains of the declared boxes is 60, 61 and 62.
    return VatBoxSection::importVat;
}

bool isDebitNormal(VatBox box)
{
    const std::int64_t n = rawValue(box);
    // Box 49, the result, lies between two debit boxes but counts as credit-normal: a positive
    // amount there is VAT to pay.
    return (n >= 20 && n <= 24) || n == 48 || n == 50;
}

bool isOutputVat(VatBox box)
{
    switch (section(box)) {
    case VatBoxSection::salesVat:
    case VatBoxSection::reverseChargeVat:
    case VatBoxSection::importVat:
        return true;
    default:
        return false;
    }
}

std::optional<VatBoxSection> vatBoxSectionFromRawValue(std::int64_t rawValue)
{
    // The negative test must come before the cast to an unsigned index, where -1 would become a
    // huge number. With nine sections, 8 is accepted and 9 is absent.
    if (rawValue < 0 || rawValue >= static_cast<std::int64_t>(allVatBoxSections.size()))
        return std::nullopt;
    // Indexing works because the array lists the sections in raw value order.
    return allVatBoxSections[static_cast<std::size_t>(rawValue)];
}

std::string_view title(VatBoxSection section)
{
    switch (section) {
    case VatBoxSection::salesBase:
        return "A. Momspliktig försäljning eller uttag exklusive moms";
    case VatBoxSection::salesVat:
        return "B. Utgående moms på försäljning eller uttag i ruta 05–08";
    case VatBoxSection::reverseChargeBase:
        return "C. Momspliktiga inköp vid omvänd betalningsskyldighet";
    case VatBoxSection::reverseChargeVat:
        return "D. Utgående moms på inköp i ruta 20–24";
    case VatBoxSection::exempt:
        return "E. Försäljning m.m. som är undantagen från moms";
    case VatBoxSection::inputVat:
        return "F. Ingående moms";
    case VatBoxSection::result:
        return "G. Moms att betala eller få tillbaka";
    case VatBoxSection::importBase:
        return "H. Beskattningsunderlag vid import";
    case VatBoxSection::importVat:
        return "I. Utgående moms på import i ruta 50";
    }
    return {};
}

} // namespace varnolt
