/*
 * Turns a company's enum values into Swedish display text and derives facts from its master data.
 * The title functions and isAvailable are plain lookups on a value. guessLegalForm works on raw
 * number text and needs no Company, while the two methods read the struct's own fields and change
 * nothing.
 */
#include "core/books/Company.h"

#include <functional>

#include <unicode/uchar.h>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"

namespace varnolt {

std::string_view title(LegalForm form)
{
    switch (form) {
    case LegalForm::soleProprietorship:
        return "Enskild firma";
    case LegalForm::limitedCompany:
        return "Aktiebolag";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, the compiler
    // can warn when a new form has no title.
    return {};
}

std::string_view title(AccountingMethod method)
{
    switch (method) {
    case AccountingMethod::cash:
        return "Kontantmetoden";
    case AccountingMethod::invoice:
        return "Faktureringsmetoden";
    }
    return {};
}

bool isAvailable(AccountingMethod method)
{
    return method == AccountingMethod::cash;
}

std::string_view title(VatPeriod period)
{
    switch (period) {
    case VatPeriod::month:
        return "Månad";
    case VatPeriod::quarter:
        return "Kvartal";
    case VatPeriod::year:
        return "Helår";
    }
    return {};
}

std::optional<LegalForm> guessLegalForm(std::string_view organizationNumber)
{
    // Every character Unicode gives a numeric type, so digits of other scripts count towards the
    // ten, though only ASCII digits can be read.
    std::vector<char32_t> numerals;
    for (std::size_t index = 0; index < organizationNumber.size();) {
        const char32_t c = text::nextCodePoint(organizationNumber, index);
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            numerals.push_back(c);
    }
    if (numerals.size() < 10)
        return std::nullopt;
    // Counting from the end drops a leading century: 198503120000 and 850312-0000 both leave
    // 8503120000, so the month sits at index 2 and 3 either way.
    const auto* last10 = numerals.data() + (numerals.size() - 10);
    if (!text::isAsciiDigit(last10[2]) || !text::isAsciiDigit(last10[3]))
        return std::nullopt;
    const auto month = static_cast<int>(last10[2] - U'0') * 10 + static_cast<int>(last10[3] - U'0');
    if (last10[0] == U'5')
        return LegalForm::limitedCompany;
    // Two digits can give 0 to 99, so 00 and 13 upwards are no month and leave the form undecided.
    if (month >= 1 && month <= 12)
        return LegalForm::soleProprietorship;
    return std::nullopt;
}

bool Company::isVatRegistered() const
{
    return vatNumber && !text::isBlank(*vatNumber);
}

std::vector<std::string> Company::addressLines() const
{
    std::string postalLine = swedishPostalCode(postalCode);
    // The space goes in only between two parts, so an empty postalLine yields the city alone,
    // without a leading blank.
    if (!city.empty())
        postalLine += (postalLine.empty() ? "" : " ") + city;
    std::vector<std::string> lines;
    for (const std::string& line : {std::cref(streetAddress), std::cref(postalLine)})
        if (!text::isBlank(line))
            lines.push_back(line);
    return lines;
}

} // namespace varnolt
