/*
 * Exercises the life of an invoice on a database: drafts are saved, issued, paid, reminded,
 * credited and given a stored PDF. Drafts can be changed freely and write no audit rows; issuing
 * fixes the number and the parties, and corrections then go through a credit note. Under the cash
 * method vouchers come from payments, so the tests derive expected voucher lines from the share of
 * the invoice that was paid. Refused calls share one prepared database and are checked against
 * snapshots of it. The Swedish texts are compared word for word, so a changed message must be
 * changed here as well.
 */
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/invoicing/InvoiceError.h"
#include "core/invoicing/LatePayment.h"
#include "database/AppDatabase.h"
#include "database/InvoicingFixture.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::invoiceLine;
using ::varnolt::testing::utc;
using Lines = std::vector<std::pair<std::int64_t, Money>>;

class InvoicesTest : public testing::InvoicingFixture
{};

using testing::bytes;

// Draft, issue, partial payment, reminder, credit note and refund of one invoice on the cash
// method: nothing is booked at issue, each payment books its share of revenue and VAT.
TEST_F(InvoicesTest, InvoiceLifeOnACompanyFile)
{
    const Customer customer = saveCustomer();
    // 10 x 10000 plus 25 % VAT is 125000, and 50000 plus 12 % is 56000. The total is 181000, which
    // the audit text shows as 1810.00 kr.
    const InvoiceDetail draft = saveInvoiceDraft(
        customer,
        {invoiceLine("Konsulttimme", 10, 10000, "MP1"), invoiceLine("Handbok", 1, 50000, "MP2")});

    const Invoice invoice = db.issueInvoice(draft.id());
    EXPECT_EQ(invoice.number, 1001);
    EXPECT_EQ(invoice.status, InvoiceStatus::issued);
    EXPECT_EQ(invoice.issuedAt, clock.now());
    EXPECT_TRUE(vouchers().empty()) << "the cash method books nothing at issue";
    const AuditEvent issued = lastAudit();
    EXPECT_EQ(issued.kind, AuditKind::invoiceIssued);
    EXPECT_EQ(issued.summary,
              "Utfärdade faktura 1001 till Kund AB, 1810.00 kr, förfaller 2025-04-04");
    EXPECT_EQ(issued.entityId, invoice.id.text());

    clock.set(utc("2025-03-20 10:00:00"));
    // Exactly half of 181000, so each account gets half of its part: revenue of 100000 and 50000
    // gives 50000 and 25000, VAT of 25000 and 6000 gives 12500 and 3000. These credits add up to
    // the 90500 debited on 1930.
    const Voucher paid = db.registerPayment(invoice.id, Money{90500}, day("2025-03-20"), 1930);
    EXPECT_EQ(paid.series, VoucherSeries::invoices);
    // Vouchers are numbered within their own series, apart from the invoice numbers that begin at
    // 1001 here.
    EXPECT_EQ(paid.number, 1);
    EXPECT_EQ(paid.date, day("2025-03-20"));
    EXPECT_EQ(paid.text, "Inbetalning faktura 1001");
    EXPECT_EQ(paid.counterparty, "Kund AB");
    EXPECT_EQ(linesOf(paid.id),
              (Lines{{1930, Money{90500}},
                     {3001, Money{-50000}},
                     {2611, Money{-12500}},
                     {3002, Money{-25000}},
                     {2621, Money{-3000}}}));
    auto summary = db.invoiceSummary(invoice.id).value();
    EXPECT_EQ(summary.balance, (InvoiceBalance{Money{181000}, Money{0}, Money{90500}}));
    EXPECT_EQ(summary.state(day("2025-03-20")), InvoiceState::partlyPaid);

    clock.set(utc("2025-04-20 10:00:00"));
    // The rate is in hundredths of a percent, so 1000 is 10 %. From the due date 4 April to 20
    // April is 16 days: 90500 x 0.10 x 16 / 365 = 396.7, rounded to 397.
    const Money interest =
        LatePayment::interest(Money{90500}, VatRate{1000}, invoice.dueDate, day("2025-04-20"));
    EXPECT_EQ(interest, Money{397});
    const InvoiceReminder reminder{Uuid::random(),
                                   invoice.id,
                                   day("2025-04-20"),
                                   day("2025-04-30"),
                                   VatRate{1000},
                                   interest,
                                   LatePayment::reminderFee,
                                   std::nullopt};
    // Interest and fee stay on the reminder: the invoice balance read further down still has a
    // total of 181000.
    EXPECT_EQ(db.createReminder(reminder), reminder);
    EXPECT_EQ(lastAudit().summary,
              "Skickade påminnelse för faktura 1001, ränta 3.97 kr, avgift 60.00 kr");
    db.storeReminderDocument(reminder.id, bytes("%PDF påminnelse"), "Påminnelse faktura 1001.pdf");
    // Storing the PDF is what links an attachment to the reminder, which was created without one.
    EXPECT_TRUE(db.observeReminders().current().at(0).attachmentId.has_value());

    // The proposal credits the whole invoice by negating each quantity, and it is dated by the
    // clock. It is not stored yet, so it must be saved before it can be issued by id.
    InvoiceDetail creditNote = db.makeCreditNote(invoice.id);
    EXPECT_EQ(creditNote.invoice.creditsInvoiceId, invoice.id);
    EXPECT_EQ(creditNote.invoice.note, "Kreditering av faktura 1001.");
    EXPECT_EQ(creditNote.invoice.issueDate, day("2025-04-20"));
    ASSERT_EQ(creditNote.lines.size(), 2u);
    EXPECT_EQ(creditNote.lines[0].quantity, Quantity::units(-10));
    EXPECT_EQ(creditNote.lines[1].quantity, Quantity::units(-1));
    db.saveInvoiceDraft(creditNote);
    const Invoice credited = db.issueInvoice(creditNote.id());
    EXPECT_EQ(credited.number, 1002);
    // A credit note is not due: its row names no due date.
    EXPECT_EQ(lastAudit().summary, "Utfärdade kreditfaktura 1002 till Kund AB, -1810.00 kr");
    // 181000 - 181000 - 90500 leaves -90500. The customer has paid more than is now owed, which
    // makes the state `refundDue`.
    summary = db.invoiceSummary(invoice.id).value();
    EXPECT_EQ(summary.balance, (InvoiceBalance{Money{181000}, Money{-181000}, Money{90500}}));
    EXPECT_EQ(summary.state(day("2025-04-20")), InvoiceState::refundDue);

    // A refund is a payment with a negative amount, registered on the credit note. Its voucher
    // repeats the first one with opposite signs, and the amount paid for the family returns to
    // 90500 - 90500 = 0.
    const Voucher refund = db.registerPayment(credited.id, Money{-90500}, day("2025-04-22"), 1930);
    EXPECT_EQ(refund.text, "Återbetalning kreditfaktura 1002");
    EXPECT_EQ(refund.number, 2);
    EXPECT_EQ(linesOf(refund.id),
              (Lines{{1930, Money{-90500}},
                     {3001, Money{50000}},
                     {2611, Money{12500}},
                     {3002, Money{25000}},
                     {2621, Money{3000}}}));
    summary = db.invoiceSummary(invoice.id).value();
    EXPECT_EQ(summary.balance.remaining(), Money::zero);
    EXPECT_EQ(summary.creditNotes.size(), 1u);
    EXPECT_EQ(db.invoiceSummary(credited.id)->payments.size(), 1u);
}

TEST_F(InvoicesTest, DraftsAreStoredAsDraftsWithTheirLinesInOrder)
{
    const Customer customer = saveCustomer();
    // Counted after the customer is saved, so the comparison at the end measures the draft calls
    // alone.
    const auto auditBefore = auditCount();
    InvoiceDetail detail = saveInvoiceDraft(customer, {});
    // Status, number and seller are not the caller's to choose: saving stores a draft without a
    // number and with the company as seller, whatever the passed detail says.
    detail.invoice.status = InvoiceStatus::issued;
    detail.invoice.number = 77;
    detail.invoice.seller.name = "Någon annan AB";
    auto first = invoiceLine("Rad ett", 1, 100);
    // Position and invoice id are also set by the save. The order in the vector decides, so
    // positions 7 and 3 become 0 and 1 and the rows are not swapped.
    first.position = 7;
    first.invoiceId = Uuid::random();
    auto second = invoiceLine("Rad två", 2, 200);
    second.position = 3;
    detail.lines = {first, second};
    db.saveInvoiceDraft(detail);

    auto stored = db.invoiceSummary(detail.id()).value().detail;
    EXPECT_EQ(stored.invoice.status, InvoiceStatus::draft);
    EXPECT_EQ(stored.invoice.number, std::nullopt);
    EXPECT_EQ(stored.invoice.seller, company);
    ASSERT_EQ(stored.lines.size(), 2u);
    EXPECT_EQ(stored.lines[0].description, "Rad ett");
    EXPECT_EQ(stored.lines[0].position, 0);
    EXPECT_EQ(stored.lines[0].invoiceId, detail.id());
    EXPECT_EQ(stored.lines[1].description, "Rad två");
    EXPECT_EQ(stored.lines[1].position, 1);

    // A save replaces the full set of lines: a line missing from the detail is removed, and the
    // one that stays keeps its id.
    detail.lines = {second};
    db.saveInvoiceDraft(detail);
    stored = db.invoiceSummary(detail.id()).value().detail;
    ASSERT_EQ(stored.lines.size(), 1u);
    EXPECT_EQ(stored.lines[0].id, second.id);

    detail.lines.clear();
    db.saveInvoiceDraft(detail);
    EXPECT_TRUE(db.invoiceSummary(detail.id()).value().detail.lines.empty());

    // Deleting an unknown draft is silently accepted, unlike deleting an issued invoice, which is
    // refused.
    db.deleteInvoiceDraft(Uuid::random());
    db.deleteInvoiceDraft(detail.id());
    EXPECT_EQ(db.invoiceSummary(detail.id()), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoiceLine"), 0);
    EXPECT_EQ(auditCount(), auditBefore) << "drafts write no audit rows";
}

TEST_F(InvoicesTest, IssuingTakesTheNextNumberAndTheCurrentParties)
{
    Customer customer = saveCustomer();
    const auto draft = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 10000)});
    const auto deleted = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 10000)});
    // Numbers are given at issue, so a deleted draft leaves no gap in the series.
    db.deleteInvoiceDraft(deleted.id());
    // A draft as a screen shows it, issued after its parties changed.
    const InvoiceDetail shown =
        db.invoiceSummary(saveInvoiceDraft(customer, {invoiceLine("Tjänst", 2, 5000)}).id())
            ->detail;

    customer.name = "Kund AB (nytt namn)";
    db.save(customer);
    Company moved = company;
    moved.streetAddress = "Nya gatan 5";
    db.save(moved);

    const Invoice first = db.issueInvoice(draft.id());
    EXPECT_EQ(first.number, 1001);
    // The draft was saved under the old name and address. Both parties are read again at issue and
    // then kept on the invoice.
    EXPECT_EQ(first.buyer, customer);
    EXPECT_EQ(first.seller, moved);
    EXPECT_EQ(db.invoiceSummary(first.id)->invoice(), first);

    const Invoice second = issuedInvoice(customer);
    EXPECT_EQ(second.number, 1002);
    auto note = db.makeCreditNote(first.id);
    db.saveInvoiceDraft(note);
    EXPECT_EQ(db.issueInvoice(note.id()).number, 1003) << "credit notes share the series";

    // A credit note prepared later carries today's seller and the credited invoice's buyer.
    Company renamed = moved;
    renamed.name = "Bolaget i Lund AB";
    db.save(renamed);
    Customer again = customer;
    again.city = "Malmö";
    db.save(again);
    // The buyer is copied from the credited invoice, so the later move to Malmö does not show,
    // while the seller is the company as it is now. The note is only prepared here and takes no
    // number, so 1004 is still free for the next issue.
    const auto later = db.makeCreditNote(second.id);
    EXPECT_EQ(later.invoice.seller, renamed);
    EXPECT_EQ(later.invoice.buyer, second.buyer);
    EXPECT_EQ(later.invoice.customerId, second.buyer.id);

    // This call compares the draft with what the caller saw before issuing it. Changed parties
    // must not count as a difference, or an edit to a customer would block the issue of drafts
    // already on screen.
    const Invoice asShown = db.issueSeenInvoiceDraft(shown);
    EXPECT_EQ(asShown.number, 1004);
    EXPECT_EQ(asShown.buyer, again) << "the parties are taken anew, not compared";
    EXPECT_EQ(asShown.seller, renamed);
}

TEST_F(InvoicesTest, EveryRefusalWithItsMessageChangesNothing)
{
    const Customer customer = saveCustomer();
    const Invoice invoice = issuedInvoice(customer);
    const InvoiceDetail issuedDetail = db.invoiceSummary(invoice.id)->detail;
    const InvoiceDetail draft = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 10000)});
    const InvoiceDetail empty = saveInvoiceDraft(customer, {});
    InvoiceDetail lateDue = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 10000)});
    // Saving accepts a due date before the issue date; the check is made at issue.
    lateDue.invoice.dueDate = day("2025-03-04");
    db.saveInvoiceDraft(lateDue);
    auto creditNote = db.makeCreditNote(invoice.id);
    db.saveInvoiceDraft(creditNote);
    const Invoice credited = db.issueInvoice(creditNote.id());
    // The invoice is already credited in full by now. Another credit note can still be prepared
    // and saved, and the remaining amount is checked only when it is issued.
    auto secondCredit = db.makeCreditNote(invoice.id);
    db.saveInvoiceDraft(secondCredit);
    // 4 units at 10000 plus 25 % VAT leave 50000 open, the amount the payment cases are measured
    // against.
    const Invoice open = issuedInvoice(customer, 4);
    // A customer deleted by another program while its draft was being written.
    const Customer gone = saveCustomer();
    // The copy in memory outlives both its stored draft and its customer. It serves two cases:
    // saving it fails on the missing customer, and issuing it as seen fails on the missing draft.
    InvoiceDetail forGone = saveInvoiceDraft(gone, {invoiceLine("Tjänst", 1, 10000)});
    db.deleteInvoiceDraft(forGone.id());
    // Deletes the row with plain SQL, past the `db` calls, the way another program would.
    AppDatabaseAccess::writer(db).write([&](sqlite::Connection& connection) {
        connection.execute("DELETE FROM customer WHERE id = ?", gone.id);
    });

    const std::string alreadyIssued =
        "Fakturan är redan utfärdad och kan inte ändras. Kreditera den i stället.";
    // This message also answers an attempt to credit a credit note and to store a document for an
    // unknown id, whereas most other calls with an unknown id answer "Hittades inte.".
    const std::string notIssued = "Fakturan är inte utfärdad än.";
    const std::string changedSince = "Utkastet har ändrats i ett annat program sedan det visades "
                                     "här. Se över det som det ser ut nu och utfärda igen.";
    const std::string wrongSign = "En betalning ska ha samma tecken som fakturan (negativ för "
                                  "återbetalning på kreditfaktura).";

    // One refused call. The cases run in order on the same database, so a call that changed
    // anything would disturb the ones after it.
    struct Case
    {
        const char* name;
        // Captures the local invoices by reference, so it must run while they are in scope.
        std::function<void()> call;
        // The complete text of the error, not a part of it.
        std::string message;
    };

    const Case cases[] = {
        {"issue twice", [&] { db.issueInvoice(invoice.id); }, alreadyIssued},
        {"save for a customer deleted meanwhile",
         [&] { db.saveInvoiceDraft(forGone); },
         "Kunden finns inte längre: den har tagits bort under tiden. Välj en annan kund. Inget "
         "har sparats."},
        {"save over issued", [&] { db.saveInvoiceDraft(issuedDetail); }, alreadyIssued},
        {"delete issued", [&] { db.deleteInvoiceDraft(invoice.id); }, alreadyIssued},
        {"credit a draft", [&] { db.makeCreditNote(draft.id()); }, notIssued},
        {"credit a credit note", [&] { db.makeCreditNote(credited.id); }, notIssued},
        {"credit unknown", [&] { db.makeCreditNote(Uuid::random()); }, "Hittades inte."},
        {"issue unknown", [&] { db.issueInvoice(Uuid::random()); }, "Hittades inte."},
        {"issue without lines", [&] { db.issueInvoice(empty.id()); }, "Fakturan har inga rader."},
        {"due before issue",
         [&] { db.issueInvoice(lateDue.id()); },
         "Förfallodagen ligger före fakturadatum."},
        {"credit more than remains",
         [&] { db.issueInvoice(secondCredit.id()); },
         "Kreditfakturan krediterar mer än vad som återstår av fakturan."},
        // Saved and issued in one write: a refused issue stores not even the draft.
        {"save and issue a new credit note for more than remains",
         [&] { db.issueInvoice(db.makeCreditNote(invoice.id)); },
         "Kreditfakturan krediterar mer än vad som återstår av fakturan."},
        {"save and issue a new invoice without lines",
         [&] {
             // A new id means nothing is stored for this invoice, so the call has to save before
             // it can issue. The refusal must undo that save, or the list of invoices would have
             // grown.
             InvoiceDetail fresh = empty;
             fresh.invoice.id = Uuid::random();
             db.issueInvoice(fresh);
         },
         "Fakturan har inga rader."},
        {"save and issue a draft changed to fall due before issue",
         [&] {
             // The draft exists already. After the refusal it must have its old due date and note,
             // which the comparison of the invoices checks.
             InvoiceDetail changed = draft;
             changed.invoice.dueDate = day("2025-03-04");
             changed.invoice.note = "Ändrad";
             db.issueInvoice(changed);
         },
         "Förfallodagen ligger före fakturadatum."},
        // Issued only as the caller showed it: another program's change is not issued unseen.
        {"issue a draft whose message changed since it was shown",
         [&] {
             // The stored draft has another note than the one the caller claims to have seen,
             // which looks the same as a change made elsewhere.
             InvoiceDetail seen = draft;
             seen.invoice.note = "Som det visades";
             db.issueSeenInvoiceDraft(seen);
         },
         changedSince},
        {"issue a draft whose line changed since it was shown",
         [&] {
             InvoiceDetail seen = draft;
             // The stored line costs 10000, so the comparison has to cover the lines as well as
             // the invoice itself.
             seen.lines[0].unitPrice = Money{9000};
             db.issueSeenInvoiceDraft(seen);
         },
         changedSince},
        {"issue a draft removed since it was shown",
         [&] { db.issueSeenInvoiceDraft(forGone); },
         "Utkastet har tagits bort i ett annat program sedan det visades här."},
        {"issue as shown an invoice issued since",
         [&] { db.issueSeenInvoiceDraft(issuedDetail); },
         alreadyIssued},
        {"pay a draft",
         [&] { db.registerPayment(draft.id(), Money{100}, day("2025-03-06"), 1930); },
         notIssued},
        {"pay unknown",
         [&] { db.registerPayment(Uuid::random(), Money{100}, day("2025-03-06"), 1930); },
         "Hittades inte."},
        {"pay zero",
         [&] { db.registerPayment(open.id, Money{0}, day("2025-03-06"), 1930); },
         wrongSign},
        {"refund on an invoice",
         [&] { db.registerPayment(open.id, Money{-100}, day("2025-03-06"), 1930); },
         wrongSign},
        {"pay a credit note",
         [&] { db.registerPayment(credited.id, Money{100}, day("2025-03-06"), 1930); },
         wrongSign},
        {"pay more than open",
         [&] { db.registerPayment(open.id, Money{50001}, day("2025-03-06"), 1930); },
         "Beloppet är större än det som återstår att betala."},
        {"pay outside every year",
         [&] { db.registerPayment(open.id, Money{100}, day("2030-01-05"), 1930); },
         "Det finns inget räkenskapsår för 2030-01-05. Lägg till det under Inställningar → "
         "Räkenskapsår."},
        {"pay into an unknown account",
         [&] { db.registerPayment(open.id, Money{100}, day("2025-03-06"), 1999); },
         "Konto 1999 finns inte i kontoplanen."},
        {"document of a draft",
         [&] { db.storeInvoiceDocument(draft.id(), bytes("%PDF")); },
         notIssued},
        {"document of unknown",
         [&] { db.storeInvoiceDocument(Uuid::random(), bytes("%PDF")); },
         notIssued},
    };

    // Snapshots are taken after the preparation, which has itself written audit rows and invoices.
    const auto auditBefore = auditCount();
    const auto invoicesBefore = db.observeInvoices().current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catches the common base class because the cases fail with different error types. A call
        // that returns is reported as a failure, and the checks below still run for it.
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(auditCount(), auditBefore);
        // The prepared invoices were issued under the cash method and never paid, so no voucher
        // may exist at any point.
        EXPECT_TRUE(vouchers().empty());
        EXPECT_EQ(db.observeInvoices().current(), invoicesBefore);
        EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), 0);
    }
}

// A company file whose method is the invoice method (which no set-up stores) neither issues nor
// takes payments: the method has no booking rules.
TEST_F(InvoicesTest, TheInvoiceMethodIsRefused)
{
    const Customer customer = saveCustomer();
    // Must be issued before the method is changed, since issuing is refused from then on.
    const Invoice invoice = issuedInvoice(customer);
    const auto draft = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 10000)});
    execute("UPDATE company SET accountingMethod = 'invoice'");

    try {
        db.issueInvoice(draft.id());
        ADD_FAILURE() << "issued";
    } catch (const BookkeepingError& error) {
        EXPECT_EQ(error.errorCase(),
                  BookkeepingErrorCase(
                      BookkeepingError::AccountingMethodNotAvailable{AccountingMethod::invoice}));
        EXPECT_STREQ(error.what(), "Faktureringsmetoden stöds inte ännu.");
    }
    // The payment is refused with another error than the issue: `NotFound`, not
    // `AccountingMethodNotAvailable`.
    EXPECT_THAT([&] { db.registerPayment(invoice.id, Money{100}, day("2025-03-06"), 1930); },
                testing::ThrowsCase<BookkeepingError>(BookkeepingError::NotFound{}));
    // The refused issue leaves the draft as a draft, and neither call has written a voucher.
    EXPECT_EQ(db.invoiceSummary(draft.id())->invoice().status, InvoiceStatus::draft);
    EXPECT_TRUE(vouchers().empty());
}

TEST_F(InvoicesTest, PaymentsUpToTheOpenAmount)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    db.registerPayment(invoice.id, Money{50000}, day("2025-03-10"), 1930);
    // 50000 + 75000 is exactly the 125000 owed. The second payment goes to another money account,
    // so the two can be told apart in the sums below.
    db.registerPayment(invoice.id, Money{75000}, day("2025-03-11"), 1910);
    const auto summary = db.invoiceSummary(invoice.id).value();
    EXPECT_EQ(summary.balance.remaining(), Money::zero);
    EXPECT_EQ(summary.state(day("2025-03-11")), InvoiceState::paid);
    EXPECT_EQ(summary.payments.size(), 2u);
    // With nothing left open, even the smallest amount is too much.
    EXPECT_THAT([&] { db.registerPayment(invoice.id, Money{1}, day("2025-03-12"), 1930); },
                testing::ThrowsCase<InvoiceError>(InvoiceError::PaymentExceedsBalance{}));

    // The two payment vouchers together book exactly the invoice's revenue and VAT.
    std::map<std::int64_t, Money> booked;
    // Sums per account over both vouchers; a missing account starts at zero. Rounding each share
    // on its own could lose a unit, so the total must come back to exactly 100000 revenue and
    // 25000 VAT.
    for (const auto& detail : vouchers()) {
        for (const auto& line : detail.lines) {
            booked[line.account] += line.amount;
        }
    }
    EXPECT_EQ(booked,
              (std::map<std::int64_t, Money>{{1910, Money{75000}},
                                             {1930, Money{50000}},
                                             {2611, Money{-25000}},
                                             {3001, Money{-100000}}}));
}

TEST_F(InvoicesTest, TheDocumentIsStoredOnce)
{
    const Customer customer = saveCustomer();
    const Invoice first = issuedInvoice(customer);
    const Invoice second = issuedInvoice(customer);

    db.storeInvoiceDocument(first.id, bytes("%PDF faktura"));
    // A second document for the same invoice is ignored without an error. The first bytes are the
    // ones kept: storing them again for the other invoice below adds no attachment.
    db.storeInvoiceDocument(first.id, bytes("%PDF en annan"));
    const auto document = db.invoiceSummary(first.id)->document.value();
    EXPECT_EQ(document.originalFilename, "Faktura 1001.pdf");
    EXPECT_EQ(document.contentType, "com.adobe.pdf");
    EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoiceDocument"), 1);

    // The same bytes for another invoice are stored once and linked to both.
    db.storeInvoiceDocument(second.id, bytes("%PDF faktura"));
    // Both invoices share one attachment, so the document is equal in full, including the file
    // name it got from the first invoice.
    EXPECT_EQ(db.invoiceSummary(second.id)->document, document);
    EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoiceDocument"), 2);
    EXPECT_TRUE(db.observeInbox().current().empty()) << "an invoice's PDF is not in the inbox";
}

TEST_F(InvoicesTest, CustomersAreListedByNameIgnoringCase)
{
    testing::Collected<Listed<Customer>> customers;
    customers.start(db.observeCustomers());
    // Saved first and then made inactive, to show that an inactive customer is still listed.
    Customer inactive = saveCustomer("östgöta bygg");
    inactive.isActive = false;
    db.save(inactive);
    saveCustomer("Zeta AB");
    saveCustomer("alfa AB");
    saveCustomer("Åkeri AB");

    std::vector<std::string> names;
    for (const auto& customer : db.observeCustomers().current()) {
        names.push_back(customer.name);
    }
    // Ordering by bytes would put "Zeta AB" before "alfa AB". Å and Ö come after Z, as in the
    // Swedish alphabet.
    EXPECT_EQ(names, (std::vector<std::string>{"alfa AB", "Zeta AB", "Åkeri AB", "östgöta bygg"}));

    // A save that changes nothing delivers nothing new.
    const auto before = customers.settled(db).size();
    db.save(inactive);
    EXPECT_EQ(customers.settled(db).size(), before);
    EXPECT_EQ(customers.settled(db).back(), db.observeCustomers().current());
}

} // namespace
} // namespace varnolt
