#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Account.h"
#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// A posted voucher line joined with its voucher, as the ledger query reads it.
struct LedgerLine
{
    // The voucher line's id.
    Uuid id;
    Uuid voucherId;
    VoucherSeries series = VoucherSeries::general;
    std::int64_t number = 0;
    Day date;
    std::string text;
    // Need not be in the chart.
    std::int64_t account = 0;
    Money amount;
    std::string note;

    // "A12"
    [[nodiscard]] std::string reference() const;

    // Strictly before in the general ledger's order: date, then series letter (A, B, F, M), then
    // voucher number. Lines of one voucher are not ordered.
    [[nodiscard]] static bool chronological(const LedgerLine& a, const LedgerLine& b);

    friend bool operator==(const LedgerLine&, const LedgerLine&) = default;
};

struct AccountBalance
{
    Account account;
    Money opening;
    // The sum of the year's line amounts on the account.
    Money change;

    [[nodiscard]] std::int64_t id() const { return account.number; }

    [[nodiscard]] Money closing() const { return opening + change; }

    friend bool operator==(const AccountBalance&, const AccountBalance&) = default;
};

// One account of the general ledger: its lines in date order with running balances.
struct LedgerAccount
{
    struct Entry
    {
        LedgerLine line;
        // The account's balance after this line.
        Money balance;

        [[nodiscard]] const Uuid& id() const { return line.id; }

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    Account account;
    Money opening;
    std::vector<Entry> entries;

    [[nodiscard]] std::int64_t id() const { return account.number; }

    // The last entry's balance, or the opening balance without entries.
    [[nodiscard]] Money closing() const
    {
        return entries.empty() ? opening : entries.back().balance;
    }

    friend bool operator==(const LedgerAccount&, const LedgerAccount&) = default;
};

namespace Ledger {

// The name of a row whose account number is not in the chart.
inline constexpr const char* unknownAccountName = "Okänt konto";

// One row per account with a non-zero opening balance or at least one line, ascending by number.
// The chart must not repeat a number.
[[nodiscard]] std::vector<AccountBalance> balances(const AccountAmounts& opening,
                                                   const std::vector<LedgerLine>& lines,
                                                   const std::vector<Account>& accounts);
// The same, of the year's changes already summed per account.
[[nodiscard]] std::vector<AccountBalance>
balancesOfChanges(const AccountAmounts& opening,
                  const std::map<std::int64_t, Money>& changes,
                  const std::vector<Account>& accounts);

// One account per row of balances(), each with its lines in chronological order (stable) and the
// running balance from the opening balance.
[[nodiscard]] std::vector<LedgerAccount> generalLedger(const AccountAmounts& opening,
                                                       const std::vector<LedgerLine>& lines,
                                                       const std::vector<Account>& accounts);
// The same, moving the lines into the entries instead of copying them.
[[nodiscard]] std::vector<LedgerAccount> generalLedger(const AccountAmounts& opening,
                                                       std::vector<LedgerLine>&& lines,
                                                       const std::vector<Account>& accounts);

// The general ledger's rows and order without copying a line: one per row of balances(), its
// lines in chronological order (stable), pointing into `lines`.
struct LedgerAccountLines
{
    AccountBalance balance;
    std::vector<const LedgerLine*> lines;
};

[[nodiscard]] std::vector<LedgerAccountLines>
generalLedgerLines(const AccountAmounts& opening,
                   const std::vector<LedgerLine>& lines,
                   const std::vector<Account>& accounts);

// The accounts of the year's result: every account the chart takes outside classes 1 and 2 but
// 8999, which carries the result into equity at the closing.
inline constexpr std::int64_t firstResultAccount = 3000;
inline constexpr std::int64_t lastResultAccount = 8998;

// The year's result, profit positive: the negated change of the result accounts. The one result
// every screen, statement, form and step shows, the same before and after the closing books it
// into equity, whatever is on 8999.
[[nodiscard]] Money yearResult(const std::vector<AccountBalance>& balances);

// What of the year's result a closing still has to carry into equity, profit positive: the
// negated change of every row outside classes 1 and 2, 8999 with them, so zero once the closing
// has booked it. Not the year's result: a line on 8999 before the closing takes its part out.
[[nodiscard]] Money resultToCarry(const std::vector<AccountBalance>& balances);

} // namespace Ledger

// The chart, opening balances and posted lines of one fiscal year. The balances are derived and
// recomputed on every change, so they never disagree with the three inputs. The lines, a year's
// largest part, are shared between copies and never changed in place, so a copy costs little.
class LedgerSnapshot
{
public:
    LedgerSnapshot() = default;
    LedgerSnapshot(std::vector<Account> accounts,
                   AccountAmounts opening,
                   std::vector<LedgerLine> lines);

    [[nodiscard]] const std::vector<Account>& accounts() const { return m_accounts; }

    [[nodiscard]] const AccountAmounts& opening() const { return m_opening; }

    [[nodiscard]] const std::vector<LedgerLine>& lines() const { return *m_lines; }

    [[nodiscard]] const std::vector<AccountBalance>& balances() const { return m_balances; }

    void setAccounts(std::vector<Account> accounts);
    void setOpening(AccountAmounts opening);
    void setLines(std::vector<LedgerLine> lines);

    [[nodiscard]] Money yearResult() const { return Ledger::yearResult(m_balances); }

    [[nodiscard]] std::vector<LedgerAccount> generalLedger() const
    {
        return Ledger::generalLedger(m_opening, *m_lines, m_accounts);
    }

    friend bool operator==(const LedgerSnapshot& a, const LedgerSnapshot& b);

private:
    void recompute();

    std::vector<Account> m_accounts;
    AccountAmounts m_opening;
    std::shared_ptr<const std::vector<LedgerLine>> m_lines = emptyLines();
    std::vector<AccountBalance> m_balances;

    static std::shared_ptr<const std::vector<LedgerLine>> emptyLines();
};

BOOST_DESCRIBE_STRUCT(LedgerLine,
                      (),
                      (id, voucherId, series, number, date, text, account, amount, note))

} // namespace varnolt
