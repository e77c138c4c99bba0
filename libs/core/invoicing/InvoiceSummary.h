#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/books/Attachment.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/CashMethodRules.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceTotals.h"
#include "core/vat/VatCode.h"

namespace varnolt {

// The computed list row of one invoice or credit note. Every issued member of a family carries
// the family's balance and position; totals, payments and credit notes are the member's own.
struct InvoiceSummary
{
    InvoiceDetail detail;
    // Empty when they cannot be computed.
    InvoiceTotals totals;
    // For a draft: its own total, nothing credited or paid.
    InvoiceBalance balance;
    // Registered on this invoice itself, in input order.
    std::vector<InvoicePayment> payments;
    // The archived invoice or credit-note file.
    std::optional<Attachment> document;
    // On a credit note: the number of the invoice it credits, when that is known and numbered.
    std::optional<std::int64_t> creditedInvoiceNumber;
    // The issued credit notes of this invoice, without lines, in input order.
    std::vector<Invoice> creditNotes;
    InvoiceFamilyPosition position;

    [[nodiscard]] const Uuid& id() const { return detail.invoice.id; }

    [[nodiscard]] const Invoice& invoice() const { return detail.invoice; }

    [[nodiscard]] InvoiceState state(Day today) const
    {
        return invoiceState(invoice(), balance, today);
    }

    // An issued invoice with something left to credit: its issued credit notes take back less
    // than its total, whatever has been paid. False for drafts, credit notes and totals that do
    // not fit.
    [[nodiscard]] bool canBeCredited() const;

    // One summary per detail, in the order of `details`. `booked` holds, per family (the id of its
    // invoice), what the family's posted, unreversed payment vouchers booked per account. An
    // invoice whose totals cannot be computed gets empty totals. Invoice ids must be unique.
    [[nodiscard]] static std::vector<InvoiceSummary>
    build(const std::vector<InvoiceDetail>& details,
          const std::vector<VatCode>& codes,
          const std::vector<InvoicePayment>& payments,
          const std::unordered_map<Uuid, Attachment>& documents,
          const std::unordered_map<Uuid, std::map<std::int64_t, Money>>& booked);

    friend bool operator==(const InvoiceSummary&, const InvoiceSummary&) = default;
};

} // namespace varnolt
