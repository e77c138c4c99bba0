#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// What "#VER" takes from a voucher; its text is kept in a string shared by many.
struct ExportedVoucher
{
    VoucherSeries series = VoucherSeries::general;
    std::int64_t number = 0;
    Day date;
    std::size_t textStart = 0;
    std::size_t textSize = 0;
    Day registered;
};

// The Swedish day of each posting time. Vouchers in number order were mostly posted on the same
// few days, so the calendar is asked again only for a time outside the day it gave last.
class PostingDays
{
public:
    Day dayOf(Instant instant)
    {
        if (!m_day || instant < m_start || instant >= m_end) {
            m_day = Day::fromInstant(instant);
            m_start = m_day->date();
            m_end = m_day->addingDays(1).date();
            // Only a day that holds the time is kept.
            if (instant < m_start || instant >= m_end) {
                const Day day = *m_day;
                m_day.reset();
                return day;
            }
        }
        return *m_day;
    }

private:
    std::optional<Day> m_day;
    Instant m_start;
    Instant m_end;
};

VoucherSeries seriesAt(const sqlite::Statement& statement, int column)
{
    std::string converted;
    if (const auto series = fromStoredText<VoucherSeries>(textView(statement, column, converted)))
        return *series;
    // Not a series letter: the row mapper's error names the column.
    return sqlite::decodeColumn<VoucherSeries>(statement, column);
}

// The voucher of a row whose columns from `first` on are voucherColumns; its text is appended to
// `texts`.
ExportedVoucher exportedVoucher(const sqlite::Statement& statement,
                                int first,
                                PostingDays& days,
                                std::string& texts,
                                std::string& converted)
{
    const Day date = sqlite::decodeColumn<Day>(statement, first + 2);
    const auto text = textView(statement, first + 3, converted);
    ExportedVoucher voucher{seriesAt(statement, first),
                            statement.isNull(first + 1) ? 0 : integerAt(statement, first + 1),
                            date,
                            texts.size(),
                            text.size(),
                            statement.isNull(first + 4)
                                ? date
                                : days.dayOf(sqlite::decodeColumn<Instant>(statement, first + 4))};
    texts.append(text);
    return voucher;
}

// Voucher ids to their place in the file, or -1 for a voucher of the previous year: one array of
// slots probed in turn, without an allocation per voucher. A year has far fewer than 2^31.
class VoucherPlaces
{
public:
    void reserve(std::size_t count)
    {
        std::size_t capacity = 16;
        while (!roomFor(count, capacity)) {
            capacity *= 2;
        }
        if (capacity > m_slots.size()) {
            rehash(capacity);
        }
    }

    void insert(const Uuid& id, std::int32_t place)
    {
        if (!roomFor(m_size + 1, m_slots.size())) {
            rehash(std::max<std::size_t>(16, m_slots.size() * 2));
        }
        Slot& slot = m_slots[indexOf(id)];
        if (slot.place == empty) {
            slot = Slot{id, place};
            ++m_size;
        }
    }

    // The place of `id`; absent when it is of neither year.
    std::optional<std::int32_t> find(const Uuid& id) const
    {
        if (m_slots.empty()) {
            return std::nullopt;
        }
        const Slot& slot = m_slots[indexOf(id)];
        return slot.place == empty ? std::nullopt : std::optional(slot.place);
    }

    std::size_t size() const { return m_size; }

private:
    static constexpr std::int32_t empty = std::numeric_limits<std::int32_t>::min();

    struct Slot
    {
        Uuid id;
        std::int32_t place = empty;
    };

    // At most four in five slots taken: probes stay short.
    static bool roomFor(std::size_t count, std::size_t capacity)
    {
        return count * 5 <= capacity * 4;
    }

    // The slot that holds `id`, or the free one where it would go.
    std::size_t indexOf(const Uuid& id) const
    {
        const auto& bytes = id.bytes();
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, bytes.data(), 8);
        std::memcpy(&high, bytes.data() + 8, 8);
        // Ids need not be random: both halves are mixed.
        std::uint64_t hash = (low ^ (high * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.place == empty || slot.id == id) {
                return at;
            }
        }
    }

    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
        for (const Slot& slot : old) {
            if (slot.place != empty) {
                m_slots[indexOf(slot.id)] = slot;
            }
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

// The amounts of the lines summed per account, every account that has a line included: four-digit
// accounts in an array, others in a map.
class AccountChanges
{
public:
    void add(std::int64_t account, Money amount)
    {
        if (account >= 0 && account < static_cast<std::int64_t>(m_fourDigit.size())) {
            auto& sum = m_fourDigit[static_cast<std::size_t>(account)];
            if (!sum) {
                sum = Money{};
            }
            *sum += amount;
        } else {
            m_others[account] += amount;
        }
    }

    std::map<std::int64_t, Money> sums() const
    {
        std::map<std::int64_t, Money> result = m_others;
        for (std::size_t account = 0; account < m_fourDigit.size(); ++account) {
            if (m_fourDigit[account]) {
                result.emplace(static_cast<std::int64_t>(account), *m_fourDigit[account]);
            }
        }
        return result;
    }

private:
    std::vector<std::optional<Money>> m_fourDigit = std::vector<std::optional<Money>>(10000);
    std::map<std::int64_t, Money> m_others;
};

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
    std::string text;
    PostingDays days;
    while (statement.step()) {
        const std::int64_t rowid = statement.int64At(0);
        if (rowid != voucher) {
            if (voucher) {
                file.endVoucher();
            }
            voucher = rowid;
            text.clear();
            const auto exported = exportedVoucher(statement, 1, days, text, converted);
            file.beginVoucher(
                exported.series, exported.number, exported.date, text, exported.registered);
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
        // Rowids are distinct and positive, so the largest bounds the number of rows, without the
        // count's pass over a table.
        const auto highestLine = static_cast<std::size_t>(std::max<std::int64_t>(
            0,
            db.fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM voucherLine")
                .value_or(0)));
        const auto writer = [&](const std::vector<AccountBalance>& balances,
                                const std::optional<std::vector<AccountBalance>>& previousBalances,
                                std::size_t expectedSize) {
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
                                         expectedSize);
        };
        const auto previousBalancesJoined = [&]() -> std::optional<std::vector<AccountBalance>> {
            if (!previous) {
                return std::nullopt;
            }
            return ledgerBalances(db, previous->id);
        };

        const auto highestVoucher = std::max<std::int64_t>(
            0,
            db.fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM voucher").value_or(0));

        // The year's posted vouchers, read in storage order (the year's vouchers were mostly
        // written one after another, so each row is next to the last) and put in the file's
        // order below. Their texts share one string.
        std::vector<ExportedVoucher> vouchers;
        // The vouchers' indexes in the file's order.
        std::vector<std::uint32_t> order;
        std::string texts;
        VoucherPlaces places;
        const bool textIds = sqlite::holdsTextReferences(db, "voucher", "id")
                             || sqlite::holdsTextReferences(db, "voucherLine", "voucherId");
        if (!textIds) {
            auto statement = db.prepare("SELECT id, " + std::string(voucherColumns)
                                        + " FROM voucher WHERE fiscalYearId = ? AND status = "
                                          "'posted' ORDER BY rowid");
            statement.bind(1, fiscalYearId);
            vouchers.reserve(static_cast<std::size_t>(highestVoucher));
            texts.reserve(static_cast<std::size_t>(highestVoucher) * 32);
            std::vector<Uuid> ids;
            ids.reserve(static_cast<std::size_t>(highestVoucher));
            PostingDays days;
            std::string converted;
            while (statement.step()) {
                if (const auto id = uuidBlobAt(statement, 0)) {
                    ids.push_back(*id);
                    vouchers.push_back(exportedVoucher(statement, 1, days, texts, converted));
                }
            }
            // The file's order: series letter, then number (unique within a series).
            // Each series is one letter.
            struct Key
            {
                char letter;
                std::int64_t number;
                std::uint32_t index;
            };
            std::vector<Key> keys;
            keys.reserve(vouchers.size());
            for (std::uint32_t i = 0; i < vouchers.size(); ++i) {
                keys.push_back(Key{letter(vouchers[i].series).front(), vouchers[i].number, i});
            }
            const auto inFileOrder = [](const Key& a, const Key& b) {
                return a.letter != b.letter ? a.letter < b.letter : a.number < b.number;
            };
            if (!std::is_sorted(keys.begin(), keys.end(), inFileOrder)) {
                std::stable_sort(keys.begin(), keys.end(), inFileOrder);
            }
            order.reserve(keys.size());
            for (const Key& key : keys) {
                order.push_back(key.index);
            }
            places.reserve(vouchers.size() + (previous ? vouchers.size() : 0));
            for (std::uint32_t i = 0; i < order.size(); ++i) {
                places.insert(ids[order[i]], static_cast<std::int32_t>(i));
            }
            if (previous) {
                // Marked -1: their lines only count towards the previous year's balances.
                auto earlier = db.prepare(
                    "SELECT id FROM voucher WHERE fiscalYearId = ? AND status = 'posted'");
                earlier.bind(1, previous->id);
                while (earlier.step()) {
                    if (const auto id = uuidBlobAt(earlier, 0)) {
                        places.insert(*id, -1);
                    }
                }
            }
        }
        // Reading the whole lines table in storage order costs a fraction of a search per
        // voucher, so it wins unless the years hold only a small part of the books.
        if (textIds || places.size() == 0
            || static_cast<std::int64_t>(places.size()) * 4 < highestVoucher) {
            auto file =
                writer(ledgerBalances(db, year->id), previousBalancesJoined(), highestLine * 48);
            writeJoinedVouchers(db, fiscalYearId, file);
            return file.finish();
        }

        // One pass over the lines: each of the year's lines is kept with its voucher's place, and
        // every line of either year is summed into that year's balances as it goes by. The notes,
        // mostly empty, share one string, so a line holds no string of its own. Lines come in
        // storage order, which breaks ties of position within a voucher.
        struct Line
        {
            std::uint32_t voucher;
            std::uint32_t noteSize;
            std::size_t noteStart;
            std::int64_t position;
            std::int64_t account;
            Money amount;
        };
        std::vector<Line> lines;
        lines.reserve(highestLine);
        std::string notes;
        AccountChanges changes;
        AccountChanges previousChanges;
        {
            auto statement =
                db.prepare("SELECT voucherId, position, account, amount, note FROM voucherLine "
                           "ORDER BY rowid");
            std::string converted;
            while (statement.step()) {
                const auto id = uuidBlobAt(statement, 0);
                const auto place = id ? places.find(*id) : std::nullopt;
                if (!place) {
                    continue;
                }
                const std::int64_t account = integerAt(statement, 2);
                const Money amount = moneyAt(statement, 3);
                if (*place < 0) {
                    previousChanges.add(account, amount);
                    continue;
                }
                changes.add(account, amount);
                const auto note = textView(statement, 4, converted);
                lines.push_back(Line{static_cast<std::uint32_t>(*place),
                                     static_cast<std::uint32_t>(note.size()),
                                     notes.size(),
                                     integerAt(statement, 1),
                                     account,
                                     amount});
                notes.append(note);
            }
        }
        // Each voucher's lines by position, then storage order: placed by voucher in one pass,
        // then each voucher's few lines sorted where they are not in order already.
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
            return lines[a].position < lines[b].position;
        };

        std::optional<std::vector<AccountBalance>> previousBalances;
        if (previous) {
            previousBalances =
                balancesOfChanges(db, previous->id, previousChanges.sums(), accounts);
        }
        // Room for the whole file at once: no line grows when encoded, and a quoted text is at
        // most twice its length.
        std::size_t expectedSize =
            4096 + lines.size() * 72 + 2 * notes.size() + vouchers.size() * 64 + 2 * texts.size();
        for (const auto& account : accounts) {
            expectedSize += 160 + 2 * account.name.size();
        }
        auto file = writer(balancesOfChanges(db, year->id, changes.sums(), accounts),
                           previousBalances,
                           expectedSize);
        for (std::size_t v = 0; v < vouchers.size(); ++v) {
            const auto& voucher = vouchers[order[v]];
            file.beginVoucher(voucher.series,
                              voucher.number,
                              voucher.date,
                              std::string_view(texts).substr(voucher.textStart, voucher.textSize),
                              voucher.registered);
            const auto first = placed.begin() + static_cast<std::ptrdiff_t>(start[v]);
            const auto last = placed.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
            if (!std::is_sorted(first, last, byPosition)) {
                std::stable_sort(first, last, byPosition);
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
