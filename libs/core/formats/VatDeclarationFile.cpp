/*
 * Writes a VAT return as an XML upload and names its file. xml() first refuses a company that is
 * not registered for VAT, then one whose number cannot be brought to ten digits, and only then
 * builds the text. It walks the fixed table of boxes and element names and looks each amount up in
 * the caller's map, so the table and not the map decides the order of the elements.
 */
#include "core/formats/VatDeclarationFile.h"

#include <array>
#include <utility>

#include "core/formats/Latin1.h"
#include "core/foundation/Text.h"
#include "core/vat/VatReturn.h"

namespace varnolt::VatDeclarationFile {

namespace {

// File order, which is the form's order and not the box order.
constexpr std::array<std::pair<VatBox, std::string_view>, 29> elements{{
    {VatBox::sales, "ForsMomsEjAnnan"},
    {VatBox::withdrawals, "UttagMoms"},
    {VatBox::marginScheme, "UlagMargbesk"},
    {VatBox::rentalIncome, "HyrinkomstFriv"},
    {VatBox::goodsFromEu, "InkopVaruAnnatEg"},
    {VatBox::servicesFromEu, "InkopTjanstAnnatEg"},
    {VatBox::servicesFromOutsideEu, "InkopTjanstUtomEg"},
    {VatBox::goodsInSweden, "InkopVaruSverige"},
    {VatBox::servicesInSweden, "InkopTjanstSverige"},
    {VatBox::importBase, "MomsUlagImport"},
    {VatBox::goodsToEu, "ForsVaruAnnatEg"},
    {VatBox::goodsOutsideEu, "ForsVaruUtomEg"},
    {VatBox::triangularPurchase, "InkopVaruMellan3p"},
    {VatBox::triangularSale, "ForsVaruMellan3p"},
    {VatBox::servicesToEu, "ForsTjSkskAnnatEg"},
    {VatBox::otherServicesAbroad, "ForsTjOvrUtomEg"},
    {VatBox::buyerLiableInSweden, "ForsKopareSkskSverige"},
    {VatBox::otherExempt, "ForsOvrigt"},
    {VatBox::outputVat25, "MomsUtgHog"},
    {VatBox::outputVat12, "MomsUtgMedel"},
    {VatBox::outputVat6, "MomsUtgLag"},
    {VatBox::reverseChargeVat25, "MomsInkopUtgHog"},
    {VatBox::reverseChargeVat12, "MomsInkopUtgMedel"},
    {VatBox::reverseChargeVat6, "MomsInkopUtgLag"},
    {VatBox::importVat25, "MomsImportUtgHog"},
    {VatBox::importVat12, "MomsImportUtgMedel"},
    {VatBox::importVat6, "MomsImportUtgLag"},
    {VatBox::inputVat, "MomsIngAvdr"},
    {VatBox::vatToPay, "MomsBetala"},
}};

// Fills up with zeros on the left and never shortens: 3 at width 2 gives "03", and a longer number
// stays whole.
std::string padded(int value, std::size_t width)
{
    std::string text = std::to_string(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

// The text as passed in starts with "SE" once upper-cased ("ſ", the long s, upper-cases to "S").
bool startsWithSE(std::string_view text)
{
    std::size_t index = 0;
    const char32_t first = text::nextCodePoint(text, index);
    // Nothing was read, or the text ends after one character, so there is no second one to
    // compare.
    if (index == 0 || index >= text.size())
        return false;
    const char32_t second = text::nextCodePoint(text, index);
    return (first == U'S' || first == U's' || first == U'\u017F')
           && (second == U'E' || second == U'e');
}

} // namespace

std::optional<std::string> formattedOrganizationNumber(std::string_view text)
{
    std::string digits;
    for (char c : text)
        if (text::isAsciiDigit(c))
            digits.push_back(c);
    // A VAT number is the ten digits between "SE" and "01": "SE556677889901" leaves "5566778899".
    // The "SE" is required because a twelve-digit number with a century in front may also end in
    // "01". This has to come before the next step, which would otherwise cut off the first two
    // digits instead; once shortened to ten, the number is left alone there.
    if (digits.size() == 12 && digits.ends_with("01") && startsWithSE(text))
        digits.resize(10);
    // Twelve digits still here carry a two-digit prefix, which is dropped: "165566778899" becomes
    // "5566778899", returned as "556677-8899".
    if (digits.size() == 12)
        digits.erase(0, 2);
    if (digits.size() != 10)
        return std::nullopt;
    return digits.substr(0, 6) + "-" + digits.substr(6);
}

std::string xml(const std::map<VatBox, std::int64_t>& boxes,
                const Company& company,
                const VatReportingPeriod& period)
{
    if (!company.isVatRegistered())
        throw VatError(VatError::NotVatRegistered{});
    const auto organizationNumber = formattedOrganizationNumber(company.organizationNumber);
    if (!organizationNumber)
        throw VatError(VatError::MissingOrganizationNumber{});

    // The period is named by its last month: January to March 2025 is written as "202503".
    const Day last = period.interval.end;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    out += "<eSKDUpload Version=\"6.0\">\n";
    out += "<OrgNr>" + *organizationNumber + "</OrgNr>\n";
    out += "<Moms>\n";
    out += "<Period>" + padded(last.year(), 4) + padded(last.month(), 2) + "</Period>\n";
    // A box reaches the file only through its row in the table, so a new box needs one, at its
    // place in the form.
    for (const auto& [box, element] : elements) {
        const auto it = boxes.find(box);
        const std::int64_t amount = it == boxes.end() ? 0 : it->second;
        // A box that is absent or zero is left out, except the VAT to pay, which is written even
        // as 0, so a return without any amounts still states its result.
        if (amount == 0 && box != VatBox::vatToPay)
            continue;
        out += "<" + std::string(element) + ">" + std::to_string(amount) + "</"
               + std::string(element) + ">\n";
    }
    out += "</Moms>\n";
    out += "</eSKDUpload>\n";
    // Only ASCII above, so the Latin-1 bytes are the text itself.
    return encodeLatin1(out).value();
}

std::string fileName(const VatReportingPeriod& period)
{
    return "Momsdeklaration " + period.title() + ".xml";
}

} // namespace varnolt::VatDeclarationFile
