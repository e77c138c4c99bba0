#pragma once

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"

// The two rules that guard the journal.
namespace varnolt::Posting {

// Throws the BookkeepingError of the first failing check: alreadyPosted, fiscalYearClosed,
// dateOutsideFiscalYear, missingText, missingCounterparty, tooFewLines, then per line in order
// unknownAccount, inactiveAccount (allowed on corrections and in series B), zeroLine, then
// amountTooLarge for a line beyond Money::largestInBooks and sumTooLarge for debits beyond it
// together (neither on corrections, which negate amounts already posted), and finally
// unbalanced. The caller passes the fiscal year the voucher names and the whole chart.
void validate(const VoucherDetail& detail,
              const FiscalYear& fiscalYear,
              const AccountChart& accounts);

// The checks of validate() that need nothing but the voucher, in its order: missingText,
// missingCounterparty, tooFewLines, zeroLine per line, the amounts' bound, then unbalanced. A
// screen runs them before it starts a write, so that what the user can mend at once never waits for
// the books.
void validateEntry(const VoucherDetail& detail);

// The correction draft of `detail`: same series and counterparty, negated lines (same positions,
// accounts and notes), dated `on` in `fiscalYear`, text "Rättelse av A12: <text>" ("utkast" for an
// unnumbered voucher), no attachments, created now.
[[nodiscard]] VoucherDetail reversal(const VoucherDetail& detail,
                                     Day on,
                                     const FiscalYear& fiscalYear,
                                     const Clock& clock = systemClock());

} // namespace varnolt::Posting
