/*
 * Checks that SRUExport turns a ledger, a company and a fiscal year into the texts of INFO.SRU and
 * BLANKETTER.SRU, comparing whole texts where the layout matters and single lines or figures
 * elsewhere. Two builders give valid filers, whose fields the tests override before calling
 * files(). The output is cut up by linesOf, on which figuresOf and formNames build, so that a test
 * can look at just the forms or codes it is about. Creation times are given in UTC and expected in
 * Swedish local time. The tests share no mutable state and can run in any order.
 */
#include "core/formats/SRUExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/Latin1.h"
#include "support/LedgerFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::ledgerOf;
using testing::limitedCompanyBooks;
using testing::soleProprietorshipBooks;
using testing::utc;

using Changes = testing::AccountChanges;

// Valid as it stands, so when a test overrides a field, a refusal can be put down to that field.
// The number becomes the identity 165566778899, and the blank in the postal code is dropped on
// writing: "#POSTNR 11122".
Company limitedCompany()
{
    Company company;
    company.name = "Verkstad AB";
    company.organizationNumber = "556677-8899";
    company.legalForm = LegalForm::limitedCompany;
    company.postalCode = "111 22";
    company.city = "Stockholm";
    return company;
}

// The name has letters outside ASCII, so forms made from it also exercise the conversion to
// Latin-1: Å is written as the byte C5 and Ö as D6.
Company soleProprietorship()
{
    Company company;
    company.name = "Åsa Öberg Snickeri";
    company.organizationNumber = "850101-1234";
    company.legalForm = LegalForm::soleProprietorship;
    company.postalCode = "412 63";
    company.city = "Göteborg";
    return company;
}

// Splits at CR LF pairs only. A closing pair adds no empty last entry, an unended rest is kept as
// an entry, and "A\r\n\r\nB" gives three entries with an empty one in the middle. A lone CR or LF
// stays inside its entry, so a wrongly ended line shows up as a failed comparison.
std::vector<std::string> linesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        // Steps over both bytes of the pair; with one, the LF would open the next entry.
        start = end + 2;
    }
    return lines;
}

// The "#UPPGIFT" lines of one form, after its 7011 and 7012 lines.
std::vector<std::string> figuresOf(const std::string& forms, const std::string& form)
{
    // Kept in file order and without the nine characters of "#UPPGIFT ", so an entry reads "7104
    // 79999". A form that is absent gives an empty list, just like a form without figures.
    std::vector<std::string> figures;
    // Set anew at each "#BLANKETT " line, so the figures of other forms are passed over. The
    // hyphen in that comparison matters: "INK2" without it would also match INK2R-2024P4 and
    // INK2S-2024P4.
    bool inside = false;
    for (const std::string& line : linesOf(forms)) {
        if (line.starts_with("#BLANKETT "))
            inside = line.starts_with("#BLANKETT " + form + "-");
        else if (inside && line.starts_with("#UPPGIFT ") && !line.starts_with("#UPPGIFT 701"))
            figures.push_back(line.substr(9));
    }
    return figures;
}

// The names come in file order with the period attached, so a comparison checks the order of the
// forms as well as their presence.
std::vector<std::string> formNames(const std::string& forms)
{
    std::vector<std::string> names;
    for (const std::string& line : linesOf(forms))
        if (line.starts_with("#BLANKETT "))
            names.push_back(line.substr(10));
    return names;
}

TEST(SRUExportTest, GoldenFiles)
{
    struct Case
    {
        std::string folder;
        LedgerSnapshot ledger;
        std::optional<YearEndTax> tax;
        Company company;
        Instant created;
    };

    // The times convert to 10:05:07 on 14 March and 00:30:45 on 1 May, so the second case fails if
    // the date is taken before the conversion. The tax record gets a new random id in each run, so
    // the stored files can match only while that id stays out of the output.
    const Case cases[] = {
        // Winter time: UTC+1.
        {"limited-company",
         limitedCompanyBooks(),
         YearEndTax{Uuid::random(), Money::kronor(1'000), Money::kronor(500), std::nullopt},
         limitedCompany(),
         utc("2025-03-14 09:05:07")},
        // Summer time: UTC+2, and past midnight in Sweden while still the day before in UTC.
        {"sole-proprietorship",
         soleProprietorshipBooks(),
         std::nullopt,
         soleProprietorship(),
         utc("2025-04-30 22:30:45")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const SRUExport::Files files = SRUExport::files(
            c.ledger, c.tax, c.company, FiscalYear::calendarYear(2024), c.created, "Varnolt 1.2.3");
        EXPECT_TRUE(testing::matchesGolden(files.info, "sru/" + c.folder + "/INFO.SRU"));
        EXPECT_TRUE(testing::matchesGolden(files.forms, "sru/" + c.folder + "/BLANKETTER.SRU"));
        // Checked apart from the stored files, so that a golden file saved with its end cut off
        // would still fail here.
        EXPECT_TRUE(files.info.ends_with("#MEDIELEV_SLUT\r\n"));
        EXPECT_TRUE(files.forms.ends_with("#BLANKETTSLUT\r\n#FIL_SLUT\r\n"));
    }
}

TEST(SRUExportTest, FormsByLegalForm)
{
    const FiscalYear year = FiscalYear::calendarYear(2024);
    const Instant created = utc("2025-03-14 09:05:07");

    // INK2R and INK2S must come before INK2; the comparison fails if the order changes.
    const auto ink2 = SRUExport::files(
        limitedCompanyBooks(), std::nullopt, limitedCompany(), year, created, "Varnolt");
    EXPECT_EQ(formNames(ink2.forms),
              (std::vector<std::string>{"INK2R-2024P4", "INK2S-2024P4", "INK2-2024P4"}));
    // Without the year-end record: no standard income, no deficit.
    EXPECT_EQ(figuresOf(ink2.forms, "INK2"), (std::vector<std::string>{"7104 79999"}));

    const auto ne = SRUExport::files(
        soleProprietorshipBooks(), std::nullopt, soleProprietorship(), year, created, "Varnolt");
    // One form holds all the figures, and they can be checked by hand. In the balance, 20000 +
    // 119751 equals 121251 + 17500 + 1000, both 139751. In the result, 100000 + 5000 + 50 - 30000
    // - 13800 - 5000 = 56250, which is the 7440 line. That line stands last, after higher codes,
    // so the order is not numerical.
    EXPECT_EQ(formNames(ne.forms), (std::vector<std::string>{"NE-2024P4"}));
    // Balance first, then the result; the adjustments (R13) are not written.
    EXPECT_EQ(figuresOf(ne.forms, "NE"),
              (std::vector<std::string>{"7212 20000",
                                        "7280 119751",
                                        "7300 121251",
                                        "7381 17500",
                                        "7382 1000",
                                        "7400 100000",
                                        "7401 5000",
                                        "7403 50",
                                        "7500 30000",
                                        "7501 13800",
                                        "7505 5000",
                                        "7440 56250"}));
}

TEST(SRUExportTest, TheIncomeFormFollowsTheSurplusOrDeficit)
{
    struct Case
    {
        std::string name;
        Changes changes;
        std::vector<std::string> figures;
    };

    // Changes are in öre and income is a credit, hence negative: -1'000'000 on account 3001 is a
    // surplus of 10000 kronor under 7104. The cost of 1'200'050 is 12000.50 kronor, written under
    // 7114 as 12000, without öre or sign. With nothing booked, neither code appears.
    const Case cases[] = {
        {"surplus", {{3001, -1'000'000}}, {"7104 10000"}},
        {"deficit", {{5010, 1'200'050}}, {"7114 12000"}},
        {"zero", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = SRUExport::files(ledgerOf(c.changes),
                                            std::nullopt,
                                            limitedCompany(),
                                            FiscalYear::calendarYear(2024),
                                            utc("2025-03-14 09:05:07"),
                                            "Varnolt");
        // An absent form would also give an empty list, so the zero case needs the search below to
        // show that INK2 was written at all.
        EXPECT_EQ(figuresOf(files.forms, "INK2"), c.figures);
        // Its five heading lines and the closing line are there in any case.
        const std::string tail =
            "#BLANKETT INK2-2024P4\r\n#IDENTITET 165566778899 20250314 100507\r\n"
            "#NAMN Verkstad AB\r\n#UPPGIFT 7011 20240101\r\n"
            "#UPPGIFT 7012 20241231\r\n";
        EXPECT_NE(files.forms.find(tail), std::string::npos);
    }
}

TEST(SRUExportTest, NegativeFigures)
{
    // Two debits of 12000 kronor, one on an income account and one on a cost account, add up to a
    // loss of 24000. Code 7550 states it as a positive number, while 7302 shows -24000.
    const auto files = SRUExport::files(ledgerOf({{4950, 1'200'000}, {3001, 1'200'000}}),
                                        std::nullopt,
                                        limitedCompany(),
                                        FiscalYear::calendarYear(2024),
                                        utc("2025-03-14 09:05:07"),
                                        "Varnolt");
    // 3.1 has no negative code and keeps its sign; 3.2 has one and is made positive. Before the
    // closing the loss stands in the free equity (2.28), which keeps its sign.
    EXPECT_EQ(figuresOf(files.forms, "INK2R"),
              (std::vector<std::string>{"7302 -24000", "7410 -12000", "7510 12000", "7550 24000"}));
    // The same loss appears twice here, both times without a sign.
    EXPECT_EQ(figuresOf(files.forms, "INK2S"),
              (std::vector<std::string>{"7750 24000", "7770 24000"}));

    // On NE the cost of 5000 kronor is positive under 7501, but the result under 7440 is 0 - 5000
    // and keeps its minus sign, as does 7300.
    const auto ne = SRUExport::files(ledgerOf({{5010, 500'000}}),
                                     std::nullopt,
                                     soleProprietorship(),
                                     FiscalYear::calendarYear(2024),
                                     utc("2025-03-14 09:05:07"),
                                     "Varnolt");
    EXPECT_EQ(figuresOf(ne.forms, "NE"),
              (std::vector<std::string>{"7300 -5000", "7501 5000", "7440 -5000"}));
}

// A limited company's ten digits get "16" in front, while a sole proprietor's get a century chosen
// from the given day. Twelve digits must already have a fitting beginning. What cannot be
// completed this way gives std::nullopt.
TEST(SRUExportTest, Identity)
{
    struct Case
    {
        std::string number;
        LegalForm form;
        // Decides the century of a ten-digit personal number. It is fixed in each row, so the
        // results do not change as real time passes.
        std::string today;
        std::optional<std::string> identity;
    };

    // On 2025-03-14 the year 25 is read as 2025, while 26 still lies ahead and is read as 1926. On
    // 2000-01-01 itself, 000101 already counts as 2000. The ½ sign has a numeric value but is no
    // decimal digit, so it is skipped like a letter and the ten digits after it stand.
    const Case cases[] = {
        {"556677-8899", LegalForm::limitedCompany, "2025-03-14", "165566778899"},
        {"5566778899", LegalForm::limitedCompany, "2025-03-14", "165566778899"},
        {"16556677-8899", LegalForm::limitedCompany, "2025-03-14", "165566778899"},
        {"556677-8899", LegalForm::soleProprietorship, "2025-03-14", "195566778899"},
        {"850101-1234", LegalForm::soleProprietorship, "2025-03-14", "198501011234"},
        {"150101-1234", LegalForm::soleProprietorship, "2025-03-14", "201501011234"},
        {"250101-1234", LegalForm::soleProprietorship, "2025-03-14", "202501011234"},
        {"260101-1234", LegalForm::soleProprietorship, "2025-03-14", "192601011234"},
        {"000101-1234", LegalForm::soleProprietorship, "2000-01-01", "200001011234"},
        {"19850101-1234", LegalForm::soleProprietorship, "2025-03-14", "198501011234"},
        {"SE 850101 1234 x", LegalForm::soleProprietorship, "2025-03-14", "198501011234"},
        // Digits of other scripts count by their value and are written in ASCII.
        {"\uff18\uff15\uff10\uff11\uff10\uff11-1234",
         LegalForm::soleProprietorship,
         "2025-03-14",
         "198501011234"},
        {"556677-889", LegalForm::limitedCompany, "2025-03-14", std::nullopt},
        {"", LegalForm::limitedCompany, "2025-03-14", std::nullopt},
        {"556677-88990", LegalForm::limitedCompany, "2025-03-14", std::nullopt},
        {"½556677-8899", LegalForm::limitedCompany, "2025-03-14", "165566778899"},
        {"200101011234", LegalForm::soleProprietorship, "2025-03-14", "200101011234"},
        // Twelve digits that are neither "16" and an organisation number nor a personal identity
        // number with its century: a VAT number typed in is refused, not written as an identity.
        {"SE556677889901", LegalForm::limitedCompany, "2025-03-14", std::nullopt},
        {"SE850101123401", LegalForm::soleProprietorship, "2025-03-14", std::nullopt},
        {"185566778899", LegalForm::limitedCompany, "2025-03-14", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Ten digits get a century even when they form no date: 556677-8899 for a sole proprietor
        // becomes 195566778899, although there is no month 66.
        EXPECT_EQ(SRUExport::identity(c.number, c.form, day(c.today)), c.identity);
    }
}

TEST(SRUExportTest, InvalidIdentity)
{
    const std::string message = "Person- eller organisationsnumret behöver tio siffror för att "
                                "SRU-filen ska kunna skapas. Kontrollera det under Inställningar → "
                                "Företag.";
    // Nine digits, none at all, and twelve that fit neither kind of identity: in each case files()
    // must throw instead of writing a file without an identity.
    for (const char* number : {"556677-889", "", "SE556677889901"}) {
        SCOPED_TRACE(number);
        Company company = limitedCompany();
        company.organizationNumber = number;
        // A lambda, because the matchers call it themselves to catch what it throws, once for the
        // error case and once for the message. An empty ledger is enough to bring about the
        // refusal.
        const auto write = [&] {
            (void)SRUExport::files(LedgerSnapshot{},
                                   std::nullopt,
                                   company,
                                   FiscalYear::calendarYear(2024),
                                   utc("2025-03-14 09:05:07"),
                                   "Varnolt");
        };
        EXPECT_THAT(
            write,
            testing::ThrowsCase<SRUExport::ExportError>(SRUExport::ExportError::InvalidIdentity{}));
        EXPECT_THAT(write, testing::ThrowsMessage<SRUExport::ExportError>(message));
    }
}

// The delivery file must name the filer's postal code and city (and name): a company set up without
// an address is refused with where to fill it in, and nothing is written.
TEST(SRUExportTest, MissingCompanyDetails)
{
    // The fields are listed in the order name, postal code, city, and the wording follows them:
    // "det" for postnummer alone, "den" for ort alone, "dem" for several. A text of blanks counts
    // as missing, and so do a no-break space, a tab and a line break. A blank postal code is
    // reported here and not as InvalidPostalCode.
    const struct
    {
        const char* name;
        const char* postalCode;
        const char* city;
        std::vector<std::string> fields;
        const char* message;
    } cases[] = {
        {"Verkstad AB",
         "",
         "",
         {"postnummer", "ort"},
         "Företagets postnummer och ort saknas. Fyll i dem under Inställningar → Företag och "
         "exportera igen."},
        {"Verkstad AB",
         " \u00A0",
         "Stockholm",
         {"postnummer"},
         "Företagets postnummer saknas. Fyll i det under Inställningar → Företag och exportera "
         "igen."},
        {"Verkstad AB",
         "111 22",
         " \n\t",
         {"ort"},
         "Företagets ort saknas. Fyll i den under Inställningar → Företag och exportera igen."},
        {" ",
         "",
         "",
         {"namn", "postnummer", "ort"},
         "Företagets namn, postnummer och ort saknas. Fyll i dem under Inställningar → Företag "
         "och exportera igen."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The organisation number stays valid, so InvalidIdentity cannot be what stops the export.
        Company company = limitedCompany();
        company.name = c.name;
        company.postalCode = c.postalCode;
        company.city = c.city;
        const auto write = [&] {
            (void)SRUExport::files(LedgerSnapshot{},
                                   std::nullopt,
                                   company,
                                   FiscalYear::calendarYear(2024),
                                   utc("2025-03-14 09:05:07"),
                                   "Varnolt");
        };
        EXPECT_THAT(write,
                    testing::ThrowsCase<SRUExport::ExportError>(
                        SRUExport::ExportError::MissingCompanyDetails{c.fields}));
        EXPECT_THAT(write, testing::ThrowsMessage<SRUExport::ExportError>(c.message));
    }
}

// The agency's check takes 10000-99999 only: any other postal code is refused (not told as
// missing) with where to correct it, while the blanks typed between the digits are dropped.
TEST(SRUExportTest, PostalCodesOfFiveDigitsOnly)
{
    // Blanks are removed before the digits are counted, so "222 2" has four and "123 456" has six.
    // Nothing else is removed: unlike in an identity number, the letters and the hyphen of "SE-123
    // 45" lead to refusal. Five digits with a leading zero are refused too.
    const struct
    {
        const char* postalCode;
        bool taken;
    } cases[] = {
        {"12345", true},
        {"123 45", true},
        {" 123\u00A045 ", true},
        {"1 2 3 4 5", true},
        {"SE-123 45", false},
        {"123-45", false},
        {"1234", false},
        {"2222", false},
        {"222 2", false},
        {"01234", false},
        {"012 34", false},
        {"00000", false},
        {"123456", false},
        {"123 456", false},
        {"12a45", false},
        {"ABCDE", false},
        {"SE-", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.postalCode);
        // isPostalCode and files() must agree: a code taken here has to be written below, and one
        // refused here has to stop the export.
        EXPECT_EQ(SRUExport::isPostalCode(c.postalCode), c.taken);
        Company company = limitedCompany();
        company.postalCode = c.postalCode;
        const auto write = [&] {
            return SRUExport::files(LedgerSnapshot{},
                                    std::nullopt,
                                    company,
                                    FiscalYear::calendarYear(2024),
                                    utc("2025-03-14 09:05:07"),
                                    "Varnolt");
        };
        if (c.taken) {
            // Index 9 follows six lines of file description, #MEDIELEV_START, #ORGNR and #NAMN.
            // One literal serves the accepted rows, since they all hold the digits 12345.
            EXPECT_EQ(linesOf(write().info).at(9), "#POSTNR 12345");
            continue;
        }
        EXPECT_THAT(write,
                    testing::ThrowsCase<SRUExport::ExportError>(
                        SRUExport::ExportError::InvalidPostalCode{}));
        EXPECT_THAT(write,
                    testing::ThrowsMessage<SRUExport::ExportError>(
                        "Företagets postnummer ska ha fem siffror och inte börja med 0, som 123 "
                        "45. Rätta det under "
                        "Inställningar → Företag och exportera igen."));
    }
}

TEST(SRUExportTest, Period)
{
    struct Case
    {
        std::string start;
        std::string end;
        std::string period;
    };

    // The year is that of the last day, and the part follows its month: January and April give P1,
    // May and June P2, July and August P3, September and December P4. These are not calendar
    // quarters, in which April would belong to the second.
    const Case cases[] = {
        {"2024-01-01", "2024-12-31", "2024P4"},
        {"2024-07-01", "2025-06-30", "2025P2"},
        {"2024-05-01", "2025-04-30", "2025P1"},
        {"2024-02-01", "2025-01-31", "2025P1"},
        {"2024-06-01", "2025-05-31", "2025P2"},
        {"2024-08-01", "2025-07-31", "2025P3"},
        {"2024-09-01", "2025-08-31", "2025P3"},
        {"2024-10-01", "2025-09-30", "2025P4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(SRUExport::period(
                      FiscalYear{Uuid::random(), day(c.start), day(c.end), FiscalYearStatus::open}),
                  c.period);
    }

    // With an empty ledger the form is still written, with headings and no figures. 7011 and 7012
    // carry the first and last day of the broken year, not those of a calendar year.
    const auto files = SRUExport::files(
        LedgerSnapshot{},
        std::nullopt,
        soleProprietorship(),
        FiscalYear{Uuid::random(), day("2024-07-01"), day("2025-06-30"), FiscalYearStatus::open},
        utc("2025-08-01 10:00:00"),
        "Varnolt");
    // The literal is split after \xD6 because a hex escape takes in the hex digits that follow it,
    // and the "b" and "e" of "berg" would be read as part of it. In August, 10:00 UTC is written
    // as 12:00.
    EXPECT_EQ(files.forms,
              "#BLANKETT NE-2025P2\r\n#IDENTITET 198501011234 20250801 120000\r\n"
              "#NAMN \xC5sa \xD6"
              "berg Snickeri\r\n#UPPGIFT 7011 20240701\r\n"
              "#UPPGIFT 7012 20250630\r\n#BLANKETTSLUT\r\n#FIL_SLUT\r\n");
}

TEST(SRUExportTest, TextFields)
{
    Company company = limitedCompany();
    // CR LF counts as one break and gives one blank, not two. U+2028 also becomes a blank, while →
    // and 東 have no Latin-1 byte and become one "?" each.
    company.name = "Bygg\r\n& Måleri\nAB\u2028→ 東";
    // A lone CR and U+0085 are breaks too. U+0085 has a Latin-1 byte of its own, so the conversion
    // alone would let it through.
    company.city = "Stock\rholm\u0085C";
    company.postalCode = " 1 1 1\t2\u00A02";
    const auto files = SRUExport::files(LedgerSnapshot{},
                                        std::nullopt,
                                        company,
                                        FiscalYear::calendarYear(2024),
                                        utc("2025-03-14 09:05:07"),
                                        "Varnolt 1.0 \"beta\"\n(test)");
    const std::vector<std::string> info = linesOf(files.info);
    // Has to end the test on failure, since the indexes below would reach past the end of a
    // shorter list. A CR LF let through from a field would raise the count.
    ASSERT_EQ(info.size(), 12U);
    // A line break in a field would start a new record: each is written as one blank.
    EXPECT_EQ(info[3], "#PROGRAM Varnolt 1.0 \"beta\" (test)");
    EXPECT_EQ(info[8], "#NAMN Bygg & M\xE5leri AB ? ?");
    EXPECT_EQ(info[9], "#POSTNR 11122");
    EXPECT_EQ(info[10], "#POSTORT Stock holm C");
    // The name is written in the forms as well and must come out the same there.
    EXPECT_EQ(linesOf(files.forms).at(2), "#NAMN Bygg & M\xE5leri AB ? ?");

    // Letters typed with combining accents keep their single Latin-1 byte.
    company.name = "Bj\u00f6rk & Sa\u0308ter";
    // Here ö is one code point, but ä is an "a" followed by U+0308, which has no Latin-1 byte by
    // itself. The pair must be composed first to become the single byte E4.
    const auto composed = SRUExport::files(LedgerSnapshot{},
                                           std::nullopt,
                                           company,
                                           FiscalYear::calendarYear(2024),
                                           utc("2025-03-14 09:05:07"),
                                           "Varnolt");
    EXPECT_EQ(linesOf(composed.info).at(8), "#NAMN Bj\xF6rk & S\xE4ter");
    EXPECT_EQ(decodeLatin1(linesOf(composed.info).at(8)), "#NAMN Björk & Säter");

    // Malformed UTF-8 never reaches the file as raw bytes: each bad sequence is a substitute.
    company.name = "Bad \xff\xc3 name";
    // FF cannot occur in UTF-8, and C3 opens a two-byte letter but is followed by a space. That
    // makes two bad sequences and two substitutes, and the space must survive.
    const auto malformed = SRUExport::files(LedgerSnapshot{},
                                            std::nullopt,
                                            company,
                                            FiscalYear::calendarYear(2024),
                                            utc("2025-03-14 09:05:07"),
                                            "Varnolt");
    EXPECT_EQ(linesOf(malformed.info).at(8), "#NAMN Bad ?? name");
}

TEST(SRUExportTest, InfoFile)
{
    // One millisecond before midnight in Sweden. The fraction is cut off, giving 235959 on 1 July;
    // rounding would move the stamp to the next day.
    const auto files = SRUExport::files(LedgerSnapshot{},
                                        std::nullopt,
                                        limitedCompany(),
                                        FiscalYear::calendarYear(2024),
                                        utc("2025-07-01 21:59:59.999"),
                                        "Varnolt 2.0");
    // Spelled out in full, which also pins the line order that the index lookups in other tests
    // rely on.
    EXPECT_EQ(files.info,
              "#DATABESKRIVNING_START\r\n#PRODUKT SRU\r\n#SKAPAD 20250701 235959\r\n"
              "#PROGRAM Varnolt 2.0\r\n#FILNAMN BLANKETTER.SRU\r\n#DATABESKRIVNING_SLUT\r\n"
              "#MEDIELEV_START\r\n#ORGNR 165566778899\r\n#NAMN Verkstad AB\r\n#POSTNR 11122\r\n"
              "#POSTORT Stockholm\r\n#MEDIELEV_SLUT\r\n");
}

} // namespace
} // namespace varnolt
