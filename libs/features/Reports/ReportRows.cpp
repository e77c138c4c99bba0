/*
 * Turns vouchers, accounts and ledger snapshots into plain rows of text and amount cells that a
 * list can show as they are. The two section builders sort or group their input once in the
 * constructor. After that `cut` only reads that state, so slices can be made in any order.
 * `rowsIn` must count exactly what `cut` emits, since `upToRows` picks slice ends from those
 * counts without building a row. Both builders keep pointers to their input, while the finished
 * sections own their strings and may outlive it.
 */
#include "features/Reports/ReportRows.h"

#include <algorithm>
#include <unordered_map>

namespace varnolt {

SectionRows::SectionRows(std::vector<ReportSection> made)
    : sections(std::move(made))
{
    // `starts` already holds 0, so it ends one longer than `sections`. Sections with 2 and 0 rows
    // give 0, 3, 4: each adds its rows plus one for the header, and the last entry is the total.
    starts.reserve(sections.size() + 1);
    // Reads the member, as `made` has been moved from by now.
    for (const ReportSection& section : sections)
        starts.push_back(starts.back() + 1 + static_cast<int>(section.rows.size()));
}

} // namespace varnolt

namespace varnolt::ReportRows {

namespace {

ReportCell text(std::string value, bool bold = false)
{
    // Positional, so it depends on the field order of ReportCell: text, numeric, negative, bold,
    // secondary.
    return ReportCell{std::move(value), false, false, bold, false};
}

// The first listed account's name per number, as the account name lookup gives it.
std::unordered_map<std::int64_t, const std::string*>
namesByNumber(const std::vector<Account>& accounts)
{
    // The values point into `accounts`, so that vector must stay alive and unchanged while the map
    // is used. `emplace` leaves an existing key alone, which is what makes the first account win
    // for a repeated number.
    std::unordered_map<std::int64_t, const std::string*> names;
    names.reserve(accounts.size());
    for (const auto& account : accounts)
        names.emplace(account.number, &account.name);
    return names;
}

// Yields six cells whether or not there is a `value`, so the columns line up. Without one, as in
// the opening and closing rows, debit and credit are blank.
ReportRow ledgerRow(std::string date,
                    std::string reference,
                    std::string description,
                    std::optional<Money> value,
                    Money balance,
                    bool bold)
{
    ReportRow row;
    row.cells = {text(std::move(date), bold),
                 text(std::move(reference), bold),
                 text(std::move(description), bold)};
    if (value) {
        auto [debit, credit] = debitCredit(*value);
        row.cells.push_back(std::move(debit));
        row.cells.push_back(std::move(credit));
    } else {
        row.cells.push_back(ReportCell{{}, true});
        row.cells.push_back(ReportCell{{}, true});
    }
    row.cells.push_back(amount(balance, false));
    // `amount` and `debitCredit` make plain cells, so a bold row has to mark them afterwards.
    if (bold)
        for (auto& cell : row.cells)
            cell.bold = true;
    return row;
}

} // namespace

ReportCell amount(Money value, bool blankWhenZero)
{
    ReportCell cell;
    cell.text = blankWhenZero && value.isZero() ? std::string() : value.formattedAmount();
    cell.numeric = true;
    // Taken from the value and not the text, so zero is never red.
    cell.negative = value < Money::zero;
    return cell;
}

// A value of -250 gives a blank debit and a credit of 250. Neither side can be negative, so these
// cells are never red.
std::pair<ReportCell, ReportCell> debitCredit(Money value)
{
    const Money debit = value > Money::zero ? value : Money::zero;
    const Money credit = value < Money::zero ? -value : Money::zero;
    return {amount(debit, true), amount(credit, true)};
}

// The result points into `vouchers` and copies nothing; resizing that vector would leave the
// pointers dangling.
std::vector<const VoucherDetail*> postedInPostingOrder(const std::vector<VoucherDetail>& vouchers)
{
    std::vector<const VoucherDetail*> posted;
    for (const auto& detail : vouchers)
        if (detail.voucher.isPosted())
            posted.push_back(&detail);
    // An absent posting time orders before every instant.
    std::stable_sort(posted.begin(), posted.end(), [](const auto* a, const auto* b) {
        return a->voucher.postedAt < b->voucher.postedAt;
    });
    return posted;
}

// Sections are never split, so a slice may exceed `rows`. With sections of 4, 5 and 6 rows and
// `rows` 10, the count goes 4, 9, 15 and all three are taken. Zero `rows`, or a `from` at or past
// the end, gives an empty slice. The returned `to` is where the next slice begins.
Slice Sections::upToRows(std::size_t from, std::size_t rows) const
{
    std::size_t at = from;
    for (std::size_t counted = 0; at < size() && counted < rows; ++at)
        counted += rowsIn(at);
    return {from, at};
}

JournalSections::JournalSections(const std::vector<VoucherDetail>& vouchers,
                                 const std::vector<Account>& accounts)
    : m_posted(postedInPostingOrder(vouchers))
    , m_names(namesByNumber(accounts))
{}

// One for the header and one per voucher line, matching `cut`. `index` must be below `size()`; it
// isn't checked.
std::size_t JournalSections::rowsIn(std::size_t index) const
{
    return 1 + m_posted[index]->lines.size();
}

std::vector<ReportSection> JournalSections::cut(Slice slice) const
{
    std::vector<ReportSection> sections;
    // Brings the default `to`, the largest size_t, down to the real end. A `from` beyond it skips
    // the loop and returns nothing.
    const std::size_t to = std::min(slice.to, m_posted.size());
    for (std::size_t at = slice.from; at < to; ++at) {
        const auto* detail = m_posted[at];
        const auto& voucher = detail->voucher;
        ReportSection section;
        // A voucher without a reference still gets an empty first cell, so date and text keep
        // their positions.
        section.header = {text(voucher.reference().value_or(std::string()), true),
                          text(voucher.date.description()),
                          text(voucher.text)};
        section.trailing = voucher.counterparty;
        section.rows.reserve(detail->lines.size());
        for (const auto& line : detail->lines) {
            // A line whose account isn't listed is still shown, with its number and the
            // unknown-account name.
            const auto name = m_names.find(line.account);
            auto [debit, credit] = debitCredit(line.amount);
            section.rows.push_back(
                ReportRow{{text(std::to_string(line.account)),
                           text(name == m_names.end() ? Ledger::unknownAccountName : *name->second),
                           std::move(debit),
                           std::move(credit)}});
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

std::vector<ReportSection> journal(const std::vector<VoucherDetail>& vouchers,
                                   const std::vector<Account>& accounts)
{
    // `{}` is the default Slice, meaning every section.
    return JournalSections(vouchers, accounts).cut({});
}

std::string entryText(const LedgerLine& line)
{
    if (line.note.empty())
        return line.text;
    return line.text + " – " + line.note;
}

GeneralLedgerSections::GeneralLedgerSections(const LedgerSnapshot& ledger)
    : m_accounts(Ledger::generalLedgerLines(ledger.opening(), ledger.lines(), ledger.accounts()))
{}

std::size_t GeneralLedgerSections::rowsIn(std::size_t index) const
{
    // The header, the opening row, the lines and the closing row.
    return 3 + m_accounts[index].lines.size();
}

std::vector<ReportSection> GeneralLedgerSections::cut(Slice slice) const
{
    std::vector<ReportSection> sections;
    const std::size_t to = std::min(slice.to, m_accounts.size());
    for (std::size_t at = slice.from; at < to; ++at) {
        const auto& account = m_accounts[at];
        ReportSection section;
        section.header = {text(account.balance.account.title(), true)};
        // Two more than the lines, for the opening and closing rows; `rowsIn` says three because
        // it also counts the header.
        section.rows.reserve(account.lines.size() + 2);
        section.rows.push_back(
            ledgerRow({}, {}, "Ingående balans", std::nullopt, account.balance.opening, false));
        Money balance = account.balance.opening;
        for (const LedgerLine* line : account.lines) {
            balance += line->amount;
            section.rows.push_back(ledgerRow(line->date.description(),
                                             line->reference(),
                                             entryText(*line),
                                             line->amount,
                                             balance,
                                             false));
        }
        section.rows.push_back(ledgerRow({}, {}, "Utgående balans", std::nullopt, balance, true));
        sections.push_back(std::move(section));
    }
    return sections;
}

std::vector<ReportSection> generalLedger(const LedgerSnapshot& ledger)
{
    return GeneralLedgerSections(ledger).cut({});
}

TrialBalance trialBalance(const LedgerSnapshot& ledger)
{
    return trialBalance(ledger.balances());
}

// Keeps the order of `balances`. Zero amounts are written out here, unlike in the debit and credit
// columns.
TrialBalance trialBalance(const std::vector<AccountBalance>& balances)
{
    TrialBalance result;
    result.rows.reserve(balances.size());
    for (const auto& balance : balances)
        result.rows.push_back(ReportRow{{text(std::to_string(balance.account.number)),
                                         text(balance.account.name),
                                         amount(balance.opening, false),
                                         amount(balance.change, false),
                                         amount(balance.closing(), false)}});
    // Computed from the balances themselves, not from the formatted cells.
    result.result = Ledger::yearResult(balances);
    return result;
}

} // namespace varnolt::ReportRows
