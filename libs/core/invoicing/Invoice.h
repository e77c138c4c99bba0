#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Company.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/Customer.h"

namespace varnolt {

// A quantity of an invoice line in thousandths of a unit: 1500 is one and a half. Three decimals
// are the finest quantity. Arithmetic that leaves the 64-bit range throws ArithmeticError.
class Quantity
{
public:
    std::int64_t thousandths = 0;

    constexpr Quantity() = default;

    constexpr explicit Quantity(std::int64_t thousandths)
        : thousandths(thousandths)
    {}

    // A whole number of units.
    [[nodiscard]] static Quantity units(std::int64_t units);
    // One unit, the quantity of a new line.
    static const Quantity one;

    // A typed quantity: an optional "-", 1 to 12 digits, optionally "," or "." and up to three
    // decimals; white space anywhere is dropped. Absent for anything else.
    [[nodiscard]] static std::optional<Quantity> parsing(std::string_view text);

    // The amount of this many units at a unit price, half away from zero to the öre.
    [[nodiscard]] Money times(Money unitPrice) const;
    // "1", "1,5", "-0,25", "0,001"; no grouping.
    [[nodiscard]] std::string description() const;

    Quantity operator-() const;

    friend constexpr auto operator<=>(Quantity, Quantity) = default;
    friend constexpr bool operator==(Quantity, Quantity) = default;
};

inline constexpr Quantity Quantity::one{1000};

enum class InvoiceStatus { draft, issued };

template <>
struct StoredTextCases<InvoiceStatus>
{
    static constexpr std::array values{
        std::pair{InvoiceStatus::draft, std::string_view{"draft"}},
        std::pair{InvoiceStatus::issued, std::string_view{"issued"}},
    };
};

// A customer invoice, or a credit note when it names the invoice it credits. A draft has no
// number and no issue time; issuing numbers it and makes it unchangeable.
struct Invoice
{
    Uuid id;
    // One series for invoices and credit notes; absent on a draft.
    std::optional<std::int64_t> number;
    InvoiceStatus status = InvoiceStatus::draft;
    // Present exactly on a credit note.
    std::optional<Uuid> creditsInvoiceId;
    Uuid customerId;
    // Copies of the customer and the company as they stood when written or issued: what prints.
    Customer buyer;
    Company seller;
    Day issueDate;
    Day deliveryDate;
    Day dueDate;
    std::string yourReference;
    std::string ourReference;
    std::string note;
    bool roundsToWholeKronor = false;
    Instant createdAt;
    std::optional<Instant> issuedAt;

    // The invoice for a customer: customerId and buyer from `customer`; no delivery date means
    // the issue date; no due date means the issue date plus the buyer's payment terms, else the
    // seller's. A due date outside the calendar throws ArithmeticError.
    [[nodiscard]] static Invoice forCustomer(Uuid id,
                                             std::optional<std::int64_t> number,
                                             InvoiceStatus status,
                                             std::optional<Uuid> creditsInvoiceId,
                                             const Customer& customer,
                                             const Company& seller,
                                             Day issueDate,
                                             std::optional<Day> deliveryDate,
                                             std::optional<Day> dueDate,
                                             std::string yourReference,
                                             std::string ourReference,
                                             std::string note,
                                             bool roundsToWholeKronor,
                                             Instant createdAt,
                                             std::optional<Instant> issuedAt);

    [[nodiscard]] bool isIssued() const { return status == InvoiceStatus::issued; }

    [[nodiscard]] bool isCreditNote() const { return creditsInvoiceId.has_value(); }

    // "Faktura 12", "Kreditfaktura 13", "Fakturautkast", "Kreditfakturautkast".
    [[nodiscard]] std::string title() const;

    friend bool operator==(const Invoice&, const Invoice&) = default;
};

struct InvoiceLine
{
    Uuid id;
    Uuid invoiceId;
    std::int64_t position = 0;
    std::string description;
    // Negative on a credit note made from an invoice.
    Quantity quantity;
    std::string unit;
    // Without VAT.
    Money unitPrice;
    std::string vatCodeId;

    // The line amount without VAT: quantity × unit price, half away from zero to the öre.
    [[nodiscard]] Money amount() const { return quantity.times(unitPrice); }

    friend bool operator==(const InvoiceLine&, const InvoiceLine&) = default;
};

// An invoice with its lines: the unit that is saved, validated, totalled, rendered and listed.
struct InvoiceDetail
{
    Invoice invoice;
    // In ascending position.
    std::vector<InvoiceLine> lines;

    [[nodiscard]] const Uuid& id() const { return invoice.id; }

    friend bool operator==(const InvoiceDetail&, const InvoiceDetail&) = default;
};

// A payment (positive) or refund (negative) booked against an issued invoice or credit note.
struct InvoicePayment
{
    Uuid id;
    Uuid invoiceId;
    Day date;
    Money amount;
    // The posted voucher that books it.
    Uuid voucherId;

    friend bool operator==(const InvoicePayment&, const InvoicePayment&) = default;
};

namespace detail {
// amount × by ÷ dividedBy rounded half away from zero, like Money::multiplied, but with a 128-bit
// product: it throws ArithmeticError only when the quotient itself leaves the range (or the divisor
// is zero), not when an intermediate product would.
[[nodiscard]] Money multipliedExactly(Money amount, std::int64_t by, std::int64_t dividedBy);
} // namespace detail

BOOST_DESCRIBE_STRUCT(Invoice,
                      (),
                      (id,
                       number,
                       status,
                       creditsInvoiceId,
                       customerId,
                       buyer,
                       seller,
                       issueDate,
                       deliveryDate,
                       dueDate,
                       yourReference,
                       ourReference,
                       note,
                       roundsToWholeKronor,
                       createdAt,
                       issuedAt))
BOOST_DESCRIBE_STRUCT(InvoiceLine,
                      (),
                      (id, invoiceId, position, description, quantity, unit, unitPrice, vatCodeId))
BOOST_DESCRIBE_STRUCT(InvoiceDetail, (), (invoice, lines))
BOOST_DESCRIBE_STRUCT(InvoicePayment, (), (id, invoiceId, date, amount, voucherId))

} // namespace varnolt

template <>
struct std::hash<varnolt::Quantity>
{
    std::size_t operator()(varnolt::Quantity q) const noexcept
    {
        return std::hash<std::int64_t>{}(q.thousandths);
    }
};
