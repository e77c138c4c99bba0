/*
 * Checks VAT codes and the mapping from accounts to VAT return boxes that is built from them. Most
 * tests start from the built-in catalogue, looked up by id, and change a copy where they need an
 * odd case. A code yields pairs of account and box through boxMappings(), and
 * VatMapping::fromCodes() joins the pairs of many codes into one map or throws when they can't
 * agree. The catalogue's ids, order and active flags are pinned too, as are validity dates, JSON
 * form and equality.
 */
#include "core/vat/VatCode.h"

#include "core/vat/VatCoding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::ThrowsCase;
using Pairs = std::vector<std::pair<std::int64_t, VatBox>>;

// Returns a reference into the catalogue, so it relies on starter() handing out a list that
// outlives the call. Copy the result before changing it. An unknown id throws, which fails the
// calling test.
const VatCode& starterCode(std::string_view id)
{
    for (const auto& code : VatCatalog::starter())
        if (code.id == id)
            return code;
    throw std::runtime_error("no code " + std::string(id));
}

// Makes an active 25 % sale with output VAT as its only account and box. The initialiser goes by
// position, so a field added to or moved within VatCode must be matched here and in the IMP
// comparison below; neighbouring fields of like type could otherwise swap without a compile error.
VatCode saleCode(std::string id, std::int64_t vatAccount, VatBox box)
{
    return VatCode{std::move(id),
                   "Test",
                   VatDirection::sale,
                   VatRate{2500},
                   std::nullopt,
                   std::nullopt,
                   vatAccount,
                   box,
                   std::nullopt,
                   "",
                   std::nullopt,
                   std::nullopt,
                   true,
                   0};
}

TEST(VatCodeTest, Directions)
{
    EXPECT_EQ(allCases<VatDirection>(), (std::array{VatDirection::sale, VatDirection::purchase}));
    EXPECT_EQ(title(VatDirection::sale), "Försäljning");
    EXPECT_EQ(title(VatDirection::purchase), "Inköp");
    EXPECT_EQ(fromStoredText<VatDirection>("purchase"), VatDirection::purchase);
    // Stored text is matched with regard to case, so "Sale" is not read as "sale".
    EXPECT_EQ(fromStoredText<VatDirection>("Sale"), std::nullopt);
}

TEST(VatCodeTest, ValidityIsInclusive)
{
    const VatCode& mpl = starterCode("MPL");
    // Both the first and the last day count as valid, and the days just outside them do not.
    EXPECT_TRUE(mpl.isValid(day("2026-04-01")));
    EXPECT_TRUE(mpl.isValid(day("2027-12-31")));
    EXPECT_FALSE(mpl.isValid(day("2026-03-31")));
    EXPECT_FALSE(mpl.isValid(day("2028-01-01")));
    // A code without dates is valid on any day, tried here with two far ends.
    EXPECT_TRUE(starterCode("MP1").isValid(day("1900-01-01")));
    EXPECT_TRUE(starterCode("MP1").isValid(day("2999-12-31")));
}

TEST(VatCodeTest, BoxMappings)
{
    // Pairs come in a fixed order: base, then output VAT, then input VAT. IOBS has all three,
    // while IP1 has just the last. Input VAT has no box field of its own; its account is paired
    // with VatBox::inputVat.
    EXPECT_EQ(starterCode("MP1").boxMappings(),
              (Pairs{{3001, VatBox::sales}, {2611, VatBox::outputVat25}}));
    EXPECT_EQ(starterCode("IP1").boxMappings(), (Pairs{{2641, VatBox::inputVat}}));
    EXPECT_EQ(starterCode("IOBS").boxMappings(),
              (Pairs{{4425, VatBox::servicesInSweden},
                     {2614, VatBox::reverseChargeVat25},
                     {2647, VatBox::inputVat}}));
    EXPECT_EQ(starterCode("MF").boxMappings(), (Pairs{{3004, VatBox::otherExempt}}));
    // Half a pair gives no pair.
    VatCode half = saleCode("X", 2611, VatBox::outputVat25);
    // Leaves the output side with an account but no box, and the base side with a box but no
    // account, so each way of being incomplete is covered.
    half.outputVatBox.reset();
    half.baseBox = VatBox::sales;
    EXPECT_EQ(half.boxMappings(), Pairs{});
}

TEST(VatCodeTest, BuyerVatNumber)
{
    for (const auto& code : VatCatalog::starter()) {
        // Exactly three of the codes need the buyer's VAT number. Looping over the whole catalogue
        // also catches a code that starts to ask for it by mistake.
        const bool expected = code.id == "OBS" || code.id == "EUT" || code.id == "EUV";
        EXPECT_EQ(code.requiresBuyerVatNumber(), expected) << code.id;
    }
    // Everything but the direction stays as in EUV, which shows that a purchase never asks for a
    // buyer's number even when its boxes would.
    VatCode purchase = starterCode("EUV");
    purchase.direction = VatDirection::purchase;
    EXPECT_FALSE(purchase.requiresBuyerVatNumber());
}

TEST(VatCodeTest, StarterCatalogue)
{
    const auto& codes = VatCatalog::starter();
    ASSERT_EQ(codes.size(), 20u);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ids.push_back(codes[i].id);
        // The sort order has to equal the position in the list, so putting a code in the middle
        // means renumbering those after it.
        EXPECT_EQ(codes[i].sortOrder, static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"MP1",  "MP2", "MP3",  "MPL",  "MF",  "UTT", "OBS",
                                             "EUT",  "EUV", "EXV",  "EXT",  "IP1", "IP2", "IP3",
                                             "IOBS", "IVS", "IEUT", "IEUV", "IUT", "IMP"}));

    std::vector<std::string> active;
    for (const auto& code : codes)
        if (code.isActive)
            active.push_back(code.id);
    EXPECT_EQ(active,
              (std::vector<std::string>{
                  "MP1", "MP2", "MP3", "MF", "OBS", "IP1", "IP2", "IP3", "IOBS", "IEUT"}));

    const VatCode& imp = starterCode("IMP");
    // Compares the whole value, so each field of this code is pinned, including the empty validity
    // dates and the sort order 19 for the last of twenty.
    EXPECT_EQ(imp,
              (VatCode{"IMP",
                       "Import av varor 25 %",
                       VatDirection::purchase,
                       VatRate{2500},
                       4545,
                       VatBox::importBase,
                       2615,
                       VatBox::importVat25,
                       2645,
                       "",
                       std::nullopt,
                       std::nullopt,
                       false,
                       19}));
    EXPECT_EQ(starterCode("EUT").invoiceText,
              "Omvänd betalningsskyldighet (Reverse charge, artikel 196 i direktiv 2006/112/EG)");
    EXPECT_EQ(starterCode("MPL").name, "Försäljning livsmedel 6 % (tillfälligt sänkt)");

    // Building a map from the full catalogue must not throw, so no two of its codes may send the
    // same account to different boxes. Inactive codes take part as well: 2615 comes from IMP,
    // which is switched off.
    const auto mapping = VatMapping::fromCodes(codes);
    EXPECT_EQ(mapping.box(2614), VatBox::reverseChargeVat25);
    EXPECT_EQ(mapping.box(2615), VatBox::importVat25);
    EXPECT_EQ(mapping.box(3003), VatBox::sales);
    // No catalogue code uses 2650, and an unknown account gives an empty result, not an error.
    EXPECT_EQ(mapping.box(2650), std::nullopt);
}

TEST(VatCodeTest, MappingErrors)
{
    struct Case
    {
        std::string label;
        std::vector<VatCode> codes;
        VatMappingErrorCase expected;
        std::string message;
    };

    // Being inactive doesn't exempt a code from the check. Account 2650 is the first above the
    // permitted range of 2610 to 2649.
    VatCode inactive = saleCode("UT", 2650, VatBox::outputVat25);
    inactive.isActive = false;
    VatCode input = starterCode("IP1");
    // Account 2609 is the last below the range, and shows that input VAT accounts are checked like
    // output ones.
    input.inputVatAccount = 2609;
    // The two conflict cases hold the same codes in opposite order and expect the same error, with
    // the boxes listed as 10, 30. The result must not depend on the order of the codes.
    const Case cases[] = {
        {"output VAT on 2650, inactive",
         {inactive},
         VatMappingError::VatAccountOutOfRange{"UT", 2650},
         "Momskoden UT använder konto 2650 för moms. Momskonton ska ligga i 2610\u20132649."},
        {"input VAT on 2609",
         {input},
         VatMappingError::VatAccountOutOfRange{"IP1", 2609},
         "Momskoden IP1 använder konto 2609 för moms. Momskonton ska ligga i 2610\u20132649."},
        {"10 then 30",
         {saleCode("A", 2611, VatBox::outputVat25),
          saleCode("B", 2611, VatBox::reverseChargeVat25)},
         VatMappingError::Conflict{2611, {VatBox::outputVat25, VatBox::reverseChargeVat25}},
         "Konto 2611 är kopplat till flera rutor (10, 30) i momskoderna."},
        {"30 then 10",
         {saleCode("B", 2611, VatBox::reverseChargeVat25),
          saleCode("A", 2611, VatBox::outputVat25)},
         VatMappingError::Conflict{2611, {VatBox::outputVat25, VatBox::reverseChargeVat25}},
         "Konto 2611 är kopplat till flera rutor (10, 30) i momskoderna."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THAT([&] { (void)VatMapping::fromCodes(c.codes); },
                    ThrowsCase<VatMappingError>(c.expected));
        // Builds the message from the expected case, not from the exception caught above, so type
        // and wording are checked apart.
        EXPECT_EQ(VatMappingError(c.expected).message(), c.message);
    }
}

TEST(VatCodeTest, MappingAcceptsRepeatsAndAnyBaseAccount)
{
    VatCode base = starterCode("MF");
    // The same 2650 that is refused as a VAT account is accepted as a base account, because the
    // range applies to VAT accounts alone.
    base.baseAccount = 2650;
    const auto mapping = VatMapping::fromCodes(
        {saleCode("A", 2611, VatBox::outputVat25), saleCode("B", 2611, VatBox::outputVat25), base});
    // Two codes that send 2611 to the same box give one entry and no conflict.
    EXPECT_EQ(
        mapping.boxes,
        (std::map<std::int64_t, VatBox>{{2611, VatBox::outputVat25}, {2650, VatBox::otherExempt}}));
    EXPECT_EQ(VatMapping::fromCodes({}), VatMapping{});
    EXPECT_EQ(VatMapping{}.box(2611), std::nullopt);
    EXPECT_TRUE(VatMapping::isVatAccount(2610));
    EXPECT_TRUE(VatMapping::isVatAccount(2649));
    EXPECT_FALSE(VatMapping::isVatAccount(2609));
    EXPECT_FALSE(VatMapping::isVatAccount(2650));
}

TEST(VatCodeTest, CodedForm)
{
    const VatCode& mpl = starterCode("MPL");
    const Json json = toJson(mpl);
    // Fields without a value are left out of the JSON: MPL has no input VAT account, so there is
    // no such key. The rate is stored as 600 for 6 %, boxes as their numbers and dates as text.
    const Json expected =
        Json::parse(R"json({"id":"MPL","name":"Försäljning livsmedel 6 % (tillfälligt sänkt)",
        "direction":"sale","rate":600,"baseAccount":3003,"baseBox":5,"outputVatAccount":2631,"outputVatBox":12,
        "invoiceText":"","validFrom":"2026-04-01","validTo":"2027-12-31","isActive":false,"sortOrder":3})json");
    EXPECT_EQ(json, expected);
    EXPECT_EQ(fromJson<VatCode>(json), mpl);

    Json withNull = toJson(starterCode("IP1"));
    // IP1 has no base box, and an explicit null must read back the same as a missing key.
    withNull["baseBox"] = nullptr;
    EXPECT_EQ(fromJson<VatCode>(withNull), starterCode("IP1"));
    Json missing = withNull;
    // The invoice text is required even when it is empty; leaving out the key is an error, unlike
    // for the optional fields.
    missing.erase("invoiceText");
    EXPECT_THROW(fromJson<VatCode>(missing), DecodingError);
    Json badBox = withNull;
    // An unknown box number must fail the decoding and not quietly turn into "no box".
    badBox["baseBox"] = 9;
    EXPECT_THROW(fromJson<VatCode>(badBox), DecodingError);
}

TEST(VatCodeTest, EqualityAndHash)
{
    VatCode a = starterCode("MP1");
    VatCode b = a;
    // Equal values must have equal hashes. The reverse is not checked after the change below,
    // since different values are allowed to share a hash.
    EXPECT_EQ(std::hash<VatCode>{}(a), std::hash<VatCode>{}(b));
    b.validTo = day("2030-01-01");
    EXPECT_NE(a, b);
}

} // namespace
} // namespace varnolt
