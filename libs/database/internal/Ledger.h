#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/books/Ledger.h"
#include "core/foundation/Uuid.h"
#include "core/reports/LedgerSums.h"
#include "database/FirstPages.h"
#include "database/LedgerSums.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// The ledger snapshot of a fiscal year, inside any read or write: the whole chart, the year's
// opening balances, its posted lines in journal order (date, series letter, number, position) and
// the balances computed from them. Drafts never appear; corrected vouchers and their reversals
// both do. An id that names no year gives the chart alone.
LedgerSnapshot ledgerSnapshot(sqlite::Connection& connection, const Uuid& fiscalYearId);

// AppDatabase::ledgerBeginning() inside any read: the snapshot's chart and opening balances with
// the lines of the lowest-numbered accounts that together hold at least `lines` lines.
LedgerBeginning
ledgerBeginning(sqlite::Connection& connection, const Uuid& fiscalYearId, std::size_t lines);

// The balances of that snapshot (Ledger::balances), for callers that need nothing else: SQLite
// sums the posted lines per account, so no line is read into memory.
std::vector<AccountBalance> ledgerBalances(sqlite::Connection& connection,
                                           const Uuid& fiscalYearId);

// The year's posted amounts per day and account as kept in ledgerDaySum, by day and account. A
// day an earlier version left beyond the range of an amount throws SumsBeyondTheBooksError.
std::vector<DaySum> keptDaySums(sqlite::Connection& connection, const Uuid& fiscalYearId);

// The year's kept sums per day and account, with the chart and the opening balances, inside any
// read or write. An id that names no year gives the chart alone.
LedgerSums ledgerSums(sqlite::Connection& connection, const Uuid& fiscalYearId);

// The year's posted amounts summed per account, from the kept sums; from the lines, exactly,
// where an earlier version left a kept sum beyond the range of an amount.
std::map<std::int64_t, Money> accountSums(sqlite::Connection& connection, const Uuid& fiscalYearId);

// Throws SumsBeyondTheBooksError naming the year's posted vouchers with an amount beyond
// Money::largestInBooks, which only an earlier version let in; ArithmeticError without one.
[[noreturn]] void refuseSumsBeyondTheBooks(sqlite::Connection& connection,
                                           const Uuid& fiscalYearId);

// Every day and account whose kept sum disagrees with the sum of its posted lines.
std::vector<LedgerSumDisagreement> ledgerSumDisagreements(sqlite::Connection& connection);

// Inside the caller's write: every kept sum made again from the posted lines, as posting keeps
// them, through the gate that the kept sums' triggers ask for.
void rebuildLedgerSums(sqlite::Connection& connection);

// Ledger::balances of the year's opening balances and these summed changes per account, over this
// chart: what every reader that sums the lines itself returns.
std::vector<AccountBalance> balancesOfChanges(sqlite::Connection& connection,
                                              const Uuid& fiscalYearId,
                                              const std::map<std::int64_t, Money>& changes,
                                              const std::vector<Account>& accounts);

} // namespace varnolt
