#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/books/BookkeepingError.h"
#include "core/formats/SIEFileWriter.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Ledger.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/RelatedRows.h"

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

using sqlite::integerAt;
using sqlite::moneyAt;
using sqlite::uuidBlobAt;

// What "#VER" takes from a voucher.
struct ExportedVoucher
{
    VoucherSeries series = VoucherSeries::general;
    std::int64_t number = 0;
    Day date;
    std::string text;
    Day registered;
};

ExportedVoucher exportedVoucher(const sqlite::Statement& statement, int first)
{
    std::string converted;
    const Day date = sqlite::decodeColumn<Day>(statement, first + 2);
    return ExportedVoucher{
        sqlite::decodeColumn<VoucherSeries>(statement, first),
        statement.isNull(first + 1) ? 0 : integerAt(statement, first + 1),
        date,
        std::string(textView(statement, first + 3, converted)),
        statement.isNull(first + 4)
            ? date
            : Day::fromInstant(sqlite::decodeColumn<Instant>(statement, first + 4))};
}

constexpr std::string_view voucherColumns = "series, number, date, text, postedAt";

// The year's posted vouchers in the file's order, each followed by its lines, as SQLite joins
// them: a search per voucher, but nothing held. For a year that is a small part of the books, or
// books that keep ids as text.
void writeJoinedVouchers(sqlite::Connection& db,
                         const Uuid& fiscalYearId,
                         SIEExport::FileWriter& file)
{
    auto statement = db.prepare("SELECT v.rowid, v.series, v.number, v.date, v.text, v.postedAt, "
                                "l.account, l.amount, l.note "
                                "FROM voucher v LEFT JOIN voucherLine l ON l.voucherId = v.id "
                                "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
                                "ORDER BY v.series, v.number, l.position, l.rowid");
    statement.bind(1, fiscalYearId);
    std::optional<std::int64_t> voucher;
    std::string converted;
    while (statement.step()) {
        const std::int64_t rowid = statement.int64At(0);
        if (rowid != voucher) {
            if (voucher) {
                file.endVoucher();
            }
            voucher = rowid;
            const auto exported = exportedVoucher(statement, 1);
            file.beginVoucher(exported.series,
                              exported.number,
                              exported.date,
                              exported.text,
                              exported.registered);
        }
        if (!statement.isNull(6)) {
            file.line(
                integerAt(statement, 6), moneyAt(statement, 7), textView(statement, 8, converted));
        }
    }
    if (voucher) {
        file.endVoucher();
    }
}

} // namespace

std::string
AppDatabase::sieFile(const Uuid& fiscalYearId, Day generated, std::string_view programVersion) const
{
    return read(*this, [&](sqlite::Connection& db) {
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
        const auto lineCount = static_cast<std::size_t>(
            db.fetchOne<std::int64_t>("SELECT count(*) FROM voucherLine").value_or(0));
        const auto writer =
            [&](const std::vector<AccountBalance>& balances,
                const std::optional<std::vector<AccountBalance>>& previousBalances) {
                std::optional<SIEExport::YearBalances> previousYear;
                if (previous) {
                    previousYear = SIEExport::YearBalances{*previous, *previousBalances};
                }
                return SIEExport::FileWriter(*company,
                                             accounts,
                                             SIEExport::YearBalances{*year, balances},
                                             previousYear,
                                             generated,
                                             programVersion,
                                             SIEExport::FileWriter::Output::bytes,
                                             lineCount * 48);
            };
        const auto previousBalancesJoined = [&]() -> std::optional<std::vector<AccountBalance>> {
            if (!previous) {
                return std::nullopt;
            }
            return ledgerBalances(db, previous->id);
        };

        // Rowids are distinct and positive, so the largest bounds the number of vouchers.
        const auto highestVoucher =
            db.fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM voucher").value_or(0);

        // The year's posted vouchers in the file's order (the year's series-and-number index).
        std::vector<ExportedVoucher> vouchers;
        std::unordered_map<Uuid, std::int64_t> places;
        const bool textIds = sqlite::holdsTextReferences(db, "voucher", "id")
                             || sqlite::holdsTextReferences(db, "voucherLine", "voucherId");
        if (!textIds) {
            auto statement =
                db.prepare("SELECT id, " + std::string(voucherColumns)
                           + " FROM voucher WHERE fiscalYearId = ? AND status = 'posted' "
                             "ORDER BY series, number");
            statement.bind(1, fiscalYearId);
            places.reserve(static_cast<std::size_t>(highestVoucher));
            vouchers.reserve(static_cast<std::size_t>(highestVoucher));
            while (statement.step()) {
                if (const auto id = uuidBlobAt(statement, 0)) {
                    places.emplace(*id, static_cast<std::int64_t>(vouchers.size()));
                    vouchers.push_back(exportedVoucher(statement, 1));
                }
            }
            if (previous) {
                // Marked -1: their lines only count towards the previous year's balances.
                auto earlier = db.prepare(
                    "SELECT id FROM voucher WHERE fiscalYearId = ? AND status = 'posted'");
                earlier.bind(1, previous->id);
                while (earlier.step()) {
                    if (const auto id = uuidBlobAt(earlier, 0)) {
                        places.emplace(*id, -1);
                    }
                }
            }
        }
        // Reading the whole lines table in storage order costs a fraction of a search per
        // voucher, so it wins unless the years hold only a small part of the books.
        if (textIds || places.empty()
            || static_cast<std::int64_t>(places.size()) * 4 < highestVoucher) {
            auto file = writer(ledgerBalances(db, year->id), previousBalancesJoined());
            writeJoinedVouchers(db, fiscalYearId, file);
            return file.finish();
        }

        // One pass over the lines: each of the year's lines is kept with its voucher's place, and
        // every line of either year is summed into that year's balances as it goes by. The notes,
        // mostly empty, share one string, so a line holds no string of its own.
        struct Line
        {
            std::uint32_t voucher;
            std::uint32_t noteSize;
            std::size_t noteStart;
            std::int64_t position;
            std::int64_t rowid;
            std::int64_t account;
            Money amount;
        };
        std::vector<Line> lines;
        lines.reserve(lineCount);
        std::string notes;
        std::map<std::int64_t, Money> changes;
        std::map<std::int64_t, Money> previousChanges;
        {
            auto statement = db.prepare(
                "SELECT voucherId, position, rowid, account, amount, note FROM voucherLine");
            std::string converted;
            while (statement.step()) {
                const auto id = uuidBlobAt(statement, 0);
                const auto found = id ? places.find(*id) : places.end();
                if (found == places.end()) {
                    continue;
                }
                const std::int64_t account = integerAt(statement, 3);
                const Money amount = moneyAt(statement, 4);
                if (found->second < 0) {
                    previousChanges[account] += amount;
                    continue;
                }
                changes[account] += amount;
                const auto note = textView(statement, 5, converted);
                lines.push_back(Line{static_cast<std::uint32_t>(found->second),
                                     static_cast<std::uint32_t>(note.size()),
                                     notes.size(),
                                     integerAt(statement, 1),
                                     statement.int64At(2),
                                     account,
                                     amount});
                notes.append(note);
            }
        }
        // Each voucher's lines by position, then storage order: placed by voucher in one pass,
        // then each voucher's few lines sorted.
        std::vector<std::size_t> start(vouchers.size() + 1, 0);
        for (const auto& line : lines) {
            ++start[line.voucher + 1];
        }
        for (std::size_t i = 1; i < start.size(); ++i) {
            start[i] += start[i - 1];
        }
        std::vector<std::uint32_t> placed(lines.size());
        {
            auto next = start;
            for (std::uint32_t i = 0; i < lines.size(); ++i) {
                placed[next[lines[i].voucher]++] = i;
            }
        }
        const auto byPosition = [&](std::uint32_t a, std::uint32_t b) {
            return std::pair(lines[a].position, lines[a].rowid)
                   < std::pair(lines[b].position, lines[b].rowid);
        };

        std::optional<std::vector<AccountBalance>> previousBalances;
        if (previous) {
            previousBalances = balancesOfChanges(db, previous->id, previousChanges, accounts);
        }
        auto file = writer(balancesOfChanges(db, year->id, changes, accounts), previousBalances);
        for (std::size_t v = 0; v < vouchers.size(); ++v) {
            const auto& voucher = vouchers[v];
            file.beginVoucher(
                voucher.series, voucher.number, voucher.date, voucher.text, voucher.registered);
            const auto first = placed.begin() + static_cast<std::ptrdiff_t>(start[v]);
            const auto last = placed.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
            if (!std::is_sorted(first, last, byPosition)) {
                std::sort(first, last, byPosition);
            }
            for (auto at = first; at != last; ++at) {
                const auto& line = lines[*at];
                file.line(line.account,
                          line.amount,
                          std::string_view(notes).substr(line.noteStart, line.noteSize));
            }
            file.endVoucher();
        }
        return file.finish();
    });
}

} // namespace varnolt
