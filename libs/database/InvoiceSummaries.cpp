/*
 * Assembles invoice summaries from separate reads: the invoices with their details, the payments
 * that still stand, the linked documents, the VAT codes and the amounts booked per account.
 * invoiceSummaries() gathers these for one invoice family or for all invoices and hands them to
 * InvoiceSummary::build(). One cut-off day goes to both payment reads, so that the payments and
 * the booked amounts describe the same day.
 */
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/books/Attachment.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Invoices.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"
#include "database/internal/tables/VatTables.h"

namespace varnolt {

namespace {

// A payment is undone by a posted correction of its voucher; it then counts nowhere.
constexpr std::string_view notReversed =
    "NOT EXISTS (SELECT 1 FROM voucher r WHERE r.reversesVoucherId = p.voucherId"
    " AND r.status = 'posted')";

std::unordered_map<Uuid, Attachment> invoiceDocuments(sqlite::Connection& connection)
{
    auto statement = connection.prepare("SELECT d.invoiceId, a.* FROM invoiceDocument d JOIN "
                                        "attachment a ON a.id = d.attachmentId");
    std::unordered_map<Uuid, Attachment> documents;
    std::optional<RowDecoder<Attachment>> decoder;
    while (statement.step()) {
        // The decoder is built once, on the first row, and reused for the rest; with no rows it is
        // not built.
        if (!decoder) {
            decoder.emplace(statement);
        }
        // Column 0 is the invoice id from the link table, selected ahead of the attachment's own
        // columns. A later row for the same invoice replaces the earlier one.
        documents.insert_or_assign(statement.column<Uuid>(0), (*decoder)(statement));
    }
    return documents;
}

} // namespace

// Sums the payment vouchers' lines per account under the family's root, so a credit note's
// payments land with the invoice it credits. If B credits A, a line of 500 from A's payment and
// one of -200 from B's on the same account give 300 under A.
std::unordered_map<Uuid, std::map<std::int64_t, Money>>
bookedByPayments(sqlite::Connection& connection, const std::optional<Day>& through)
{
    // CROSS JOIN keeps SQLite's order: from the few payments to their lines, where it would
    // otherwise scan every voucher line of the books for a payment.
    auto statement = connection.prepare(
        "SELECT COALESCE(i.creditsInvoiceId, i.id) AS root, l.account, SUM(l.amount) AS amount\n"
        "FROM invoicePayment p\n"
        "CROSS JOIN invoice i ON i.id = p.invoiceId\n"
        "CROSS JOIN voucherLine l ON l.voucherId = p.voucherId\n"
        "WHERE l.position > 0\n"
        "AND (? IS NULL OR p.date <= ?)\n"
        "AND "
        + std::string(notReversed)
        + "\n"
          "GROUP BY root, l.account");
    // One value fills both placeholders: when absent, the IS NULL test lets all dates through; a
    // day keeps payments up to and including it.
    statement.bindAll(through, through);
    std::unordered_map<Uuid, std::map<std::int64_t, Money>> booked;
    while (statement.step()) {
        // GROUP BY yields each pair of root and account once, so plain assignment overwrites
        // nothing.
        booked[statement.column<Uuid>(0)][statement.column<std::int64_t>(1)] =
            statement.column<Money>(2);
    }
    return booked;
}

std::vector<InvoicePayment> unreversedPayments(sqlite::Connection& connection,
                                               const std::optional<Day>& paidThrough)
{
    auto payments = fetchAll<InvoicePayment>(
        connection, "SELECT p.* FROM invoicePayment p WHERE " + std::string(notReversed));
    // Only later payments are dropped; the cut-off day itself stays, matching the date test in
    // bookedByPayments().
    if (paidThrough) {
        std::erase_if(payments, [&](const InvoicePayment& p) { return p.date > *paidThrough; });
    }
    return payments;
}

std::vector<InvoiceSummary> invoiceSummaries(sqlite::Connection& connection,
                                             const std::optional<Uuid>& family,
                                             const std::optional<Day>& paidThrough)
{
    std::vector<InvoiceDetail> details;
    // `number IS NULL` is 0 for numbered invoices and 1 for the others: the numbered come first,
    // highest number first, then the unnumbered, latest created first.
    constexpr std::string_view order = " ORDER BY number IS NULL, number DESC, createdAt DESC";
    if (family) {
        // The family's root: the invoice a credit note credits, else the id itself (also when no
        // invoice has it).
        const auto credited = connection.fetchOne<std::optional<Uuid>>(
            "SELECT creditsInvoiceId FROM invoice WHERE id = ?", *family);
        // The outer optional is empty when no row was found, the inner one when creditsInvoiceId
        // is NULL; either way the given id is the root.
        const Uuid root = credited.value_or(std::nullopt).value_or(*family);
        details = fetchInvoiceDetails(connection,
                                      "SELECT * FROM invoice WHERE id = ? OR creditsInvoiceId = ?"
                                          + std::string(order),
                                      root,
                                      root);
    } else {
        details = fetchInvoiceDetails(connection, "SELECT * FROM invoice" + std::string(order));
    }
    // The reads from here on are not narrowed to the family; only `details` is.
    const auto payments = unreversedPayments(connection, paidThrough);
    const auto documents = invoiceDocuments(connection);
    const auto codes = fetchAll<VatCode>(connection);
    const auto booked = bookedByPayments(connection, paidThrough);
    return InvoiceSummary::build(details, codes, payments, documents, booked);
}

std::optional<InvoiceSummary> AppDatabase::invoiceSummary(const Uuid& id) const
{
    return read(*this, [&](sqlite::Connection& connection) -> std::optional<InvoiceSummary> {
        // Passing the id as a family also loads the credited invoice and its credit notes, so the
        // summary is built from the whole family before the one asked for is picked out.
        auto summaries = invoiceSummaries(connection, id, std::nullopt);
        for (auto& summary : summaries) {
            if (summary.id() == id) {
                return std::move(summary);
            }
        }
        return std::nullopt;
    });
}

DatabaseObservation<std::vector<InvoiceSummary>> AppDatabase::observeInvoices() const
{
    return observe<std::vector<InvoiceSummary>>(
        *this,
        [](sqlite::Connection& connection) {
            return invoiceSummaries(connection, std::nullopt, std::nullopt);
        },
        true);
}

DatabaseObservation<std::vector<InvoicePayment>> AppDatabase::observeInvoicePayments() const
{
    return observe<std::vector<InvoicePayment>>(
        *this,
        [](sqlite::Connection& connection) {
            return fetchAll<InvoicePayment>(connection, "SELECT * FROM invoicePayment");
        },
        true);
}

} // namespace varnolt
