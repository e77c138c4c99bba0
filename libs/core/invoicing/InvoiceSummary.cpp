/*
 * Builds the list rows for invoices and credit notes, and tells whether an invoice can still be
 * credited. build first indexes totals, payments and issued credit notes by invoice id, then walks
 * the details in order and assembles one summary each. An invoice and its issued credit notes form
 * a family, keyed by the invoice's id, whose balance is worked out once and shared by its issued
 * members. Drafts stand alone with their own total. The indexes hold pointers into the caller's
 * details, so these must stay unchanged during the call.
 */
#include "core/invoicing/InvoiceSummary.h"

#include "core/foundation/Error.h"
#include "core/invoicing/InvoiceError.h"

namespace varnolt {

namespace {

InvoiceTotals totalsOrEmpty(const InvoiceDetail& detail, const std::vector<VatCode>& codes)
{
    // The two calls with discarded results are made for their exceptions: a sum that does not fit
    // shows up here, where it costs one row its totals, instead of later in build. Exceptions of
    // other types pass through.
    try {
        InvoiceTotals totals =
            InvoiceTotals::compute(detail.lines, codes, detail.invoice.roundsToWholeKronor);
        // Totals whose total or merged credit parts leave the range cannot be summarised either;
        // one such draft must not make the whole list fail.
        (void)totals.total();
        (void)InvoiceFamilyPosition::fromTotals({totals}, {}, Money::zero);
        return totals;
    } catch (const InvoiceError&) {
        return {};
    } catch (const ArithmeticError&) {
        return {};
    }
}

} // namespace

std::vector<InvoiceSummary>
InvoiceSummary::build(const std::vector<InvoiceDetail>& details,
                      const std::vector<VatCode>& codes,
                      const std::vector<InvoicePayment>& payments,
                      const std::unordered_map<Uuid, Attachment>& documents,
                      const std::unordered_map<Uuid, std::map<std::int64_t, Money>>& booked)
{
    std::unordered_map<Uuid, InvoiceTotals> totalsById;
    std::unordered_map<Uuid, const Invoice*> invoicesById;
    for (const auto& detail : details) {
        // Each detail gets an entry even when its totals fail, which is what lets the later at()
        // lookups succeed.
        totalsById.emplace(detail.invoice.id, totalsOrEmpty(detail, codes));
        invoicesById.emplace(detail.invoice.id, &detail.invoice);
    }

    std::unordered_map<Uuid, std::vector<InvoicePayment>> paymentsByInvoice;
    for (const auto& payment : payments)
        paymentsByInvoice[payment.invoiceId].push_back(payment);

    // Draft credit notes belong to no family.
    std::unordered_map<Uuid, std::vector<const Invoice*>> creditNotesByInvoice;
    for (const auto& detail : details)
        if (detail.invoice.creditsInvoiceId && detail.invoice.isIssued())
            creditNotesByInvoice[*detail.invoice.creditsInvoiceId].push_back(&detail.invoice);

    // Sums the payments registered on one invoice or credit note; without any, the sum is zero.
    const auto paidOn = [&](const Uuid& invoiceId) {
        Money sum = Money::zero;
        if (const auto it = paymentsByInvoice.find(invoiceId); it != paymentsByInvoice.end())
            for (const auto& payment : it->second)
                sum += payment.amount;
        return sum;
    };

    struct Family
    {
        InvoiceBalance balance;
        // The invoice's own totals come first when it is among the details, followed by those of
        // its credit notes in input order.
        std::vector<InvoiceTotals> totals;
    };

    std::unordered_map<Uuid, Family> families;
    // Computes a family on first request and keeps it for its other members. The returned
    // reference stays valid as more families are added, because unordered_map does not move its
    // elements when it rehashes.
    const auto familyOf = [&](const Uuid& familyId) -> const Family& {
        if (const auto it = families.find(familyId); it != families.end())
            return it->second;
        Family family;
        // The credited invoice may be absent from the details. Its total is then not added, but
        // its payments and credit notes still count.
        if (const auto it = totalsById.find(familyId); it != totalsById.end()) {
            family.balance.total = it->second.total();
            family.totals.push_back(it->second);
        }
        family.balance.paid = paidOn(familyId);
        if (const auto it = creditNotesByInvoice.find(familyId); it != creditNotesByInvoice.end()) {
            for (const Invoice* creditNote : it->second) {
                const InvoiceTotals& creditTotals = totalsById.at(creditNote->id);
                // Credit totals are added with their own sign, so a negative credit note lowers
                // what the family owes. Payments on the credit note, where refunds are negative,
                // join the same paid sum.
                family.balance.credited += creditTotals.total();
                family.balance.paid += paidOn(creditNote->id);
                family.totals.push_back(creditTotals);
            }
        }
        return families.emplace(familyId, std::move(family)).first->second;
    };

    std::vector<InvoiceSummary> summaries;
    summaries.reserve(details.size());
    for (const auto& detail : details) {
        const Invoice& invoice = detail.invoice;
        // A credit note belongs to the family of the invoice it credits, any other invoice to its
        // own.
        const Uuid familyId = invoice.creditsInvoiceId.value_or(invoice.id);
        InvoiceSummary summary;
        summary.detail = detail;
        summary.totals = totalsById.at(invoice.id);

        // A draft credit note must not show or affect the balance of the invoice it refers to, so
        // only issued members look up the family.
        if (invoice.isIssued()) {
            const Family& family = familyOf(familyId);
            summary.balance = family.balance;
            // Booked amounts are kept per family, so a credit note is looked up under its
            // invoice's id. No entry means nothing booked.
            const auto it = booked.find(familyId);
            summary.position = InvoiceFamilyPosition::fromTotals(
                family.totals,
                it == booked.end() ? std::map<std::int64_t, Money>{} : it->second,
                summary.balance.remaining());
        } else {
            summary.balance = InvoiceBalance{summary.totals.total(), Money::zero, Money::zero};
            summary.position = InvoiceFamilyPosition::fromTotals(
                {summary.totals}, {}, summary.balance.remaining());
        }

        if (const auto it = paymentsByInvoice.find(invoice.id); it != paymentsByInvoice.end())
            summary.payments = it->second;
        if (const auto it = documents.find(invoice.id); it != documents.end())
            summary.document = it->second;
        if (invoice.creditsInvoiceId) {
            // The number stays absent when the credited invoice is not among the details or has no
            // number itself.
            if (const auto it = invoicesById.find(*invoice.creditsInvoiceId);
                it != invoicesById.end())
                summary.creditedInvoiceNumber = it->second->number;
        }
        if (const auto it = creditNotesByInvoice.find(invoice.id); it != creditNotesByInvoice.end())
            for (const Invoice* creditNote : it->second)
                summary.creditNotes.push_back(*creditNote);
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

bool InvoiceSummary::canBeCredited() const
{
    if (!invoice().isIssued() || invoice().isCreditNote())
        return false;
    try {
        // Credited amounts are negative, so adding them leaves what can still be credited: 125000
        // öre with -50000 credited leaves 75000, and with -125000 leaves 0, which gives false. A
        // sum that does not fit also counts as not creditable.
        return balance.total + balance.credited > Money::zero;
    } catch (const ArithmeticError&) {
        return false;
    }
}

} // namespace varnolt
