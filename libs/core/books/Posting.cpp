/*
 * Checks vouchers against the journal's rules and builds the draft that undoes one. validate()
 * runs the full list against a fiscal year and an account chart, while validateEntry() repeats the
 * part that needs only the voucher. Both stop at the first failure by throwing, and both bound the
 * amounts before they add them up for the balance. A draft from reversal() is not checked here, so
 * it has to pass validate() like other vouchers, where its reversesVoucherId relaxes two of the
 * checks.
 */
#include "core/books/Posting.h"

#include "core/books/BookkeepingError.h"
#include "core/foundation/Text.h"

namespace varnolt::Posting {

namespace {

// Every amount, and the debits together, within what the books sum. A correction repeats amounts
// already posted, negated: it is never refused for them, so that it can take out what an older
// version let in.
void requireAmountsInBooks(const VoucherDetail& detail)
{
    if (detail.voucher.reversesVoucherId)
        return;
    Money total = Money::zero;
    for (const auto& line : detail.lines) {
        if (!line.amount.fitsInBooks())
            throw BookkeepingError(BookkeepingError::AmountTooLarge{});
        // The line is bounded before it is added and the total after each addition, so the running
        // total never passes the bound by more than one line.
        total += line.debit();
        if (!total.fitsInBooks())
            throw BookkeepingError(BookkeepingError::SumTooLarge{});
    }
}

} // namespace

void validate(const VoucherDetail& detail,
              const FiscalYear& fiscalYear,
              const AccountChart& accounts)
{
    const Voucher& voucher = detail.voucher;
    // A correction must still reach an account that was deactivated after the original was posted.
    const bool allowsInactive =
        voucher.reversesVoucherId.has_value() || voucher.series == VoucherSeries::closing;

    if (voucher.status == VoucherStatus::posted)
        throw BookkeepingError(BookkeepingError::AlreadyPosted{});
    if (fiscalYear.status == FiscalYearStatus::closed)
        throw BookkeepingError(BookkeepingError::FiscalYearClosed{});
    if (!fiscalYear.contains(voucher.date))
        throw BookkeepingError(BookkeepingError::DateOutsideFiscalYear{fiscalYear});
    if (text::isBlank(voucher.text))
        throw BookkeepingError(BookkeepingError::MissingText{});
    if (text::isBlank(voucher.counterparty))
        throw BookkeepingError(BookkeepingError::MissingCounterparty{});
    if (detail.lines.size() < 2)
        throw BookkeepingError(BookkeepingError::TooFewLines{});
    for (const auto& line : detail.lines) {
        const auto account = accounts.find(line.account);
        if (account == accounts.end())
            throw BookkeepingError(BookkeepingError::UnknownAccount{line.account});
        if (!account->second.isActive && !allowsInactive)
            throw BookkeepingError(BookkeepingError::InactiveAccount{line.account});
        if (line.amount.isZero())
            throw BookkeepingError(BookkeepingError::ZeroLine{line.account});
    }
    // Must come before the balance check, so that difference() adds up bounded amounts, except on
    // a correction.
    requireAmountsInBooks(detail);
    // The error carries the signed gap: debits of 100,00 against credits of 90,00 give +10,00.
    if (const Money difference = detail.difference(); !difference.isZero())
        throw BookkeepingError(BookkeepingError::Unbalanced{difference});
}

// Looks at neither status, fiscal year nor chart, so passing here does not replace validate().
void validateEntry(const VoucherDetail& detail)
{
    const Voucher& voucher = detail.voucher;
    if (text::isBlank(voucher.text))
        throw BookkeepingError(BookkeepingError::MissingText{});
    if (text::isBlank(voucher.counterparty))
        throw BookkeepingError(BookkeepingError::MissingCounterparty{});
    if (detail.lines.size() < 2)
        throw BookkeepingError(BookkeepingError::TooFewLines{});
    for (const auto& line : detail.lines) {
        if (line.amount.isZero())
            throw BookkeepingError(BookkeepingError::ZeroLine{line.account});
    }
    requireAmountsInBooks(detail);
    if (const Money difference = detail.difference(); !difference.isZero())
        throw BookkeepingError(BookkeepingError::Unbalanced{difference});
}

VoucherDetail
reversal(const VoucherDetail& detail, Day on, const FiscalYear& fiscalYear, const Clock& clock)
{
    const Voucher& reversed = detail.voucher;
    VoucherDetail correction;
    Voucher& voucher = correction.voucher;
    // Set before the lines are built, since each line copies it as its voucherId.
    voucher.id = Uuid::random();
    voucher.fiscalYearId = fiscalYear.id;
    voucher.series = reversed.series;
    voucher.number = std::nullopt;
    voucher.date = on;
    voucher.text = "Rättelse av " + reversed.reference().value_or("utkast") + ": " + reversed.text;
    voucher.counterparty = reversed.counterparty;
    voucher.status = VoucherStatus::draft;
    voucher.createdAt = clock.now();
    voucher.postedAt = std::nullopt;
    voucher.reversesVoucherId = reversed.id;

    correction.lines.reserve(detail.lines.size());
    // Negating each amount keeps a balanced voucher balanced: 500,00 and −500,00 become −500,00
    // and 500,00, and each account nets to zero over the two vouchers.
    for (const auto& line : detail.lines)
        correction.lines.push_back(VoucherLine{
            Uuid::random(), voucher.id, line.position, line.account, -line.amount, line.note});
    return correction;
}

} // namespace varnolt::Posting
