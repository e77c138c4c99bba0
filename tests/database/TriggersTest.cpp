/*
 * Runs raw SQL against a migrated company database to check the triggers that keep posted
 * vouchers, issued invoices, closed years, the audit history and related rows from being changed.
 * The main fixture builds a small set of books in which the next valid numbers are known, and
 * tables of statements pair forbidden writes with the exact message expected. Further tests cover
 * valid writes, REPLACE collisions by key and by rowid, and a plain SQLite connection without the
 * program's own function. The kept sums in ledgerDaySum are compared with the posted lines they
 * are derived from. The last two tests build their own databases.
 */
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "database/SchemaFixture.h"

namespace varnolt {
namespace {

using testing::isSound;
using testing::refusedByTrigger;
using testing::SchemaDatabase;

// Keys are short texts here so that the statements read well; the triggers compare them like the
// 16-byte blobs the app writes.

// A draft voucher with one line per amount, alternating 1930 and 3001.
void draft(sqlite::Connection& db,
           const std::string& id,
           const std::string& year,
           const std::string& series,
           const std::string& date,
           std::initializer_list<std::int64_t> amounts,
           const std::optional<std::string>& reverses = std::nullopt)
{
    // A new voucher has to arrive as a draft without a number, so number and postedAt are NULL
    // here; post() fills them in later.
    db.execute("INSERT INTO voucher (id, fiscalYearId, series, number, date, text, counterparty, "
               "status, createdAt, postedAt, reversesVoucherId) "
               "VALUES (?, ?, ?, NULL, ?, 'Text', '', 'draft', '2025-01-01 12:00:00.000', NULL, ?)",
               id,
               year,
               series,
               date,
               reverses);
    // The position gives both the line's id and its account. For voucher "zeroLine" with {100,
    // -100, 0} the lines are zeroLine-0 on 1930, zeroLine-1 on 3001 and zeroLine-2 on 1930. The
    // tests refer to lines by these ids. An empty list makes a voucher without lines.
    int position = 0;
    for (const auto amount : amounts) {
        db.execute("INSERT INTO voucherLine (id, voucherId, position, account, amount, note) "
                   "VALUES (?, ?, ?, ?, ?, '')",
                   id + "-" + std::to_string(position),
                   id,
                   position,
                   position % 2 ? 3001 : 1930,
                   amount);
        ++position;
    }
}

// Sets status and number in one statement because neither may go first: a draft refuses a number,
// and posting without one is refused. The caller passes the next free number in the voucher's
// series and fiscal year; any other number makes the trigger throw, as do lines that do not
// balance.
void post(sqlite::Connection& db, const std::string& id, std::int64_t number)
{
    db.execute(
        "UPDATE voucher SET status = 'posted', number = ?, postedAt = '2025-01-02 12:00:00.000' "
        "WHERE id = ?",
        number,
        id);
}

// Lines get the ids "<id>-0", "<id>-1" and so on. A lineCount of 0 makes an invoice that cannot be
// issued. With `credits` set, the draft is a credit note for that invoice. The row refers to the
// customer 'customer', so the test has to insert that one first.
void draftInvoice(sqlite::Connection& db,
                  const std::string& id,
                  int lineCount,
                  const std::optional<std::string>& credits = std::nullopt)
{
    db.execute(
        "INSERT INTO invoice (id, number, status, creditsInvoiceId, customerId, buyer, seller, "
        "issueDate, deliveryDate, dueDate, roundsToWholeKronor, createdAt) "
        "VALUES (?, NULL, 'draft', ?, 'customer', '{}', '{}', '2025-03-01', '2025-03-01', "
        "'2025-03-31', 0, '2025-03-01 12:00:00.000')",
        id,
        credits);
    for (int i = 0; i < lineCount; ++i) {
        // There is no column list, so the values follow the table's own column order, and a
        // migration that adds a column to invoiceLine has to be matched here.
        db.execute("INSERT INTO invoiceLine VALUES (?, ?, ?, 'Konsulttimme', 1000, 'tim', 100000, "
                   "'MP1')",
                   id + "-" + std::to_string(i),
                   id,
                   i);
    }
}

// As with post(), status and number change together. The number has to be the next in the single
// series that invoices and credit notes share.
void issue(sqlite::Connection& db, const std::string& id, std::int64_t number)
{
    db.execute("UPDATE invoice SET status = 'issued', number = ?, issuedAt = "
               "'2025-03-01 12:00:00.000' WHERE id = ?",
               number,
               id);
}

// A small set of books: a closed 2024, an open 2025 with A1 to A3 posted, drafts that break each
// posting rule, an issued invoice with its PDF and payment, a paid supplier bill and a booked
// depreciation.
class TriggersTest : public ::testing::Test
{
protected:
    // The order matters, since the triggers are already active while the books are being built.
    // Rows are inserted in their open state and then moved to their final one, in the same way as
    // the program has to do it.
    void SetUp() override
    {
        // Both years start open: a closed year would refuse its opening balance, and nothing could
        // be posted into it.
        db.execute(R"(
            INSERT INTO company (id, name, organizationNumber, legalForm, accountingMethod,
                vatPeriod, hasFTax, firstInvoiceNumber)
                VALUES ('company', 'Firma AB', '5566778899', 'limitedCompany', 'cash', 'quarter', 1, 1000);
            INSERT INTO fiscalYear VALUES ('fy2024', '2024-01-01', '2024-12-31', 'open');
            INSERT INTO fiscalYear VALUES ('fy2025', '2025-01-01', '2025-12-31', 'open');
            INSERT INTO openingBalance VALUES ('fy2024', 1930, 10000), ('fy2025', 1930, 20000);
            INSERT INTO auditEvent VALUES ('event', '2025-01-01 12:00:00.000', 'appLaunched',
                'Programmet startades', NULL, '0.1.0');
            INSERT INTO customer (id, name) VALUES ('customer', 'Kund AB');
        )");
        // Takes number 1 in series A of 2024, so a later attempt to post there with number 2 has
        // the right number and fails only because the year is closed.
        draft(db, "old1", "fy2024", "A", "2024-03-01", {100, -100});
        post(db, "old1", 1);
        // Has to come after the opening balance and the posting above, which a closed year
        // refuses.
        db.execute("UPDATE fiscalYear SET status = 'closed' WHERE id = 'fy2024'");

        // A1 to A3 are dated 1 to 3 February and take numbers 1 to 3, which makes 4 the next valid
        // number in series A of 2025.
        for (int number = 1; number <= 3; ++number) {
            const std::string id = "A" + std::to_string(number);
            draft(db, id, "fy2025", "A", "2025-02-0" + std::to_string(number), {100, -100});
            post(db, id, number);
        }
        // The healthy draft: balanced and dated within 2025. The refusals that use it change one
        // thing at a time, such as the number or the date, so that only the rule under test can
        // stop the write.
        draft(db, "draft", "fy2025", "A", "2025-06-01", {250, -250});
        // Each of the next drafts fails for its own reason: a single line, and then a sum of 100 -
        // 99 = 1.
        draft(db, "oneLine", "fy2025", "A", "2025-06-01", {100});
        draft(db, "offByOne", "fy2025", "A", "2025-06-01", {100, -99});
        // The sum is 0 and there are more than two lines, so only the line of zero can cause the
        // refusal.
        draft(db, "zeroLine", "fy2025", "A", "2025-06-01", {100, -100, 0});
        // One day after the end of 2025. As a draft it may stand outside its year; the date is
        // checked on posting.
        draft(db, "outside", "fy2025", "A", "2026-01-01", {100, -100});
        // A draft may be added to a closed year; only posting it is refused.
        draft(db, "inClosed", "fy2024", "A", "2024-06-01", {100, -100});
        // Reverses A3, the voucher that pays 'paidBill' below. While it stays a draft, the bill
        // counts as paid and remains locked.
        draft(db, "draftReversal", "fy2025", "A", "2025-06-02", {-100, 100}, "A3");

        // 'receipt' becomes final through its link to the posted A1. 'inbox' keeps a NULL
        // voucherId and serves as the document that may still change, and 'invoicePdf' is there to
        // be tied to the issued invoice.
        db.execute(R"(
            INSERT INTO attachment VALUES ('receipt', 'sha1', 'kvitto.pdf', 'application/pdf', 10,
                '2025-02-01 12:00:00.000', NULL);
            UPDATE attachment SET voucherId = 'A1' WHERE id = 'receipt';
            INSERT INTO attachment VALUES ('inbox', 'sha2', 'kvitto2.pdf', 'application/pdf', 10,
                '2025-02-01 12:00:00.000', NULL);
            INSERT INTO attachment VALUES ('invoicePdf', 'sha3', 'Faktura 1000.pdf', 'application/pdf', 10,
                '2025-03-01 12:00:00.000', NULL);
        )");
        // Uses the company's firstInvoiceNumber, 1000, so the next invoice has to be 1001.
        draftInvoice(db, "issued", 1);
        issue(db, "issued", 1000);
        // Has no lines, so giving it the correct number 1001 isolates the rule that an invoice
        // needs lines.
        draftInvoice(db, "empty", 0);
        draftInvoice(db, "drafted", 1);
        // Ties the posted vouchers to other rows: A1 to the depreciation, A2 to the invoice
        // payment and A3 to the supplier bill. The bill is inserted unpaid and then linked. The
        // reminder's last column, its letter, stays NULL so that a test can fill it in once.
        db.execute(R"(
            INSERT INTO invoiceDocument VALUES ('issued', 'invoicePdf');
            INSERT INTO invoicePayment VALUES ('payment', 'issued', '2025-03-10', 125000, 'A2');
            INSERT INTO supplierBill (id, supplier, invoiceDate, dueDate, amount, createdAt)
                VALUES ('paidBill', 'Leverantör AB', '2025-02-01', '2025-03-01', 100, '2025-02-01 12:00:00.000');
            UPDATE supplierBill SET paidVoucherId = 'A3' WHERE id = 'paidBill';
            INSERT INTO fixedAsset (id, name, account, acquisitionDate, cost, usefulLifeYears)
                VALUES ('asset', 'Dator', 1224, '2025-01-10', 2000000, 5);
            INSERT INTO assetDepreciation VALUES ('asset', 'fy2025', 400000, 'A1');
            INSERT INTO invoiceReminder VALUES ('reminder', 'issued', '2025-04-10', '2025-04-20',
                1000, 0, 6000, NULL);
        )");
    }

    // Declared before `db`, because members are initialised in the order of declaration and the
    // reference is taken from this object. GoogleTest makes a new fixture for each test, so every
    // test starts from a new file.
    SchemaDatabase database;
    sqlite::Connection& db = database.db();
};

// A statement that has to fail, with a label for the test trace and the full message the trigger
// must give. The message is compared as a whole, so a refusal by another trigger with other words
// does not pass.
struct Refusal
{
    const char* write;
    const char* sql;
    const char* message;
};

// Used for both vouchers and their lines, including a line that is moved into or out of a posted
// voucher. Deleting the voucher itself has words of its own.
constexpr const char* postedIsFinal = "En bokförd verifikation kan inte ändras.";
// Stands for three separate conditions on posting: at least two lines, a sum of zero, and no line
// that is zero.
constexpr const char* notBalanced = "Verifikationen balanserar inte.";
// Covers a date before the year starts, a date after it ends, and a year that is closed even
// though the date lies within it.
constexpr const char* notOpenYear = "Datumet ligger inte i ett öppet räkenskapsår.";
// Covers a gap, a number in use and a missing number. The count is kept for each series: 4 is next
// in A, but the first M voucher has to be 1.
constexpr const char* notNextNumber = "Verifikationsnumret måste vara nästa lediga i serien.";
// Applies to the year's own row and to its opening balances. Moving a balance from an open year
// into a closed one is refused too, so the row's new year is checked as well as its old one.
constexpr const char* closedYear = "Ett stängt räkenskapsår kan inte ändras.";
constexpr const char* historyIsFinal = "Behandlingshistoriken kan inte ändras.";
// The words for an issued invoice's lines. The invoice row has a longer message that tells the
// user to credit it instead.
constexpr const char* issuedIsFinal = "En utfärdad faktura kan inte ändras.";

// Each statement is written against the fixture's state, and a refused statement changes nothing,
// so the order of the rows does not matter. A new row should break just one rule: posting
// 'oneLine', for example, uses number 4, which is the right one, so that the message about balance
// cannot be hidden by the one about numbers.
const Refusal refusals[] = {
    {"insert a posted voucher",
     "INSERT INTO voucher (id, fiscalYearId, series, number, date, text, counterparty, status, "
     "createdAt) VALUES ('new', 'fy2025', 'A', 4, '2025-03-01', 't', '', 'posted', 'x')",
     "En ny verifikation måste vara ett utkast."},
    {"insert a draft with a number",
     "INSERT INTO voucher (id, fiscalYearId, series, number, date, text, counterparty, status, "
     "createdAt) VALUES ('new', 'fy2025', 'A', 4, '2025-03-01', 't', '', 'draft', 'x')",
     "En ny verifikation måste vara ett utkast."},
    {"change a posted voucher's text",
     "UPDATE voucher SET text = 'Ny text' WHERE id = 'A1'",
     postedIsFinal},
    {"turn a posted voucher back into a draft",
     "UPDATE voucher SET status = 'draft', number = NULL WHERE id = 'A3'",
     postedIsFinal},
    {"delete a posted voucher",
     "DELETE FROM voucher WHERE id = 'A1'",
     "En bokförd verifikation kan inte tas bort."},
    {"number a draft",
     "UPDATE voucher SET number = 4 WHERE id = 'draft'",
     "Ett utkast har inget verifikationsnummer."},
    {"post one line",
     "UPDATE voucher SET status = 'posted', number = 4 WHERE id = 'oneLine'",
     notBalanced},
    {"post lines off by 1 öre",
     "UPDATE voucher SET status = 'posted', number = 4 WHERE id = 'offByOne'",
     notBalanced},
    {"post a line of zero",
     "UPDATE voucher SET status = 'posted', number = 4 WHERE id = 'zeroLine'",
     notBalanced},
    {"post after the year's end",
     "UPDATE voucher SET status = 'posted', number = 4 WHERE id = 'outside'",
     notOpenYear},
    {"post before the year's start",
     "UPDATE voucher SET status = 'posted', number = 4, date = '2024-12-31' WHERE id = 'draft'",
     notOpenYear},
    {"post into a closed year",
     "UPDATE voucher SET status = 'posted', number = 2 WHERE id = 'inClosed'",
     notOpenYear},
    {"post with a gap",
     "UPDATE voucher SET status = 'posted', number = 5 WHERE id = 'draft'",
     notNextNumber},
    {"post with a used number",
     "UPDATE voucher SET status = 'posted', number = 3 WHERE id = 'draft'",
     notNextNumber},
    {"post without a number",
     "UPDATE voucher SET status = 'posted' WHERE id = 'draft'",
     notNextNumber},
    {"post the first M voucher with 4",
     "UPDATE voucher SET status = 'posted', number = 4, series = 'M' WHERE id = 'draft'",
     notNextNumber},
    {"add a line to a posted voucher",
     "INSERT INTO voucherLine VALUES ('extra', 'A1', 2, 1930, 1, '')",
     postedIsFinal},
    {"change a posted line", "UPDATE voucherLine SET note = 'x' WHERE id = 'A1-0'", postedIsFinal},
    {"move a draft's line to a posted voucher",
     "UPDATE voucherLine SET voucherId = 'A1' WHERE id = 'draft-0'",
     postedIsFinal},
    {"move a posted line to a draft",
     "UPDATE voucherLine SET voucherId = 'draft' WHERE id = 'A1-0'",
     postedIsFinal},
    {"delete a posted line", "DELETE FROM voucherLine WHERE id = 'A1-1'", postedIsFinal},
    {"reopen a closed year",
     "UPDATE fiscalYear SET status = 'open' WHERE id = 'fy2024'",
     closedYear},
    {"move a closed year's end",
     "UPDATE fiscalYear SET \"end\" = '2025-01-31' WHERE id = 'fy2024'",
     closedYear},
    {"add an opening balance to a closed year",
     "INSERT INTO openingBalance VALUES ('fy2024', 1910, 500)",
     closedYear},
    {"change a closed year's opening balance",
     "UPDATE openingBalance SET amount = 1 WHERE fiscalYearId = 'fy2024'",
     closedYear},
    {"move an opening balance into a closed year",
     "UPDATE openingBalance SET fiscalYearId = 'fy2024', account = 1910 WHERE fiscalYearId = "
     "'fy2025'",
     closedYear},
    {"delete a closed year's opening balance",
     "DELETE FROM openingBalance WHERE fiscalYearId = 'fy2024'",
     closedYear},
    {"change the history", "UPDATE auditEvent SET summary = 'x'", historyIsFinal},
    {"delete the history", "DELETE FROM auditEvent", historyIsFinal},
    {"rename a posted voucher's document",
     "UPDATE attachment SET originalFilename = 'x.pdf' WHERE id = 'receipt'",
     "Underlag till en bokförd verifikation kan inte ändras."},
    {"unlink a posted voucher's document",
     "UPDATE attachment SET voucherId = NULL WHERE id = 'receipt'",
     "Underlag till en bokförd verifikation kan inte ändras."},
    {"delete a posted voucher's document",
     "DELETE FROM attachment WHERE id = 'receipt'",
     "Underlag till en bokförd verifikation kan inte tas bort."},
    {"insert an issued invoice",
     "INSERT INTO invoice (id, number, status, customerId, buyer, seller, issueDate, deliveryDate, "
     "dueDate, roundsToWholeKronor, createdAt) VALUES ('new', NULL, 'issued', 'customer', '{}', "
     "'{}', '2025-03-01', '2025-03-01', '2025-03-31', 0, 'x')",
     "En ny faktura måste vara ett utkast."},
    {"insert a draft invoice with a number",
     "INSERT INTO invoice (id, number, status, customerId, buyer, seller, issueDate, deliveryDate, "
     "dueDate, roundsToWholeKronor, createdAt) VALUES ('new', 1001, 'draft', 'customer', '{}', "
     "'{}', '2025-03-01', '2025-03-01', '2025-03-31', 0, 'x')",
     "En ny faktura måste vara ett utkast."},
    {"change an issued invoice",
     "UPDATE invoice SET note = 'x' WHERE id = 'issued'",
     "En utfärdad faktura kan inte ändras. Kreditera den i stället."},
    {"delete an issued invoice",
     "DELETE FROM invoice WHERE id = 'issued'",
     "En utfärdad faktura kan inte tas bort. Kreditera den i stället."},
    {"issue with a gap",
     "UPDATE invoice SET status = 'issued', number = 1002 WHERE id = 'drafted'",
     "Fakturanumret måste vara nästa i serien."},
    {"issue with a used number",
     "UPDATE invoice SET status = 'issued', number = 1000 WHERE id = 'drafted'",
     "Fakturanumret måste vara nästa i serien."},
    {"issue without a number",
     "UPDATE invoice SET status = 'issued' WHERE id = 'drafted'",
     "Fakturanumret måste vara nästa i serien."},
    {"issue without lines",
     "UPDATE invoice SET status = 'issued', number = 1001 WHERE id = 'empty'",
     "Fakturan har inga rader."},
    {"add a line to an issued invoice",
     "INSERT INTO invoiceLine VALUES ('extra', 'issued', 1, 'x', 1000, 'st', 1, 'MP1')",
     issuedIsFinal},
    {"change an issued line",
     "UPDATE invoiceLine SET unitPrice = 1 WHERE id = 'issued-0'",
     issuedIsFinal},
    {"move a draft's line to an issued invoice",
     "UPDATE invoiceLine SET invoiceId = 'issued' WHERE id = 'drafted-0'",
     issuedIsFinal},
    {"delete an issued line", "DELETE FROM invoiceLine WHERE id = 'issued-0'", issuedIsFinal},
    {"replace an invoice's PDF",
     "UPDATE invoiceDocument SET attachmentId = 'inbox'",
     "Den skickade fakturan kan inte bytas ut."},
    {"delete an invoice's PDF",
     "DELETE FROM invoiceDocument",
     "Den skickade fakturan kan inte tas bort."},
    {"change a payment",
     "UPDATE invoicePayment SET amount = 1",
     "En registrerad betalning kan inte ändras. Gör en rättelse av verifikationen."},
    {"delete a payment",
     "DELETE FROM invoicePayment",
     "En registrerad betalning kan inte tas bort. Gör en rättelse av verifikationen."},
    {"change a paid bill (its payment reversed by a draft only)",
     "UPDATE supplierBill SET amount = 1 WHERE id = 'paidBill'",
     "En betald leverantörsfaktura kan inte ändras."},
    {"delete a paid bill (its payment reversed by a draft only)",
     "DELETE FROM supplierBill WHERE id = 'paidBill'",
     "En betald leverantörsfaktura kan inte tas bort."},
    {"change a depreciation",
     "UPDATE assetDepreciation SET amount = 1",
     "En bokförd avskrivning kan inte ändras."},
    {"delete a depreciation",
     "DELETE FROM assetDepreciation",
     "En bokförd avskrivning kan inte tas bort."},
};

// Goes through the whole table even when a row fails, and the trace names the write. The final
// check sees that the refused statements left the books intact.
TEST_F(TriggersTest, EachForbiddenWriteIsRefusedWithItsMessage)
{
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.write);
        EXPECT_TRUE(refusedByTrigger(db, refusal.sql, refusal.message));
    }
    EXPECT_TRUE(isSound(db));
}

// The steps build on each other: the voucher numbers 4, 5 and 6 and the invoice numbers 1001 and
// 1002 are valid only in this order. Where a write resembles a refused one, the difference is the
// row's state, not the form of the statement.
TEST_F(TriggersTest, ARunOfValidWritesKeepsTheBooksSound)
{
    // Drafts change freely while they stay drafts.
    db.execute(R"(
        UPDATE voucher SET text = 'Ändrad', date = '2025-12-31' WHERE id = 'draft';
        UPDATE voucherLine SET amount = 300 WHERE id = 'draft-0';
        UPDATE voucherLine SET amount = -300 WHERE id = 'draft-1';
        INSERT INTO voucherLine VALUES ('moved', 'oneLine', 1, 3001, -100, '');
        DELETE FROM voucherLine WHERE id = 'offByOne-1';
        DELETE FROM voucher WHERE id = 'zeroLine';
    )");
    // The year's last day is inside it; every series and every year counts from 1.
    post(db, "draft", 4);
    // The line 'moved' added above brings this voucher to two lines with 100 - 100 = 0, so the
    // draft that could not be posted before now can.
    post(db, "oneLine", 5);
    // Dated on the first day of the year, the other edge of the allowed range. Series M has no
    // vouchers yet, so it begins at 1 although A has reached 5.
    draft(db, "M1", "fy2025", "M", "2025-01-01", {500, -500});
    post(db, "M1", 1);
    db.execute("INSERT INTO fiscalYear VALUES ('fy2026', '2026-01-01', '2026-12-31', 'open')");
    // The draft dated 2026-01-01 did not fit 2025 but is the first day of the new year, and there
    // it takes number 1 in series A.
    db.execute("UPDATE voucher SET fiscalYearId = 'fy2026' WHERE id = 'outside'");
    post(db, "outside", 1);
    // The three are offByOne, inClosed and draftReversal. Two of them share the year 2025 and
    // series A with a NULL number; SQLite treats NULLs in a unique index as different from each
    // other.
    EXPECT_EQ(db.fetchOne<std::int64_t>(
                  "SELECT COUNT(*) FROM voucher WHERE status = 'draft' AND series = 'A'"),
              3)
        << "drafts without numbers share the unique key";

    // An inbox document may be linked to a posted voucher; the history grows.
    db.execute("UPDATE attachment SET voucherId = 'A2' WHERE id = 'inbox'");
    // Only adding to the history is allowed; changing or deleting its rows is refused.
    db.execute("INSERT INTO auditEvent VALUES ('event2', '2025-06-01 12:00:00.000', "
               "'voucherPosted', 'A4', 'draft', '0.1.0')");

    // Open years' opening balances change; drafts of invoices too; a credit note continues the
    // series.
    db.execute("UPDATE openingBalance SET amount = 25000 WHERE fiscalYearId = 'fy2025'");
    db.execute("UPDATE invoiceLine SET quantity = 2000 WHERE id = 'drafted-0'");
    // A credit note for the invoice 'issued' takes 1001 from the ordinary series, so the invoice
    // 'drafted' has to continue with 1002.
    draftInvoice(db, "credit", 1, "issued");
    issue(db, "credit", 1001);
    issue(db, "drafted", 1002);
    // Still a draft, so it may be deleted, and as it never had a number it leaves no gap in the
    // series.
    db.execute("DELETE FROM invoice WHERE id = 'empty'");

    // Once the bill's payment has been reversed by a posted voucher, the bill may change and go.
    post(db, "draftReversal", 6);
    // Clearing the link is itself a change to a paid bill. It passes because voucher 6, the
    // reversal of A3, is now posted; as a draft it was not enough.
    db.execute("UPDATE supplierBill SET paidVoucherId = NULL WHERE id = 'paidBill'");
    db.execute("DELETE FROM supplierBill WHERE id = 'paidBill'");

    // The year closes even though the draft offByOne is still in it. The opening balance that
    // could be changed a few steps earlier is now refused.
    db.execute("UPDATE fiscalYear SET status = 'closed' WHERE id = 'fy2025'");
    EXPECT_TRUE(refusedByTrigger(
        db, "UPDATE openingBalance SET amount = 1 WHERE fiscalYearId = 'fy2025'", closedYear));
    EXPECT_TRUE(isSound(db));
}

// Writes whose conflict clause would delete a posted row on a key collision: a REPLACE fires no
// delete trigger, so each must be refused before it collides. The upserts were refused already.
const Refusal replacements[] = {
    {"write a draft over a posted voucher",
     "INSERT OR REPLACE INTO voucher (id, fiscalYearId, series, number, date, text, "
     "counterparty, status, createdAt) VALUES ('A1', 'fy2025', 'A', NULL, '2025-03-01', 't', '', "
     "'draft', 'x')",
     postedIsFinal},
    {"REPLACE a posted voucher",
     "REPLACE INTO voucher (id, fiscalYearId, series, number, date, text, counterparty, status, "
     "createdAt) VALUES ('A2', 'fy2025', 'A', NULL, '2025-03-01', 't', '', 'draft', 'x')",
     postedIsFinal},
    {"write a draft reversing what a posted reversal reverses",
     "INSERT OR REPLACE INTO voucher (id, fiscalYearId, series, number, date, text, "
     "counterparty, status, createdAt, reversesVoucherId) VALUES ('new', 'fy2025', 'A', NULL, "
     "'2025-03-01', 't', '', 'draft', 'x', 'A2')",
     postedIsFinal},
    {"upsert a posted voucher",
     "INSERT INTO voucher (id, fiscalYearId, series, number, date, text, counterparty, status, "
     "createdAt) VALUES ('A1', 'fy2025', 'A', NULL, '2025-03-01', 't', '', 'draft', 'x') "
     "ON CONFLICT (id) DO UPDATE SET text = 't'",
     postedIsFinal},
    {"rename a draft to a posted voucher's id",
     "UPDATE OR REPLACE voucher SET id = 'A1' WHERE id = 'bare'",
     postedIsFinal},
    {"give a voucher that is no draft a posted voucher's number",
     "UPDATE OR REPLACE voucher SET status = 'void', number = 1 WHERE id = 'draft'",
     postedIsFinal},
    {"point a draft at what a posted reversal reverses",
     "UPDATE OR REPLACE voucher SET reversesVoucherId = 'A2' WHERE id = 'draft'",
     postedIsFinal},
    {"write a draft's line over a posted line",
     "INSERT OR REPLACE INTO voucherLine VALUES ('A1-0', 'draft', 2, 1930, 7, '')",
     postedIsFinal},
    {"REPLACE a posted line",
     "REPLACE INTO voucherLine VALUES ('A1-1', 'draft', 2, 3001, -7, '')",
     postedIsFinal},
    {"upsert a posted line",
     "INSERT INTO voucherLine VALUES ('A1-0', 'draft', 2, 1930, 7, '') "
     "ON CONFLICT (id) DO UPDATE SET amount = 7",
     postedIsFinal},
    {"rename a draft's line to a posted line's id",
     "UPDATE OR REPLACE voucherLine SET id = 'A1-0' WHERE id = 'draft-0'",
     postedIsFinal},
};

// The posted vouchers and lines as one text, and the kept sums that disagree with the lines.
std::string postedRows(sqlite::Connection& db)
{
    // One entry per posted line, led by its voucher's id, number and date. The inner ORDER BY
    // keeps the entries in a fixed order, so two calls give equal texts when the listed columns
    // are equal. Drafts are left out, which lets the test change them and still compare.
    return db
        .fetchOne<std::string>(
            "SELECT group_concat(row, ';') FROM (SELECT v.id || v.number || v.date || l.id || "
            "l.account || l.amount AS row FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
            "WHERE v.status = 'posted' ORDER BY v.id, l.id)")
        .value_or("");
}

// Counts the rows that differ in either direction, since a single EXCEPT would miss rows found
// only on the other side. A kept amount of 101 where the lines add up to 100 counts as 2, once
// from each side; a kept row that is missing counts as 1. Zero means that the two agree.
std::int64_t sumsDisagreeing(sqlite::Connection& db)
{
    // Adds up the posted lines by the first three columns: year, date and account. EXCEPT compares
    // columns by position, so this list and the one in `kept` must have the same order.
    static constexpr const char* lines =
        "SELECT v.fiscalYearId, v.date, l.account, SUM(l.amount), COUNT(*) FROM voucher v "
        "JOIN voucherLine l ON l.voucherId = v.id WHERE v.status = 'posted' GROUP BY 1, 2, 3";
    static constexpr const char* kept =
        "SELECT fiscalYearId, date, account, amount, lineCount FROM ledgerDaySum";
    return db
        .fetchOne<std::int64_t>(std::string("SELECT (SELECT COUNT(*) FROM (") + kept + " EXCEPT "
                                + lines + ")) + (SELECT COUNT(*) FROM (" + lines + " EXCEPT " + kept
                                + "))")
        .value();
}

// Runs the replacements against books that also hold a posted reversal, and after each refusal
// checks that the posted lines and the kept sums are unchanged. The message alone would not show
// whether a row had already been taken away.
TEST_F(TriggersTest, AReplacingWriteNeverTakesAPostedRowAwayFromTheKeptSums)
{
    // Posted as number 4, this makes 'A2' a reversesVoucherId held by a posted voucher, which the
    // writes that reuse that value collide with.
    draft(db, "reversal", "fy2025", "A", "2025-06-03", {-100, 100}, "A2");
    post(db, "reversal", 4);
    // Has no lines, so its id can be changed, or the whole row replaced, without any voucher line
    // pointing at it.
    draft(db, "bare", "fy2025", "A", "2025-06-04", {});
    const std::string posted = postedRows(db);
    // Stops the test if the sums are wrong from the start, as the comparisons in the loop would
    // then say nothing about the replacements.
    ASSERT_EQ(sumsDisagreeing(db), 0);
    for (const auto& refusal : replacements) {
        SCOPED_TRACE(refusal.write);
        EXPECT_TRUE(refusedByTrigger(db, refusal.sql, refusal.message));
        EXPECT_EQ(postedRows(db), posted);
        EXPECT_EQ(sumsDisagreeing(db), 0);
    }
    // Drafts are still written over freely.
    db.execute("INSERT OR REPLACE INTO voucherLine VALUES ('draft-0', 'draft', 0, 1930, 300, '')");
    // The new id is free, so nothing is replaced; renaming a draft's line is allowed as long as it
    // does not land on a posted one.
    db.execute("UPDATE OR REPLACE voucherLine SET id = 'draft-9' WHERE id = 'draft-1'");
    db.execute("REPLACE INTO voucher (id, fiscalYearId, series, number, date, text, counterparty, "
               "status, createdAt) VALUES ('bare', 'fy2025', 'A', NULL, '2025-06-05', 'Ny', '', "
               "'draft', 'x')");
    // Reading back the new text shows that the REPLACE went through and was not silently skipped.
    EXPECT_EQ(db.fetchOne<std::string>("SELECT text FROM voucher WHERE id = 'bare'"), "Ny");
    EXPECT_EQ(postedRows(db), posted);
    EXPECT_TRUE(isSound(db));
}

// Every row the ledger keeps final, with a write of each form that would change it or take it
// away: a row written over it, a row of the same table moved onto its key, the row changed and
// the row deleted. `values` collides with the final row; `moveOnto` is an UPDATE clause that
// moves another row of the table onto the final row's key (or, where every row of the table is
// final, changes the final row); `change` and `where` name the final row.
struct FinalRow
{
    const char* row;
    // Put unquoted into each statement. The names are also collected as the list of tables whose
    // contents are compared before and after.
    const char* table;
    // The text after the table name in an INSERT. It starts with a column list where the row
    // leaves out some of the table's columns.
    const char* values;
    const char* moveOnto;
    // A SET clause without a condition; the test appends `where` to it.
    const char* change;
    // Has to match exactly one row, because it is also used in a subquery that fetches that row's
    // rowid.
    const char* where;
    // Expected for both INSERT forms and both UPDATE forms, so a row written over is refused with
    // the same words as a row changed.
    const char* changed;
    // Expected only for a plain DELETE. In some tables, such as voucherLine, it is the same text
    // as `changed`.
    const char* removed;
    // A new row of the table made from the final row (its columns, then the SELECT list over
    // the final row), which collides with nothing but the rowid it is given; once per table.
    const char* columns = nullptr;
    // Null means that the rowid part of the test is skipped, as for the second row of a table
    // listed twice. The list must match `columns` in order and number.
    const char* copy = nullptr;
};

constexpr const char* removedPosted = "En bokförd verifikation kan inte tas bort.";
// The message of the invoice row itself; issuedIsFinal is what its lines answer.
constexpr const char* issuedInvoice =
    "En utfärdad faktura kan inte ändras. Kreditera den i stället.";
constexpr const char* documentChanged = "Underlag till en bokförd verifikation kan inte ändras.";
constexpr const char* paidBill = "En betald leverantörsfaktura kan inte ändras.";
constexpr const char* paymentChanged =
    "En registrerad betalning kan inte ändras. Gör en rättelse av verifikationen.";

// Some tables appear twice because their rows can be hit through different keys: a fiscal year by
// id or by start date, an attachment by id or by checksum, a payment by id or by voucher, a
// supplier bill by id or by document. For invoices, one row collides by number and the credit note
// by id. A table that gains a new unique key needs a row here for it, or a REPLACE through that
// key goes untested.
const FinalRow finalRows[] = {
    {"a posted voucher",
     "voucher",
     "(id, fiscalYearId, series, number, date, text, counterparty, status, createdAt) "
     "VALUES ('A1', 'fy2025', 'A', NULL, '2025-03-01', 't', '', 'draft', 'x')",
     "SET id = 'A1' WHERE id = 'draft'",
     "SET text = 'x'",
     "id = 'A1'",
     postedIsFinal,
     removedPosted,
     "id, fiscalYearId, series, number, date, text, counterparty, status, createdAt",
     "'copy', fiscalYearId, series, NULL, date, text, counterparty, 'draft', createdAt"},
    {"a posted line",
     "voucherLine",
     "VALUES ('A1-0', 'draft', 2, 1930, 7, '')",
     "SET id = 'A1-0' WHERE id = 'draft-0'",
     "SET note = 'x'",
     "id = 'A1-0'",
     postedIsFinal,
     postedIsFinal,
     "id, voucherId, position, account, amount, note",
     "'copy', 'draft', 9, account, amount, note"},
    {"a closed year",
     "fiscalYear",
     "VALUES ('fy2024', '2024-01-01', '2024-12-31', 'open')",
     "SET start = '2024-01-01' WHERE id = 'fy2025'",
     "SET status = 'open'",
     "id = 'fy2024'",
     closedYear,
     "Ett stängt räkenskapsår kan inte tas bort.",
     "id, start, \"end\", status",
     "'copy', '2023-01-01', '2023-12-31', 'open'"},
    {"a closed year, by its start",
     "fiscalYear",
     "VALUES ('other', '2024-01-01', '2024-12-31', 'open')",
     "SET id = 'fy2024' WHERE id = 'fy2025'",
     "SET \"end\" = '2025-12-31'",
     "id = 'fy2024'",
     closedYear,
     "Ett stängt räkenskapsår kan inte tas bort."},
    {"a closed year's opening balance",
     "openingBalance",
     "VALUES ('fy2024', 1930, 1)",
     "SET fiscalYearId = 'fy2024' WHERE fiscalYearId = 'fy2025'",
     "SET amount = 1",
     "fiscalYearId = 'fy2024'",
     closedYear,
     closedYear,
     "fiscalYearId, account, amount",
     "'fy2025', 1910, amount"},
    {"an audit row",
     "auditEvent",
     "VALUES ('event', '2025-01-01 12:00:00.000', 'appLaunched', 'Ändrad', NULL, '0.1.0')",
     "SET summary = 'x' WHERE id = 'event'",
     "SET kind = 'aiAccess'",
     "id = 'event'",
     historyIsFinal,
     historyIsFinal,
     "id, timestamp, kind, summary, entityId, appVersion",
     "'copy', timestamp, kind, 'Ändrad', entityId, appVersion"},
    {"a posted voucher's document",
     "attachment",
     "VALUES ('receipt', 'sha9', 'x.pdf', 'application/pdf', 1, 'x', NULL)",
     "SET sha256 = 'sha1' WHERE id = 'inbox'",
     "SET voucherId = NULL",
     "id = 'receipt'",
     documentChanged,
     "Underlag till en bokförd verifikation kan inte tas bort.",
     "id, sha256, originalFilename, contentType, byteSize, importedAt, voucherId",
     "'copy', 'sha9', originalFilename, contentType, byteSize, importedAt, NULL"},
    {"a posted voucher's document, by its checksum",
     "attachment",
     "VALUES ('other', 'sha1', 'x.pdf', 'application/pdf', 1, 'x', NULL)",
     "SET id = 'receipt' WHERE id = 'inbox'",
     "SET originalFilename = 'x.pdf'",
     "id = 'receipt'",
     documentChanged,
     "Underlag till en bokförd verifikation kan inte tas bort."},
    {"an issued invoice",
     "invoice",
     "(id, number, status, customerId, buyer, seller, issueDate, deliveryDate, dueDate, "
     "roundsToWholeKronor, createdAt) "
     "VALUES ('issued', NULL, 'draft', 'customer', '{}', '{}', '2025-03-01', '2025-03-01', "
     "'2025-03-31', 0, 'x')",
     "SET status = 'void', number = 1000 WHERE id = 'drafted'",
     "SET note = 'x'",
     "id = 'issued'",
     issuedInvoice,
     "En utfärdad faktura kan inte tas bort. Kreditera den i stället.",
     "id, number, status, customerId, buyer, seller, issueDate, deliveryDate, dueDate, "
     "roundsToWholeKronor, createdAt",
     "'copy', NULL, 'draft', customerId, buyer, seller, issueDate, deliveryDate, "
     "dueDate, roundsToWholeKronor, createdAt"},
    {"an issued credit note",
     "invoice",
     "(id, number, status, customerId, buyer, seller, issueDate, deliveryDate, dueDate, "
     "roundsToWholeKronor, createdAt) "
     "VALUES ('creditNote', NULL, 'draft', 'customer', '{}', '{}', '2025-03-01', '2025-03-01', "
     "'2025-03-31', 0, 'x')",
     "SET id = 'creditNote' WHERE id = 'empty'",
     "SET creditsInvoiceId = NULL",
     "id = 'creditNote'",
     issuedInvoice,
     "En utfärdad faktura kan inte tas bort. Kreditera den i stället."},
    {"an issued invoice's line",
     "invoiceLine",
     "VALUES ('issued-0', 'drafted', 5, 'x', 1000, 'st', 1, 'MP1')",
     "SET id = 'issued-0' WHERE id = 'drafted-0'",
     "SET unitPrice = 1",
     "id = 'issued-0'",
     issuedIsFinal,
     issuedIsFinal,
     "id, invoiceId, position, description, quantity, unit, unitPrice, vatCodeId",
     "'copy', 'drafted', 9, description, quantity, unit, unitPrice, vatCodeId"},
    {"an invoice's sent PDF",
     "invoiceDocument",
     "VALUES ('issued', 'inbox')",
     "SET attachmentId = 'inbox' WHERE invoiceId = 'issued'",
     "SET attachmentId = 'receipt'",
     "invoiceId = 'issued'",
     "Den skickade fakturan kan inte bytas ut.",
     "Den skickade fakturan kan inte tas bort.",
     "invoiceId, attachmentId",
     "'drafted', 'inbox'"},
    {"a payment",
     "invoicePayment",
     "VALUES ('payment', 'issued', '2025-03-10', 1, 'A1')",
     "SET id = 'payment' WHERE id = 'payment'",
     "SET amount = 1",
     "id = 'payment'",
     paymentChanged,
     "En registrerad betalning kan inte tas bort. Gör en rättelse av verifikationen.",
     "id, invoiceId, date, amount, voucherId",
     "'copy', invoiceId, date, amount, 'A3'"},
    {"a payment, by its voucher",
     "invoicePayment",
     "VALUES ('other', 'issued', '2025-03-10', 1, 'A2')",
     "SET voucherId = 'A2' WHERE id = 'payment'",
     "SET date = '2025-03-11'",
     "id = 'payment'",
     paymentChanged,
     "En registrerad betalning kan inte tas bort. Gör en rättelse av verifikationen."},
    {"a reminder",
     "invoiceReminder",
     "VALUES ('reminder', 'issued', '2025-04-10', '2025-04-20', 1000, 0, 1, NULL)",
     "SET fee = 1 WHERE id = 'reminder'",
     "SET newDueDate = '2025-05-01'",
     "id = 'reminder'",
     "En skickad påminnelse kan inte ändras.",
     "En skickad påminnelse kan inte tas bort.",
     "id, invoiceId, date, newDueDate, interestRate, interest, fee, attachmentId",
     "'copy', invoiceId, date, newDueDate, interestRate, interest, fee, NULL"},
    {"a depreciation",
     "assetDepreciation",
     "VALUES ('asset', 'fy2025', 1, 'A1')",
     "SET amount = 1 WHERE assetId = 'asset'",
     "SET amount = 2",
     "assetId = 'asset'",
     "En bokförd avskrivning kan inte ändras.",
     "En bokförd avskrivning kan inte tas bort.",
     "assetId, fiscalYearId, amount, voucherId",
     "assetId, fiscalYearId, amount, 'A2'"},
    {"a paid supplier bill",
     "supplierBill",
     "(id, supplier, invoiceDate, dueDate, amount, createdAt) VALUES ('paidBill', 'Ny', "
     "'2025-02-01', '2025-03-01', 1, 'x')",
     "SET paidVoucherId = 'A3' WHERE id = 'openBill'",
     "SET amount = 1",
     "id = 'paidBill'",
     paidBill,
     "En betald leverantörsfaktura kan inte tas bort.",
     "id, supplier, invoiceDate, dueDate, amount, createdAt",
     "'copy', supplier, invoiceDate, dueDate, amount, createdAt"},
    {"a paid supplier bill, by its document",
     "supplierBill",
     "(id, supplier, invoiceDate, dueDate, amount, attachmentId, createdAt) VALUES ('other', "
     "'Ny', '2025-02-01', '2025-03-01', 1, 'billPdf', 'x')",
     "SET attachmentId = 'billPdf' WHERE id = 'openBill'",
     "SET paidVoucherId = NULL",
     "id = 'paidBill2'",
     paidBill,
     "En betald leverantörsfaktura kan inte tas bort."},
};

// Every row of these tables as one text, to see that a refused write left them as they were.
std::string rowsOf(sqlite::Connection& db, const std::vector<std::string>& tables)
{
    // A table named twice in the list is written twice. That does no harm, because the texts
    // compared are built from the same list.
    std::string text;
    for (const auto& table : tables) {
        // Builds one SQL expression per table, for example 'invoiceDocument:' || '|' ||
        // quote("invoiceId") || '|' || quote("attachmentId"). quote() turns NULL into the word
        // NULL; joined directly, a single NULL column would make the whole row NULL. The column
        // names are quoted because fiscalYear has one called end, which is an SQL keyword.
        std::string row = "'" + table + ":'";
        // Asks the database for the columns, so one added by a later migration is compared without
        // a change here.
        for (const auto& column :
             db.fetchAll<std::string>("SELECT name FROM pragma_table_info(?)", table)) {
            row += " || '|' || quote(\"" + column + "\")";
        }
        // The order by rowid makes the text repeatable and shows when rows have changed places.
        for (const auto& line :
             db.fetchAll<std::string>("SELECT " + row + " FROM " + table + " ORDER BY rowid")) {
            text += line + "\n";
        }
    }
    return text;
}

// A REPLACE deletes the row it collides with without its delete triggers, whether foreign keys
// are on (as in the programs) or off (as the sqlite3 command line starts): every final row must
// refuse it before the collision, by its key or by its rowid, with the words its table's
// triggers use for a change.
TEST_F(TriggersTest, EveryFinalRowRefusesEveryWriteFormWithForeignKeysOnAndOff)
{
    // Adds what finalRows needs beyond the fixture: 'paidBill2' is paid and holds the document
    // 'billPdf', so it can be hit by its attachment, and 'openBill' is the unpaid row that the
    // UPDATE statements try to move onto a paid bill's keys.
    db.execute(R"(
        INSERT INTO attachment VALUES ('billPdf', 'sha4', 'lev.pdf', 'application/pdf', 10,
            '2025-02-01 12:00:00.000', NULL);
        INSERT INTO supplierBill (id, supplier, invoiceDate, dueDate, amount, attachmentId,
            paidVoucherId, createdAt) VALUES ('paidBill2', 'Leverantör AB', '2025-02-01',
            '2025-03-01', 100, 'billPdf', 'A1', 'x');
        INSERT INTO supplierBill (id, supplier, invoiceDate, dueDate, amount, createdAt)
            VALUES ('openBill', 'Leverantör AB', '2025-02-05', '2025-03-05', 200, 'x');
    )");
    // Follows invoice 1000 in the shared series. It gives the table an issued row whose
    // creditsInvoiceId is set, which one of the changes tries to clear.
    draftInvoice(db, "creditNote", 1, "issued");
    issue(db, "creditNote", 1001);
    std::vector<std::string> tables;
    for (const auto& final : finalRows)
        tables.emplace_back(final.table);
    // Taken after the extra rows are in place, and compared once for each foreign key setting.
    const std::string before = rowsOf(db, tables);

    for (const bool foreignKeys : {true, false}) {
        SCOPED_TRACE(foreignKeys ? "foreign keys on" : "foreign keys off");
        db.execute(foreignKeys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
        for (const auto& final : finalRows) {
            SCOPED_TRACE(final.row);
            const std::string table = final.table;
            // The first three would remove the final row through a collision, the fourth changes
            // it in place and the last deletes it. Only the last is expected to answer with the
            // text for a removal.
            const std::pair<std::string, const char*> writes[] = {
                {"INSERT OR REPLACE INTO " + table + " " + final.values, final.changed},
                {"REPLACE INTO " + table + " " + final.values, final.changed},
                {"UPDATE OR REPLACE " + table + " " + final.moveOnto, final.changed},
                {"UPDATE " + table + " " + final.change + " WHERE " + final.where, final.changed},
                {"DELETE FROM " + table + " WHERE " + final.where, final.removed},
            };
            for (const auto& [sql, message] : writes) {
                EXPECT_TRUE(refusedByTrigger(db, sql, message));
            }
            if (final.copy == nullptr) {
                continue;
            }
            // The same collisions by rowid: a copy given the final row's rowid, and a new row
            // moved onto it.
            const std::string columns = final.columns;
            // Like `columns`, a std::string so that it can be joined into the statements below.
            const std::string copy = final.copy;
            const std::string where = final.where;
            // The copy takes its other values from the `copy` list but the final row's rowid, so a
            // trigger that compares only the declared keys would let the REPLACE through. For a
            // posted voucher the new row is a draft with the id 'copy' and no number, and the
            // rowid is all it shares with A1.
            EXPECT_TRUE(refusedByTrigger(db,
                                         "INSERT OR REPLACE INTO " + table + " (rowid, " + columns
                                             + ") SELECT rowid, " + copy + " FROM " + table
                                             + " WHERE " + where,
                                         final.changed));
            // The next form needs a real second row in the table, and the savepoint lets it be
            // removed again without going through the delete triggers.
            db.execute("SAVEPOINT fresh");
            // Has no conflict clause, so a copy that collided with an existing row would throw
            // here instead of quietly replacing it.
            db.execute("INSERT INTO " + table + " (" + columns + ") SELECT " + copy + " FROM "
                       + table + " WHERE " + where);
            // Moves the row just inserted onto the final row's rowid. last_insert_rowid() finds
            // it, so no other insert on this connection may come between the two statements.
            EXPECT_TRUE(refusedByTrigger(
                db,
                "UPDATE OR REPLACE " + table + " SET rowid = (SELECT rowid " + "FROM " + table
                    + " WHERE " + where + ") WHERE rowid = last_insert_rowid()",
                final.changed));
            db.execute("ROLLBACK TO fresh; RELEASE fresh");
        }
        // Catches a refusal that came too late as well as a fresh row left behind.
        EXPECT_EQ(rowsOf(db, tables), before);
    }
    // Goes back to the setting the fixture's connection was opened with before the books are
    // checked as a whole.
    db.execute("PRAGMA foreign_keys = ON");
    EXPECT_TRUE(isSound(db));
}

// Another program, such as the sqlite3 command line, has not the function the kept sums' gate
// calls: whatever it puts into the gate table, every statement that would write the sums,
// posting included, fails before it runs, foreign keys on or off. It still reads the file and
// changes a draft's text; the program still posts through the gate.
TEST_F(TriggersTest, PlainSqlCannotPassTheKeptSumsGate)
{
    // Includes the gate table, to see that the rows the plain connection puts there do not remain.
    const std::string before = rowsOf(db, {"ledgerDaySum", "ledgerSumWrite", "voucher"});
    // Opened through SQLite's own C interface and not through sqlite::Connection, so it has only
    // the functions built into SQLite. Without the create flag, a wrong path would be an error and
    // not a new empty database.
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.file().c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Waits up to ten seconds for a lock, the same as the fixture's connection to this file.
    sqlite3_busy_timeout(plain, 10000);
    // sqlite3_exec runs the statements in order and stops at the first that fails. The error text
    // is SQLite's own memory, so it is copied before it is freed; it stays null on success, which
    // gives an empty message.
    const auto run = [&](const std::string& sql) {
        char* error = nullptr;
        const int result = sqlite3_exec(plain, sql.c_str(), nullptr, nullptr, &error);
        std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        return std::pair{result, message};
    };
    // The last one posts a voucher with the correct next number, 4, so the missing function is the
    // only thing in its way. The others write the sums directly: in place, as a new row, by
    // deletion, and by replacing rows through their rowid.
    const char* writes[] = {
        "UPDATE ledgerDaySum SET amount = amount + 10000000",
        "INSERT INTO ledgerDaySum VALUES ('fy2025', '2025-02-09', 1910, 1, 1)",
        "DELETE FROM ledgerDaySum",
        "INSERT OR REPLACE INTO ledgerDaySum (rowid, fiscalYearId, date, account, amount, "
        "lineCount) SELECT rowid, fiscalYearId, date, account, amount + 1, lineCount "
        "FROM ledgerDaySum",
        "UPDATE voucher SET status = 'posted', number = 4, postedAt = 'x' WHERE id = 'draft'",
    };
    for (const bool foreignKeys : {true, false}) {
        SCOPED_TRACE(foreignKeys ? "foreign keys on" : "foreign keys off");
        // An ASSERT, because the rest of the round means nothing if the setting could not be made.
        // It has to run outside a transaction to take effect.
        ASSERT_EQ(run(foreignKeys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF").first,
                  SQLITE_OK);
        for (const std::string write : writes) {
            SCOPED_TRACE(write);
            // The whole sequence goes in one call. SQLite looks up functions while it compiles a
            // statement, so the write fails even where it would have touched no rows, and the
            // error names the function. The DELETE and COMMIT after it are not reached.
            EXPECT_EQ(
                run("BEGIN; INSERT INTO ledgerSumWrite VALUES (1); " + write
                    + "; DELETE FROM ledgerSumWrite; COMMIT;"),
                std::pair(SQLITE_ERROR, std::string("no such function: varnolt_ledger_sum_gate")));
            // The failed call leaves the transaction from its BEGIN open. Without this, the next
            // BEGIN would fail with another message and the row put into the gate table would
            // still be there.
            run("ROLLBACK");
        }
    }
    // The second update restores the text that draft() wrote, so the comparison with the earlier
    // contents below still holds.
    EXPECT_EQ(run("SELECT sum(amount) FROM ledgerDaySum; "
                  "UPDATE voucher SET text = 'Ändrad' WHERE id = 'draft'; "
                  "UPDATE voucher SET text = 'Text' WHERE id = 'draft';")
                  .first,
              SQLITE_OK);
    // Closed before the program's own connection reads and posts, so no lock from this one can be
    // in the way.
    sqlite3_close(plain);
    EXPECT_EQ(rowsOf(db, {"ledgerDaySum", "ledgerSumWrite", "voucher"}), before);

    // The same posting that failed from the plain connection, now made by the program's
    // connection. It also updates the kept sums, as the next line checks.
    post(db, "draft", 4);
    EXPECT_EQ(sumsDisagreeing(db), 0);
    EXPECT_TRUE(isSound(db));
}

// The rows that are not final yet are written over as before; a reminder gets its letter once.
TEST_F(TriggersTest, RowsNotFinalAreStillWrittenOver)
{
    // Each target is still open: the balance belongs to the open 2025, 'inbox' has no voucher,
    // 'empty' and 'drafted' are draft invoices, and the reminder has no letter yet. The statements
    // have the same form as those refused for final rows, so a trigger that is too strict fails
    // here.
    db.execute(R"(
        INSERT OR REPLACE INTO openingBalance VALUES ('fy2025', 1930, 30000);
        INSERT OR REPLACE INTO attachment VALUES ('inbox', 'sha2', 'ny.pdf', 'application/pdf',
            10, 'x', NULL);
        INSERT OR REPLACE INTO invoice (id, number, status, customerId, buyer, seller, issueDate,
            deliveryDate, dueDate, roundsToWholeKronor, createdAt) VALUES ('empty', NULL, 'draft',
            'customer', '{}', '{}', '2025-03-02', '2025-03-02', '2025-04-01', 0, 'x');
        INSERT OR REPLACE INTO invoiceLine VALUES ('drafted-0', 'drafted', 0, 'Ny', 1000, 'st',
            5, 'MP1');
        UPDATE invoiceReminder SET attachmentId = 'inbox' WHERE id = 'reminder';
    )");
    // The replaced row keeps its id and checksum, so the new filename is what shows that the write
    // took effect.
    EXPECT_EQ(
        db.fetchOne<std::string>("SELECT originalFilename FROM attachment WHERE id = 'inbox'"),
        "ny.pdf");
    // The letter was set just above, from NULL to 'inbox'. With one in place, the reminder refuses
    // another with the same words as for any other change.
    EXPECT_TRUE(refusedByTrigger(db,
                                 "UPDATE invoiceReminder SET attachmentId = 'receipt'",
                                 "En skickad påminnelse kan inte ändras."));
    EXPECT_TRUE(isSound(db));
}

// Uses a database of its own because the main fixture has already issued an invoice, and here the
// first number itself is under test.
TEST(InvoiceNumberingTest, TheSeriesStartsAtTheCompanysFirstNumberAndThenRunsOn)
{
    SchemaDatabase database;
    auto& db = database.db();
    db.execute(R"(
        INSERT INTO company (id, name, organizationNumber, legalForm, accountingMethod,
            vatPeriod, hasFTax, firstInvoiceNumber)
            VALUES ('company', 'Firma', '5566778899', 'soleProprietorship', 'cash', 'year', 1, 1000);
        INSERT INTO customer (id, name) VALUES ('customer', 'Kund AB');
    )");
    draftInvoice(db, "first", 1);
    draftInvoice(db, "second", 1);
    // The series does not start at 1 when the company has chosen 1000, so the first invoice has to
    // take exactly that number.
    EXPECT_TRUE(
        refusedByTrigger(db,
                         "UPDATE invoice SET status = 'issued', number = 1 WHERE id = 'first'",
                         "Fakturanumret måste vara nästa i serien."));
    issue(db, "first", 1000);
    // Once one is issued, the company's first number no longer moves the series.
    db.execute("UPDATE company SET firstInvoiceNumber = 5000");
    // The next number follows the highest one issued, 1000 + 1 = 1001. The company's new setting
    // of 5000 is looked at only while nothing has been issued.
    EXPECT_TRUE(
        refusedByTrigger(db,
                         "UPDATE invoice SET status = 'issued', number = 5000 WHERE id = 'second'",
                         "Fakturanumret måste vara nästa i serien."));
    issue(db, "second", 1001);
    // Reads every number, including NULLs, so it also shows that the refused attempts left nothing
    // behind.
    EXPECT_EQ(db.fetchAll<std::int64_t>("SELECT number FROM invoice ORDER BY number"),
              (std::vector<std::int64_t>{1000, 1001}));
}

// Shows that a rule changes with the schema: the same bill and the same statements are refused
// before the later migrations and accepted after them.
TEST(SupplierBillTriggersTest, BeforeReversalsAPaidBillIsFinalEvenAfterItsPaymentIsCorrected)
{
    // Stops after the named migration, so the older triggers are the ones in force until migrate()
    // is called again below.
    SchemaDatabase database("008_bank_and_reminders");
    auto& db = database.db();
    db.execute("INSERT INTO fiscalYear VALUES ('fy', '2025-01-01', '2025-12-31', 'open')");
    draft(db, "payment", "fy", "A", "2025-03-01", {100, -100});
    post(db, "payment", 1);
    // A posted voucher that reverses the payment. Under the older rules this does not help: the
    // bill stays locked for as long as its paidVoucherId is set.
    draft(db, "correction", "fy", "A", "2025-03-02", {-100, 100}, "payment");
    post(db, "correction", 2);
    // Inserted with its payment already linked. Being the only bill, it can be addressed by the
    // statements below without a WHERE clause.
    db.execute(
        "INSERT INTO supplierBill (id, supplier, invoiceDate, dueDate, amount, paidVoucherId, "
        "createdAt) VALUES ('bill', 'Leverantör AB', '2025-02-01', '2025-03-01', 100, 'payment', "
        "'x')");
    EXPECT_TRUE(refusedByTrigger(
        db, "UPDATE supplierBill SET amount = 1", "En betald leverantörsfaktura kan inte ändras."));
    EXPECT_TRUE(refusedByTrigger(
        db, "DELETE FROM supplierBill", "En betald leverantörsfaktura kan inte tas bort."));

    // Without a name it runs all the remaining migrations on the same open database, with the paid
    // bill and its reversed payment already in it, as happens to an existing company file.
    migrate(db);
    // The link to the reversed payment may still be in place here; no statement of the test clears
    // it. The change passes because the payment has a posted reversal.
    db.execute("UPDATE supplierBill SET amount = 1");
    db.execute("DELETE FROM supplierBill");
    EXPECT_TRUE(isSound(db));
}

} // namespace
} // namespace varnolt
