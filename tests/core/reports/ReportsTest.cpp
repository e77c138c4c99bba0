/*
 * Checks the text of each finished report: journal, general ledger, trial balance, income
 * statement, balance sheet, VAT report and audit log. The shared books go through Reports and
 * whole documents are compared with golden files, while the other tests build small inputs for the
 * edges: empty books, zero lines, equal times, extreme amounts and books that do not balance.
 * Times go in as UTC and are expected in Swedish time. Amounts are expected in Swedish form.
 */
#include "core/reports/Reports.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// Expected amounts have the true minus sign and a no-break space between thousands, so a plain
// hyphen or space in an expected text would not match.
const std::string minus = "\u2212";
const std::string nbsp = "\u00a0";

// GoogleTest builds the fixture anew for each test, so a test can copy or change these values
// without touching the others. The clock is fixed, which lets generatedAt be compared exactly.
class ReportsTest : public ::testing::Test
{
protected:
    testing::FakeClock clock{utc("2025-12-31 15:45:00")};
    Company company = testing::verkstad();
    FiscalYear year = testing::year2025();
    LedgerSnapshot books = testing::snapshot();
};

// For reports that consist of a table alone. A wrong block count is reported without stopping, but
// an empty document or another kind of block throws and fails the test at once.
ReportTable onlyTable(const ReportDocument& document)
{
    EXPECT_EQ(document.blocks.size(), 1U);
    return std::get<ReportTable>(document.blocks.at(0));
}

TEST_F(ReportsTest, Goldens)
{
    struct Case
    {
        std::string golden;
        ReportDocument document;
    };

    // The February case passes books already cut by through() and also the day itself.
    const Case cases[] = {
        {"journal.txt",
         Reports::journal(testing::vouchers(), testing::chart(), company, year, clock)},
        {"general-ledger.txt", Reports::generalLedger(books, company, year, std::nullopt, clock)},
        {"trial-balance.txt", Reports::trialBalance(books, company, year, std::nullopt, clock)},
        {"income-statement.txt",
         Reports::incomeStatement(books, company, year, std::nullopt, clock)},
        {"balance-sheet.txt", Reports::balanceSheet(books, company, year, std::nullopt, clock)},
        {"balance-sheet-through-february.txt",
         Reports::balanceSheet(
             through(books, day("2025-02-28")), company, year, day("2025-02-28"), clock)},
    };
    for (const Case& c : cases)
        testing::expectGoldenDocument(c.document, clock.now(), c.golden);
}

TEST_F(ReportsTest, Subtitle)
{
    Company withoutNumber = company;
    withoutNumber.organizationNumber = "";
    // Runs from July to June, so it cannot be named by a single calendar year and is written with
    // both dates.
    FiscalYear broken{year.id, day("2024-07-01"), day("2025-06-30"), FiscalYearStatus::open};

    struct Case
    {
        const char* name;
        Company company;
        FiscalYear year;
        std::optional<Day> through;
        std::string expected;
    };

    // The cut-off is printed just when it falls before the last day of the year: 30 December
    // shows, while 31 December and 1 February after it do not. An organisation number is brought
    // to its hyphenated form, and a missing one takes its separator with it.
    const Case cases[] = {
        {"whole year",
         company,
         year,
         std::nullopt,
         "Verkstad AB · 556677-8899 · Räkenskapsår 2025"},
        {"cut-off",
         company,
         year,
         day("2025-06-30"),
         "Verkstad AB · 556677-8899 · Räkenskapsår 2025 · t.o.m. 2025-06-30"},
        {"day before the end",
         company,
         year,
         day("2025-12-30"),
         "Verkstad AB · 556677-8899 · Räkenskapsår 2025 · t.o.m. 2025-12-30"},
        {"last day",
         company,
         year,
         day("2025-12-31"),
         "Verkstad AB · 556677-8899 · Räkenskapsår 2025"},
        {"after the end",
         company,
         year,
         day("2026-02-01"),
         "Verkstad AB · 556677-8899 · Räkenskapsår 2025"},
        {"number typed without its hyphen",
         [&] {
             // Works on a copy, so the company used by the other cases keeps its number as it was.
             Company typed = company;
             typed.organizationNumber = "556677 8899";
             return typed;
         }(),
         year,
         std::nullopt,
         "Verkstad AB · 556677-8899 · Räkenskapsår 2025"},
        {"no organisation number",
         withoutNumber,
         year,
         std::nullopt,
         "Verkstad AB · Räkenskapsår 2025"},
        {"broken year",
         withoutNumber,
         broken,
         std::nullopt,
         "Verkstad AB · Räkenskapsår 2024-07-01 – 2025-06-30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Reports::subtitle(c.company, c.year, c.through), c.expected);
    }
}

TEST_F(ReportsTest, JournalOfDraftsOnlyHasNoBlocks)
{
    std::vector<VoucherDetail> drafts{testing::vouchers()[2]};
    // Guards the index above: if vouchers() were reordered, the test would stop here instead of
    // checking a posted voucher.
    ASSERT_EQ(drafts[0].voucher.status, VoucherStatus::draft);
    const ReportDocument document =
        Reports::journal(drafts, testing::chart(), company, year, clock);
    EXPECT_EQ(document.title, "Grundbok");
    EXPECT_EQ(document.subtitle, "Verkstad AB · 556677-8899 · Räkenskapsår 2025");
    // Without a posted voucher there is not even a table with a total of zero.
    EXPECT_TRUE(document.blocks.empty());
}

TEST_F(ReportsTest, JournalRowsAtTheEdges)
{
    // 10:00 UTC is 12:00 in Sweden in May, when summer time is two hours ahead.
    const Instant same = utc("2025-05-01 10:00:00");
    std::vector<VoucherDetail> vouchers{
        testing::voucher(
            21, 7, "2025-05-01", "Först given", "", same, {{9999, 0, ""}, {1930, -1, "x"}}),
        testing::voucher(22, 5, "2025-05-01", "Sist given", "B", same, {{1930, 1, ""}}),
        testing::voucher(23, 9, "2025-04-30", "Utan tid", "C", same, {}),
    };
    // Voucher 23 is built with a time and loses it here. Built without one, voucher() would have
    // made it a draft and dropped its number 9.
    vouchers[2].voucher.postedAt.reset();
    vouchers[2].voucher.status = VoucherStatus::posted;

    const ReportTable table =
        onlyTable(Reports::journal(vouchers, testing::chart(), company, year, clock));
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : table.rows)
        cells.push_back(row.cells);
    // 9999 is not in the chart, so its name stays blank, and its zero amount fills neither the
    // debit nor the credit column. Numbers do not decide the order: A7 comes before A5 because it
    // was given first. The lines of -1 and 1 öre give 0,01 on each side of the total.
    const std::vector<std::vector<std::string>> expected{
        // Without a posting time: first, and no posting part.
        {"A9  2025-04-30  Utan tid – C", "", "", ""},
        // Same posting time: the given order; an empty counterparty still leaves the dash.
        {"A7  2025-05-01  Först given –   (bokförd 2025-05-01 12:00)", "", "", ""},
        {"9999 ", "", "", ""},
        {"1930 Företagskonto / affärskonto – x", "", "", "0,01"},
        {"A5  2025-05-01  Sist given – B  (bokförd 2025-05-01 12:00)", "", "", ""},
        {"1930 Företagskonto / affärskonto", "", "0,01", ""},
        {"Summa 3 verifikationer", "", "0,01", "0,01"},
    };
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(table.rows.front().style, ReportTable::Style::group);
    EXPECT_EQ(table.rows.back().style, ReportTable::Style::total);

    // The total row has the same word for one voucher as for several.
    const ReportTable one =
        onlyTable(Reports::journal({vouchers[1]}, testing::chart(), company, year, clock));
    EXPECT_EQ(one.rows.back().cells[0], "Summa 1 verifikationer");
}

TEST_F(ReportsTest, GeneralLedgerAccountWithOnlyAnOpeningBalance)
{
    // An account without lines still gets its heading, opening and closing rows. Nothing moves, so
    // -123'456 öre stands in both balance rows.
    const LedgerSnapshot opening(testing::chart(), {{1930, Money(-123'456)}}, {});
    const ReportTable table =
        onlyTable(Reports::generalLedger(opening, company, year, std::nullopt, clock));
    ASSERT_EQ(table.rows.size(), 3U);
    EXPECT_EQ(table.rows[0].cells[0], "1930 Företagskonto / affärskonto");
    EXPECT_EQ(table.rows[1].cells,
              (std::vector<std::string>{
                  "", "", "Ingående balans", "", "", minus + "1" + nbsp + "234,56"}));
    EXPECT_EQ(table.rows[2].cells,
              (std::vector<std::string>{
                  "", "", "Utgående balans", "", "", minus + "1" + nbsp + "234,56"}));
    EXPECT_EQ(table.rows[2].style, ReportTable::Style::subtotal);

    // With neither balances nor lines there is no table at all.
    EXPECT_TRUE(Reports::generalLedger(LedgerSnapshot(), company, year, std::nullopt, clock)
                    .blocks.empty());
}

TEST_F(ReportsTest, GeneralLedgerZeroLinePrintsOnlyTheBalance)
{
    // The series is left at its default, which prints as the A of A4.
    LedgerLine zero;
    zero.account = 1930;
    zero.number = 4;
    zero.date = day("2025-02-02");
    zero.text = "Noll";
    const LedgerSnapshot books(testing::chart(), {{1930, Money::kronor(10)}}, {zero});
    const ReportTable table =
        onlyTable(Reports::generalLedger(books, company, year, std::nullopt, clock));
    // Row 2 is the first line after the account heading and the opening balance. Its debit and
    // credit cells stay empty, but the running balance of 10,00 is still written.
    EXPECT_EQ(table.rows[2].cells,
              (std::vector<std::string>{"2025-02-02", "A4", "Noll", "", "", "10,00"}));
}

// The amounts sit where the writing changes: -9 and -10 öre need the öre padded to two digits,
// 99'999 is the last amount without a thousands separator and -100'000 the first with one. The
// smallest value is the minimum plus one, because the minimum itself has no positive counterpart
// in 64 bits.
TEST_F(ReportsTest, TrialBalanceAmountsReadAsMoneyWritesThem)
{
    // The reports write amounts without ICU; each must read exactly as Money writes it.
    for (std::int64_t ore : {std::int64_t{0},
                             std::int64_t{1},
                             std::int64_t{-9},
                             std::int64_t{-10},
                             std::int64_t{99'999},
                             std::int64_t{-100'000},
                             std::int64_t{123'456'789'012},
                             std::int64_t{-99'999'999'999'999'999},
                             std::int64_t{100'000'000'000'000'000},
                             std::numeric_limits<std::int64_t>::min() + 1}) {
        SCOPED_TRACE(ore);
        const LedgerSnapshot books(testing::chart(), {{1930, Money(ore)}}, {});
        const ReportTable table = std::get<ReportTable>(
            Reports::trialBalance(books, company, year, std::nullopt, clock).blocks.at(0));
        const std::string expected = Money(ore).formattedAmount();
        // With one opening balance and no lines, the total row repeats the amount as opening and
        // closing balance around a change of 0,00.
        EXPECT_EQ(table.rows.back().cells,
                  (std::vector<std::string>{"", "Summa", expected, "0,00", expected}));
    }
}

TEST_F(ReportsTest, TrialBalanceOfAnEmptySnapshot)
{
    const ReportDocument document =
        Reports::trialBalance(LedgerSnapshot(), company, year, std::nullopt, clock);
    // The total row and the paragraph about the result are there even when no account is.
    ASSERT_EQ(document.blocks.size(), 2U);
    const auto& table = std::get<ReportTable>(document.blocks[0]);
    ASSERT_EQ(table.rows.size(), 1U);
    EXPECT_EQ(table.rows[0].cells, (std::vector<std::string>{"", "Summa", "0,00", "0,00", "0,00"}));
    EXPECT_EQ(std::get<ReportDocument::Paragraph>(document.blocks[1]).text,
              "Årets resultat hittills: 0,00 kr");
}

// The difference is the assets minus equity and liabilities. A bank balance of 150 with nothing
// against it gives 150,00; share capital of 12 500 with no assets gives a negative 12 500,00.
TEST_F(ReportsTest, BalanceSheetWarnsWhenItDoesNotBalance)
{
    struct Case
    {
        AccountAmounts opening;
        std::string warning;
    };

    const Case cases[] = {
        {{{1930, Money::kronor(150)}},
         "Obs! Tillgångar och eget kapital och skulder skiljer sig med 150,00 kr. Kontrollera "
         "ingående balanser."},
        {{{2081, Money::kronor(-12'500)}},
         "Obs! Tillgångar och eget kapital och skulder skiljer sig med " + minus + "12" + nbsp
             + "500,00 kr. Kontrollera ingående balanser."},
    };
    for (const Case& c : cases) {
        const ReportDocument document = Reports::balanceSheet(
            LedgerSnapshot(testing::chart(), c.opening, {}), company, year, std::nullopt, clock);
        // The warning is a fifth block at the end. Books that balance give four blocks, as the
        // last check shows, so the count alone tells whether it was written.
        ASSERT_EQ(document.blocks.size(), 5U);
        EXPECT_EQ(std::get<ReportDocument::Paragraph>(document.blocks[4]).text, c.warning);
    }
    EXPECT_EQ(Reports::balanceSheet(books, company, year, std::nullopt, clock).blocks.size(), 4U);
}

// The last date is the day the return is due, which the report's subtitle prints.
VatReportingPeriod firstQuarter()
{
    return VatReportingPeriod{
        DayInterval{day("2025-01-01"), day("2025-03-31")}, VatPeriod::quarter, day("2025-05-12")};
}

// The amounts are exact, with öre; the report itself shows whole kronor.
VatReport vatReportOf(std::map<VatBox, Money> exact)
{
    return VatReport{firstQuarter().interval, std::move(exact), {}};
}

// Reads the first block alone, so unlike onlyTable it also takes reports that have a paragraph
// after their table. A document whose first block is not a table throws.
std::vector<std::vector<std::string>> cellsOf(const ReportDocument& document)
{
    std::vector<std::vector<std::string>> cells;
    for (const auto& row : std::get<ReportTable>(document.blocks.at(0)).rows)
        cells.push_back(row.cells);
    return cells;
}

AuditEvent auditEvent(const char* at, AuditKind kind, std::string summary)
{
    AuditEvent event;
    event.timestamp = utc(at);
    event.kind = kind;
    event.summary = std::move(summary);
    event.appVersion = "1.2";
    return event;
}

std::vector<AuditEvent> auditEvents()
{
    // Given out of time order, with two events at the very same second. Sweden is one hour ahead
    // of UTC in winter, so 22:59:59 on 31 December 2024 is still the old year there. By Swedish
    // time four of the six events belong to 2025.
    return {
        auditEvent("2025-03-11 12:00:00", AuditKind::voucherPosted, "Verifikation A3 bokförd"),
        // 00:30 on 1 January in Sweden.
        auditEvent("2024-12-31 23:30:00", AuditKind::appLaunched, "Programmet startades"),
        auditEvent(
            "2025-03-11 12:00:00", AuditKind::attachmentAdded, "Underlag telefon.pdf tillagt"),
        // 00:10 on 1 January 2026 in Sweden: after the year.
        auditEvent("2025-12-31 23:10:00", AuditKind::exported, "Årsarkiv exporterat"),
        // 23:50 on 31 December in Sweden.
        auditEvent("2025-12-31 22:50:00", AuditKind::aiAccess, "AI-klienten läste saldon"),
        auditEvent("2024-12-31 22:59:59", AuditKind::companyChanged, "Företagsuppgifter ändrade"),
    };
}

TEST_F(ReportsTest, VatAndAuditGoldens)
{
    // Start and end repeat the reported quarter, so the return belongs to the period shown, and
    // its declaredAt marks that period as declared.
    VatReturn filed;
    filed.start = firstQuarter().interval.start;
    filed.end = firstQuarter().interval.end;
    filed.declaredAt = utc("2025-04-20 08:05:00");
    // Two amounts have öre to lose: 250'099 is 2 500 kronor and 99 öre, and 99 is less than a
    // krona. The others are whole kronor.
    const VatReport report = vatReportOf({
        {VatBox::sales, Money::kronor(10'000)},
        {VatBox::outputVat25, Money(250'099)},
        {VatBox::servicesFromEu, Money::kronor(1'000)},
        {VatBox::reverseChargeVat25, Money::kronor(250)},
        {VatBox::goodsToEu, Money(99)}, // under one krona: no box, no section E
        {VatBox::inputVat, Money::kronor(2'350)},
        {VatBox::importBase, Money::kronor(400)},
        {VatBox::importVat25, Money::kronor(100)},
    });

    struct Case
    {
        std::string golden;
        ReportDocument document;
    };

    // The audit log is limited to the fiscal year's dates, so the events just outside it in
    // Swedish time put both ends of the interval to the test.
    const Case cases[] = {
        {"vat-report.txt", Reports::vatReport(report, firstQuarter(), company, filed, clock)},
        {"audit-log.txt",
         Reports::auditLog(auditEvents(), company, DayInterval{year.start, year.end}, clock)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        EXPECT_EQ(c.document.generatedAt, clock.now());
        EXPECT_TRUE(testing::matchesGolden(c.document.dump(), "reports/" + c.golden));
    }
}

TEST_F(ReportsTest, VatReportWithoutActivityOrWithVatBack)
{
    const ReportDocument quiet =
        Reports::vatReport(vatReportOf({}), firstQuarter(), company, std::nullopt, clock);
    EXPECT_EQ(quiet.title, "Momsrapport Kvartal 1 2025");
    EXPECT_EQ(quiet.subtitle,
              "Verkstad AB · 2025-01-01 – 2025-03-31 · deklareras senast 2025-05-12");
    // Box 49 is the one row that remains without activity, because the amount to pay is stated
    // even when it is zero.
    EXPECT_EQ(cellsOf(quiet),
              (std::vector<std::vector<std::string>>{{"49", "Moms att betala", "0 kr"}}));
    ASSERT_EQ(quiet.blocks.size(), 2U);
    EXPECT_EQ(std::get<ReportDocument::Paragraph>(quiet.blocks[1]).text,
              "Inte markerad som deklarerad.");

    Company unnamed = company;
    unnamed.name = "";
    const ReportDocument back =
        Reports::vatReport(vatReportOf({{VatBox::outputVat25, Money::kronor(1'000)},
                                        {VatBox::inputVat, Money::kronor(3'000)}}),
                           firstQuarter(),
                           unnamed,
                           std::nullopt,
                           clock);
    // An empty company name keeps its separator here, unlike the empty organisation number in
    // Reports::subtitle.
    EXPECT_EQ(back.subtitle, " · 2025-01-01 – 2025-03-31 · deklareras senast 2025-05-12");
    // Output VAT of 1 000 minus input VAT of 3 000 is -2 000. A negative sum changes the label
    // from paying to getting back, and the amount keeps its minus sign.
    EXPECT_EQ(
        cellsOf(back).back(),
        (std::vector<std::string>{"49", "Moms att få tillbaka", minus + "2" + nbsp + "000 kr"}));
}

TEST_F(ReportsTest, AuditLogWithoutInterval)
{
    const ReportDocument all = Reports::auditLog(auditEvents(), company, std::nullopt, clock);
    EXPECT_EQ(all.subtitle, "Verkstad AB");
    const auto cells = cellsOf(all);
    // No interval means no limit, so all six events are listed. They come sorted by time although
    // they were given unsorted, and the seconds are cut: 22:59:59 UTC reads 23:59.
    ASSERT_EQ(cells.size(), 6U);
    EXPECT_EQ(cells.front()[0], "2024-12-31 23:59");
    EXPECT_EQ(cells.back(),
              (std::vector<std::string>{
                  "2026-01-01 00:10", "Export och arkiv", "Årsarkiv exporterat", "1.2"}));

    // Stored amounts print in Swedish form, as the screen shows them.
    const ReportDocument posted = Reports::auditLog(
        {auditEvent("2026-01-02 10:00:00",
                    AuditKind::voucherPosted,
                    "Bokförde A3 (2026-01-02) Konsult [6212 987.65, 1930 -987.65]")},
        company,
        std::nullopt,
        clock);
    // Inside the brackets each account gets a colon and each amount a decimal comma and a true
    // minus sign. The date in parentheses is left as stored.
    EXPECT_EQ(cellsOf(posted).front()[2],
              "Bokförde A3 (2026-01-02) Konsult [6212: 987,65, 1930: " + minus + "987,65]");

    // An empty log still has its table with the four column headings, whereas an empty journal has
    // no blocks.
    const ReportDocument empty = Reports::auditLog({}, company, std::nullopt, clock);
    EXPECT_EQ(empty.title, "Behandlingshistorik");
    ASSERT_EQ(empty.blocks.size(), 1U);
    const auto& table = std::get<ReportTable>(empty.blocks[0]);
    EXPECT_EQ(table.columns.size(), 4U);
    EXPECT_TRUE(table.rows.empty());
}

} // namespace
} // namespace varnolt
