/*
 * Exercises the rules behind the company form as plain functions on values and records, without a
 * widget or a database. Most tests run a table of inputs, with the input or a case name as the
 * trace, so that a failure tells which row broke. The rules share one convention about VAT: a
 * company is registered when its number is present, even if the text is empty, and unregistered
 * when it is absent.
 */
#include <gtest/gtest.h>

#include "ui/CompanyForm.h"

namespace varnolt {
namespace {

using namespace CompanyFormRules;

// The rule drops everything but digits, takes the last ten, and puts SE before and 01 after them.
// 19800101-1231 has twelve digits, so the leading 19 falls away and 8001011231 is left. SE 556677
// 8899 01 also has twelve, and its last ten are 6677889901. With nine digits or fewer there is no
// suggestion.
TEST(CompanyFormRulesTest, SuggestedVatNumberTakesTheLastTenDigits)
{
    const struct
    {
        const char* organizationNumber;
        const char* expected;
    } cases[] = {
        {"556677-8899", "SE556677889901"},
        {"5566778899", "SE556677889901"},
        {"19800101-1231", "SE800101123101"},
        {"SE 556677 8899 01", "SE667788990101"},
        {"556677-889", ""},
        {"", ""},
        {"abc", ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.organizationNumber);
        EXPECT_EQ(suggestedVatNumber(c.organizationNumber), c.expected);
    }
}

TEST(CompanyFormRulesTest, VatSwitchDropsTheNumberAndSuggestsAnewWhenTurnedOnAgain)
{
    Company company;
    company.organizationNumber = "556677-8899";
    setVatRegistered(company, true);
    EXPECT_EQ(company.vatNumber, "SE556677889901");

    // A number that differs from the suggestion, so that a switch turned on twice would be seen to
    // overwrite it.
    company.vatNumber = "SE999999999901";
    setVatRegistered(company, true);
    EXPECT_EQ(company.vatNumber, "SE999999999901") << "a present number stays";

    // The period must outlive the switch: turning it off clears the number alone, so turning it on
    // again finds the period as it was.
    const VatPeriod period = company.vatPeriod = VatPeriod::month;
    setVatRegistered(company, false);
    EXPECT_EQ(company.vatNumber, std::nullopt);
    EXPECT_EQ(company.vatPeriod, period);
    setVatRegistered(company, true);
    EXPECT_EQ(company.vatNumber, "SE556677889901");

    // Four digits are too few for a suggestion. The number must still become an empty text rather
    // than stay absent, because absence means that the switch is off.
    company.organizationNumber = "5566";
    setVatRegistered(company, false);
    setVatRegistered(company, true);
    EXPECT_EQ(company.vatNumber, std::string{}) << "on, with an empty number";
}

// The step is taken first and the result is then limited: 3 - 5 gives -2 and becomes 0, 118 + 5
// gives 123 and becomes 120. A stored value far outside lands on the limit in one step, as 365 - 5
// = 360 becomes 120. Steps aren't rounded to multiples of five, so 3 goes to 8.
TEST(CompanyFormRulesTest, PaymentTermsStepByFiveWithinZeroAndOneHundredTwenty)
{
    const struct
    {
        std::int64_t days;
        int direction;
        std::int64_t expected;
    } cases[] = {
        {30, 1, 35},
        {30, -1, 25},
        {0, -1, 0},
        {3, -1, 0},
        {3, 1, 8},
        {118, 1, 120},
        {120, 1, 120},
        {365, -1, 120},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " " + std::to_string(c.direction));
        EXPECT_EQ(steppedPaymentTerms(c.days, c.direction), c.expected);
    }
    EXPECT_EQ(paymentTermsLabel(0), "Betalningsvillkor: 0 dagar");
    // The label shows the value it is given, with no limit applied.
    EXPECT_EQ(paymentTermsLabel(1000), "Betalningsvillkor: 1000 dagar");
}

// Spaces around the number are dropped, but a space inside it, plain or no-break, makes the text
// unparsable. Twenty nines don't fit in 64 bits and give no value rather than a cut one.
TEST(CompanyFormRulesTest, FirstInvoiceNumberIsKeptOnlyWhenItParses)
{
    const struct
    {
        const char* typed;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"1", 1},
        {" 1001 ", 1001},
        {"-5", -5},
        {"\u22125", -5},
        {"+7", 7},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1 000", std::nullopt},
        {"1\u00a0000", std::nullopt},
        {"12a", std::nullopt},
        {"3.5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(parseInvoiceNumber(c.typed), c.expected);
    }
    // The text form writes the typographic minus sign U+2212, not the hyphen. The parser therefore
    // has to accept both, or a negative number shown in the field couldn't be read back.
    EXPECT_EQ(invoiceNumberText(-5), "\u22125");
    EXPECT_EQ(parseInvoiceNumber(invoiceNumberText(-5)), -5);
}

TEST(CompanyFormRulesTest, LookupCopiesIdentityAndAddressOnly)
{
    Company company;
    company.legalForm = LegalForm::soleProprietorship;
    company.email = "a@b.se";
    company.phone = "08-1";
    company.bankgiro = "123-4567";
    company.paymentTermsDays = 10;
    company.firstInvoiceNumber = 7;
    company.vatNumber = "SE111111111101";

    // The lookup works on a customer record, so the company is turned into one first and the found
    // values are copied back by applyLookup.
    Customer found = asLookupCustomer(company);
    EXPECT_EQ(found.vatNumber, "SE111111111101");
    found.name = "Alfa AB";
    found.organizationNumber = "556677-8899";
    found.vatNumber = "";
    found.streetAddress = "Storgatan 1";
    found.postalCode = "411 01";
    found.city = "Göteborg";
    found.country = "SE";
    // Differs from the company's own address to show that contact details in the result are not
    // copied.
    found.email = "other@x.se";

    Company expected = company;
    expected.name = "Alfa AB";
    expected.organizationNumber = "556677-8899";
    expected.streetAddress = "Storgatan 1";
    expected.postalCode = "411 01";
    expected.city = "Göteborg";
    applyLookup(company, found);
    EXPECT_EQ(company, expected) << "an empty VAT number leaves the registration";

    found.vatNumber = "SE556677889901";
    company.vatNumber.reset();
    applyLookup(company, found);
    EXPECT_EQ(company.vatNumber, "SE556677889901");
}

// Spaces don't count, so 123 45 passes while 123 4 has four digits and fails. A leading zero or a
// country prefix fails too, and a blank field gets no hint.
TEST(CompanyFormRulesTest, PostalCodeHintForOtherThanFiveDigits)
{
    for (const char* fine : {"", "  ", "12345", "123 45", "99999"})
        EXPECT_EQ(CompanyFormRules::postalCodeHint(fine), "") << fine;
    for (const char* wrong :
         {"2222", "1234", "01234", "123456", "123 4", "abc", "ABCDE", "SE-123 45"})
        EXPECT_EQ(CompanyFormRules::postalCodeHint(wrong),
                  "Postnummer ska ha fem siffror och inte börja med 0, som 123 45.")
            << wrong;
}

// The office hint and the right to save are checked apart, since a bad email blocks saving without
// touching the office hint. An office of only spaces and tabs counts as missing. An empty email is
// accepted, and spaces around an address don't make it invalid.
TEST(CompanyFormRulesTest, ALimitedCompanyNeedsItsOfficeAndAnEmailFieldAnAddress)
{
    const std::string officeHint =
        "Ett aktiebolag ska ange styrelsens säte, kommunen där styrelsen har sitt säte.";

    const struct
    {
        const char* name;
        LegalForm form;
        std::optional<std::string> office;
        std::string email;
        std::string hint;
        bool savable;
    } cases[] = {
        {"a sole proprietorship has no board",
         LegalForm::soleProprietorship,
         std::nullopt,
         "",
         "",
         true},
        {"a limited company without an office",
         LegalForm::limitedCompany,
         std::nullopt,
         "",
         officeHint,
         false},
        {"an emptied office", LegalForm::limitedCompany, std::string(" \t"), "", officeHint, false},
        {"an office", LegalForm::limitedCompany, std::string("Umeå"), "", "", true},
        {"a town for an address",
         LegalForm::limitedCompany,
         std::string("Umeå"),
         "Umeå",
         "",
         false},
        {"an address",
         LegalForm::limitedCompany,
         std::string("Umeå"),
         " anna@företag.se ",
         "",
         true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Company company;
        company.legalForm = c.form;
        company.registeredOffice = c.office;
        company.email = c.email;
        EXPECT_EQ(registeredOfficeHint(company), c.hint);
        EXPECT_EQ(isSavable(company), c.savable);
    }
}

TEST(CompanyFormRulesTest, AnEmptiedOptionalTextReadsAsEmpty)
{
    EXPECT_EQ(optionalText(std::nullopt), "");
    EXPECT_EQ(optionalText(std::string{"Göteborg"}), "Göteborg");
}

} // namespace
} // namespace varnolt
