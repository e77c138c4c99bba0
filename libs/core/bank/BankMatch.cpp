/*
 * Pairs one imported bank row with the records that could explain it, and gives each pairing an id
 * and a Swedish title. The amount's sign decides whether suggestions() scans the invoices or the
 * bills; the posted lines are scanned in both cases, so one row can yield several proposals. id()
 * and title() then test the variant's cases in order and take the voucher line as what remains.
 */
#include "core/bank/BankMatch.h"

#include <cstdint>
#include <limits>

namespace varnolt {

namespace {

std::string asciiLowercased(std::string text)
{
    // Only the bytes A to Z change, so the bytes of UTF-8 letters such as Å pass through intact
    // whatever the locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

std::string BankMatch::id() const
{
    if (const auto* summary = invoice())
        return "invoice-" + summary->id().text();
    if (const auto* bill = supplierBill())
        return "bill-" + bill->id.text();
    // The two other cases are ruled out by now, so voucher() is not null here.
    return "voucher-" + voucher()->voucherId.text();
}

std::string BankMatch::title() const
{
    if (const auto* summary = invoice())
        // Titles are ASCII ("Faktura 12"), so a byte-wise lower case is enough.
        return "Inbetalning av " + asciiLowercased(summary->invoice().title()) + " från "
               + summary->invoice().buyer.name;
    if (const auto* bill = supplierBill())
        return "Betalning av " + bill->title();
    const LedgerLine& line = *voucher();
    return "Redan bokförd: " + line.reference() + " " + line.date.description() + " " + line.text;
}

std::vector<BankMatch> BankMatch::suggestions(const BankTransaction& transaction,
                                              const std::vector<InvoiceSummary>& invoices,
                                              const std::vector<SupplierBill>& bills,
                                              const std::vector<LedgerLine>& bankLines,
                                              const std::unordered_set<Uuid>& linkedVoucherIds)
{
    const Money amount = transaction.amount;
    std::vector<BankMatch> result;
    if (amount > Money::zero) {
        for (const auto& summary : invoices) {
            const Invoice& invoice = summary.invoice();
            if (invoice.isIssued() && !invoice.isCreditNote()
                && summary.balance.remaining() == amount)
                result.push_back(BankMatch{summary});
        }
    } else if (amount.ore != std::numeric_limits<std::int64_t>::min()) {
        // The most negative amount has no negation, so no bill can match it; it must not throw.
        const Money paidOut = -amount;
        // A row of -500.00 gives a paidOut of 500.00 and matches unpaid bills of exactly that; a
        // zero row looks for unpaid bills of zero.
        for (const auto& bill : bills)
            if (!bill.isPaid() && bill.amount == paidOut)
                result.push_back(BankMatch{bill});
    }

    for (const auto& line : bankLines) {
        if (line.account != transaction.account || line.amount != amount)
            continue;
        // The distance is signed, hence the two-sided test: for a row dated 10 March, lines from 5
        // to 15 March stay.
        const std::int64_t distance = transaction.date.daysUntil(line.date);
        if (distance < -windowDays || distance > windowDays)
            continue;
        if (linkedVoucherIds.contains(line.voucherId))
            continue;
        result.push_back(BankMatch{line});
    }
    return result;
}

} // namespace varnolt
