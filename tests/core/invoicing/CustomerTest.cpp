/*
 * Checks what a Customer shows and how it is stored as JSON. The address block and the
 * organization number depend on the country: Swedish formatting applies when the country is empty
 * or names Sweden, and other countries keep the text as entered. The stored fields stay as typed,
 * since the formatting happens when the lines are asked for.
 */
#include "core/invoicing/Customer.h"

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Takes just the fields that make up the address and fills the rest with fixed values. The id is
// new on each call, so customers from two calls are not equal.
Customer customer(std::string street, std::string postalCode, std::string city, std::string country)
{
    return Customer{Uuid::random(),
                    "Kund AB",
                    "556677-8899",
                    "",
                    std::move(street),
                    std::move(postalCode),
                    std::move(city),
                    std::move(country),
                    "a@kund.se",
                    "",
                    "",
                    std::nullopt,
                    true};
}

TEST(CustomerTest, AddressLines)
{
    struct Case
    {
        Customer customer;
        std::vector<std::string> lines;
    };

    // Empty parts are skipped before postal code and city are joined by a space, and a line that
    // is blank after joining is dropped. Nothing is trimmed: a postal code of one space is not
    // empty, so it gives "  Lund" with two spaces, while an empty one gives "Lund".
    const Case cases[] = {
        {customer("Storgatan 1", "114 55", "Stockholm", ""), {"Storgatan 1", "114 55 Stockholm"}},
        {customer("Storgatan 1", "114 55", "Stockholm", "Norge"),
         {"Storgatan 1", "114 55 Stockholm", "Norge"}},
        {customer("", "", "", ""), {}},
        {customer("   ", "", "Lund", ""), {"Lund"}},
        {customer("", "  ", "", ""), {}},
        {customer("", " ", "Lund", ""), {"  Lund"}},
        {customer("", "", "", " Danmark"), {" Danmark"}},
        // The Swedish form in Sweden only: a German 10115 stays as written.
        {customer("Storgatan 1", "11455", "Stockholm", ""), {"Storgatan 1", "114 55 Stockholm"}},
        {customer("", "11455", "Stockholm", "Sverige"), {"114 55 Stockholm", "Sverige"}},
        {customer("", "10115", "Berlin", "Tyskland"), {"10115 Berlin", "Tyskland"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customer.streetAddress + "|" + c.customer.postalCode + "|"
                     + c.customer.city);
        EXPECT_EQ(c.customer.addressLines(), c.lines);
    }
}

TEST(CustomerTest, ShownOrganizationNumberInTheSwedishFormInSweden)
{
    struct Case
    {
        const char* number;
        const char* country;
        const char* shown;
    };

    // The country is compared without surrounding blanks and without regard to case, and both the
    // Swedish and the English name count. With "Norge" the ten digits stay without a hyphen.
    const Case cases[] = {
        {"5566778899", "", "556677-8899"},
        {"556677 8899", " sverige ", "556677-8899"},
        {"5566778899", "SWEDEN", "556677-8899"},
        {"5566778899", "Norge", "5566778899"},
        {"DE123456789", "Tyskland", "DE123456789"},
    };
    for (const auto& c : cases) {
        auto buyer = customer("", "", "", c.country);
        buyer.organizationNumber = c.number;
        EXPECT_EQ(buyer.shownOrganizationNumber(), c.shown) << c.number << "|" << c.country;
    }
}

TEST(CustomerTest, CodedFormRoundTrips)
{
    auto c = customer("Storgatan 1", "114 55", "Stockholm", "");
    c.paymentTermsDays = 10;
    c.isActive = false;
    const Json json = toJson(c);
    // This count includes paymentTermsDays, which is set here. A new stored field changes it.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_EQ(json["paymentTermsDays"], 10);
    EXPECT_EQ(fromJson<Customer>(json), c);

    c.paymentTermsDays.reset();
    Json without = toJson(c);
    // An unset value is left out when writing, but an explicit null is also read as unset, as the
    // last step of this part shows.
    EXPECT_FALSE(without.contains("paymentTermsDays"));
    EXPECT_EQ(fromJson<Customer>(without), c);
    without["paymentTermsDays"] = nullptr;
    EXPECT_EQ(fromJson<Customer>(without), c);

    // A missing key is an error even where an empty value is allowed: this customer's country is
    // empty, yet the key must be there.
    Json noCountry = json;
    noCountry.erase("country");
    EXPECT_THROW(fromJson<Customer>(noCountry), DecodingError);
}

} // namespace
} // namespace varnolt
