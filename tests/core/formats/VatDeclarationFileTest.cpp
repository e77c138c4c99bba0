/*
 * Checks the XML text, file name and organisation number that VatDeclarationFile makes from a map
 * of VAT boxes, a company and a reporting period. The helpers build a VAT-registered company and a
 * period with its deadline, and the tests vary the boxes, the number or the kind of period. Larger
 * outputs are compared with golden files, small ones with text written out here. The error tests
 * also fix which check comes first.
 */
#include "core/formats/VatDeclarationFile.h"

#include "core/vat/VatReturn.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::matchesGolden;
using testing::ThrowsCase;
using Boxes = std::map<VatBox, std::int64_t>;

// The VAT number stays the same whatever organisation number is passed, so a test can give a bad
// organisation number and still get past the check for VAT registration.
Company registeredCompany(std::string organizationNumber)
{
    Company company;
    company.id = Uuid::random();
    company.name = "Snickeri AB";
    company.organizationNumber = std::move(organizationNumber);
    company.legalForm = LegalForm::limitedCompany;
    company.vatNumber = "SE556000123401";
    return company;
}

// The deadline is derived from the last day and the kind, so the three parts of a period cannot
// disagree.
VatReportingPeriod period(std::string_view start, std::string_view end, VatPeriod kind)
{
    return VatReportingPeriod{
        DayInterval{day(start), day(end)}, kind, VatReportingPeriod::deadlineFor(day(end), kind)};
}

const std::string_view header =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<eSKDUpload Version=\"6.0\">\n";

TEST(VatDeclarationFileTest, QuarterMatchesGolden)
{
    // The amounts fit together: the output VAT of 2500 + 120 + 2000 + 1000 is 5620, and 5620 -
    // 5099 leaves the 521 to pay.
    const Boxes boxes{
        {VatBox::sales, 11000},
        {VatBox::withdrawals, 0}, // present but zero: not written
        {VatBox::outputVat25, 2500},
        {VatBox::outputVat12, 120},
        {VatBox::servicesInSweden, 8000},
        {VatBox::reverseChargeVat25, 2000},
        {VatBox::goodsToEu, 3000},
        {VatBox::otherExempt, 750},
        {VatBox::inputVat, 5099},
        {VatBox::vatToPay, 521},
        {VatBox::importBase, 4000},
        {VatBox::importVat25, 1000},
    };
    const auto q1 = period("2026-01-01", "2026-03-31", VatPeriod::quarter);
    EXPECT_TRUE(matchesGolden(VatDeclarationFile::xml(boxes, registeredCompany("556000-1234"), q1),
                              "vat-xml/kvartal-1-2026.xml"));
    EXPECT_EQ(VatDeclarationFile::fileName(q1), "Momsdeklaration Kvartal 1 2026.xml");
}

TEST(VatDeclarationFileTest, RefundMonthMatchesGolden)
{
    // Input VAT with no output VAT gives 0 - 350, so the amount to pay is negative. The
    // organisation number is given in its twelve-digit form with a century.
    const auto april = period("2026-04-01", "2026-04-30", VatPeriod::month);
    EXPECT_TRUE(
        matchesGolden(VatDeclarationFile::xml({{VatBox::inputVat, 350}, {VatBox::vatToPay, -350}},
                                              registeredCompany("19121212-1212"),
                                              april),
                      "vat-xml/april-2026-refund.xml"));
    EXPECT_EQ(VatDeclarationFile::fileName(april), "Momsdeklaration April 2026.xml");
}

TEST(VatDeclarationFileTest, BasesOnlyStillWriteBox49)
{
    const auto year = period("2026-01-01", "2026-12-31", VatPeriod::year);
    // MomsBetala is written as 0 although the map has no such box. The period is the year and
    // month of the last day, 202612 for the whole year, and the number typed without a hyphen gets
    // one.
    const std::string expected =
        std::string(header)
        + "<OrgNr>556000-1234</OrgNr>\n<Moms>\n<Period>202612</Period>\n"
          "<ForsMomsEjAnnan>10000</ForsMomsEjAnnan>\n<MomsBetala>0</MomsBetala>\n"
          "</Moms>\n</eSKDUpload>\n";
    EXPECT_EQ(
        VatDeclarationFile::xml({{VatBox::sales, 10000}}, registeredCompany("5560001234"), year),
        expected);
    EXPECT_EQ(VatDeclarationFile::fileName(year), "Momsdeklaration Helår 2026.xml");
}

TEST(VatDeclarationFileTest, ABox49OfZeroIsWrittenAndSignsAreKept)
{
    const auto april = period("2026-04-01", "2026-04-30", VatPeriod::month);
    // Other boxes are left out when they are zero, but this one is written, and the negative sales
    // amount keeps its sign.
    const std::string expected =
        std::string(header)
        + "<OrgNr>556000-1234</OrgNr>\n<Moms>\n<Period>202604</Period>\n"
          "<ForsMomsEjAnnan>-5</ForsMomsEjAnnan>\n<MomsBetala>0</MomsBetala>\n"
          "</Moms>\n</eSKDUpload>\n";
    EXPECT_EQ(VatDeclarationFile::xml({{VatBox::sales, -5}, {VatBox::vatToPay, 0}},
                                      registeredCompany("556000-1234"),
                                      april),
              expected);
}

TEST(VatDeclarationFileTest, WritesTheBoxesOfAReport)
{
    // Amounts in öre lose their fraction box by box: 2500.13 becomes 2500 and 400.99 becomes 400,
    // not 401. The amount to pay is the difference of the whole numbers, 2100; taken from the öre
    // it would be 2099.14 and would not match the boxes above it.
    const VatReport report{DayInterval{day("2026-01-01"), day("2026-03-31")},
                           {{VatBox::outputVat25, Money{250013}}, {VatBox::inputVat, Money{40099}}},
                           {}};
    const auto xml =
        VatDeclarationFile::xml(report.boxes(),
                                registeredCompany("556000-1234"),
                                period("2026-01-01", "2026-03-31", VatPeriod::quarter));
    EXPECT_NE(xml.find("\n<MomsUtgHog>2500</MomsUtgHog>\n<MomsIngAvdr>400</"
                       "MomsIngAvdr>\n<MomsBetala>2100</MomsBetala>\n"),
              std::string::npos);
    EXPECT_EQ(xml.find('\r'), std::string::npos);
}

TEST(VatDeclarationFileTest, ErrorsInOrder)
{
    // Registration is checked before the organisation number: noVat fails on both counts and must
    // be reported as NotVatRegistered. A VAT number of blanks counts as none.
    const auto q1 = period("2026-01-01", "2026-03-31", VatPeriod::quarter);
    auto blankVat = registeredCompany("556000-1234");
    blankVat.vatNumber = " \t";
    EXPECT_THAT([&] { (void)VatDeclarationFile::xml({}, blankVat, q1); },
                ThrowsCase<VatError>(VatError::NotVatRegistered{}));
    auto noVat = registeredCompany("123");
    noVat.vatNumber.reset();
    EXPECT_THAT([&] { (void)VatDeclarationFile::xml({}, noVat, q1); },
                ThrowsCase<VatError>(VatError::NotVatRegistered{}));
    EXPECT_THAT([&] { (void)VatDeclarationFile::xml({}, registeredCompany("123"), q1); },
                ThrowsCase<VatError>(VatError::MissingOrganizationNumber{}));
}

TEST(VatDeclarationFileTest, OrganizationNumberForms)
{
    // After "SE" in either case, twelve digits ending in 01 lose those last two. Other
    // twelve-digit numbers lose the first two, which is why the leading space in one row changes
    // the result to 600012-3401. Ten digits must remain, so nine or eleven give std::nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"556000-1234", "556000-1234"},
        {"5560001234", "556000-1234"},
        {"SE556000123401", "556000-1234"},
        {"se 5560001234 01", "556000-1234"},
        {"16 556000-1234", "556000-1234"},
        {"19121212-1212", "121212-1212"},
        {"55600-1234", std::nullopt},
        {"", std::nullopt},
        {"SE55600012340", std::nullopt},
        // Twelve digits not ending in 01: the first two go, as for a century.
        {"SE123456789012", "345678-9012"},
        // The "SE" test is made on the text as given, not trimmed.
        {" SE556000123401", "600012-3401"},
        // Digits of other scripts do not count.
        {"556000-123\u0664", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(VatDeclarationFile::formattedOrganizationNumber(text), expected);
    }
}

} // namespace
} // namespace varnolt
