/*
 * Runs the system documentation report on a small, fixed set of inputs and checks the finished
 * document. The fixture supplies the company and a standing clock, file-level helpers make VAT
 * codes, templates and audit events, and build() hands them all to Reports::systemDocumentation.
 * One test compares the whole dump with a golden file, and the others take single blocks out by
 * position, so adding or moving a block in the report means changing the indexes here as well.
 * Times go in as UTC and are expected back in Swedish local time.
 */
#include "core/reports/SystemDocumentation.h"

#include <string>
#include <vector>

#include "ReportFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// Sets the fields the VAT codes here have in common and leaves the rest at their defaults. The
// rate is given in hundredths of a percent, so 2500 is 25 % and 1250 is 12.5 %.
VatCode code(std::string id, std::string name, std::int64_t rate, bool active)
{
    VatCode c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.rate = VatRate(rate);
    c.isActive = active;
    return c;
}

// Three shapes of code: a sale with both a base and an output VAT account, a purchase with an
// input VAT account alone, and an inactive one with no accounts and an uneven rate. The golden
// file depends on these values and on their order.
std::vector<VatCode> vatCodes()
{
    VatCode sale = code("MP1", "Försäljning 25 %", 2500, true);
    sale.baseAccount = 3001;
    sale.baseBox = VatBox::sales;
    sale.outputVatAccount = 2611;
    sale.outputVatBox = VatBox::outputVat25;
    VatCode purchase = code("IP1", "Inköp 25 %", 2500, true);
    purchase.direction = VatDirection::purchase;
    purchase.inputVatAccount = 2641;
    VatCode odd = code("X", "Egen kod", 1250, false);
    return {sale, purchase, odd};
}

// Covers an active template with a VAT rate and three lines, an inactive one with no rate set, and
// one with a rate but no lines.
std::vector<BookingTemplate> templates()
{
    BookingTemplate sale;
    sale.name = "Försäljning med moms";
    sale.vatRate = VatRate::twentyFive;
    sale.lines = {{1930, TemplateLine::Side::debit, TemplateLine::Part::amount, true},
                  {3001, TemplateLine::Side::credit, TemplateLine::Part::amountExcludingVat, false},
                  {2611, TemplateLine::Side::credit, TemplateLine::Part::vatIncluded, false}};
    BookingTemplate rent;
    rent.name = "Hyra";
    rent.isActive = false;
    rent.lines = {{5010, TemplateLine::Side::debit, TemplateLine::Part::amount, false}};
    BookingTemplate empty;
    empty.name = "Tom";
    empty.vatRate = VatRate::six;
    return {sale, rent, empty};
}

// The time is read as UTC, so the report may show a later hour, and near midnight a later day,
// than the text passed in.
AuditEvent event(const char* at, std::string version)
{
    AuditEvent e;
    e.timestamp = utc(at);
    e.kind = AuditKind::appLaunched;
    e.summary = "Programmet startades";
    e.appVersion = std::move(version);
    return e;
}

// A fixed path keeps the report's input the same on every machine.
const std::string dataRoot = "/home/anna/.local/share/Varnolt";

// GoogleTest makes a new fixture object for each test, so a change to the company or clock in one
// test can't reach another.
class SystemDocumentationTest : public ::testing::Test
{
protected:
    testing::FakeClock clock{utc("2026-01-14 23:30:00")}; // 15 January in Sweden
    Company company = testing::verkstad();

    // Fixes the arguments that the tests have no need to vary. Leaving out the events gives a
    // report built from an empty audit log.
    ReportDocument build(const Company& c,
                         const std::vector<FiscalYear>& years,
                         const std::vector<AuditEvent>& events = {})
    {
        return Reports::systemDocumentation(
            c, testing::chart(), vatCodes(), templates(), years, events, dataRoot, clock, "1.4");
    }

    // Picks out the second block, which must be a paragraph: at() throws if the document is too
    // short and std::get throws if the block is of another kind, so a changed layout fails the
    // test instead of reading the wrong text.
    std::string sentence(const Company& c, const std::vector<FiscalYear>& years)
    {
        return std::get<ReportDocument::Paragraph>(build(c, years).blocks.at(1)).text;
    }
};

TEST_F(SystemDocumentationTest, Golden)
{
    FiscalYear closed = FiscalYear::calendarYear(2024);
    closed.status = FiscalYearStatus::closed;
    // Years and events are deliberately out of date order, and version 1.0 occurs twice, so the
    // golden text also pins the sorting and the merging of versions.
    const ReportDocument document = build(company,
                                          {FiscalYear::calendarYear(2025), closed},
                                          {event("2025-03-01 10:00:00", "1.1"),
                                           event("2024-12-31 23:30:00", "1.0"),
                                           event("2025-06-01 08:00:00", "1.0")});
    EXPECT_EQ(document.title, "Systemdokumentation");
    // The clock stands at 23:30 UTC on 14 January, which is 00:30 on the 15th in Sweden. A date
    // taken from UTC would give 2026-01-14 here.
    EXPECT_EQ(document.subtitle, "Verkstad AB · Varnolt 1.4 · upprättad 2026-01-15");
    EXPECT_EQ(document.generatedAt, clock.now());
    EXPECT_TRUE(testing::matchesGolden(document.dump(), "reports/system-documentation.txt"));
}

TEST_F(SystemDocumentationTest, CompanySentence)
{
    FiscalYear closed = FiscalYear::calendarYear(2024);
    closed.status = FiscalYearStatus::closed;
    // Starts on the same day as the closed year 2024 but ends in June. It is therefore written
    // with both its dates, where a full calendar year is written as just "2024".
    FiscalYear broken{Uuid(), day("2024-01-01"), day("2024-06-30"), FiscalYearStatus::open};

    Company registered = company;
    registered.vatNumber = "SE556677889901";
    registered.vatPeriod = VatPeriod::quarter;
    registered.accountingMethod = AccountingMethod::invoice;
    Company blankVat = company;
    // A VAT number of nothing but white space has to count as no number at all.
    blankVat.vatNumber = " \t";
    Company sole = company;
    sole.legalForm = LegalForm::soleProprietorship;
    sole.vatNumber = "SE19800101123401";
    sole.vatPeriod = VatPeriod::year;

    struct Case
    {
        const char* name;
        Company company;
        std::vector<FiscalYear> years;
        std::string expected;
    };

    // The blank VAT number case takes its expected text from the plain company, so it checks that
    // the two sentences are equal and not the wording, which the first case covers.
    const Case cases[] = {
        {"no fiscal years",
         company,
         {},
         "Verkstad AB (556677-8899) är aktiebolag och bokför enligt kontantmetoden. Företaget är "
         "inte momsregistrerat. Räkenskapsår: ."},
        {"years out of order, equal starts keep their order",
         company,
         {FiscalYear::calendarYear(2025), broken, closed},
         "Verkstad AB (556677-8899) är aktiebolag och bokför enligt kontantmetoden. Företaget är "
         "inte momsregistrerat. Räkenskapsår: 2024-01-01 – 2024-06-30 (öppet), 2024 (stängt), 2025 "
         "(öppet)."},
        {"registered, quarterly",
         registered,
         {},
         "Verkstad AB (556677-8899) är aktiebolag och bokför enligt faktureringsmetoden. Företaget "
         "är momsregistrerat (SE556677889901) och redovisar moms per kvartal. Räkenskapsår: ."},
        {"blank VAT number", blankVat, {}, sentence(company, {})},
        {"sole proprietorship, yearly",
         sole,
         {closed},
         "Verkstad AB (556677-8899) är enskild firma och bokför enligt kontantmetoden. Företaget "
         "är "
         "momsregistrerat (SE19800101123401) och redovisar moms per helår. Räkenskapsår: 2024 "
         "(stängt)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentence(c.company, c.years), c.expected);
    }
}

TEST_F(SystemDocumentationTest, ProgramVersions)
{
    // Returns the cells of the last block, which has to be the table of program versions. A new
    // block at the end of the report would make std::get throw or read another table.
    const auto versions = [&](const std::vector<AuditEvent>& events) {
        const ReportDocument document = build(company, {}, events);
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : std::get<ReportTable>(document.blocks.back()).rows)
            rows.push_back(row.cells);
        return rows;
    };
    // Each version is listed with its first start in local time: 23:30 UTC on 31 December becomes
    // 00:30 on 1 January, an hour ahead in winter.
    const std::vector<std::vector<std::string>> expected{{"1.0", "2025-01-01 00:30"},
                                                         {"1.1", "2025-03-01 11:00"}};
    // The earliest start of 1.0 comes last in this list, so keeping the first event seen for a
    // version would give 1 June and the wrong row order.
    EXPECT_EQ(versions({event("2025-03-01 10:00:00", "1.1"),
                        event("2025-06-01 08:00:00", "1.0"),
                        event("2024-12-31 23:30:00", "1.0")}),
              expected);
    EXPECT_EQ(versions({event("2024-12-31 23:30:00", "1.0"),
                        event("2025-06-01 08:00:00", "1.0"),
                        event("2025-03-01 10:00:00", "1.1")}),
              expected);
    EXPECT_TRUE(versions({}).empty());
    // Equal first times keep the order in which the versions first occur.
    EXPECT_EQ(versions({event("2025-01-01 00:00:00", "2.0"), event("2025-01-01 00:00:00", "1.9")}),
              (std::vector<std::vector<std::string>>{{"2.0", "2025-01-01 01:00"},
                                                     {"1.9", "2025-01-01 01:00"}}));
}

TEST_F(SystemDocumentationTest, EmptyListsStillGiveEveryBlock)
{
    const ReportDocument document =
        Reports::systemDocumentation(company, {}, {}, {}, {}, {}, dataRoot, clock, "dev");
    // ASSERT ends the test here if the count is off, so the indexes below can't run past the end.
    ASSERT_EQ(document.blocks.size(), 19U);
    // These are the positions of the tables. With no data they keep their column headings and have
    // no rows; index 18 is the last block, the one the version test reads.
    for (std::size_t index : {9U, 12U, 14U, 18U}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(std::get<ReportTable>(document.blocks[index]).rows.empty());
        EXPECT_FALSE(std::get<ReportTable>(document.blocks[index]).columns.empty());
    }
    EXPECT_EQ(document.subtitle, "Verkstad AB · Varnolt dev · upprättad 2026-01-15");
}

} // namespace
} // namespace varnolt
