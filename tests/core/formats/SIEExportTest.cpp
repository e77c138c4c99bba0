/*
 * Exports small in-memory books in the SIE format and checks the result byte for byte. Books
 * supplies accounts, vouchers and a ledger snapshot for two years; SIEExport::text turns them into
 * UTF-8 records, and SIEExport::data then encodes those for the file. The outcome is compared with
 * golden files, with literal records, with what FileWriter produces from the same vouchers one at
 * a time, and with what SIEImport reads back. Expected sums follow from the amounts in Books, so
 * changing a voucher or an opening balance there also changes the goldens and the read-back
 * figures.
 */
#include "core/formats/SIEExport.h"

#include "core/formats/SIEFileWriter.h"
#include "core/formats/SIEImport.h"
#include "core/foundation/Text.h"
#include "core/reports/ReportFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

Company smallCompany(LegalForm form)
{
    Company company;
    // The quotation marks must be escaped on export; the read-back test expects this exact name
    // again.
    company.name = "Exempel \"Bygg\" AB";
    // Stored as "SE", ten digits and "01"; the read-back test gets the ten digits alone, with a
    // hyphen: 556677-8899.
    company.organizationNumber = "SE556677889901";
    company.legalForm = form;
    company.streetAddress = "Storgatan 1";
    company.postalCode = "111 22";
    company.city = "Stockholm";
    company.phone = "08-123 45";
    return company;
}

// Makes a posted voucher from (account, amount) pairs. Amounts are in hundredths, so 125000 is
// written as 1250.00. Nothing here checks the balance: the caller must pass lines that add up to
// zero.
VoucherDetail posted(const FiscalYear& year,
                     VoucherSeries series,
                     std::int64_t number,
                     const char* date,
                     std::string text,
                     std::vector<std::pair<std::int64_t, std::int64_t>> lines,
                     std::optional<Instant> postedAt = std::nullopt)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = year.id;
    detail.voucher.series = series;
    detail.voucher.number = number;
    detail.voucher.date = day(date);
    detail.voucher.text = std::move(text);
    detail.voucher.status = VoucherStatus::posted;
    // May stay unset. A test that dereferences it has to pass an instant for its vouchers.
    detail.voucher.postedAt = postedAt;
    std::int64_t position = 0;
    for (const auto& [account, ore] : lines) {
        VoucherLine line;
        line.id = Uuid::random();
        line.voucherId = detail.voucher.id;
        // Positions count from 0 in the order the pairs are given.
        line.position = position++;
        line.account = account;
        line.amount = Money{ore};
        detail.lines.push_back(line);
    }
    return detail;
}

// The goldens hold "VERSION" where the program's version stands, so a new version needs no new
// goldens.
constexpr std::string_view version = "VERSION";

// The vouchers are kept unsorted and mixed on purpose: series interleaved, number 2 before number
// 1, a draft and one voucher of the year before. Tests may hand over the whole list, while
// current() picks out what belongs in the 2025 ledger.
struct Books
{
    FiscalYear year2024 = FiscalYear::calendarYear(2024);
    FiscalYear year2025 = FiscalYear::calendarYear(2025);
    std::vector<Account> chart{{1510, "Kundfordringar", true},
                               {1930, "Företagskonto / affärskonto", true},
                               {2081, "Aktiekapital", true},
                               {2099, "Årets resultat", true},
                               {2611, "Utgående moms på försäljning inom Sverige, 25 %", true},
                               {3001, "Försäljning inom Sverige, 25 % moms", true},
                               {5410, "Förbrukningsinventarier", true},
                               {8300, "Ränteintäkter", false},
                               {8400, "Räntekostnader", true}};
    std::vector<VoucherDetail> vouchers;

    Books()
    {
        // Debit 1250.00 against 1000.00 in sales and 25 % of that, 250.00, in VAT: 125000 - 100000
        // - 25000 = 0.
        vouchers.push_back(posted(year2025,
                                  VoucherSeries::invoices,
                                  1,
                                  "2025-02-01",
                                  "Faktura 1",
                                  {{1510, 125000}, {3001, -100000}, {2611, -25000}},
                                  utc("2025-02-02 08:00:00")));
        // The text holds a backslash, which needs escaping, and a line break, which would split
        // the record if written as it stands. This voucher also has no posting instant.
        vouchers.push_back(posted(year2025,
                                  VoucherSeries::general,
                                  2,
                                  "2025-03-10",
                                  "Skrivare \\ toner\r\n",
                                  {{5410, 80000}, {1930, -80000}}));
        // 23:30 UTC is 00:30 on the 16th in Swedish winter time, so the day written for the
        // posting depends on the zone used. The dash and curly quotes in the text have no place in
        // the file's code page.
        vouchers.push_back(posted(year2025,
                                  VoucherSeries::general,
                                  1,
                                  "2025-01-15",
                                  "Inbetalning – ”kund”",
                                  {{1930, 125000}, {1510, -125000}},
                                  utc("2025-01-15 23:30:00")));
        // Applies to the voucher pushed just above, so it has to come before the next push. The
        // note is a blank, not empty.
        vouchers.back().lines[0].note = " ";
        auto draft = posted(
            year2025, VoucherSeries::general, 3, "2025-04-01", "Utkast", {{1930, 1}, {8400, -1}});
        // posted() always sets a status and a number, so both are undone here: the draft ends up
        // without a number and the 3 passed in is dropped.
        draft.voucher.status = VoucherStatus::draft;
        draft.voucher.number.reset();
        vouchers.push_back(draft);
        // Belongs to 2024 by its fiscalYearId, which is what current() filters on.
        vouchers.push_back(posted(year2024,
                                  VoucherSeries::general,
                                  9,
                                  "2024-12-31",
                                  "Förra året",
                                  {{1930, 1}, {8300, -1}}));
    }

    // Computes the 2025 ledger from the vouchers, opening with 50000.00 on 1930 against 2081.
    SIEExport::Year current() const
    {
        std::vector<VoucherDetail> thisYear;
        for (const auto& v : vouchers)
            if (v.voucher.fiscalYearId == year2025.id && v.voucher.status == VoucherStatus::posted)
                thisYear.push_back(v);
        return {year2025,
                LedgerSnapshot(chart,
                               {{1930, Money{5000000}}, {2081, Money{-5000000}}},
                               testing::ledgerLines(thisYear))};
    }

    // Builds 2024 from two ledger lines instead of from the vouchers. From empty opening balances
    // they bring 1930 to 50000.00 and 2081 to -50000.00, which are the balances current() opens
    // with. Keep the two in step.
    SIEExport::Year previous() const
    {
        return {year2024,
                LedgerSnapshot(chart,
                               {},
                               {LedgerLine{Uuid::random(),
                                           Uuid::random(),
                                           VoucherSeries::general,
                                           1,
                                           day("2024-06-01"),
                                           "Insättning",
                                           1930,
                                           Money{5000000},
                                           ""},
                                LedgerLine{Uuid::random(),
                                           Uuid::random(),
                                           VoucherSeries::general,
                                           1,
                                           day("2024-06-01"),
                                           "Insättning",
                                           2081,
                                           Money{-5000000},
                                           ""}})};
    }
};

TEST(SIEExportTest, LimitedCompanyWithPreviousYearMatchesGolden)
{
    const Books books;
    const auto text = SIEExport::text(smallCompany(LegalForm::limitedCompany),
                                      books.current(),
                                      books.previous(),
                                      books.vouchers,
                                      day("2026-01-20"),
                                      version);
    // The golden holds encoded bytes, not UTF-8, so an editor that saves it in another encoding
    // breaks the comparison.
    EXPECT_TRUE(testing::matchesGolden(SIEExport::data(text), "sie/limited-company.se"));
}

// A company with just a name and a legal form: the organization number record is left out, while
// the address record is written with blank fields.
TEST(SIEExportTest, SoleProprietorshipWithoutPreviousYearOrAddress)
{
    const Books books;
    Company company;
    company.name = "Anna Andersson";
    company.legalForm = LegalForm::soleProprietorship;
    const auto text =
        SIEExport::text(company, books.current(), std::nullopt, {}, day("2026-01-20"), version);
    EXPECT_TRUE(testing::matchesGolden(SIEExport::data(text), "sie/sole-proprietorship.se"));
    EXPECT_EQ(text.find("#ORGNR"), std::string::npos);
    EXPECT_NE(text.find("#FTYP E\r\n"), std::string::npos);
    // The third field is one space rather than empty, even with no postal code or city set.
    EXPECT_NE(text.find("#ADRESS \"\" \"\" \" \" \"\"\r\n"), std::string::npos);
    // No record may refer to year -1 when there is no previous year. The blanks on both sides keep
    // an amount such as -1000.00 from matching.
    EXPECT_EQ(text.find(" -1 "), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\n"));
}

TEST(SIEExportTest, BalanceRecordsOfTheYear)
{
    const Books books;
    // Builds one ledger line with the given account and amount in hundredths; the other values are
    // the same for each line apart from the random ids.
    const auto at = [](std::int64_t account, std::int64_t ore) {
        return LedgerLine{Uuid::random(),
                          Uuid::random(),
                          VoucherSeries::general,
                          1,
                          day("2025-05-01"),
                          "Rad",
                          account,
                          Money{ore},
                          ""};
    };
    // 3001 moves and returns: its change is zero, so it has no "#RES" line.
    const SIEExport::Year year{
        books.year2025,
        LedgerSnapshot(books.chart,
                       {{1930, Money{100000}}},
                       {at(1930, -25000), at(5410, 25000), at(3001, 500), at(3001, -500)})};
    const auto text = SIEExport::text(smallCompany(LegalForm::limitedCompany),
                                      year,
                                      std::nullopt,
                                      {},
                                      day("2026-01-20"),
                                      version);
    // Balance accounts get "#IB" and "#UB", result accounts "#RES": 1930 goes from 1000.00 to
    // 1000.00 - 250.00 = 750.00, and 5410 ends at 250.00. Matching from the last chart account to
    // the end of the text also shows that untouched accounts get no balance record.
    EXPECT_TRUE(text.ends_with(
        "#KTYP 8400 K\r\n#IB 0 1930 1000.00\r\n#UB 0 1930 750.00\r\n#RES 0 5410 250.00\r\n"))
        << text;
}

// A source that hands the vouchers over one at a time gets the bytes data() makes of the whole
// text, also when the file is encoded in several chunks.
TEST(SIEExportTest, TheWriterEncodesTheSameBytesAsTheFileGrows)
{
    const Books books;
    std::vector<VoucherDetail> vouchers;
    for (std::int64_t number = 1; number <= 3000; ++number) {
        // Even numbers go to one series and odd to the other, so the list is not in file order and
        // text() has to arrange it itself.
        vouchers.push_back(posted(books.year2025,
                                  number % 2 == 0 ? VoucherSeries::general : VoucherSeries::closing,
                                  number,
                                  "2025-03-10",
                                  "Kvitto åäö – ”nr” " + std::to_string(number),
                                  {{5410, number}, {1930, -number}},
                                  utc("2025-03-10 23:30:00")));
        // The arrow takes three bytes in UTF-8 but is spelled "->" in the file, so encoded and
        // unencoded lengths differ.
        vouchers.back().lines[1].note = "Kassa → bank";
    }
    const auto company = smallCompany(LegalForm::limitedCompany);
    const auto current = books.current();
    const auto previous = books.previous();
    const auto expected = SIEExport::data(
        SIEExport::text(company, current, previous, vouchers, day("2026-01-20"), version));

    // The writer gets accounts and balances up front but no vouchers; those follow through
    // beginVoucher, line and endVoucher, with finish() last.
    SIEExport::FileWriter writer(
        company,
        current.ledger.accounts(),
        SIEExport::YearBalances{current.fiscalYear, current.ledger.balances()},
        SIEExport::YearBalances{previous.fiscalYear, previous.ledger.balances()},
        day("2026-01-20"),
        version,
        SIEExport::FileWriter::Output::bytes);
    // The file's order: series A, then B, each by number.
    for (const auto series : {VoucherSeries::general, VoucherSeries::closing}) {
        for (const auto& detail : vouchers) {
            if (detail.voucher.series != series)
                continue;
            // Number and posting instant are dereferenced unchecked, which holds because the loop
            // above gives both to each voucher. The writer is given the day, not the instant.
            writer.beginVoucher(series,
                                *detail.voucher.number,
                                detail.voucher.date,
                                detail.voucher.text,
                                Day::fromInstant(*detail.voucher.postedAt));
            for (const auto& line : detail.lines)
                writer.line(line.account, line.amount, line.note);
            writer.endVoucher();
        }
    }
    const auto bytes = writer.finish();
    // Guards the premise of the test: with too little text the output might never grow past one
    // chunk.
    EXPECT_GT(bytes.size(), 256u * 1024);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two files of this size.
    EXPECT_TRUE(bytes == expected);
}

TEST(SIEExportTest, QuotingAndTypography)
{
    // Quotes and backslashes get a backslash in front. CR, LF and tab each become one space, so
    // the line break leaves two between c and d.
    EXPECT_EQ(SIEExport::quotedText("a \"b\" \\c\r\nd\te"), "\"a \\\"b\\\" \\\\c  d e\"");
    EXPECT_EQ(SIEExport::quotedText(""), "\"\"");
    // A closing curly quote is spelled with its backslash because data() runs on text that is
    // already quoted; a bare one would end the field. The opening curly quote has no spelling and
    // becomes "?".
    EXPECT_EQ(SIEExport::data("– — → ’ ” “ åäö"), "- - -> ' \\\" ? \x86\x84\x94");
    // Bytes that are not UTF-8 become one "?" per broken sequence, beside the spelled ones.
    EXPECT_EQ(SIEExport::data("\xC3\xE2\x80\x93"), "?-");
    // E2 80 is cut off by the next E2, so it gives one "?", and the complete sequence after it is
    // still read as an apostrophe. The "a" is a separate literal because a \x escape would swallow
    // it as another hex digit.
    EXPECT_EQ(SIEExport::data("\xE2\x80\xE2\x80\x99"
                              "a"),
              "?'a");
    // The emoji is valid UTF-8 but outside the code page: its four bytes give one "?", as does the
    // lone C3 at the end.
    EXPECT_EQ(SIEExport::data("\xF0\x9F\x98\x80 \xC3\xA5\xC3"), "? \x86?");
}

TEST(SIEExportTest, ExportedOpeningBalancesReadBack)
{
    const Books books;
    const auto bytes = SIEExport::data(SIEExport::text(smallCompany(LegalForm::limitedCompany),
                                                       books.current(),
                                                       books.previous(),
                                                       books.vouchers,
                                                       day("2026-01-20"),
                                                       version));
    const auto import = SIEImport::read(bytes);
    EXPECT_EQ(import.companyName, "Exempel \"Bygg\" AB");
    EXPECT_EQ(import.organizationNumber, "556677-8899");
    EXPECT_EQ(import.year, books.year2025.interval());
    EXPECT_EQ(import.accounts.at(1930), "Företagskonto / affärskonto");
    EXPECT_EQ(import.openingBalances,
              (AccountAmounts{{1930, Money{5000000}}, {2081, Money{-5000000}}}));
    EXPECT_TRUE(import.difference().isZero());
    // The closing balances open the next year.
    const auto next = import.openingBalancesFor(FiscalYear::calendarYear(2026));
    // 1930 closes at 5000000 - 80000 + 125000 = 5045000. 1510 nets to zero and drops out, and the
    // result accounts 3001 and 5410 are not carried over. What remains adds up to 20000, the
    // year's profit of 100000 - 80000, which no voucher has booked to equity.
    EXPECT_EQ(
        next,
        (AccountAmounts{{1930, Money{5045000}}, {2081, Money{-5000000}}, {2611, Money{-25000}}}));
}

} // namespace
} // namespace varnolt
