/*
 * Exercises the rules that tie bank statement rows to the books, from reading a statement to
 * drafting a voucher. Two builders make bank rows and ledger lines on the same account, 1930, and
 * the tests place them in a BankSnapshot or a Booking handed to the static BankRules functions.
 * Those cover row statuses, the balance check, the choice of fiscal year, the starting voucher,
 * the template amount and the import texts. The preview test first runs BankStatementParser,
 * because previewStatement needs a layout along with the text. Expected texts are compared in
 * full, so a change of wording shows up here.
 */
#include "features/Bank/BankRules.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// Amounts are in öre, so -450000 is 4 500,00 kr leaving the account. Rows share one import time
// unless a test passes another, which leaves date and list position to decide between them.
BankTransaction row(std::string text,
                    std::string_view date,
                    std::int64_t ore,
                    std::optional<std::int64_t> balance = std::nullopt,
                    std::string_view importedAt = "2025-03-01 10:00:00")
{
    BankTransaction t;
    t.id = Uuid::random();
    t.account = 1930;
    t.date = day(date);
    t.text = std::move(text);
    t.amount = Money{ore};
    // Tests for presence, not value: a balance of 0 is stored as a real balance, and only a
    // missing one leaves the field unset.
    if (balance)
        t.balance = Money{*balance};
    t.fingerprint = t.text;
    t.importedAt = utc(importedAt);
    return t;
}

// Each line gets a voucher id of its own. A bank row counts as linked to the line when a test
// copies that id into the row's voucherId.
LedgerLine bankLine(std::int64_t number, std::string_view date, std::int64_t ore)
{
    LedgerLine line;
    line.id = Uuid::random();
    line.voucherId = Uuid::random();
    line.series = VoucherSeries::general;
    line.number = number;
    line.date = day(date);
    line.text = "Hyra";
    line.account = 1930;
    line.amount = Money{ore};
    return line;
}

TEST(BankRulesTest, StatusesTellIgnoredBookedSuggestedAndOpenRowsApart)
{
    BankSnapshot snapshot;
    const LedgerLine rent = bankLine(12, "2025-03-04", -450000);
    const LedgerLine other = bankLine(13, "2025-03-04", -100);
    snapshot.bankLines = {rent, other};
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Elbolaget AB";
    // The bill is positive while the bank row paying it is -125000, so the suggestion has to match
    // across opposite signs.
    bill.amount = Money{125000};

    snapshot.bills = {bill};
    auto ignored = row("Överföring", "2025-03-05", -100);
    ignored.isIgnored = true;
    ignored.voucherId = other.voucherId; // ignored wins over a link
    auto booked = row("Hyra", "2025-03-05", -450000);
    booked.voucherId = rent.voucherId;
    auto bookedElsewhere = row("Lön", "2025-03-05", -2000000);
    bookedElsewhere.voucherId = Uuid::random(); // its voucher has no bank line
    const auto billPayment = row("Elbolaget", "2025-03-06", -125000);
    // Same amount as rent and two days after it, but the booked row already holds rent's voucher.
    // A ledger line taken by one row is not suggested to another, so this one stays plainly open.
    const auto alreadyInBooks = row("Hyra igen", "2025-03-06", -450000); // rent is linked
    const auto open = row("Okänt", "2025-03-06", -999);
    snapshot.transactions = {ignored, booked, bookedElsewhere, billPayment, alreadyInBooks, open};

    const auto statuses = BankRules::statuses(snapshot);

    // The cases refer to the local rows while the snapshot holds copies; the shared id links the
    // two when the status is looked up.
    const struct
    {
        const BankTransaction& transaction;
        const char* status;
    } cases[] = {
        {ignored, "Ignorerad"},
        {booked, "Bokförd A12"},
        {bookedElsewhere, "Bokförd "},
        {billPayment, "Förslag finns"},
        {alreadyInBooks, "Att bokföra"},
        {open, "Att bokföra"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.transaction.text);
        EXPECT_EQ(statuses.at(c.transaction.id), c.status);
    }
    // A row with a suggestion still counts as open: billPayment, alreadyInBooks and open make
    // three. The ignored row and both booked ones drop out.
    EXPECT_EQ(BankRules::openCount(&snapshot), 3u);
    EXPECT_EQ(BankRules::filtered(&snapshot, BankRules::Filter::all).size(), 6u);
    const auto openRows = BankRules::filtered(&snapshot, BankRules::Filter::open);
    // Stops the test on a wrong size, since the next line indexes the first element.
    ASSERT_EQ(openRows.size(), 3u);
    EXPECT_EQ(openRows[0]->id, billPayment.id);
    EXPECT_EQ(BankRules::openCount(nullptr), 0u);
    EXPECT_TRUE(BankRules::filtered(nullptr, BankRules::Filter::all).empty());
}

TEST(BankRulesTest, TheBalanceCheckTakesTheLatestStatementBalance)
{
    FiscalYear year{Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    BankSnapshot snapshot;
    snapshot.years = {year};
    // The books' balance is the opening amount plus the day sums up to the compared date: 1000000
    // - 75000 = 925000 öre on 2025-03-05. The -5000 of 2025-03-09 would give 920000 if it were
    // counted.
    snapshot.openings[year.id] = {{1930, Money{1000000}}};
    snapshot.daySums = {{year.id, day("2025-03-04"), 1930, Money{-75000}},
                        {year.id, day("2025-03-09"), 1930, Money{-5000}}};

    EXPECT_FALSE(BankRules::balanceCheck(nullptr));
    snapshot.transactions = {row("Utan saldo", "2025-03-10", 100)};
    EXPECT_FALSE(BankRules::balanceCheck(&snapshot)) << "no row carries a balance";

    // This row and the next tie on date and import time, so the one listed first supplies the
    // balance, 925000 and not 111. The earlier row loses on its date although it has a balance
    // too.
    const auto firstOfImport = row("Först", "2025-03-05", -100, 925000);
    const auto secondOfImport = row("Sedan", "2025-03-05", -100, 111);
    const auto earlier = row("Tidigare", "2025-03-04", -100, 222);
    const auto later = row("Senare", "2025-03-10", 100); // no balance: does not count
    snapshot.transactions = {later, firstOfImport, secondOfImport, earlier};
    auto check = BankRules::balanceCheck(&snapshot);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->date, day("2025-03-05"));
    EXPECT_EQ(check->bank, Money{925000});
    EXPECT_EQ(check->books, Money{925000}); // 10 000 − 750, the line of 03-09 comes later
    EXPECT_TRUE(check->agrees());
    EXPECT_EQ(check->text(),
              "Saldo 2025-03-05: banken 9\u00a0250,00 kr, bokföringen 9\u00a0250,00 kr");

    // One öre off; and a later import of the same date wins over the first listed.
    const auto reimported = row("Ny import", "2025-03-05", -100, 925001, "2025-03-02 10:00:00");
    snapshot.transactions = {later, firstOfImport, reimported, earlier};
    check = BankRules::balanceCheck(&snapshot);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->bank, Money{925001});
    EXPECT_FALSE(check->agrees());

    // Before every fiscal year the books hold nothing.
    snapshot.transactions = {row("Gammal", "2024-12-30", 100, 0)};
    check = BankRules::balanceCheck(&snapshot);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->books, Money::zero);
    EXPECT_TRUE(check->agrees());
}

TEST(BankRulesTest, ABookingGoesIntoTheFirstOpenYearHoldingTheDate)
{
    const FiscalYear y2026{
        Uuid::random(), day("2026-01-01"), day("2026-12-31"), FiscalYearStatus::open};
    const FiscalYear y2025{
        Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    const FiscalYear y2024{
        Uuid::random(), day("2024-01-01"), day("2024-12-31"), FiscalYearStatus::closed};
    // The years are listed newest first, and the refusal messages below depend on that order.
    const std::vector<FiscalYear> years{y2026, y2025, y2024};

    EXPECT_EQ(BankRules::bookingYear(years, day("2025-06-01")), y2025);
    EXPECT_EQ(BankRules::bookingYear(years, day("2026-01-01")), y2026);

    // The message names the first year in the list, 2026, even for a date inside the closed 2024.
    // With no years at all it falls back on the year of the date itself, 2023.
    const struct
    {
        std::vector<FiscalYear> years;
        const char* date;
        const char* message;
    } refusals[] = {
        {years, "2024-06-01", "Datumet ligger utanför räkenskapsåret 2026."}, // closed
        {years, "2023-06-01", "Datumet ligger utanför räkenskapsåret 2026."},
        {{}, "2023-06-01", "Datumet ligger utanför räkenskapsåret 2023."},
    };

    for (const auto& c : refusals) {
        SCOPED_TRACE(c.date);
        try {
            (void)BankRules::bookingYear(c.years, day(c.date));
            // Reached only if bookingYear returns normally; without it a missing refusal would
            // pass unnoticed.
            ADD_FAILURE() << "no refusal";
        } catch (const BookkeepingError& error) {
            EXPECT_TRUE(error.is<BookkeepingError::DateOutsideFiscalYear>());
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(BankRulesTest, TheStartingVoucherFollowsTheBillWhenOneIsPaid)
{
    Attachment document;
    document.id = Uuid::random();
    document.originalFilename = "faktura.pdf";
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Elbolaget AB";
    bill.invoiceNumber = "4711";
    bill.attachmentId = document.id;
    const FiscalYear year{
        Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    // The last member, the bill, starts empty, so the first voucher takes both its text and its
    // counterparty from the bank row.
    BankRules::Booking booking{Uuid::random(), row("BG 5555-1234", "2025-03-05", -25000), year, {}};
    const Instant now = utc("2025-03-15 09:00:00");

    // The time is passed in, which lets createdAt be compared exactly. The document is at hand
    // here but stays off the voucher, because no bill refers to it.
    auto detail = BankRules::startingVoucher(booking, {{document.id, document}}, now);
    EXPECT_EQ(detail.voucher.text, "BG 5555-1234");
    EXPECT_EQ(detail.voucher.counterparty, "BG 5555-1234");
    EXPECT_EQ(detail.voucher.date, day("2025-03-05"));
    EXPECT_EQ(detail.voucher.fiscalYearId, year.id);
    EXPECT_EQ(detail.voucher.series, VoucherSeries::general);
    EXPECT_EQ(detail.voucher.status, VoucherStatus::draft);
    EXPECT_FALSE(detail.voucher.number);
    EXPECT_EQ(detail.voucher.createdAt, now);
    EXPECT_TRUE(detail.lines.empty());
    EXPECT_TRUE(detail.attachments.empty());

    // Only the bill changes. The text is now put together from supplier and invoice number, and
    // the bill's attachmentId is looked up among the documents passed in.
    booking.bill = bill;
    detail = BankRules::startingVoucher(booking, {{document.id, document}}, now);
    EXPECT_EQ(detail.voucher.text, "Elbolaget AB faktura 4711");
    EXPECT_EQ(detail.voucher.counterparty, "Elbolaget AB");
    ASSERT_EQ(detail.attachments.size(), 1u);
    EXPECT_EQ(detail.attachments[0].id, document.id);
    EXPECT_TRUE(BankRules::startingVoucher(booking, {}, now).attachments.empty())
        << "a document not observed yet is left out";
}

TEST(BankRulesTest, TheTemplateAmountIsTheMagnitudeWhereThereIsOne)
{
    EXPECT_EQ(BankRules::templateAmount(Money{-25000}), Money{25000});
    EXPECT_EQ(BankRules::templateAmount(Money{25000}), Money{25000});
    EXPECT_EQ(BankRules::templateAmount(Money{std::numeric_limits<std::int64_t>::max()}),
              Money{std::numeric_limits<std::int64_t>::max()});
    // The smallest 64-bit value, -2^63, has no positive counterpart, as the largest is 2^63 - 1.
    // Negating it would overflow, so no amount is returned.
    EXPECT_EQ(BankRules::templateAmount(Money{std::numeric_limits<std::int64_t>::min()}),
              std::nullopt);
}

TEST(BankRulesTest, TheImportMessageNamesAddedDuplicateAndUnreadableRows)
{
    // The wording turns singular at exactly one added row and plural at zero or three. The
    // duplicate part appears only above zero, and a notice follows after a full stop.
    const struct
    {
        BankStatementImport result;
        const char* message;
    } cases[] = {
        {{1, 0, ""}, "1 transaktion importerad"},
        {{1, 1, ""}, "1 transaktion importerad, 1 fanns redan"},
        {{0, 4, ""}, "0 transaktioner importerade, 4 fanns redan"},
        {{3, 2, "1 rad kunde inte läsas och hoppades över (rad 7)."},
         "3 transaktioner importerade, 2 fanns redan. 1 rad kunde inte läsas och hoppades över "
         "(rad 7)."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(BankRules::importMessage(c.result), c.message);
    }
}

TEST(BankRulesTest, ThePreviewListsEachUnreadableLineWithItsText)
{
    const std::string text = "Datum;Text;Belopp\r\n"
                             "2025-03-01;Hyra;-4500,00\r\n"
                             "\r\n"
                             "2025-13-01;Fel datum;-1,00\r\n"
                             "2025-03-02;Ränta;x\n"
                             "2025-03-03;Swish;100,00";
    const auto layout = BankStatementParser::detectLayout(text);
    // The layout is dereferenced from here on, so the test must stop if none was found.
    ASSERT_TRUE(layout);
    auto preview = BankRules::previewStatement(text, *layout);
    // The last line has no line end and ends in its amount: it is offered, not read.
    EXPECT_EQ(preview.rows.size(), 1u);
    EXPECT_EQ(preview.heading(), "1 transaktioner, 2025-03-01 – 2025-03-01");
    EXPECT_EQ(preview.noticeWithLines(),
              "2 rader kunde inte läsas och hoppades över (rad 4 och 5). Filen slutar utan "
              "radslut i rad 6, så radens sista fält kan vara avklippt. Raden lästes inte in; "
              "jämför den med kontoutdraget i banken och ta med den om den stämmer.\n"
              "Rad 4: 2025-13-01;Fel datum;-1,00\n"
              "Rad 5: 2025-03-02;Ränta;x");
    EXPECT_EQ(preview.unconfirmedChoice(), "Ta med rad 6: 2025-03-03 Swish 100,00");
    // With a line end added the last row is no longer in doubt, so there is nothing left to
    // confirm.
    EXPECT_EQ(BankRules::previewStatement(text + "\n", *layout).unconfirmedChoice(), "");

    // A last row whose balance the row before it refutes both ways (newest first "2 644,89" cut
    // to "2 644") is cut, named and not offered: taken, it would come again whole.
    const std::string ica = "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n"
                            "2025-06-19;Swish;Swish;Övrigt;-200,00 kr;2 444,89 kr\n"
                            "2025-06-18;Överföring;Överföring;Sparande;-2 000,00 kr;2 644";
    // Newest first, the older balance should be 2 444,89 + 200,00 = 2 644,89; oldest first, the
    // newer row would end at 2 644 - 200 = 2 444. Neither agrees with the file.
    const auto cut = BankRules::previewStatement(ica, *BankStatementParser::detectLayout(ica));
    EXPECT_EQ(cut.rows.size(), 1u);
    EXPECT_EQ(cut.unconfirmedChoice(), "");
    EXPECT_EQ(cut.skippedLines, (std::vector<std::size_t>{3}));

    // A download cut inside the "ö" of a text: the quote stops before the broken letter.
    const std::string utf8 = "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n"
                             "2025-06-19;Swish;Swish;Övrigt;-200,00 kr;2 444,89 kr\n"
                             "2025-06-18;F\xC3";
    // "ö" takes two bytes in UTF-8 and the text ends after the first, 0xC3. Decoding comes before
    // layout detection, and the quoted line then ends at "F".
    const std::string decoded = BankStatementParser::decode(utf8);
    const auto broken =
        BankRules::previewStatement(decoded, *BankStatementParser::detectLayout(decoded));
    EXPECT_EQ(broken.skippedTexts, (std::vector<std::string>{"2025-06-18;F"}));

    // Columns under which nothing reads: no rows, the reader's message, every line named.
    BankStatementLayout wrong = *layout;
    // Columns count from zero, so 1 points at the text column and no line yields a date.
    wrong.dateColumn = 1;
    preview = BankRules::previewStatement(text, wrong);
    EXPECT_TRUE(preview.rows.empty());
    EXPECT_EQ(preview.heading(), "Inga transaktioner");
    EXPECT_EQ(preview.skippedLines, (std::vector<std::size_t>{2, 4, 5, 6}));
    EXPECT_EQ(preview.skippedTexts[3], "2025-03-03;Swish;100,00");
    EXPECT_NE(preview.notice.find("Ingen rad i filen kunde läsas"), std::string::npos);
}

} // namespace
} // namespace varnolt
