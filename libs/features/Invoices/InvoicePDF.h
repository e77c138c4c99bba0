#pragma once

#include <optional>
#include <vector>

#include <QByteArray>

#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceTotals.h"

namespace varnolt::InvoicePDF {

// The lines of each page: at most 16 on the first and 30 on each further one, and no more than
// stand on the page at its own size beside what it carries (the buyer and facts on the first, the
// totals and the payment box on the last), so that wrapped descriptions go on to the next page
// rather than shrink the print. A line that does not stand on a page even alone gets a page of its
// own. At least one page, none empty after the first.
std::vector<std::vector<InvoiceLine>> paginate(const InvoiceDetail& detail,
                                               const InvoiceTotals& totals,
                                               std::optional<std::int64_t> creditedNumber);

// The invoice or credit note as A4 pages in one PDF. Prints the seller and buyer as stored on the
// invoice; `totals` are the whole invoice's, `creditedNumber` the number a credit note credits.
// Empty when the PDF cannot be made.
QByteArray render(const InvoiceDetail& detail,
                  const InvoiceTotals& totals,
                  std::optional<std::int64_t> creditedNumber);

} // namespace varnolt::InvoicePDF
