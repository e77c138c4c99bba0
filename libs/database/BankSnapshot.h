#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bank/BankMatch.h"
#include "core/bank/BankTransaction.h"
#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/SupplierBill.h"

namespace varnolt {

// Everything the bank screen shows, read at one moment: the imported statement rows, what they
// may match and the book balances of the bank accounts. A copy; a new snapshot replaces it.
struct BankSnapshot
{
    // Newest date first; rows of one date in import order.
    std::vector<BankTransaction> transactions;
    // Every invoice and credit note with its family's balance, while an open transaction brings
    // money in; none otherwise.
    std::vector<InvoiceSummary> invoices;
    // Every supplier bill, while an open transaction takes money out; none otherwise.
    std::vector<SupplierBill> bills;
    // The posted lines on accounts 1900-1999 that a transaction needs, by voucher date: those an
    // open transaction may match (on its account, with its amount, within the match window of its
    // day) and those of the vouchers transactions are booked by. A large year's other bank lines
    // are not read.
    std::vector<LedgerLine> bankLines;
    // By start.
    std::vector<FiscalYear> years;
    // Each year's opening balances by account.
    std::unordered_map<Uuid, AccountAmounts> openings;

    // The kept sum of one bank account's posted lines of a day; absent where it overflowed.
    struct DaySum
    {
        Uuid fiscalYearId;
        Day date;
        std::int64_t account = 0;
        std::optional<Money> amount;

        friend bool operator==(const DaySum&, const DaySum&) = default;
    };

    // Every year's day sums on accounts 1900-1999: what the book balances add up.
    std::vector<DaySum> daySums;

    // The book balance of a bank account at the end of `through`: the opening balance of the
    // latest year that starts on or before the day, plus that account's posted lines from the
    // year's start through the day. Zero before the first year. Throws ArithmeticError where the
    // sum overflows.
    Money ledgerBalance(std::int64_t account, Day through) const;
    // The vouchers that some transaction links to, ignored or not.
    std::unordered_set<Uuid> linkedVoucherIds() const;
    // What the transaction may be: an invoice it pays, a bill it pays, a voucher that books it.
    std::vector<BankMatch> suggestions(const BankTransaction& transaction) const;

    friend bool operator==(const BankSnapshot&, const BankSnapshot&) = default;
};

} // namespace varnolt
