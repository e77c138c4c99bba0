#pragma once

#include <vector>

#include "core/books/Ledger.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"

namespace varnolt {

// The year's balances per account, from one read: exactly LedgerSnapshot::balances() of
// observeLedger(fiscalYearId), for callers that need nothing else. The lines are summed as they
// are read, never held, so a big year costs little memory and time.
std::vector<AccountBalance> accountBalances(const AppDatabase& database, const Uuid& fiscalYearId);

} // namespace varnolt
