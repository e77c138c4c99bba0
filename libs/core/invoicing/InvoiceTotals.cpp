/*
 * Turns invoice lines into totals per VAT code, and those totals into the credit parts of the
 * invoice's booking. compute() sums the lines per code and takes VAT once on each sum; net(),
 * vat(), total() and creditParts() then derive their results from the stored groups and rounding
 * alone. requireAmountsInBooks() runs the same computation to hold each amount against the limit
 * of the books.
 */
#include "core/invoicing/InvoiceTotals.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/books/BookkeepingError.h"
#include "core/foundation/Error.h"
#include "core/invoicing/InvoiceError.h"

namespace varnolt {

namespace {

// The öre rounding goes to this account.
constexpr std::int64_t roundingAccount = 3740;

} // namespace

InvoiceTotals InvoiceTotals::compute(const std::vector<InvoiceLine>& lines,
                                     const std::vector<VatCode>& codes,
                                     bool roundsToWholeKronor)
{
    // The views point into the strings of `codes` and `lines`, so both vectors must stay unchanged
    // while these containers are in use.
    std::unordered_set<std::string_view> known;
    for (const auto& code : codes)
        known.insert(code.id);

    std::unordered_map<std::string_view, Money> bases;
    for (const auto& line : lines) {
        if (!known.contains(line.vatCodeId))
            throw InvoiceError(InvoiceError::UnknownVatCode{line.vatCodeId});
        bases[line.vatCodeId] += line.amount();
    }

    InvoiceTotals totals;
    for (const auto& code : codes) {
        // Looking up with find() rather than [] keeps a code that no line names from getting an
        // empty group.
        const auto it = bases.find(code.id);
        if (it == bases.end())
            continue;
        totals.groups.push_back(Group{code, it->second, code.rate.vatOnTopOf(it->second)});
        // A repeated id (which the company database never holds) must not count the lines twice.
        bases.erase(it);
    }

    if (roundsToWholeKronor) {
        Money unrounded = Money::zero;
        for (const auto& group : totals.groups)
            unrounded += group.base + group.vat;
        // An unrounded total of 100.40 kr gives a rounding of −0.40, which total() adds back to
        // reach 100.
        totals.rounding = unrounded.roundedToKronor() - unrounded;
    }
    return totals;
}

void InvoiceTotals::requireAmountsInBooks(const std::vector<InvoiceLine>& lines,
                                          const std::vector<VatCode>& codes,
                                          bool roundsToWholeKronor)
{
    const auto require = [](Money amount) {
        if (!amount.fitsInBooks())
            throw BookkeepingError(BookkeepingError::AmountTooLarge{});
    };
    // An overflow anywhere in the arithmetic means the amount is also too large for the books, so
    // both end in the same error.
    try {
        for (const InvoiceLine& line : lines) {
            require(line.unitPrice);
            require(line.amount());
        }
        InvoiceTotals totals;
        try {
            totals = compute(lines, codes, roundsToWholeKronor);
        } catch (const InvoiceError&) {
            // A code the company lacks: issuing names it.
            return;
        }
        for (const Group& group : totals.groups) {
            require(group.base);
            require(group.vat);
        }
        require(totals.total());
    } catch (const ArithmeticError&) {
        throw BookkeepingError(BookkeepingError::AmountTooLarge{});
    }
}

Money InvoiceTotals::net() const
{
    Money sum = Money::zero;
    for (const auto& group : groups)
        sum += group.base;
    return sum;
}

Money InvoiceTotals::vat() const
{
    Money sum = Money::zero;
    for (const auto& group : groups)
        sum += group.vat;
    return sum;
}

Money InvoiceTotals::total() const
{
    return net() + vat() + rounding;
}

std::vector<InvoiceFamilyPositionPart> InvoiceTotals::creditParts() const
{
    std::vector<InvoiceFamilyPositionPart> parts;
    for (const auto& group : groups) {
        // Debit is positive, so a base of 1000 with VAT 250 gives −1000 and −250. When the code
        // has both accounts, the parts add up to −total().
        if (group.code.baseAccount && !group.base.isZero())
            parts.push_back({*group.code.baseAccount, -group.base});
        if (group.code.outputVatAccount && !group.vat.isZero())
            parts.push_back({*group.code.outputVatAccount, -group.vat});
    }
    if (!rounding.isZero())
        parts.push_back({roundingAccount, -rounding});
    return parts;
}

} // namespace varnolt
