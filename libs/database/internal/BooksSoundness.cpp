#include "database/internal/BooksSoundness.h"

#include <string_view>

#include <sqlite3.h>

#include "core/foundation/Error.h"
#include "database/DatabaseError.h"
#include "database/internal/Ledger.h"
#include "database/internal/RowMapper.h"
#include "database/internal/StepSums.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

namespace {

bool hasTable(sqlite::Connection& connection, std::string_view name)
{
    return connection
        .fetchOne<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                std::string(name))
        .has_value();
}

int at(UnbalancedVoucherColumn column)
{
    return static_cast<int>(column);
}

void findUnbalancedVouchers(sqlite::Connection& connection, BooksSoundnessReport& report)
{
    using Column = UnbalancedVoucherColumn;
    forEachUnbalancedVoucher(connection, [&](const sqlite::Statement& row) {
        ++report.unbalancedVoucherCount;
        if (report.unbalancedVouchers.size() >= BooksSoundnessReport::listedAtMost) {
            return;
        }
        UnbalancedVoucher voucher;
        voucher.id = row.column<std::string>(at(Column::id));
        voucher.series = row.column<std::optional<std::string>>(at(Column::series)).value_or("");
        if (!row.isNull(at(Column::number))) {
            voucher.number = sqlite::integerAt(row, at(Column::number));
        }
        voucher.lineCount = sqlite::integerAt(row, at(Column::lineCount));
        if (!row.isNull(at(Column::lineSum))) {
            voucher.lineSum = sqlite::moneyAt(row, at(Column::lineSum));
        }
        report.unbalancedVouchers.push_back(std::move(voucher));
    });
}

void findForeignKeyViolations(sqlite::Connection& connection, BooksSoundnessReport& report)
{
    forEachForeignKeyViolation(connection, [&](const ForeignKeyViolation& violation) {
        ++report.foreignKeyViolationCount;
        if (report.foreignKeyViolations.size() < BooksSoundnessReport::listedAtMost) {
            report.foreignKeyViolations.push_back(violation);
        }
    });
}

} // namespace

void forEachUnbalancedVoucher(sqlite::Connection& connection,
                              const std::function<void(const sqlite::Statement& row)>& each)
{
    // The columns in the order of UnbalancedVoucherColumn; the sum last, for stepSums. Grouped by
    // the rowid (one group per voucher, as by its unique id) so that the vouchers are read in the
    // table's own order: grouped by the id, each voucher was looked up through the id's index in
    // the random order of the ids, which took twice as long at large books. The id breaks ties.
    auto statement = connection.prepare(R"(
        SELECT quote(v.id), CAST(v.series AS TEXT), v.number, count(l.id),
               v.series || coalesce(v.number, '') || ' (' || v.date || ')', sum(l.amount)
        FROM voucher v LEFT JOIN voucherLine l ON l.voucherId = v.id
        WHERE v.status = 'posted'
        GROUP BY v.rowid
        HAVING count(l.id) < 2 OR sum(l.amount) != 0
        ORDER BY v.fiscalYearId, v.series, v.number, v.id)");
    stepSums(statement, each);
}

void forEachForeignKeyViolation(sqlite::Connection& connection,
                                const std::function<void(const ForeignKeyViolation&)>& each)
{
    // Table by table: a parent rebuilt without the key its children name makes the engine refuse
    // to check those children ("foreign key mismatch"), which must not hide the other tables'
    // rows. Such a table is not Varnolt's any longer, and the check of the schema tells it.
    std::vector<std::string> tables;
    auto named = connection.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name COLLATE BINARY");
    while (named.step()) {
        tables.push_back(named.column<std::string>(0));
    }
    for (const auto& table : tables) {
        auto statement = connection.prepare("SELECT * FROM pragma_foreign_key_check(?)");
        statement.bind(1, table);
        try {
            while (statement.step()) {
                ForeignKeyViolation violation;
                violation.table = statement.column<std::string>(0);
                if (!statement.isNull(1)) {
                    violation.rowId = statement.column<std::int64_t>(1);
                }
                violation.parent = statement.column<std::string>(2);
                each(violation);
            }
        } catch (const DatabaseError& error) {
            if (error.code() != SQLITE_ERROR
                || !error.errorMessage().starts_with("foreign key mismatch")) {
                throw;
            }
        }
    }
}

BooksSoundnessReport checkBooksSoundness(sqlite::Connection& connection)
{
    BooksSoundnessReport report;
    const bool hasVouchers = hasTable(connection, "voucher") && hasTable(connection, "voucherLine");
    if (hasVouchers) {
        try {
            findUnbalancedVouchers(connection, report);
        } catch (const ArithmeticError&) {
            report.sumBeyondRange = true;
        }
        if (hasTable(connection, "ledgerDaySum")) {
            try {
                report.sumDisagreements = ledgerSumDisagreements(connection);
            } catch (const ArithmeticError&) {
                report.sumBeyondRange = true;
            }
        }
    }
    findForeignKeyViolations(connection, report);
    return report;
}

} // namespace varnolt
