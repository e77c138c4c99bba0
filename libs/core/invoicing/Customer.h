#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "core/foundation/Uuid.h"

namespace varnolt {

// A buyer in the customer register; invoices keep their own copy of it.
struct Customer
{
    Uuid id;
    std::string name;
    std::string organizationNumber;
    std::string vatNumber;
    std::string streetAddress;
    std::string postalCode;
    std::string city;
    // Empty stands for Sweden.
    std::string country;
    std::string email;
    std::string phone;
    std::string contactPerson;
    // Absent: the company's payment terms apply.
    std::optional<std::int64_t> paymentTermsDays;
    bool isActive = true;

    // Blank, or Sweden written out ("Sverige", "Sweden").
    [[nodiscard]] bool isInSweden() const;
    // Street address, "postal code city", country; blank lines left out, kept lines untrimmed. The
    // postal code of a customer in Sweden in its Swedish form ("123 45").
    [[nodiscard]] std::vector<std::string> addressLines() const;
    // The organisation number as shown: its Swedish form ("556123-4567") for a customer in Sweden,
    // as typed for one abroad, whose number may follow another country's form.
    [[nodiscard]] std::string shownOrganizationNumber() const;

    friend bool operator==(const Customer&, const Customer&) = default;
};

BOOST_DESCRIBE_STRUCT(Customer,
                      (),
                      (id,
                       name,
                       organizationNumber,
                       vatNumber,
                       streetAddress,
                       postalCode,
                       city,
                       country,
                       email,
                       phone,
                       contactPerson,
                       paymentTermsDays,
                       isActive))

} // namespace varnolt
