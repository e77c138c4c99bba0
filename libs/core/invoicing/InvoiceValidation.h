#pragma once

#include <optional>
#include <vector>

#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceError.h"
#include "core/vat/VatCode.h"

namespace varnolt {

// The checks an invoice or credit note must pass before it is issued.
namespace InvoiceValidation {

// Returns when `detail` may be issued; otherwise throws the InvoiceError of the first failing
// check. `codes` are all the company's VAT codes; for a credit note, `credited` is the invoice it
// names (absent when there is none) and `earlierCredits` the issued credit notes of that invoice.
void validate(const InvoiceDetail& detail,
              const std::vector<VatCode>& codes,
              const std::optional<InvoiceDetail>& credited,
              const std::vector<InvoiceDetail>& earlierCredits);

} // namespace InvoiceValidation

} // namespace varnolt
