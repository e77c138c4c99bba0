#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Money.h"
#include "core/invoicing/SupplierBill.h"
#include "core/yearend/FixedAsset.h"
#include "core/yearend/YearEndLines.h"
#include "core/yearend/YearEndTax.h"
#include "database/PostingLine.h"

namespace varnolt {

// Everything the year-end checklist of one fiscal year shows and the year-end bookings decide
// from, read at one moment. Derived, never stored; without equality, so an observation of it
// delivers every fetch.
struct YearEndStatus
{
    Company company;
    FiscalYear year;
    LedgerSnapshot ledger;
    // Vouchers of the year still drafts, as the voucher list shows them.
    std::int64_t draftCount = 0;
    // Drafts of the year another program wrote in a form this one does not read, each named in
    // Swedish: the list passes them over, and no one can post or delete them in Varnolt.
    std::vector<std::string> unreadableDrafts;
    // The lines that would book the customer invoices open at the year's end; empty once the
    // receivables accrual is booked, and unless the company uses the cash method.
    std::vector<PostingLine> receivableLines;
    // The supplier bills dated by the year's end and unpaid then, by due date; empty once the
    // payables accrual is booked, and unless the company uses the cash method.
    std::vector<SupplierBill> unpaidBills;
    // Every accrual of the year, in the table's order.
    std::vector<YearEndAccrual> accruals;
    std::vector<FixedAssetStatus> assets;
    // The closing balance of the VAT accounts 2610-2649 (2650 not included).
    Money vatBalance;
    // The year's result, profit positive (Ledger::yearResult): what every step shows.
    Money result;
    // What of it the closing still books into equity (Ledger::resultToCarry): less what lines
    // on 8999 already carried.
    Money resultToCarry;
    // The year that starts the day after this one ends.
    std::optional<FiscalYear> nextYear;
    // The earliest open year that ended before this one started.
    std::optional<FiscalYear> earlierOpenYear;
    // The booked corporate tax, unless its voucher has been corrected.
    std::optional<YearEndTax> tax;

    // A limited company, whose tax form is INK2.
    [[nodiscard]] bool paysCorporateTax() const;
    // The computation with the booked inputs (zero without) and the allocation the ledger holds.
    [[nodiscard]] CorporateTax corporateTax() const;
    // An accrual of that kind exists for the year, reversed or not.
    [[nodiscard]] bool isBooked(YearEndAccrual::Kind kind) const;
    // What depreciating every asset not yet depreciated in the year would book.
    [[nodiscard]] Money pendingDepreciation() const;
    // What the user is told of unreadableDrafts, which keep the year from being closed; empty
    // without any.
    [[nodiscard]] std::string unreadableDraftsText() const;
};

} // namespace varnolt
