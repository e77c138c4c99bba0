#include "database/SIEFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "core/books/BookkeepingError.h"
#include "core/formats/SIEFileWriter.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// A text column as stored, without a copy; any other value goes through the row mapper.
std::string_view textView(const sqlite::Statement& statement, int column, std::string& converted)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_TEXT) {
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
        const int size = sqlite3_column_bytes(statement.handle(), column);
        return {text ? text : "", static_cast<std::size_t>(size)};
    }
    converted = sqlite::decodeColumn<std::string>(statement, column);
    return converted;
}

std::int64_t integerAt(const sqlite::Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_INTEGER) {
        return sqlite3_column_int64(statement.handle(), column);
    }
    return sqlite::decodeColumn<std::int64_t>(statement, column);
}

Money moneyAt(const sqlite::Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_INTEGER) {
        return Money{sqlite3_column_int64(statement.handle(), column)};
    }
    return sqlite::decodeColumn<Money>(statement, column);
}

} // namespace

std::string sieFile(const AppDatabase& database,
                    const Uuid& fiscalYearId,
                    Day generated,
                    std::string_view programVersion)
{
    return read(database, [&](sqlite::Connection& db) {
        const auto company = fetchOne<Company>(db, "SELECT * FROM company LIMIT 1");
        if (!company) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        const auto year = fetchByKey<FiscalYear>(db, fiscalYearId);
        if (!year) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        // The year that starts last before this one.
        std::optional<FiscalYear> previous;
        for (auto& other : fetchAll<FiscalYear>(db, "SELECT * FROM fiscalYear ORDER BY start")) {
            if (other.start < year->start) {
                previous = std::move(other);
            }
        }
        const auto accounts = fetchAll<Account>(db, "SELECT * FROM account ORDER BY number");
        std::optional<SIEExport::YearBalances> previousBalances;
        if (previous) {
            previousBalances = SIEExport::YearBalances{*previous, ledgerBalances(db, previous->id)};
        }

        // The year's posted vouchers in the file's order, each followed by its lines: SQLite
        // reads them voucher by voucher and sorts only each voucher's few lines.
        auto statement =
            db.prepare("SELECT v.rowid, v.series, v.number, v.date, v.text, v.postedAt, "
                       "l.account, l.amount, l.note "
                       "FROM voucher v LEFT JOIN voucherLine l ON l.voucherId = v.id "
                       "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
                       "ORDER BY v.series, v.number, l.position, l.rowid");
        statement.bind(1, fiscalYearId);
        const auto lineCount = db.fetchOne<std::int64_t>("SELECT count(*) FROM voucherLine");

        SIEExport::FileWriter file(*company,
                                   accounts,
                                   SIEExport::YearBalances{*year, ledgerBalances(db, year->id)},
                                   previousBalances,
                                   generated,
                                   programVersion,
                                   SIEExport::FileWriter::Output::bytes,
                                   static_cast<std::size_t>(lineCount.value_or(0)) * 48);
        std::optional<std::int64_t> voucher;
        std::string converted;
        while (statement.step()) {
            const std::int64_t rowid = statement.int64At(0);
            if (rowid != voucher) {
                if (voucher) {
                    file.endVoucher();
                }
                voucher = rowid;
                const Day date = sqlite::decodeColumn<Day>(statement, 3);
                file.beginVoucher(
                    sqlite::decodeColumn<VoucherSeries>(statement, 1),
                    statement.isNull(2) ? 0 : integerAt(statement, 2),
                    date,
                    textView(statement, 4, converted),
                    statement.isNull(5)
                        ? date
                        : Day::fromInstant(sqlite::decodeColumn<Instant>(statement, 5)));
            }
            if (!statement.isNull(6)) {
                file.line(integerAt(statement, 6),
                          moneyAt(statement, 7),
                          textView(statement, 8, converted));
            }
        }
        if (voucher) {
            file.endVoucher();
        }
        return file.finish();
    });
}

} // namespace varnolt
