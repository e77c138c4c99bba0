/*
 * Decides whether a customer is in Sweden and, from that, whether the organisation number and
 * postal code are shown in Swedish form or as typed.
 */
#include "core/invoicing/Customer.h"

#include <functional>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"

namespace varnolt {

bool Customer::isInSweden() const
{
    const std::string name = text::lowercased(text::trimmedWhiteSpace(country));
    return name.empty() || name == "sverige" || name == "sweden";
}

std::string Customer::shownOrganizationNumber() const
{
    return isInSweden() ? swedishOrganizationNumber(organizationNumber) : organizationNumber;
}

std::vector<std::string> Customer::addressLines() const
{
    std::string postalLine = isInSweden() ? swedishPostalCode(postalCode) : postalCode;
    // The space is added only after a postal code, so a city alone starts the line.
    if (!city.empty())
        postalLine += (postalLine.empty() ? "" : " ") + city;
    std::vector<std::string> lines;
    // The references avoid copies until a line is kept. An empty country drops out here, but a
    // written "Sverige" stays as a line.
    for (const std::string& line :
         {std::cref(streetAddress), std::cref(postalLine), std::cref(country)})
        if (!text::isBlank(line))
            lines.push_back(line);
    return lines;
}

} // namespace varnolt
