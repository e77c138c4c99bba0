#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>

#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

std::vector<AccountBalance> AppDatabase::accountBalances(const Uuid& fiscalYearId) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        // The snapshot joins the lines to the year's posted vouchers on the stored ids. Walking the
        // lines in table order and looking their voucher up in memory gives the same sums without
        // a b-tree search per line.
        std::unordered_set<Uuid> posted;
        {
            auto vouchers = connection.prepare(
                "SELECT id FROM voucher WHERE fiscalYearId = ? AND status = 'posted'");
            vouchers.bind(1, fiscalYearId);
            while (vouchers.step()) {
                const auto id = sqlite::uuidBlobAt(vouchers, 0);
                if (!id) {
                    // An id stored in another form matches in SQLite's own way: let it join.
                    return ledgerSnapshot(connection, fiscalYearId).balances();
                }
                posted.insert(*id);
            }
        }
        std::map<std::int64_t, Money> changes;
        if (!posted.empty()) {
            auto lines = connection.prepare("SELECT voucherId, account, amount FROM voucherLine");
            while (lines.step()) {
                // Only a blob can equal a blob id.
                const auto voucherId = sqlite::uuidBlobAt(lines, 0);
                if (!voucherId || !posted.contains(*voucherId)) {
                    continue;
                }
                changes[sqlite::integerAt(lines, 1)] += sqlite::moneyAt(lines, 2);
            }
        }
        return balancesOfChanges(
            connection,
            fiscalYearId,
            changes,
            fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"));
    });
}

} // namespace varnolt
