/*
 * Implements the quantity arithmetic and the building of invoices. Quantities are held as whole
 * thousandths in a 64-bit integer, so parsing, negating and printing never touch floating point. A
 * line amount goes from Quantity::times into multipliedExactly, which multiplies in 128 bits and
 * rounds once at the end. Invoice::forCustomer copies the parties into the invoice and settles the
 * dates that were left out, and title words its heading. Results that do not fit are refused with
 * ArithmeticError, while unreadable text gives an absent value.
 */
#include "core/invoicing/Invoice.h"

#include <limits>
#include <string>

#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/Error.h"
#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// Twelve whole digits keep the parsed value below 10^15 thousandths, far inside the 64-bit range,
// so parsing can use plain arithmetic.
constexpr std::size_t maximumWholeDigits = 12;
constexpr std::size_t maximumDecimals = 3;

// The day `days` calendar days after `from`; a day outside years 1-9999 has no value.
Day addingDaysWithinCalendar(Day from, std::int64_t days)
{
    // The calendar bounds are worked out on the first call and kept for later ones.
    static const std::int64_t first = Day::fromYmd(1, 1, 1)->daysSinceEpoch();
    static const std::int64_t last = Day::fromYmd(9999, 12, 31)->daysSinceEpoch();
    // A checked addition, because a huge number of days could leave the 64-bit range before the
    // bounds are compared.
    const std::int64_t target = detail::checkedAdd(from.daysSinceEpoch(), days);
    if (target < first || target > last)
        throw ArithmeticError();
    return Day::fromDaysSinceEpoch(target);
}

} // namespace

Quantity Quantity::units(std::int64_t units)
{
    return Quantity{detail::checkedMultiply(units, 1000)};
}

std::optional<Quantity> Quantity::parsing(std::string_view text)
{
    // Comma and point become the same sign, so "1 250,5" reads as "1250.5". Neither can group
    // thousands: "1,250.5" ends up with two points and is refused below.
    const std::string cleaned = text::replacingAll(text::removingWhiteSpace(text), ",", ".");
    std::string_view rest = cleaned;
    const bool negative = rest.starts_with('-');
    if (negative)
        rest.remove_prefix(1);

    std::string_view whole = rest;
    std::string_view decimals;
    if (const auto point = rest.find('.'); point != std::string_view::npos) {
        whole = rest.substr(0, point);
        decimals = rest.substr(point + 1);
        if (decimals.find('.') != std::string_view::npos)
            return std::nullopt;
    }
    // An empty whole part refuses "", "-" and ",5". The size limits come before any conversion to
    // a number.
    if (whole.empty() || whole.size() > maximumWholeDigits || decimals.size() > maximumDecimals)
        return std::nullopt;
    if (!text::allAsciiDigits(whole) || !text::allAsciiDigits(decimals))
        return std::nullopt;

    // Pads the decimals to thousandths: in "1,5" the 5 is multiplied by ten twice and becomes 500,
    // while "1,005" needs no padding and stays 5. No decimals count as 0.
    std::int64_t fraction = text::decimalInteger(decimals).value_or(0);
    for (std::size_t i = decimals.size(); i < maximumDecimals; ++i)
        fraction *= 10;
    // At most 12 whole digits and 3 decimals: no overflow is possible.
    const std::int64_t thousandths = *text::decimalInteger(whole) * 1000 + fraction;
    // The sign is applied to the finished sum, since a whole part of 0 cannot carry it: "-0,25"
    // gives -250.
    return Quantity{negative ? -thousandths : thousandths};
}

Money Quantity::times(Money unitPrice) const
{
    // Exact whatever the thousandths: only an amount that does not fit is refused.
    return detail::multipliedExactly(unitPrice, thousandths, 1000);
}

std::string Quantity::description() const
{
    // Unsigned, so the most negative value has a magnitude too.
    const std::uint64_t magnitude = thousandths < 0 ? 0 - static_cast<std::uint64_t>(thousandths)
                                                    : static_cast<std::uint64_t>(thousandths);
    std::string text = thousandths < 0 ? "-" : "";
    text += std::to_string(magnitude / 1000);
    std::string fraction = std::to_string(magnitude % 1000);
    // Restores the leading zeros that to_string drops: 1005 leaves a remainder of 5, which must
    // print as "1,005" and not "1,5".
    fraction.insert(0, 3 - fraction.size(), '0');
    // Trailing zeros go, so 1500 prints "1,5". For 2000 nothing is left of "000", and the comma is
    // left out too.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "," + fraction;
    return text;
}

Quantity Quantity::operator-() const
{
    // The smallest 64-bit value has no positive counterpart, and negating it would be undefined
    // behaviour.
    if (thousandths == std::numeric_limits<std::int64_t>::min())
        throw ArithmeticError();
    return Quantity{-thousandths};
}

Invoice Invoice::forCustomer(Uuid id,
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
                             std::optional<Instant> issuedAt)
{
    Invoice invoice;
    invoice.id = id;
    invoice.number = number;
    invoice.status = status;
    invoice.creditsInvoiceId = creditsInvoiceId;
    invoice.customerId = customer.id;
    invoice.buyer = customer;
    invoice.seller = seller;
    invoice.issueDate = issueDate;
    invoice.deliveryDate = deliveryDate.value_or(issueDate);
    // A given due date is taken as it stands, without comparing it with the issue date.
    if (dueDate) {
        invoice.dueDate = *dueDate;
    } else {
        // The issue day is day 0.
        const std::int64_t terms = customer.paymentTermsDays.value_or(seller.paymentTermsDays);
        // Payment terms of 0 on the customer count as present and win over the seller's, making
        // the invoice due on its issue date. With 30 days, an issue date of 1 March gives 31
        // March.
        invoice.dueDate = addingDaysWithinCalendar(issueDate, terms);
    }
    invoice.yourReference = std::move(yourReference);
    invoice.ourReference = std::move(ourReference);
    invoice.note = std::move(note);
    invoice.roundsToWholeKronor = roundsToWholeKronor;
    invoice.createdAt = createdAt;
    invoice.issuedAt = issuedAt;
    return invoice;
}

namespace detail {

Money multipliedExactly(Money amount, std::int64_t by, std::int64_t dividedBy)
{
    __extension__ using Wide = __int128;
    if (dividedBy == 0)
        throw ArithmeticError();
    // Two 64-bit factors always fit in 128 bits, so the product is exact. For 1,5 units at 333 öre
    // it is 333 × 1500 = 499500.
    const Wide product = static_cast<Wide>(amount.ore) * by;
    Wide quotient = product / dividedBy;
    const Wide remainder = product % dividedBy;
    const Wide absRemainder = remainder < 0 ? -remainder : remainder;
    const Wide absDivisor = dividedBy < 0 ? -static_cast<Wide>(dividedBy) : dividedBy;
    // Division truncates toward zero, so a remainder of at least half the divisor moves the
    // quotient one step outwards: 499500 / 1000 is 499 with 500 left, giving 500. The direction
    // comes from the signs of the operands because the quotient may be 0: -500 / 1000 must become
    // -1.
    if (remainder != 0 && 2 * absRemainder >= absDivisor)
        quotient += (product < 0) == (dividedBy < 0) ? 1 : -1;
    // Checked after rounding and while still 128 bits wide, since the rounding step can itself
    // cross the limit and the cast would hide it.
    if (quotient < std::numeric_limits<std::int64_t>::min()
        || quotient > std::numeric_limits<std::int64_t>::max())
        throw ArithmeticError();
    return Money{static_cast<std::int64_t>(quotient)};
}

} // namespace detail

std::string Invoice::title() const
{
    std::string word = isCreditNote() ? "Kreditfaktura" : "Faktura";
    // The number decides the form, not the status. "utkast" is joined without a space, as Swedish
    // compounds are.
    if (number)
        return word + " " + std::to_string(*number);
    return word + "utkast";
}

} // namespace varnolt
