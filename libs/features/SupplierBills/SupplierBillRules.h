#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/books/Attachment.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/SupplierBill.h"

// What the supplier-bill screens show and start from, without widgets.
namespace varnolt::SupplierBillRules {

enum class PaymentState { paid, overdue, unpaid };

// Paid before anything else; overdue only after the due date (a bill due today is unpaid).
PaymentState paymentState(const SupplierBill& bill, Day today);
// "Betald", "Förfallen", "Obetald".
std::string_view title(PaymentState state);

// "Betala till 5555-1234, OCR/referens 4711"; "OCR/referens 4711" without a recipient; empty when
// the bill has neither.
std::string paymentLine(const SupplierBill& bill);
// "1 250,00 kr · förfaller 2025-04-14"
std::string amountLine(const SupplierBill& bill);

// Today when the year holds it, else the year's last day.
Day paymentDate(const FiscalYear& year, Day today);

// The payment voucher to start from: series A in the year, on paymentDate, the bill's title and
// supplier, no lines, the bill's document when it is among `attachments`.
VoucherDetail paymentVoucher(const SupplierBill& bill,
                             const FiscalYear& year,
                             const std::unordered_map<Uuid, Attachment>& attachments,
                             Instant now);

// A new bill: dated today, due in 30 days, created now.
SupplierBill newBill(Instant now);

// The editor saves a bill with a supplier that is not blank and an amount above zero.
bool canSave(std::string_view supplier, const std::optional<Money>& amount);

} // namespace varnolt::SupplierBillRules
