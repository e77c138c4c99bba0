/*
 * Pins down how company master data is classified, formatted and stored. Most tests are tables of
 * inputs and expected results; those that need a whole company start from sampleCompany and
 * overwrite only the fields under test, so rows cannot affect one another. The enumeration test
 * keeps the stored texts apart from the Swedish titles, and the last test relies on those stored
 * texts when it turns a company into JSON and back.
 */
#include "core/books/Company.h"

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Fills all twenty members by position. Many neighbours are strings, so two swapped values would
// still compile; follow the member order when adding one. The id is new on each call, which means
// two samples are never equal and a test that compares must keep its own copy.
Company sampleCompany()
{
    return Company{Uuid::random(),
                   "Tumre Konsult AB",
                   "559123-4567",
                   LegalForm::limitedCompany,
                   std::string("Uppsala"),
                   AccountingMethod::cash,
                   "Storgatan 1",
                   "753 20",
                   "Uppsala",
                   "info@tumre.se",
                   "018-12 34 56",
                   std::string("SE559123456701"),
                   VatPeriod::quarter,
                   true,
                   "123-4567",
                   "",
                   "SE45 5000 0000 0583 9825 7466",
                   "ESSESESS",
                   30,
                   1001};
}

// The stored texts end up in saved data and must stay as they are, while the titles are only for
// display. The arrays also fix the order in which the cases are listed.
TEST(CompanyTest, EnumerationTextsTitlesAndOrder)
{
    EXPECT_EQ(allCases<LegalForm>(),
              (std::array{LegalForm::soleProprietorship, LegalForm::limitedCompany}));
    EXPECT_EQ(toStoredText(LegalForm::soleProprietorship), "soleProprietorship");
    EXPECT_EQ(toStoredText(LegalForm::limitedCompany), "limitedCompany");
    EXPECT_EQ(title(LegalForm::soleProprietorship), "Enskild firma");
    EXPECT_EQ(title(LegalForm::limitedCompany), "Aktiebolag");

    EXPECT_EQ(allCases<AccountingMethod>(),
              (std::array{AccountingMethod::cash, AccountingMethod::invoice}));
    EXPECT_EQ(toStoredText(AccountingMethod::invoice), "invoice");
    EXPECT_EQ(title(AccountingMethod::cash), "Kontantmetoden");
    EXPECT_EQ(title(AccountingMethod::invoice), "Faktureringsmetoden");
    EXPECT_TRUE(isAvailable(AccountingMethod::cash));
    EXPECT_FALSE(isAvailable(AccountingMethod::invoice));

    EXPECT_EQ(allCases<VatPeriod>(),
              (std::array{VatPeriod::month, VatPeriod::quarter, VatPeriod::year}));
    EXPECT_EQ(title(VatPeriod::month), "Månad");
    EXPECT_EQ(title(VatPeriod::quarter), "Kvartal");
    EXPECT_EQ(title(VatPeriod::year), "Helår");
    EXPECT_EQ(fromStoredText<VatPeriod>("year"), VatPeriod::year);
    // Matching is case-sensitive, and an unknown text gives an empty optional, not a default
    // period.
    EXPECT_FALSE(fromStoredText<VatPeriod>("Year"));
}

TEST(CompanyTest, IsVatRegisteredWhenTheNumberHasContent)
{
    struct Case
    {
        std::optional<std::string> vatNumber;
        bool registered;
    };

    // Spaces, tabs and no-break spaces are stripped before the test for content, but a newline is
    // not, so "\n" counts as a number. The number's format plays no part.
    const Case cases[] = {
        {std::nullopt, false},
        {"", false},
        {"   ", false},
        {"\t\u00A0", false},
        {" SE559123456701 ", true},
        {"\n", true},
    };
    for (const auto& c : cases) {
        // An absent number and an empty one are different inputs, so the trace gives the absent
        // one a label of its own.
        SCOPED_TRACE(c.vatNumber.value_or("<absent>"));
        auto company = sampleCompany();
        company.vatNumber = c.vatNumber;
        EXPECT_EQ(company.isVatRegistered(), c.registered);
    }
}

TEST(CompanyTest, AddressLines)
{
    struct Case
    {
        const char* street;
        const char* postalCode;
        const char* city;
        std::vector<std::string> lines;
    };

    // Postal code and city are joined by a space only when neither is empty, and a line is dropped
    // when the result is blank. A code of " " is not empty, so with Lund it gives " " + " " +
    // "Lund", two leading spaces. Kept text is not trimmed, as " Box 12" shows. Five bare digits
    // are regrouped, 75320 to 753 20, but a code with a prefix is left alone.
    const Case cases[] = {
        {"", "", "", {}},
        {"Storgatan 1", "753 20", "Uppsala", {"Storgatan 1", "753 20 Uppsala"}},
        {"Storgatan 1", "", "Uppsala", {"Storgatan 1", "Uppsala"}},
        {"  ", "", "", {}},
        {"", " ", "", {}},
        {"", " ", "Lund", {"  Lund"}},
        {" Box 12", "753 20", "", {" Box 12", "753 20"}},
        {"Storgatan 1", "75320", "Uppsala", {"Storgatan 1", "753 20 Uppsala"}},
        {"", "SE-753 20", "Uppsala", {"SE-753 20 Uppsala"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.street) + "|" + c.postalCode + "|" + c.city);
        auto company = sampleCompany();
        company.streetAddress = c.street;
        company.postalCode = c.postalCode;
        company.city = c.city;
        EXPECT_EQ(company.addressLines(), c.lines);
    }
}

TEST(CompanyTest, GuessLegalFormFromTheLastTenDigits)
{
    struct Case
    {
        const char* number;
        std::optional<LegalForm> form;
    };

    // Non-digits are skipped and the last ten digits kept; fewer than ten give no guess. A leading
    // 5 means a limited company, otherwise digits three and four must form a month from 01 to 12.
    // For 19850712-1234 the ten are 8507121234 and the month is 07. The row starting with 55 and
    // two Arabic-Indic numerals has eleven digits, so its ten still begin with 5, yet no guess is
    // expected: the month must be readable even then.
    const Case cases[] = {
        {"5591234567", LegalForm::limitedCompany},
        {"559123-4567", LegalForm::limitedCompany},
        // The leading 5 wins over a readable month.
        {"5501011234", LegalForm::limitedCompany},
        {"850712-1234", LegalForm::soleProprietorship},
        {"19850712-1234", LegalForm::soleProprietorship},
        {"801201-1234", LegalForm::soleProprietorship},
        {"8013011234", std::nullopt},
        {"8096011234", std::nullopt},
        {"8000011234", std::nullopt},
        {"55912345", std::nullopt},
        {"", std::nullopt},
        // A VAT number: the last ten digits are "9123456701", so "23" is read as the month.
        {"SE559123456701", std::nullopt},
        // "SE556612345601" → "6612345601": month 12.
        {"SE556612345601", LegalForm::soleProprietorship},
        {"165591234567", LegalForm::limitedCompany},
        // Numerals of other scripts count but cannot be read as the month.
        {"55\u0661\u06621234567", std::nullopt},
        {"\u0661\u066201121234", LegalForm::soleProprietorship},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(guessLegalForm(c.number), c.form);
    }
}

TEST(CompanyTest, CodedFormRoundTrips)
{
    const auto company = sampleCompany();
    const Json json = toJson(company);
    // One key per member while both optionals are set. A new member has to raise this number.
    EXPECT_EQ(json.size(), 20u);
    EXPECT_EQ(json["legalForm"], "limitedCompany");
    EXPECT_EQ(json["accountingMethod"], "cash");
    EXPECT_EQ(json["vatPeriod"], "quarter");
    EXPECT_EQ(json["hasFTax"], true);
    EXPECT_EQ(json["paymentTermsDays"], 30);
    EXPECT_EQ(json["firstInvoiceNumber"], 1001);
    // Whole-object equality covers the members not checked by key above, the id among them.
    EXPECT_EQ(fromJson<Company>(json), company);

    auto bare = company;
    // Absent optionals leave their keys out instead of writing null, and reading must accept the
    // gap.
    bare.registeredOffice.reset();
    bare.vatNumber.reset();
    const Json bareJson = toJson(bare);
    EXPECT_FALSE(bareJson.contains("registeredOffice"));
    EXPECT_FALSE(bareJson.contains("vatNumber"));
    EXPECT_EQ(fromJson<Company>(bareJson), bare);

    Json noBic = json;
    // A member that is not optional must have its key, even though an empty string would be a
    // valid value for it.
    noBic.erase("bic");
    EXPECT_THROW(fromJson<Company>(noBic), DecodingError);
    Json badPeriod = json;
    badPeriod["vatPeriod"] = "week";
    EXPECT_THROW(fromJson<Company>(badPeriod), DecodingError);
    Json badKind = json;
    // A number given as text is refused, not converted.
    badKind["paymentTermsDays"] = "30";
    EXPECT_THROW(fromJson<Company>(badKind), DecodingError);
}

} // namespace
} // namespace varnolt
