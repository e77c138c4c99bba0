#pragma once

#include <optional>

#include <boost/describe.hpp>

#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/foundation/VatRate.h"

namespace varnolt {

// The defaults of a payment reminder and the late-payment interest rule.
namespace LatePayment {

// 10 % a year; basis points serve as the yearly interest rate.
inline constexpr VatRate defaultInterestRate{1000};
// 60 kr.
inline constexpr Money reminderFee{6000};

// Simple interest on `amount` from `dueDate` through `through`: amount × rate × days ÷ 365, with
// 365 days also in leap years, rounded once half away from zero. Zero for an amount under 1 öre
// and for fewer than one day. Throws ArithmeticError only when the interest itself does not fit.
[[nodiscard]] Money interest(Money amount, VatRate rate, Day dueDate, Day through);

} // namespace LatePayment

// One payment reminder sent for an invoice.
struct InvoiceReminder
{
    Uuid id;
    Uuid invoiceId;
    // The day the reminder was made.
    Day date;
    Day newDueDate;
    // Kept also when no interest is claimed.
    VatRate interestRate;
    Money interest;
    Money fee;
    // The archived PDF of the reminder, once stored.
    std::optional<Uuid> attachmentId;

    friend bool operator==(const InvoiceReminder&, const InvoiceReminder&) = default;
};

BOOST_DESCRIBE_STRUCT(InvoiceReminder,
                      (),
                      (id, invoiceId, date, newDueDate, interestRate, interest, fee, attachmentId))

} // namespace varnolt
