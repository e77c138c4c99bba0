#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/RowMapper.h"
#include "database/internal/StepSums.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// The posted lines of the year, joined as the ledger snapshot joins them; a statement ends with
// its GROUP BY.
constexpr std::string_view postedLines = "FROM voucher v JOIN voucherLine l ON l.voucherId = v.id "
                                         "WHERE v.fiscalYearId = ? AND v.status = 'posted' ";

} // namespace

LedgerSums ledgerSums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement = connection.prepare("SELECT v.date, l.account, sum(l.amount) "
                                        + std::string(postedLines) + "GROUP BY v.date, l.account");
    statement.bind(1, fiscalYearId);
    std::vector<DaySum> sums;
    stepSums(statement, [&](const sqlite::Statement& row) {
        sums.push_back(DaySum{
            sqlite::decodeColumn<Day>(row, 0), sqlite::integerAt(row, 1), sqlite::moneyAt(row, 2)});
    });
    return LedgerSums(fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"),
                      openingBalances(connection, fiscalYearId),
                      std::move(sums));
}

std::map<std::int64_t, Money> accountSums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement = connection.prepare("SELECT l.account, sum(l.amount) "
                                        + std::string(postedLines) + "GROUP BY l.account");
    statement.bind(1, fiscalYearId);
    std::map<std::int64_t, Money> sums;
    stepSums(statement, [&](const sqlite::Statement& row) {
        // An account stored in two forms (a number and its text) is one account.
        sums[sqlite::integerAt(row, 0)] += sqlite::moneyAt(row, 1);
    });
    return sums;
}

DatabaseObservation<LedgerSums> AppDatabase::observeLedgerSums(const Uuid& fiscalYearId) const
{
    return observe<LedgerSums>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            return ledgerSums(connection, fiscalYearId);
        },
        true);
}

} // namespace varnolt
