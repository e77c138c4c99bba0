#pragma once

#include "core/books/Account.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

class AppDatabase;

namespace sqlite {
class Connection;
} // namespace sqlite

// The opening balances of a fiscal year by account, read inside the caller's read or write. Only
// non-zero balances are stored, so an account without an entry opens at zero; an unknown year
// gives an empty map.
AccountAmounts openingBalances(sqlite::Connection& db, const Uuid& fiscalYearId);

// Replaces every opening balance of the year inside the caller's write and appends the
// openingBalancesChanged audit row. Refuses balances that do not sum to zero, an unknown year and a
// year whose balances were carried over from the closing of the year before it.
void setOpeningBalances(const AppDatabase& database,
                        sqlite::Connection& db,
                        const AccountAmounts& balances,
                        const Uuid& fiscalYearId);

} // namespace varnolt
