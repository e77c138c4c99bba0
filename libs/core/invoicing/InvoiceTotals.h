#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/Money.h"
#include "core/invoicing/Invoice.h"
#include "core/vat/VatCode.h"

namespace varnolt {

// One account's amount of an invoice family, signed as on a voucher line
// (InvoiceFamilyPosition::Part).
struct InvoiceFamilyPositionPart
{
    std::int64_t account = 0;
    Money amount;

    friend bool operator==(const InvoiceFamilyPositionPart&,
                           const InvoiceFamilyPositionPart&) = default;
};

// The totals of one invoice per VAT code, with the öre rounding to whole kronor. Never stored:
// computed again whenever needed.
struct InvoiceTotals
{
    struct Group
    {
        VatCode code;
        // The sum of the line amounts with this code, without VAT.
        Money base;
        // VAT on top of the base at the code's rate.
        Money vat;

        friend bool operator==(const Group&, const Group&) = default;
    };

    // One per code the lines name, in the order of the code list.
    std::vector<Group> groups;
    // Zero unless the invoice rounds to whole kronor; then what brings the total to them.
    Money rounding;

    // One group per code that a line names (also when its lines sum to zero), in the order of
    // `codes`; VAT on each summed base, half away from zero; with `roundsToWholeKronor` the
    // rounding of the whole total to kronor. The first line whose code is not in `codes` throws
    // InvoiceError::UnknownVatCode; amounts outside the range throw ArithmeticError.
    [[nodiscard]] static InvoiceTotals compute(const std::vector<InvoiceLine>& lines,
                                               const std::vector<VatCode>& codes,
                                               bool roundsToWholeKronor);

    // Refuses (BookkeepingError::AmountTooLarge) what an invoice would bring into the books beyond
    // Money::largestInBooks: a unit price, a line's amount, and, where every code is known, a base,
    // a VAT amount or the total.
    static void requireAmountsInBooks(const std::vector<InvoiceLine>& lines,
                                      const std::vector<VatCode>& codes,
                                      bool roundsToWholeKronor);

    [[nodiscard]] Money net() const;
    [[nodiscard]] Money vat() const;
    // net + VAT + rounding.
    [[nodiscard]] Money total() const;

    // The credit side per account, in group order: (base account, −base) and (output VAT account,
    // −VAT) for each group where the code has the account and the amount is not zero, then
    // (3740, −rounding). Not merged per account.
    [[nodiscard]] std::vector<InvoiceFamilyPositionPart> creditParts() const;

    friend bool operator==(const InvoiceTotals&, const InvoiceTotals&) = default;
};

} // namespace varnolt
