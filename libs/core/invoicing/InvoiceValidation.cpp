/*
 * Decides whether an invoice or credit note may be issued, throwing at the first rule it breaks.
 * The checks go from the seller and buyer through the dates to each line's VAT code, and only then
 * to the total, which needs codes that are known to exist. An ordinary invoice is done once its
 * total is positive; a credit note is also held against the invoice it credits and that invoice's
 * earlier credit notes.
 */
#include "core/invoicing/InvoiceValidation.h"

#include <map>
#include <string>

#include "core/foundation/Text.h"
#include "core/invoicing/InvoiceTotals.h"

namespace varnolt {

namespace {

// The result points into `codes` and is null when the id is missing. With a repeated id the first
// entry wins.
const VatCode* findCode(const std::vector<VatCode>& codes, const std::string& id)
{
    for (const auto& code : codes)
        if (code.id == id)
            return &code;
    return nullptr;
}

void validateLine(const InvoiceLine& line,
                  const Invoice& invoice,
                  const std::vector<VatCode>& codes)
{
    if (text::isBlank(line.description))
        throw InvoiceError(InvoiceError::LineWithoutDescription{});
    const VatCode* code = findCode(codes, line.vatCodeId);
    if (!code)
        throw InvoiceError(InvoiceError::UnknownVatCode{line.vatCodeId});
    // Without a base account InvoiceTotals::creditParts() would leave the line's base out of the
    // booking.
    if (code->direction != VatDirection::sale || !code->baseAccount)
        throw InvoiceError(InvoiceError::NotASalesCode{code->id});
    // The delivery date decides which codes apply, not the issue date.
    if (!code->isValid(invoice.deliveryDate))
        throw InvoiceError(InvoiceError::VatCodeNotValid{code->name, invoice.deliveryDate});
    // A seller without VAT registration may still use codes with a zero rate.
    if (code->rate.basisPoints != 0 && !invoice.seller.isVatRegistered())
        throw InvoiceError(InvoiceError::VatWithoutRegistration{});
    if (code->requiresBuyerVatNumber() && text::isBlank(invoice.buyer.vatNumber))
        throw InvoiceError(InvoiceError::BuyerVatNumberRequired{code->name});
}

// Per code, the credited invoice's line amounts less every credit note's must stay at zero or
// above: a code the invoice does not use cannot be credited at all. Rounding takes no part.
void validateCreditedAmounts(const InvoiceDetail& creditNote,
                             const InvoiceDetail& credited,
                             const std::vector<InvoiceDetail>& earlierCredits)
{
    // Credit notes carry negative amounts, so plain addition gives what is left. For an invoice of
    // 1000 with 600 already credited, a new credit of 400 leaves 0 and passes, while 500 leaves
    // −100 and is refused.
    std::map<std::string, Money> left;
    const auto add = [&](const InvoiceDetail& detail) {
        for (const auto& line : detail.lines)
            left[line.vatCodeId] += line.amount();
    };
    add(credited);
    for (const auto& earlier : earlierCredits)
        add(earlier);
    add(creditNote);
    // The test is per code, so room left on one code cannot cover too large a credit on another.
    for (const auto& [code, amount] : left)
        if (amount < Money::zero)
            throw InvoiceError(InvoiceError::CreditExceedsInvoice{});
}

} // namespace

void InvoiceValidation::validate(const InvoiceDetail& detail,
                                 const std::vector<VatCode>& codes,
                                 const std::optional<InvoiceDetail>& credited,
                                 const std::vector<InvoiceDetail>& earlierCredits)
{
    const Invoice& invoice = detail.invoice;
    const Company& seller = invoice.seller;
    // Name and organisation number are tested for emptiness only, not trimmed.
    if (seller.name.empty() || seller.addressLines().empty() || seller.organizationNumber.empty())
        throw InvoiceError(InvoiceError::SellerIncomplete{
            seller.name.empty(), seller.addressLines().empty(), seller.organizationNumber.empty()});
    if (seller.legalForm == LegalForm::limitedCompany
        && (!seller.registeredOffice || text::isBlank(*seller.registeredOffice)))
        throw InvoiceError(InvoiceError::RegisteredOfficeMissing{});
    // A credit note asks for no payment; an invoice names where to pay.
    if (!invoice.isCreditNote() && text::isBlank(seller.bankgiro) && text::isBlank(seller.plusgiro)
        && text::isBlank(seller.iban))
        throw InvoiceError(InvoiceError::NoPaymentAccount{});
    if (text::isBlank(invoice.buyer.name) || invoice.buyer.addressLines().empty())
        throw InvoiceError(InvoiceError::BuyerIncomplete{text::isBlank(invoice.buyer.name),
                                                         invoice.buyer.addressLines().empty()});
    if (detail.lines.empty())
        throw InvoiceError(InvoiceError::NoLines{});
    // Payment due on the issue date itself is accepted.
    if (invoice.dueDate < invoice.issueDate)
        throw InvoiceError(InvoiceError::DueBeforeIssue{});
    for (const auto& line : detail.lines)
        validateLine(line, invoice, codes);

    // The total includes the rounding: an invoice of 0.40 kr that rounds to whole kronor comes to
    // zero and is refused below.
    const Money total =
        InvoiceTotals::compute(detail.lines, codes, invoice.roundsToWholeKronor).total();

    if (!invoice.isCreditNote()) {
        if (total <= Money::zero)
            throw InvoiceError(InvoiceError::InvoiceMustBePositive{});
        return;
    }
    // This must come before `credited` is dereferenced for the amounts. A draft or another credit
    // note cannot be credited.
    if (!credited || !credited->invoice.isIssued() || credited->invoice.isCreditNote())
        throw InvoiceError(InvoiceError::CreditedInvoiceMissing{});
    if (total >= Money::zero)
        throw InvoiceError(InvoiceError::CreditNoteMustBeNegative{});
    validateCreditedAmounts(detail, *credited, earlierCredits);
}

} // namespace varnolt
