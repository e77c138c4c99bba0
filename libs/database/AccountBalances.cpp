#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// The 16-byte blob in `column`; absent for any other value.
std::optional<Uuid> blobId(const sqlite::Statement& statement, int column)
{
    if (statement.columnType(column) != sqlite::ValueType::Blob) {
        return std::nullopt;
    }
    return Uuid::fromBytes(
        sqlite3_column_blob(statement.handle(), column),
        static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column)));
}

} // namespace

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
                const auto id = blobId(vouchers, 0);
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
                const auto voucherId = blobId(lines, 0);
                if (!voucherId || !posted.contains(*voucherId)) {
                    continue;
                }
                sqlite3_stmt* row = lines.handle();
                if (sqlite3_column_type(row, 1) == SQLITE_INTEGER
                    && sqlite3_column_type(row, 2) == SQLITE_INTEGER) {
                    // The stored form of both; the general decoding below reads the same.
                    changes[sqlite3_column_int64(row, 1)] += Money{sqlite3_column_int64(row, 2)};
                } else {
                    changes[sqlite::decodeColumn<std::int64_t>(lines, 1)] +=
                        sqlite::decodeColumn<Money>(lines, 2);
                }
            }
        }
        std::vector<LedgerLine> sums;
        sums.reserve(changes.size());
        for (const auto& [account, amount] : changes) {
            LedgerLine sum;
            sum.account = account;
            sum.amount = amount;
            sums.push_back(std::move(sum));
        }
        return Ledger::balances(
            openingBalances(connection, fiscalYearId),
            sums,
            fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"));
    });
}

} // namespace varnolt
