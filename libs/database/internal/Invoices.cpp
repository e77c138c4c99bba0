/*
 * Saves, credits, issues and documents invoices and books the payments made on them. The
 * AppDatabase methods open a read or write and hand its connection to free functions that do the
 * checks and the SQL, so that a draft, its number, its voucher and its audit entry share one
 * write. Issuing starts from the stored draft, fixes seller and buyer, validates, numbers, and
 * then posts what the company's accounting method asks for. A payment is held against the
 * invoice's summary first and posted through the same voucher helper. Storing a document is the
 * exception: it looks, imports and links in separate steps and looks again before linking.
 */
#include "database/internal/Invoices.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "core/books/BookkeepingError.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/Text.h"
#include "core/invoicing/InvoiceError.h"
#include "core/invoicing/InvoiceTotals.h"
#include "core/invoicing/InvoiceValidation.h"
#include "database/AppDatabase.h"
#include "database/AttachmentStore.h"
#include "database/DatabaseError.h"
#include "database/SeenDraft.h"
#include "database/internal/Access.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/YearEndGuard.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"
#include "database/internal/tables/VatTables.h"

namespace varnolt {

namespace {

// The query names no key, so the books are taken to hold one company row. registerPayment calls
// this directly instead of requireCompany, since it folds a missing company and a missing method
// into one error.
std::optional<Company> fetchCompany(sqlite::Connection& connection)
{
    return fetchOne<Company>(connection, "SELECT * FROM company LIMIT 1");
}

Company requireCompany(sqlite::Connection& connection)
{
    auto company = fetchCompany(connection);
    if (!company) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    return std::move(*company);
}

// Both ends count as inside: a year from 1 January to 31 December contains both of those days.
// Should two years overlap, the one that starts first wins. The column name is quoted because END
// is an SQL keyword.
std::optional<FiscalYear> fiscalYearContaining(sqlite::Connection& connection, Day day)
{
    return fetchOne<FiscalYear>(
        connection,
        "SELECT * FROM fiscalYear WHERE start <= ? AND \"end\" >= ? ORDER BY start LIMIT 1",
        day,
        day);
}

// Drafts a voucher in series F on `date` with these lines and posts it in the same transaction.
Voucher postInvoiceVoucher(const AppDatabase& database,
                           sqlite::Connection& connection,
                           Day date,
                           std::string text,
                           std::string counterparty,
                           const std::vector<BookingLine>& lines)
{
    // The year follows from the date alone and is looked up before anything is written, so a date
    // outside all years throws with no draft left behind.
    const auto year = fiscalYearContaining(connection, date);
    if (!year) {
        throw BookkeepingError(BookkeepingError::NoFiscalYear{date});
    }
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = year->id;
    detail.voucher.series = VoucherSeries::invoices;
    detail.voucher.date = date;
    detail.voucher.text = std::move(text);
    detail.voucher.counterparty = std::move(counterparty);
    detail.voucher.status = VoucherStatus::draft;
    detail.voucher.createdAt = AppDatabaseAccess::clock(database).now();
    std::int64_t position = 0;
    for (const auto& [account, amount] : lines) {
        detail.lines.push_back(VoucherLine{
            Uuid::random(), detail.voucher.id, position++, account, amount, std::string()});
    }
    // Copied before the detail is moved from, as post needs the id afterwards.
    const Uuid id = detail.voucher.id;
    // post finds the voucher by its id, so the draft has to be stored first.
    saveDraft(database, connection, std::move(detail));
    return post(database, connection, id);
}

std::vector<VatCode> allVatCodes(sqlite::Connection& connection)
{
    return fetchAll<VatCode>(connection);
}

// Writes the header and replaces all lines of a draft. The checks stand before the first write,
// and the caller's status, number and seller are not taken over but set here.
void saveInvoiceDraftIn(sqlite::Connection& connection, const InvoiceDetail& detail)
{
    // The stored row decides, not the status in `detail`: a caller may still hold a draft copy of
    // an invoice issued since, and saving that copy would wipe its number.
    const auto stored = fetchByKey<Invoice>(connection, detail.invoice.id);
    if (stored && stored->isIssued()) {
        throw InvoiceError(InvoiceError::AlreadyIssued{});
    }
    // The customer chosen may have been deleted meanwhile, here or in another program.
    if (!fetchByKey<Customer>(connection, detail.invoice.customerId)) {
        throw RecordNotFoundError("customer", "id = " + detail.invoice.customerId.text());
    }
    // Called only for what it throws; it stands before the first write so that refused amounts
    // leave the stored draft as it was.
    InvoiceTotals::requireAmountsInBooks(
        detail.lines, allVatCodes(connection), detail.invoice.roundsToWholeKronor);
    Invoice invoice = detail.invoice;
    // Whatever the caller passed, a saved draft has no number; issueInvoiceIn alone gives one.
    invoice.status = InvoiceStatus::draft;
    invoice.number = std::nullopt;
    invoice.seller = requireCompany(connection);
    varnolt::save(connection, invoice);
    // Lines are deleted and inserted anew rather than matched. A draft cut from three lines to two
    // thus keeps no stale third line, and positions run 0, 1 again.
    connection.execute("DELETE FROM invoiceLine WHERE invoiceId = ?", invoice.id);
    std::int64_t position = 0;
    // Taken by value, so that the invoice id and position can be set without touching the caller's
    // detail.
    for (InvoiceLine line : detail.lines) {
        line.invoiceId = invoice.id;
        line.position = position++;
        insert(connection, line);
    }
}

} // namespace

// Drafts and credit notes.

void AppDatabase::saveInvoiceDraft(const InvoiceDetail& detail) const
{
    write(*this, [&](sqlite::Connection& connection) { saveInvoiceDraftIn(connection, detail); });
}

// A missing draft is no error, so deleting twice is quiet. An issued invoice is refused: the next
// number is the highest issued one plus 1, so deleting the newest would hand its number out again.
void AppDatabase::deleteInvoiceDraft(const Uuid& id) const
{
    write(*this, [&](sqlite::Connection& connection) {
        const auto stored = fetchByKey<Invoice>(connection, id);
        if (!stored) {
            return;
        }
        if (stored->isIssued()) {
            throw InvoiceError(InvoiceError::AlreadyIssued{});
        }
        deleteByKey<Invoice>(connection, id);
    });
}

// Only builds the note inside a read and stores nothing; it exists in the books once the caller
// saves or issues the returned detail.
InvoiceDetail AppDatabase::makeCreditNote(const Uuid& invoiceId) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        const auto credited = fetchInvoiceDetail(connection, invoiceId);
        if (!credited) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        Company company = requireCompany(connection);
        const Invoice& original = credited->invoice;
        // A draft and a credit note give the same error: a credit note cannot itself be credited.
        if (!original.isIssued() || original.isCreditNote()) {
            throw InvoiceError(InvoiceError::NotIssued{});
        }
        // One clock reading serves both the dates and createdAt, so they cannot fall on either
        // side of midnight.
        const Instant now = AppDatabaseAccess::clock(*this).now();
        const Day today = Day::fromInstant(now);

        InvoiceDetail note;
        Invoice& invoice = note.invoice;
        invoice.id = Uuid::random();
        invoice.status = InvoiceStatus::draft;
        // issueInvoiceIn follows this link to load the credited invoice and its earlier credits
        // for validation.
        invoice.creditsInvoiceId = original.id;
        invoice.customerId = original.buyer.id;
        // Buyer and seller are filled in for the unsaved note; issueInvoiceIn sets both again from
        // the customer and company rows of that moment.
        invoice.buyer = original.buyer;
        invoice.seller = std::move(company);
        invoice.issueDate = today;
        invoice.deliveryDate = original.deliveryDate;
        invoice.dueDate = today;
        invoice.yourReference = original.yourReference;
        invoice.ourReference = original.ourReference;
        invoice.note =
            "Kreditering av faktura " + std::to_string(original.number.value_or(0)) + ".";
        invoice.roundsToWholeKronor = original.roundsToWholeKronor;
        invoice.createdAt = now;
        std::int64_t position = 0;
        // The sign goes on the quantity, not the price: 3 units at 100 become -3 units at 100,
        // which makes -300. Each line gets an id of its own, so the credited invoice's lines are
        // not overwritten.
        for (const auto& line : credited->lines) {
            note.lines.push_back(InvoiceLine{Uuid::random(),
                                             invoice.id,
                                             position++,
                                             line.description,
                                             -line.quantity,
                                             line.unit,
                                             line.unitPrice,
                                             line.vatCodeId});
        }
        return note;
    });
}

// Issuing.

namespace {

// Issues the stored draft `id` inside the caller's write.
Invoice issueInvoiceIn(const AppDatabase& database, sqlite::Connection& connection, const Uuid& id)
{
    // Everything that can refuse the invoice itself runs on the stored draft before `update`, the
    // first write here. The totals, the number and the voucher all build on what those checks let
    // through.
    auto detail = fetchInvoiceDetail(connection, id);
    if (!detail) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    Company company = requireCompany(connection);
    auto customer = fetchByKey<Customer>(connection, detail->invoice.customerId);
    if (!customer) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    Invoice& invoice = detail->invoice;
    if (invoice.isIssued()) {
        throw InvoiceError(InvoiceError::AlreadyIssued{});
    }
    const AccountingMethodRules* methodRules = rules(company.accountingMethod);
    if (methodRules == nullptr) {
        throw BookkeepingError(
            BookkeepingError::AccountingMethodNotAvailable{company.accountingMethod});
    }
    // Tested with the invoice date here and with the payment date in registerPayment, since those
    // are the dates their vouchers get.
    requireNoYearEndAccrual(connection, YearEndAccrual::Kind::receivables, invoice.issueDate);

    // The invoice carries its own copies of seller and buyer, read now and stored by `update`
    // below, so later edits of the company or customer rows do not reach them.
    invoice.seller = company;
    invoice.buyer = *customer;
    const auto codes = allVatCodes(connection);
    std::optional<InvoiceDetail> credited;
    std::vector<InvoiceDetail> earlierCredits;
    // Only issued credits are collected. The note being issued is still stored as a draft and so
    // is not counted among its own predecessors. If the credited invoice is gone, `credited` stays
    // empty and goes to the validation like that.
    if (invoice.creditsInvoiceId) {
        credited = fetchInvoiceDetail(connection, *invoice.creditsInvoiceId);
        if (credited) {
            earlierCredits = fetchInvoiceDetails(
                connection,
                "SELECT * FROM invoice WHERE creditsInvoiceId = ? AND status = 'issued'",
                credited->invoice.id);
        }
    }
    InvoiceValidation::validate(*detail, codes, credited, earlierCredits);
    const InvoiceTotals totals =
        InvoiceTotals::compute(detail->lines, codes, invoice.roundsToWholeKronor);

    // MAX over no rows still returns one row holding NULL, hence the nested optional: the outer
    // level means no row, the inner one NULL. Both collapse to "no number yet" in the next step.
    const auto highest = connection.fetchOne<std::optional<std::int64_t>>(
        "SELECT MAX(number) FROM invoice WHERE status = 'issued'");
    const auto highestNumber = highest.value_or(std::nullopt);
    // With 41 as the highest number the next is 42; with none issued, the company's first number
    // is used, and it has no effect after that. Credit notes lie in the same table and draw from
    // the same series. checkedAdd keeps the sum from overflowing.
    invoice.number =
        highestNumber ? varnolt::detail::checkedAdd(*highestNumber, 1) : company.firstInvoiceNumber;
    invoice.status = InvoiceStatus::issued;
    invoice.issuedAt = AppDatabaseAccess::clock(database).now();
    update(connection, invoice);

    const auto lines = methodRules->linesOnIssue(invoice, totals);
    // An empty list means that the method books nothing at issue, so no voucher is posted. The
    // same rules are asked again in registerPayment when money moves.
    if (!lines.empty()) {
        postInvoiceVoucher(database,
                           connection,
                           invoice.issueDate,
                           invoice.title() + " " + customer->name,
                           customer->name,
                           lines);
    }

    // A credit note is paid back, not due: it names no due date.
    std::string summary = "Utfärdade " + unicode::lowercased(invoice.title()) + " till "
                          + customer->name + ", " + totals.total().decimalString() + " kr";
    if (!invoice.isCreditNote())
        summary += ", förfaller " + invoice.dueDate.description();
    appendAudit(database, connection, AuditKind::invoiceIssued, summary, entityId(invoice.id));
    return invoice;
}

} // namespace

Invoice AppDatabase::issueInvoice(const Uuid& id) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        return issueInvoiceIn(*this, connection, id);
    });
}

// Saves the given draft over the stored one and issues it within one write, so no other write can
// come between the two steps.
Invoice AppDatabase::issueInvoice(const InvoiceDetail& draft) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        saveInvoiceDraftIn(connection, draft);
        return issueInvoiceIn(*this, connection, draft.invoice.id);
    });
}

// Issues only if the stored draft still shows what the caller saw. Comparison and issuing share
// one write, so the draft cannot change in between.
Invoice AppDatabase::issueSeenInvoiceDraft(const InvoiceDetail& seen) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        const auto stored = fetchInvoiceDetail(connection, seen.invoice.id);
        // Tested before the comparison, so that an invoice issued meanwhile is reported as issued
        // and not as changed.
        if (stored && stored->invoice.isIssued()) {
            throw InvoiceError(InvoiceError::AlreadyIssued{});
        }
        if (!stored || !showsTheSame(*stored, seen)) {
            // The flag is true when the draft is gone and false when it merely differs.
            throw InvoiceDraftChangedError(!stored);
        }
        return issueInvoiceIn(*this, connection, seen.invoice.id);
    });
}

// Runs in three steps: look in a read, import the file, link it in a write. A second call for the
// same invoice returns early and leaves the linked document alone.
void AppDatabase::storeInvoiceDocument(const Uuid& invoiceId,
                                       std::span<const std::uint8_t> pdf) const
{
    struct Found
    {
        std::optional<Invoice> invoice;
        bool hasDocument = false;
    };

    // Both rows are fetched in one read, so they describe the same moment.
    const Found found = read(*this, [&](sqlite::Connection& connection) {
        return Found{fetchByKey<Invoice>(connection, invoiceId),
                     fetchByKey<InvoiceDocument>(connection, invoiceId).has_value()};
    });
    if (!found.invoice || !found.invoice->isIssued()) {
        throw InvoiceError(InvoiceError::NotIssued{});
    }
    if (found.hasDocument) {
        return;
    }
    const AttachmentImport imported =
        importAttachment(pdf, found.invoice->title() + ".pdf", UniformType::pdf());
    write(*this, [&](sqlite::Connection& connection) {
        // A concurrent call may have linked its copy meanwhile; the first link stays.
        if (!fetchByKey<InvoiceDocument>(connection, invoiceId)) {
            insert(connection, InvoiceDocument{invoiceId, imported.attachment.id});
        }
    });
}

// Payments.

Voucher registerPayment(const AppDatabase& database,
                        sqlite::Connection& connection,
                        const Uuid& invoiceId,
                        Money amount,
                        Day date,
                        std::int64_t paymentAccount)
{
    const auto company = fetchCompany(connection);
    const AccountingMethodRules* methodRules = company ? rules(company->accountingMethod) : nullptr;
    if (methodRules == nullptr) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    // The family of an invoice includes its credit notes, so the entry with the very id asked for
    // has to be picked out. No date limit is given: payments of every date count, also those dated
    // after this one.
    const auto summaries = invoiceSummaries(connection, invoiceId, std::nullopt);
    const auto summary = std::find_if(
        summaries.begin(), summaries.end(), [&](const auto& s) { return s.id() == invoiceId; });
    if (summary == summaries.end()) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    const Invoice& invoice = summary->invoice();
    if (!invoice.isIssued()) {
        throw InvoiceError(InvoiceError::NotIssued{});
    }
    if (amount.isZero()) {
        throw InvoiceError(InvoiceError::PaymentHasWrongSign{});
    }
    const Money total = summary->totals.total();
    // The amount must have the sign of the total. With a total of 1000, 400 passes and -100
    // throws; with -500, -500 passes and 100 throws. On a total of zero a positive amount throws
    // here, while a negative one goes on to the balance check.
    if ((amount > Money::zero && total <= Money::zero)
        || (amount < Money::zero && total > Money::zero)) {
        throw InvoiceError(InvoiceError::PaymentHasWrongSign{});
    }
    const Money open = summary->balance.remaining();
    // Each sign is held against the open balance on its own side. Of 1000 with 600 paid, 400 is
    // open: 400 passes and 401 throws. Of a credit note with -500 open, -500 passes and -501
    // throws.
    if ((amount > Money::zero && amount > open) || (amount < Money::zero && amount < open)) {
        throw InvoiceError(InvoiceError::PaymentExceedsBalance{});
    }
    requireNoYearEndAccrual(connection, YearEndAccrual::Kind::receivables, date);

    const auto lines = methodRules->linesOnPayment(summary->position, amount, paymentAccount);
    const std::string text = (amount > Money::zero ? "Inbetalning " : "Återbetalning ")
                             + unicode::lowercased(invoice.title());
    Voucher voucher =
        postInvoiceVoucher(database, connection, date, text, invoice.buyer.name, lines);
    // Inserted after posting because the row needs the voucher's id. That link also decides
    // whether the payment counts: once a posted correction reverses the voucher, the balance
    // leaves the payment out.
    insert(connection, InvoicePayment{Uuid::random(), invoice.id, date, amount, voucher.id});
    return voucher;
}

Voucher AppDatabase::registerPayment(const Uuid& invoiceId,
                                     Money amount,
                                     Day date,
                                     std::int64_t paymentAccount) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        // Qualified, because the bare name would find this member and not the free function.
        return varnolt::registerPayment(*this, connection, invoiceId, amount, date, paymentAccount);
    });
}

} // namespace varnolt
