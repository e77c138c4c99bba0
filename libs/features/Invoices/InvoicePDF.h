#pragma once

#include <optional>
#include <vector>

#include <QByteArray>

#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceTotals.h"

namespace varnolt::InvoicePDF {

// The lines of each page: 16 on the first, 30 on each further one; at least one page, none empty
// after the first.
std::vector<std::vector<InvoiceLine>> paginate(const std::vector<InvoiceLine>& lines);

// The invoice or credit note as A4 pages in one PDF. Prints the seller and buyer as stored on the
// invoice; `totals` are the whole invoice's, `creditedNumber` the number a credit note credits.
// Empty when the PDF cannot be made.
QByteArray render(const InvoiceDetail& detail,
                  const InvoiceTotals& totals,
                  std::optional<std::int64_t> creditedNumber);

} // namespace varnolt::InvoicePDF
