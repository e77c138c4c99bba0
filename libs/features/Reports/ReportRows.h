#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/books/Account.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/foundation/Money.h"

namespace varnolt {

// One cell of a report list as plain data, made off the main thread and only shown by the views.
struct ReportCell
{
    std::string text;
    // Trailing-aligned amounts.
    bool numeric = false;
    // Drawn in red.
    bool negative = false;
    bool bold = false;
    // The secondary text style.
    bool secondary = false;

    friend bool operator==(const ReportCell&, const ReportCell&) = default;
};

struct ReportRow
{
    std::vector<ReportCell> cells;
    friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

// A titled group of rows: a voucher of the journal, an account of the general ledger.
struct ReportSection
{
    // Drawn from the left in order.
    std::vector<ReportCell> header;
    // Drawn at the right end of the header, in the secondary style.
    std::string trailing;
    std::vector<ReportRow> rows;
    friend bool operator==(const ReportSection&, const ReportSection&) = default;
};

// The rules behind the ledger report screens. Pure: they run on a worker thread for every value
// an observation delivers. Amount sums may throw ArithmeticError.
namespace ReportRows {

// An amount as a money cell: the sv_SE amount, empty for zero when `blankWhenZero`, red when
// negative.
ReportCell amount(Money value, bool blankWhenZero);

// A signed line amount split into a debit cell (positive amounts) and a credit cell (negated
// negative amounts); zero is blank in both.
std::pair<ReportCell, ReportCell> debitCredit(Money value);

// The posted vouchers in the order they were posted, earliest first, a voucher without a posting
// time first; equal times keep the given order.
std::vector<const VoucherDetail*> postedInPostingOrder(const std::vector<VoucherDetail>& vouchers);

// Part of a report's sections, so that a long report can show its beginning before the rest is
// made: the sections from `from` on, ending with the one that brings the rows to `rows` or more.
// The default is every section.
struct Slice
{
    std::size_t from = 0;
    std::size_t rows = std::numeric_limits<std::size_t>::max();
};

// One section per posted voucher: reference, date and text, the counterparty at the right; one
// row per line: account, account name, debit, credit.
std::vector<ReportSection> journal(const std::vector<VoucherDetail>& vouchers,
                                   const std::vector<Account>& accounts,
                                   Slice slice = {});

// The voucher text, and " – " and the line's note when it has one.
std::string entryText(const LedgerLine& line);

// One section per account of the general ledger: the opening row, one row per line with its
// running balance, the closing row in bold. Rows: date, reference, text, debit, credit, balance.
std::vector<ReportSection> generalLedger(const LedgerSnapshot& ledger, Slice slice = {});

// The trial balance: one row per account balance (number, name, opening, change, closing) and the
// year's result so far.
struct TrialBalance
{
    std::vector<ReportRow> rows;
    Money result;
    friend bool operator==(const TrialBalance&, const TrialBalance&) = default;
};

TrialBalance trialBalance(const std::vector<AccountBalance>& balances);
TrialBalance trialBalance(const LedgerSnapshot& ledger);

} // namespace ReportRows

} // namespace varnolt
