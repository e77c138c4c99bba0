/*
 * Builds a fiscal year's balances from the summed changes per account and the full list of
 * accounts, both fetched over the same connection within a single read.
 */
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

std::vector<AccountBalance> AppDatabase::accountBalances(const Uuid& fiscalYearId) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        return balancesOfChanges(
            connection,
            fiscalYearId,
            accountSums(connection, fiscalYearId),
            fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"));
    });
}

} // namespace varnolt
