#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/bank/BankTransaction.h"
#include "core/books/Ledger.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/SupplierBill.h"

namespace varnolt {

// A proposal for what an imported bank row records: an issued invoice it pays, an unpaid supplier
// bill it pays, or a posted line on the bank account that already records it.
struct BankMatch
{
    // In case order: invoice, supplierBill, voucher.
    std::variant<InvoiceSummary, SupplierBill, LedgerLine> match;

    [[nodiscard]] const InvoiceSummary* invoice() const
    {
        return std::get_if<InvoiceSummary>(&match);
    }

    [[nodiscard]] const SupplierBill* supplierBill() const
    {
        return std::get_if<SupplierBill>(&match);
    }

    [[nodiscard]] const LedgerLine* voucher() const { return std::get_if<LedgerLine>(&match); }

    // "invoice-<id>", "bill-<id>" or "voucher-<voucher id>": two matching lines of one voucher
    // share an id.
    [[nodiscard]] std::string id() const;
    // "Inbetalning av faktura 12 från Kund AB", "Betalning av Elbolaget AB faktura 4711",
    // "Redan bokförd: A12 2024-03-05 Hyra".
    [[nodiscard]] std::string title() const;

    // How far a matching line's day may lie from the transaction's, either side: eleven days in
    // all, both ends included.
    static constexpr std::int64_t windowDays = 5;

    // Exact to the öre. Money in proposes issued, non-credit invoices whose family is open by
    // exactly the amount; money out (or zero) proposes unpaid bills of the negated amount. Then,
    // either way, lines on the transaction's account with the same signed amount dated within
    // five days either side, whose voucher is not linked to a bank row yet. Input order is kept.
    [[nodiscard]] static std::vector<BankMatch>
    suggestions(const BankTransaction& transaction,
                const std::vector<InvoiceSummary>& invoices,
                const std::vector<SupplierBill>& bills,
                const std::vector<LedgerLine>& bankLines,
                const std::unordered_set<Uuid>& linkedVoucherIds);

    friend bool operator==(const BankMatch&, const BankMatch&) = default;
};

} // namespace varnolt
