#pragma once

#include <optional>
#include <string>

#include <boost/describe.hpp>

#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// An invoice a supplier sent the company, to be paid. Nothing is validated here: the screens and
// the database operations check what they need.
struct SupplierBill
{
    Uuid id;
    // As the user typed it.
    std::string supplier;
    // May be empty.
    std::string invoiceNumber;
    Day invoiceDate;
    // The last day for payment.
    Day dueDate;
    // To pay, VAT included.
    Money amount;
    // Bankgiro or plusgiro number; may be empty.
    std::string paymentDetails;
    // OCR number or message; may be empty.
    std::string paymentReference;
    // The source document that shows the bill.
    std::optional<Uuid> attachmentId;
    // The posted voucher that booked the payment; absent while unpaid.
    std::optional<Uuid> paidVoucherId;
    Instant createdAt;

    // "Elbolaget AB faktura 4711", or the supplier alone without an invoice number. Nothing is
    // trimmed: a number of blanks counts as a number.
    [[nodiscard]] std::string title() const;

    [[nodiscard]] bool isPaid() const { return paidVoucherId.has_value(); }

    friend bool operator==(const SupplierBill&, const SupplierBill&) = default;
};

BOOST_DESCRIBE_STRUCT(SupplierBill,
                      (),
                      (id,
                       supplier,
                       invoiceNumber,
                       invoiceDate,
                       dueDate,
                       amount,
                       paymentDetails,
                       paymentReference,
                       attachmentId,
                       paidVoucherId,
                       createdAt))

} // namespace varnolt
