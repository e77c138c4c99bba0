#include "core/invoicing/Customer.h"

#include <functional>

#include "core/foundation/Text.h"

namespace varnolt {

std::vector<std::string> Customer::addressLines() const
{
    std::string postalLine = postalCode;
    if (!city.empty())
        postalLine += (postalLine.empty() ? "" : " ") + city;
    std::vector<std::string> lines;
    for (const std::string& line :
         {std::cref(streetAddress), std::cref(postalLine), std::cref(country)})
        if (!text::isBlank(line))
            lines.push_back(line);
    return lines;
}

} // namespace varnolt
