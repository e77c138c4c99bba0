/*
 * Turns open customer invoices, unpaid supplier bills and pending asset depreciation into signed
 * account lines, and supplies the title and hash of a year-end accrual. The three line builders
 * share no state and do not call each other: each walks its input in order and returns a new
 * vector. How an amount is split over accounts is left to the cash-method rules for invoices and
 * to the bill's own template for bills, while depreciation forms its debit and credit pair here.
 */
#include "core/yearend/YearEndLines.h"

#include <algorithm>
#include <iterator>

#include <boost/container_hash/hash.hpp>

#include "core/books/Attachment.h"
#include "core/invoicing/CashMethodRules.h"
#include "core/invoicing/InvoiceSummary.h"

namespace varnolt {

namespace {

constexpr std::int64_t receivablesAccount = 1510;
constexpr std::int64_t payablesAccount = 2440;

} // namespace

std::string_view title(YearEndAccrual::Kind kind)
{
    switch (kind) {
    case YearEndAccrual::Kind::receivables:
        return "Obetalda kundfakturor vid årets slut";
    case YearEndAccrual::Kind::payables:
        return "Obetalda leverantörsfakturor vid årets slut";
    case YearEndAccrual::Kind::result:
        return "Årets resultat";
    }
    // Reached only by a value outside the three enumerators, which gets an empty title.
    return {};
}

namespace YearEnd {

std::vector<Line>
receivableLines(const std::vector<InvoiceDetail>& details,
                const std::vector<VatCode>& codes,
                const std::vector<InvoicePayment>& payments,
                const std::unordered_map<Uuid, std::map<std::int64_t, Money>>& booked,
                Day yearEnd)
{
    // Copied only when some do not count: a caller that read only those that count gives many.
    const auto counts = [&](const InvoiceDetail& detail) {
        // The issued check comes first, so a draft's issue date is never compared. An invoice
        // dated on `yearEnd` itself counts.
        return detail.invoice.isIssued() && detail.invoice.issueDate <= yearEnd;
    };
    const auto paidInTime = [&](const InvoicePayment& payment) {
        return payment.date <= yearEnd;
    };
    const bool allCount = std::ranges::all_of(details, counts);
    const bool allPaidInTime = std::ranges::all_of(payments, paidInTime);
    std::vector<InvoiceDetail> issued;
    // `issued` stays empty when every detail counts, so the same flag must choose the argument to
    // `build` below. Empty input also takes the uncopied path, since `all_of` is true for it.
    if (!allCount)
        std::ranges::copy_if(details, std::back_inserter(issued), counts);
    std::vector<InvoicePayment> paidByThen;
    if (!allPaidInTime)
        std::ranges::copy_if(payments, std::back_inserter(paidByThen), paidInTime);

    const CashMethodRules cash;
    std::vector<Line> lines;
    // Late payments must be gone before the summaries are built, because the balance comes from
    // them: of 1000 invoiced, with 400 paid on `yearEnd` and 600 a day later, 600 is still open.
    for (const InvoiceSummary& summary :
         InvoiceSummary::build(allCount ? details : issued,
                               codes,
                               allPaidInTime ? payments : paidByThen,
                               {},
                               booked)) {
        // A credit note is part of its invoice's family and is booked there.
        if (summary.invoice().isCreditNote())
            continue;
        const Money open = summary.balance.remaining();
        // Only an exact zero is skipped; a negative remainder goes on to `linesOnPayment`.
        if (open.isZero())
            continue;
        const std::string note = summary.invoice().title() + " " + summary.invoice().buyer.name;
        for (const auto& [account, amount] :
             cash.linesOnPayment(summary.position, open, receivablesAccount))
            lines.push_back(Line{account, amount, note});
    }
    return lines;
}

std::vector<Line> payableLines(const std::vector<PayableBill>& bills)
{
    std::vector<Line> lines;
    for (const PayableBill& payable : bills) {
        const std::string note = payable.bill.title();
        for (const auto& [account, amount] :
             payable.bookingTemplate.apply(payable.bill.amount, payablesAccount))
            lines.push_back(Line{account, amount, note});
    }
    return lines;
}

std::vector<DepreciationLine> depreciationLines(const std::vector<FixedAssetStatus>& assets,
                                                const FiscalYear& year)
{
    std::vector<DepreciationLine> lines;
    for (const FixedAssetStatus& status : assets) {
        const Money amount = status.pendingDepreciation(year);
        if (amount.isZero())
            continue;
        const FixedAsset& asset = status.asset;
        // The two lines cancel out: a pending 2000 gives 2000 on the expense account and -2000 on
        // the accumulated one.
        lines.push_back(
            DepreciationLine{asset.id, asset.depreciationExpenseAccount(), amount, asset.name});
        lines.push_back(DepreciationLine{
            asset.id, asset.accumulatedDepreciationAccount(), -amount, asset.name});
    }
    return lines;
}

} // namespace YearEnd

} // namespace varnolt

// Mixes in the same four fields that equality compares, so equal accruals hash alike. The order of
// the combines affects the value.
std::size_t std::hash<varnolt::YearEndAccrual>::operator()(
    const varnolt::YearEndAccrual& accrual) const noexcept
{
    std::size_t seed = 0;
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(accrual.voucherId));
    boost::hash_combine(seed, std::hash<varnolt::Uuid>{}(accrual.fiscalYearId));
    boost::hash_combine(seed, std::hash<varnolt::YearEndAccrual::Kind>{}(accrual.kind));
    boost::hash_combine(seed, std::hash<std::optional<varnolt::Uuid>>{}(accrual.reversalVoucherId));
    return seed;
}
