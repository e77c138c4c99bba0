/*
 * Checks the steps of looking up a Swedish company in the EU's VAT register, VIES, with fixed
 * texts in place of a network call. Typed text is reduced to ten digits, the digits give the
 * request address, the reply is parsed into a Response, and the Response is merged into an
 * existing customer. Refusals along the way are LookupError values, compared by case and also by
 * message. The last test sends a corpus of odd inputs through the same chain.
 */
#include "core/vat/VatLookup.h"

#include <filesystem>
#include <unordered_set>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::ThrowsCase;
using testing::ThrowsMessage;
using VatLookup::Response;

// The result is ten digits that pass the Luhn check, or nothing. A country prefix, the ending 01,
// a century and a separator may all be typed and are taken away.
TEST(VatLookupTest, ReadsTypedNumbers)
{
    struct Case
    {
        const char* typed;
        std::optional<const char*> digits;
    };

    // Twelve digits after SE can be read in two ways: 556677889901 loses its ending 01, while
    // 198001011231 loses the century 19. Plain blanks are accepted between the groups, but a tab
    // or a no-break space there is not. Text after a slash is ignored when the first number is
    // good, yet a valid second number doesn't make up for a wrong first one.
    const Case cases[] = {
        {"556677-8899", "5566778899"},
        {"5566778899", "5566778899"},
        {"+556677-8899", "5566778899"},
        {"  556677 8899 \n", "5566778899"},
        {"556677-8898", std::nullopt},
        {"556677\t8899", std::nullopt},
        {"556677\u00A08899", std::nullopt},
        {"SE556677889901", "5566778899"},
        {"se 5566778899 01", "5566778899"},
        {"SE5566778899", "5566778899"},
        {"19800101-1231", "8001011231"},
        {"SE198001011231", "8001011231"},
        {"800101-1231", "8001011231"},
        {"19800101-1234", std::nullopt},
        {"Org.nr 556677-8899", std::nullopt},
        {"556677-8899 / SE556677889901", "5566778899"},
        {"Org.nr: 556677-8899 / ref", "5566778899"},
        {"556677-8898 / 5566778899", std::nullopt},
        // Digits of other scripts count by their value; the result is always ASCII.
        {"\uFF15\uFF15\uFF16\uFF16\uFF17\uFF17-\uFF18\uFF18\uFF19\uFF19", "5566778899"},
        {"55667788990", std::nullopt},
        {"556677-889", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto expected = c.digits ? std::optional<std::string>(*c.digits) : std::nullopt;
        EXPECT_EQ(VatLookup::organizationDigits(c.typed), expected);
    }
}

// Every other digit is doubled, starting with the first, and 9 is taken off results above 9. For
// 5566778899 this gives 1+5+3+6+5+7+7+8+9+9 = 60, a multiple of ten; with 8 as the last digit the
// sum is 59 and the check fails.
TEST(VatLookupTest, ChecksTheLuhnDigit)
{
    EXPECT_TRUE(VatLookup::passesLuhn("5566778899"));
    EXPECT_TRUE(VatLookup::passesLuhn("8001011231"));
    // The hyphen is skipped, so a number can be checked as it is usually written.
    EXPECT_TRUE(VatLookup::passesLuhn("556677-8899"));
    EXPECT_FALSE(VatLookup::passesLuhn("5566778898"));
    EXPECT_FALSE(VatLookup::passesLuhn("556677889"));
    // Eleven digits, whose sum is still 60, and the empty text, whose sum would be 0, are turned
    // down by their length: there must be exactly ten digits.
    EXPECT_FALSE(VatLookup::passesLuhn("55667788990"));
    EXPECT_FALSE(VatLookup::passesLuhn(""));
}

TEST(VatLookupTest, FormsTheRequestAddressOnlyForTenDigits)
{
    // SE goes before the ten digits and 01 after them to form the VAT number in the address.
    EXPECT_EQ(VatLookup::url("5566778899"),
              "https://ec.europa.eu/taxation_customs/vies/rest-api/ms/SE/vat/556677889901");
    // "556677889/" has ten characters, so checking the length is not enough; each character has to
    // be a digit before the text may become part of the address path.
    for (const char* bad : {"556677889", "55667788990", "556677889/", "../../x12345", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT([&] { (void)VatLookup::url(bad); },
                    ThrowsCase<LookupError>(LookupError::InvalidNumber{}));
    }
}

TEST(VatLookupTest, ReadsTheReply)
{
    struct Case
    {
        const char* name;
        std::string body;
        Response response;
    };

    // JSON forbids raw control characters inside strings, but replies with tabs and line breaks in
    // them are still read. A raw tab or carriage return becomes a blank and a raw line feed is
    // kept, because the address is later split into lines. Telling whether a break lies inside a
    // string requires following escapes, as in the name that ends with an escaped backslash right
    // before its closing quote. A member of the wrong type counts as missing, so the text "true"
    // does not make a number valid.
    const Case cases[] = {
        {"valid",
         R"({"isValid": true, "name": "Lärkan AB", "address": "STORGATAN 1\n123 45 STOCKHOLM",)"
         R"( "userError": "VALID", "requestDate": "2024-03-05"})",
         {true, "Lärkan AB", "STORGATAN 1\n123 45 STOCKHOLM", "VALID"}},
        {"raw line feed, carriage return and tab inside a string",
         "{\"isValid\": true, \"name\": \"A\tB\", \"address\": \"STORGATAN 1\r\n123 45 ORT\"}",
         {true, "A B", "STORGATAN 1 \n123 45 ORT", ""}},
        {"escaped quote and backslash before a raw break",
         "{\"name\": \"a\\\"b\\\\\", \"address\": \"x\ny\"}",
         {false, "a\"b\\", "x\ny", ""}},
        {"members of the wrong kind are missing",
         R"({"isValid": "true", "name": 5, "address": null, "userError": ["x"]})",
         {false, "", "", ""}},
        {"not valid", R"({"isValid": false, "userError": "INVALID"})", {false, "", "", "INVALID"}},
        {"busy code",
         R"({"isValid": true, "userError": "MS_MAX_CONCURRENT_REQ"})",
         {true, "", "", "MS_MAX_CONCURRENT_REQ"}},
        {"error envelope with a busy code",
         R"({"actionSucceed": false, "errorWrappers": [{"error": "MS_MAX_CONCURRENT_REQ_TIME"}]})",
         {false, "", "", "MS_MAX_CONCURRENT_REQ_TIME"}},
        {"busy code in a later wrapper",
         R"({"actionSucceed": false, "errorWrappers": [{"error": "X"}, {"error": "GLOBAL_MAX_CONCURRENT_REQ_TIME"}]})",
         {false, "", "", "GLOBAL_MAX_CONCURRENT_REQ_TIME"}},
        {"action succeeded", R"({"actionSucceed": true, "isValid": true})", {true, "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An error envelope with a busy code comes back as a normal Response with that code as its
        // status, even when the code is not in the first wrapper. Nothing is thrown until
        // customer() looks at the status.
        EXPECT_EQ(VatLookup::response(c.body), c.response);
    }
}

TEST(VatLookupTest, UnreadableRepliesAndErrorEnvelopesFail)
{
    // An array and a bare string are valid JSON but not objects. The byte F6 alone is not valid
    // UTF-8, and the control character 01 is not among the raw ones that are tolerated.
    for (const std::string& body : {std::string("not json"),
                                    std::string("[1, 2]"),
                                    std::string("\"text\""),
                                    std::string("{\"name\": \"\xF6\"}"),
                                    std::string("{\"name\": \"a\x01\"}"),
                                    std::string("{\"name\": \"a\"} trailing"),
                                    std::string()}) {
        SCOPED_TRACE(body);
        EXPECT_THAT([&] { (void)VatLookup::response(body); },
                    ThrowsCase<LookupError>(LookupError::UnreadableResponse{}));
    }

    // The register's error envelope says nothing about the number: never "not registered".
    EXPECT_THAT(
        [] {
            (void)VatLookup::response(
                R"({"actionSucceed": false, "errorWrappers": [{"error": "IP_BLOCKED", "message": "..."}]})");
        },
        ThrowsCase<LookupError>(LookupError::ServiceFailure{"IP_BLOCKED"}));
    // An envelope without any wrapper still fails, with an empty code.
    EXPECT_THAT([] { (void)VatLookup::response(R"({"actionSucceed": false})"); },
                ThrowsCase<LookupError>(LookupError::ServiceFailure{""}));
    // The wrappers alone are enough to make the reply an error envelope, even when actionSucceed
    // is absent.
    EXPECT_THAT(
        [] { (void)VatLookup::response(R"({"errorWrappers": [{"error": "INVALID_INPUT"}]})"); },
        ThrowsCase<LookupError>(LookupError::ServiceFailure{"INVALID_INPUT"}));
}

TEST(VatLookupTest, KnowsTheBusyCodes)
{
    for (const char* code : {"MS_MAX_CONCURRENT_REQ",
                             "MS_UNAVAILABLE",
                             "SERVICE_UNAVAILABLE",
                             "TIMEOUT",
                             "GLOBAL_MAX_CONCURRENT_REQ",
                             "MS_MAX_CONCURRENT_REQ_TIME",
                             "GLOBAL_MAX_CONCURRENT_REQ_TIME"})
        EXPECT_TRUE((Response{false, "", "", code}.isBusy())) << code;
    // Codes are compared exactly: lower case or a trailing blank makes a different code. An empty
    // status is not busy either.
    for (const char* code : {"", "VALID", "INVALID", "timeout", "TIMEOUT "})
        EXPECT_FALSE((Response{false, "", "", code}.isBusy())) << code;
    // The set keeps one of the two equal values only if both the hash and the equality of Response
    // treat them as the same.
    EXPECT_EQ(std::unordered_set<Response>({{true, "a", "b", ""}, {true, "a", "b", ""}}).size(),
              1u);
}

TEST(VatLookupTest, ErrorMessages)
{
    struct Case
    {
        LookupErrorCase errorCase;
        const char* message;
    };

    // A service failure shows its code in parentheses, and with an empty code the parentheses go
    // too.
    const Case cases[] = {
        {LookupError::Network{"Tidsgränsen överskreds."},
         "Kunde inte nå VIES: Tidsgränsen överskreds."},
        {LookupError::InvalidNumber{},
         "Ange ett giltigt organisationsnummer, personnummer eller momsregistreringsnummer."},
        {LookupError::NotRegistered{},
         "Numret finns inte i EU:s momsregister (VIES). Företaget är kanske inte momsregistrerat "
         "\u2013 fyll i uppgifterna för hand."},
        {LookupError::Busy{}, "Momsregistret (VIES) är upptaget just nu. Försök igen om en stund."},
        {LookupError::UnreadableResponse{},
         "Svaret från VIES gick inte att läsa. Fyll i uppgifterna för hand."},
        {LookupError::ServiceFailure{"IP_BLOCKED"},
         "VIES kunde inte svara på frågan (IP_BLOCKED). Försök igen senare eller fyll i "
         "uppgifterna för hand."},
        {LookupError::ServiceFailure{""},
         "VIES kunde inte svara på frågan. Försök igen senare eller fyll i uppgifterna för hand."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_STREQ(LookupError(c.errorCase).what(), c.message);
    }
    // Two network errors are equal only when their detail texts are, not merely because they are
    // of the same kind.
    EXPECT_EQ(LookupError(LookupError::Network{"a"}), LookupError(LookupError::Network{"a"}));
    EXPECT_FALSE(LookupError(LookupError::Network{"a"}) == LookupError(LookupError::Network{"b"}));
}

// The values differ from anything the replies below contain, so a field that was kept can be told
// from one that was replaced. The id is random, so two calls never stand for the same customer.
Customer existing()
{
    Customer c;
    c.id = Uuid::random();
    c.name = "Gammalt namn";
    c.organizationNumber = "x";
    c.streetAddress = "Gamla vägen 2";
    c.postalCode = "999 99";
    c.city = "Gammelby";
    c.country = "Norge";
    c.email = "a@b.se";
    c.phone = "08-1";
    c.contactPerson = "Kim";
    c.paymentTermsDays = 10;
    c.isActive = false;
    return c;
}

TEST(VatLookupTest, FillsTheCustomer)
{
    struct Case
    {
        const char* name;
        Response response;
        const char* digits;
        // Expected name, street, postal code, city, country.
        std::array<const char*, 5> fields;
    };

    // The address is split into lines, and one with five digits and a city is taken as the Swedish
    // postal line. Finding it replaces postal code and city and clears the country; "12345 Ort"
    // gives "123 45" and "Ort". The other lines are joined with a comma to form the street, which
    // becomes empty if there are none. Without a postal line the whole text goes into the street
    // and the old postal code, city and country stay. A line wholly in capitals gets ordinary
    // capitals, but a company name is left as it is.
    const Case cases[] = {
        {"upper-case address with postal line",
         {true, "LÄRKAN AB", "STORGATAN 1\n123 45 STOCKHOLM", ""},
         "5566778899",
         {"LÄRKAN AB", "Storgatan 1", "123 45", "Stockholm", ""}},
        {"postal code without a blank",
         {true, "Lärkan AB", "Box 5\n12345 Ort", ""},
         "5566778899",
         {"Lärkan AB", "Box 5", "123 45", "Ort", ""}},
        {"only the postal line",
         {true, "Lärkan AB", "123 45   ÖSTRA HAMNEN", ""},
         "5566778899",
         {"Lärkan AB", "", "123 45", "Östra Hamnen", ""}},
        {"foreign address keeps postal code, city and country",
         {true, "Lärkan AB", "Rue X 1, Bruxelles", ""},
         "5566778899",
         {"Lärkan AB", "Rue X 1, Bruxelles", "999 99", "Gammelby", "Norge"}},
        {"placeholders and blank pieces dropped",
         {true,
          "  ---  ",
          " --- \r\n\tSTORGATAN 1 \u2028\u00A0\n C/O NILSSON, 12B\n123 45 STOCKHOLM",
          ""},
         "5566778899",
         {"Gammalt namn", "Storgatan 1, C/o Nilsson, 12B", "123 45", "Stockholm", ""}},
        {"lower-case letters keep a line as written",
         {true, "Lärkan AB", "Storgatan 1 B\n123 45 Stockholm", ""},
         "5566778899",
         {"Lärkan AB", "Storgatan 1 B", "123 45", "Stockholm", ""}},
        {"address of only a placeholder",
         {true, "Lärkan AB", "---", ""},
         "5566778899",
         {"Lärkan AB", "Gamla vägen 2", "999 99", "Gammelby", "Norge"}},
        {"a person's name is reordered",
         {true, "Andersson, Anna", "", ""},
         "8001011231",
         {"Anna Andersson", "Gamla vägen 2", "999 99", "Gammelby", "Norge"}},
        {"a company's name is not",
         {true, "Andersson, Anna", "", ""},
         "5566778899",
         {"Andersson, Anna", "Gamla vägen 2", "999 99", "Gammelby", "Norge"}},
        {"blank name",
         {true, " \t", "", ""},
         "5566778899",
         {"Gammalt namn", "Gamla vägen 2", "999 99", "Gammelby", "Norge"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept for the comparison below, because another call to existing() would give a different
        // id.
        const Customer before = existing();
        const Customer after = VatLookup::customer(c.response, c.digits, before);
        EXPECT_EQ(after.name, c.fields[0]);
        EXPECT_EQ(after.streetAddress, c.fields[1]);
        EXPECT_EQ(after.postalCode, c.fields[2]);
        EXPECT_EQ(after.city, c.fields[3]);
        EXPECT_EQ(after.country, c.fields[4]);
        const std::string digits = c.digits;
        // For 5566778899 this expects 556677-8899 as the organisation number and SE556677889901 as
        // the VAT number, in place of the old "x".
        EXPECT_EQ(after.organizationNumber, digits.substr(0, 6) + "-" + digits.substr(6));
        EXPECT_EQ(after.vatNumber, "SE" + digits + "01");
        // Nothing else changes.
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.email, before.email);
        EXPECT_EQ(after.phone, before.phone);
        EXPECT_EQ(after.contactPerson, before.contactPerson);
        EXPECT_EQ(after.paymentTermsDays, before.paymentTermsDays);
        EXPECT_EQ(after.isActive, before.isActive);
    }
}

TEST(VatLookupTest, RefusesBusyAndUnregisteredReplies)
{
    const Customer c = existing();
    // The busy status is looked at before isValid. A busy register can't vouch for either answer,
    // so valid and not valid both give Busy and never fill in the customer or report the number as
    // missing.
    EXPECT_THAT(
        [&] {
            (void)VatLookup::customer({true, "A", "", "MS_MAX_CONCURRENT_REQ"}, "5566778899", c);
        },
        ThrowsCase<LookupError>(LookupError::Busy{}));
    EXPECT_THAT(
        [&] {
            (void)VatLookup::customer(
                {false, "", "", "GLOBAL_MAX_CONCURRENT_REQ_TIME"}, "5566778899", c);
        },
        ThrowsCase<LookupError>(LookupError::Busy{}));
    EXPECT_THAT(
        [&] {
            (void)VatLookup::customer({false, "A", "", "INVALID"}, "5566778899", c);
        },
        ThrowsCase<LookupError>(LookupError::NotRegistered{}));
    // The reply is good here, but eight digits can't form a number, so the digits are checked by
    // this method as well and not just by url().
    EXPECT_THAT(
        [&] {
            (void)VatLookup::customer({true, "A", "", ""}, "55667788", c);
        },
        ThrowsCase<LookupError>(LookupError::InvalidNumber{}));
}

TEST(VatLookupTest, ReordersPersonNames)
{
    struct Case
    {
        const char* name;
        const char* result;
    };

    // The split is at the first comma after any leading ones, and the parts are trimmed and
    // swapped: "Berg, Karl, Erik" gives "Karl, Erik" and then "Berg". Where one side is missing,
    // as in "Berg,", the text is returned unchanged, commas included.
    const Case cases[] = {
        {"Andersson, Anna", "Anna Andersson"},
        {"Berg, Karl, Erik", "Karl, Erik Berg"},
        {",,Berg,Karl", "Karl Berg"},
        {"Berg ,  Karl\t", "Karl Berg"},
        {"Berg,", "Berg,"},
        {",Berg", ",Berg"},
        {"Anna Andersson", "Anna Andersson"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VatLookup::detail::personName(c.name), c.result);
    }
}

// Malformed replies and typed texts must neither crash nor hang (run under the sanitizers).
TEST(VatLookupTest, SurvivesTheCorpus)
{
    // Links two methods: whatever organizationDigits() accepts must also satisfy url(), so a
    // result that isn't ten plain digits fails here.
    const auto readsAsDigits = [](std::string_view typed) {
        if (const auto digits = VatLookup::organizationDigits(typed)) {
            EXPECT_NO_THROW(VatLookup::url(*digits));
        }
    };
    testing::forEachCorpusFile(
        "vat-lookup",
        [&](const std::string& bytes) {
            readsAsDigits(bytes);
            // Cutting at 40 bytes can split a character of several bytes, which the reader has to
            // cope with.
            readsAsDigits(std::string_view(bytes).substr(0, 40));
            std::size_t start = 0;
            while (start < bytes.size()) {
                // On the last line find() returns npos, and min() turns that into the size. The
                // next start is then past the end and the loop stops.
                const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
                readsAsDigits(std::string_view(bytes).substr(start, end - start));
                start = end + 1;
            }
            try {
                Response reply = VatLookup::response(bytes);
                // Forces the reply past the busy and unregistered checks, so the name and address
                // handling runs on each reply that could be parsed.
                reply.isValid = true;
                reply.status.clear();
                // One company and one personal number, since only the latter makes the name go
                // through reordering.
                for (const char* digits : {"5566778899", "8001011231"})
                    (void)VatLookup::customer(reply, digits, existing());
            } catch (const LookupError& error) {
                // A LookupError is an accepted outcome as long as it has a message. An exception
                // of another type is not caught here and fails the test.
                EXPECT_FALSE(std::string(error.what()).empty());
            }
        },
        11);
}

} // namespace
} // namespace varnolt
