/*
 * Supplies display titles and references for vouchers and derives debit, credit and sums from the
 * signed line amounts. The sign alone decides the side, so the sums need no separate debit and
 * credit fields.
 */
#include "core/books/Voucher.h"

namespace varnolt {

std::string_view title(VoucherSeries series)
{
    switch (series) {
    case VoucherSeries::general:
        return "A \u2013 Löpande";
    case VoucherSeries::invoices:
        return "F \u2013 Kundfakturor";
    case VoucherSeries::vat:
        return "M \u2013 Momsredovisning";
    case VoucherSeries::closing:
        return "B \u2013 Bokslut";
    }
    // Reached only for a value outside the enumerators; the view is then empty.
    return {};
}

std::string_view title(VoucherStatus status)
{
    switch (status) {
    case VoucherStatus::draft:
        return "Utkast";
    case VoucherStatus::posted:
        return "Bokförd";
    }
    return {};
}

std::string voucherReference(VoucherSeries series, std::int64_t number)
{
    return std::string(letter(series)) + std::to_string(number);
}

std::optional<std::string> Voucher::reference() const
{
    if (!number)
        return std::nullopt;
    return voucherReference(series, *number);
}

Money VoucherLine::debit() const
{
    return amount.ore >= 0 ? amount : Money::zero;
}

Money VoucherLine::credit() const
{
    return amount.ore < 0 ? -amount : Money::zero;
}

// Lines of 500,00, −400,00 and −100,00 give 0 here, while total() gives 500,00 by counting the
// debits alone.
Money VoucherDetail::difference() const
{
    Money sum = Money::zero;
    for (const auto& line : lines)
        sum += line.amount;
    return sum;
}

Money VoucherDetail::total() const
{
    Money sum = Money::zero;
    for (const auto& line : lines)
        sum += line.debit();
    return sum;
}

} // namespace varnolt
