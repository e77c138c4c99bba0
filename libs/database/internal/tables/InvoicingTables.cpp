/*
 * Joins invoices with their lines: the lines of the whole list are fetched grouped by invoice id,
 * then moved into one detail per invoice in the order given. Looking up a single invoice runs the
 * same path with a list of at most a few rows and gives nullopt when none matches.
 */
#include "database/internal/tables/InvoicingTables.h"

#include <utility>

#include "database/internal/tables/RelatedRows.h"

namespace varnolt {

std::vector<InvoiceDetail> invoiceDetails(sqlite::Connection& connection,
                                          std::vector<Invoice> invoices)
{
    auto lines = sqlite::fetchGrouped<InvoiceLine>(connection,
                                                   "invoiceLine",
                                                   "invoiceId",
                                                   "position, rowid",
                                                   sqlite::idsOf(invoices),
                                                   &InvoiceLine::invoiceId);
    std::vector<InvoiceDetail> details;
    details.reserve(invoices.size());
    for (auto& invoice : invoices) {
        // Copied first, because the invoice is moved into the detail before its lines are taken.
        const Uuid id = invoice.id;
        details.push_back(InvoiceDetail{std::move(invoice), sqlite::takeGroup(lines, id)});
    }
    return details;
}

std::optional<InvoiceDetail> fetchInvoiceDetail(sqlite::Connection& connection, const Uuid& id)
{
    auto details = fetchInvoiceDetails(connection, "SELECT * FROM invoice WHERE id = ?", id);
    if (details.empty()) {
        return std::nullopt;
    }
    return std::move(details.front());
}

} // namespace varnolt
