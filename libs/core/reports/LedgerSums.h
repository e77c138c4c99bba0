#pragma once

#include <cstdint>
#include <vector>

#include "core/books/Account.h"
#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"

namespace varnolt {

// The posted amounts of one account on one day, summed.
struct DaySum
{
    Day date;
    std::int64_t account = 0;
    Money amount;

    friend bool operator==(const DaySum&, const DaySum&) = default;
};

// A fiscal year's books as the trial balance, the statements and the dashboard read them: the
// chart, the opening balances and the posted amounts summed per day and account. A few thousand
// sums stand for the year's lines, so a big year costs what its calendar and chart cost, and a
// cut at any day needs no new read. The balances are derived and agree with those of a ledger
// snapshot of the same lines.
class LedgerSums
{
public:
    LedgerSums() = default;
    // `sums` in any order; sums of the same day and account are added together.
    LedgerSums(std::vector<Account> accounts, AccountAmounts opening, std::vector<DaySum> sums);

    // The sums of a snapshot's lines.
    [[nodiscard]] static LedgerSums of(const LedgerSnapshot& snapshot);

    [[nodiscard]] const std::vector<Account>& accounts() const { return m_accounts; }

    [[nodiscard]] const AccountAmounts& opening() const { return m_opening; }

    // By day, then account number; one per day and account that has a posted line, also when
    // those lines cancel out.
    [[nodiscard]] const std::vector<DaySum>& sums() const { return m_sums; }

    // As Ledger::balances of the lines: one row per account with a non-zero opening balance or a
    // posted line, ascending by number.
    [[nodiscard]] const std::vector<AccountBalance>& balances() const { return m_balances; }

    [[nodiscard]] Money yearResult() const { return Ledger::yearResult(m_balances); }

    // The same books cut at the end of `day`: the sums dated on or before it.
    [[nodiscard]] LedgerSums through(Day day) const;

    friend bool operator==(const LedgerSums&, const LedgerSums&) = default;

private:
    std::vector<Account> m_accounts;
    AccountAmounts m_opening;
    std::vector<DaySum> m_sums;
    std::vector<AccountBalance> m_balances;
};

} // namespace varnolt
