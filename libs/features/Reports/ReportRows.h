#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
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

// Sections as a list shows them, with the flat row of each one's header row and the row count at
// the end. Made on a worker for a long list, so that the main thread only takes them in.
struct SectionRows
{
    SectionRows() = default;
    explicit SectionRows(std::vector<ReportSection> made);

    std::vector<ReportSection> sections;
    std::vector<int> starts{0};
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

// A run of a report's sections: those from `from` up to, not including, `to`. The default is
// every section.
struct Slice
{
    std::size_t from = 0;
    std::size_t to = std::numeric_limits<std::size_t>::max();

    friend bool operator==(const Slice&, const Slice&) = default;
};

// A long report's sections, sorted and grouped once, so that a long list can show its beginning
// before the rest is made and every slice is cut without sorting or grouping again. Refers to
// what it was made from, which must outlive it.
class Sections
{
public:
    virtual ~Sections() = default;

    [[nodiscard]] virtual std::size_t size() const = 0;
    // The rows the section at `index` shows, its header counted as one.
    [[nodiscard]] virtual std::size_t rowsIn(std::size_t index) const = 0;
    // The sections of the slice, held to the report's end.
    [[nodiscard]] virtual std::vector<ReportSection> cut(Slice slice) const = 0;

    // The slice from `from` that ends with the section bringing its rows to `rows` or more, or
    // with the report's end.
    [[nodiscard]] Slice upToRows(std::size_t from, std::size_t rows) const;
};

// One section per posted voucher, in posting order: reference, date and text, the counterparty at
// the right; one row per line: account, account name, debit, credit.
class JournalSections final : public Sections
{
public:
    JournalSections(const std::vector<VoucherDetail>& vouchers,
                    const std::vector<Account>& accounts);

    [[nodiscard]] std::size_t size() const override { return m_posted.size(); }

    [[nodiscard]] std::size_t rowsIn(std::size_t index) const override;
    [[nodiscard]] std::vector<ReportSection> cut(Slice slice) const override;

private:
    std::vector<const VoucherDetail*> m_posted;
    std::unordered_map<std::int64_t, const std::string*> m_names;
};

// One section per account of the general ledger: the opening row, one row per line with its
// running balance, the closing row in bold. Rows: date, reference, text, debit, credit, balance.
class GeneralLedgerSections final : public Sections
{
public:
    explicit GeneralLedgerSections(const LedgerSnapshot& ledger);

    [[nodiscard]] std::size_t size() const override { return m_accounts.size(); }

    [[nodiscard]] std::size_t rowsIn(std::size_t index) const override;
    [[nodiscard]] std::vector<ReportSection> cut(Slice slice) const override;

private:
    std::vector<Ledger::LedgerAccountLines> m_accounts;
};

// The whole journal (JournalSections).
std::vector<ReportSection> journal(const std::vector<VoucherDetail>& vouchers,
                                   const std::vector<Account>& accounts);

// The voucher text, and " – " and the line's note when it has one.
std::string entryText(const LedgerLine& line);

// The whole general ledger (GeneralLedgerSections).
std::vector<ReportSection> generalLedger(const LedgerSnapshot& ledger);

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
