/*
 * Works out, without touching the database, how a bill reads on screen and which records a new
 * bill or its payment starts from. Callers pass in the day or instant, so states, texts and dates
 * follow from the arguments alone; only the ids of new records are random. paymentVoucher builds
 * on paymentDate, and canSave judges the form's supplier and amount.
 */
#include "features/SupplierBills/SupplierBillRules.h"

#include "core/foundation/Text.h"

namespace varnolt::SupplierBillRules {

PaymentState paymentState(const SupplierBill& bill, Day today)
{
    if (bill.isPaid())
        return PaymentState::paid;
    if (bill.dueDate < today)
        return PaymentState::overdue;
    return PaymentState::unpaid;
}

std::string_view title(PaymentState state)
{
    switch (state) {
    case PaymentState::paid:
        return "Betald";
    case PaymentState::overdue:
        return "Förfallen";
    case PaymentState::unpaid:
        return "Obetald";
    }
    // Reached only by a value outside the enum, since the switch names each enumerator.
    return {};
}

std::string paymentLine(const SupplierBill& bill)
{
    if (bill.paymentDetails.empty() && bill.paymentReference.empty())
        return {};
    // Without a recipient the line names only the reference: "Betala till ," reads as a gap.
    if (bill.paymentDetails.empty())
        return "OCR/referens " + bill.paymentReference;
    std::string line = "Betala till " + bill.paymentDetails;
    if (!bill.paymentReference.empty())
        line += ", OCR/referens " + bill.paymentReference;
    return line;
}

std::string amountLine(const SupplierBill& bill)
{
    return bill.amount.formatted() + " · förfaller " + bill.dueDate.description();
}

Day paymentDate(const FiscalYear& year, Day today)
{
    // For a year ending 2024-12-31, a payment registered on 2025-02-10 is dated 2024-12-31, so the
    // voucher's date stays inside its own year.
    return year.contains(today) ? today : year.end;
}

VoucherDetail paymentVoucher(const SupplierBill& bill,
                             const FiscalYear& year,
                             const std::unordered_map<Uuid, Attachment>& attachments,
                             Instant now)
{
    VoucherDetail detail;
    Voucher& voucher = detail.voucher;
    voucher.id = Uuid::random();
    voucher.fiscalYearId = year.id;
    voucher.series = VoucherSeries::general;
    voucher.date = paymentDate(year, Day::fromInstant(now));
    voucher.text = bill.title();
    voucher.counterparty = bill.supplier;
    voucher.status = VoucherStatus::draft;
    voucher.createdAt = now;
    if (bill.attachmentId) {
        // An id that is not in the map is passed over, and the voucher then starts without a
        // document.
        const auto found = attachments.find(*bill.attachmentId);
        if (found != attachments.end())
            detail.attachments.push_back(found->second);
    }
    return detail;
}

SupplierBill newBill(Instant now)
{
    const Day today = Day::fromInstant(now);
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.invoiceDate = today;
    // Counted in days, not months: a bill created 2025-03-15 falls due 2025-04-14.
    bill.dueDate = today.addingDays(30);
    // Zero fails canSave, so an amount has to be entered first.
    bill.amount = Money::zero;
    bill.createdAt = now;
    return bill;
}

bool canSave(std::string_view supplier, const std::optional<Money>& amount)
{
    // An amount that is missing counts as zero and is refused like one.
    return !text::isBlank(supplier) && amount.value_or(Money::zero) > Money::zero;
}

} // namespace varnolt::SupplierBillRules
