#include "database/internal/Ledger.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/books/Voucher.h"
#include "database/AppDatabase.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

using sqlite::integerAt;
using sqlite::moneyAt;
using sqlite::uuidBlobAt;

Uuid uuidAt(const sqlite::Statement& statement, int column)
{
    if (auto id = uuidBlobAt(statement, column)) {
        return *id;
    }
    return sqlite::decodeColumn<Uuid>(statement, column);
}

// "YYYY-MM-DD" is read digit by digit; any other text goes through Day::parse.
Day dayAt(const sqlite::Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_TEXT
        && sqlite3_column_bytes(statement.handle(), column) == 10) {
        const auto* text = sqlite3_column_text(statement.handle(), column);
        const auto digits = [&](int from, int count) -> std::optional<int> {
            int value = 0;
            for (int i = from; i < from + count; ++i) {
                if (text[i] < '0' || text[i] > '9') {
                    return std::nullopt;
                }
                value = value * 10 + (text[i] - '0');
            }
            return value;
        };
        const auto year = digits(0, 4);
        const auto month = digits(5, 2);
        const auto day = digits(8, 2);
        if (text[4] == '-' && text[7] == '-' && year && month && day) {
            if (auto parsed = Day::fromYmd(*year, *month, *day)) {
                return *parsed;
            }
        }
    }
    return sqlite::decodeColumn<Day>(statement, column);
}

std::string textAt(const sqlite::Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_TEXT) {
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
        const int size = sqlite3_column_bytes(statement.handle(), column);
        return std::string(text ? text : "", static_cast<std::size_t>(size));
    }
    return sqlite::decodeColumn<std::string>(statement, column);
}

// What a ledger line takes from its voucher.
struct PostedVoucher
{
    Uuid id;
    // The id as stored when that is text rather than its 16 bytes (a row written by another tool).
    std::optional<std::string> storedText;
    VoucherSeries series = VoucherSeries::general;
    std::int64_t number = 0;
    Day date;
    std::string text;
};

// The year's posted vouchers in journal order: date, series letter, number.
std::vector<PostedVoucher> postedVouchers(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement = connection.prepare("SELECT id, series, number, date, text FROM voucher "
                                        "WHERE fiscalYearId = ? AND status = 'posted'");
    statement.bind(1, fiscalYearId);
    std::vector<PostedVoucher> vouchers;
    while (statement.step()) {
        // Lines refer to a voucher by its id as stored: its 16 bytes, or the same text.
        std::optional<std::string> storedText;
        auto id = uuidBlobAt(statement, 0);
        if (!id && sqlite3_column_type(statement.handle(), 0) == SQLITE_TEXT) {
            storedText = textAt(statement, 0);
            id = sqlite::decodeColumn<Uuid>(statement, 0);
        }
        if (!id) {
            continue;
        }
        vouchers.push_back(PostedVoucher{*id,
                                         std::move(storedText),
                                         sqlite::decodeColumn<VoucherSeries>(statement, 1),
                                         integerAt(statement, 2),
                                         dayAt(statement, 3),
                                         textAt(statement, 4)});
    }

    struct Key
    {
        std::int64_t day;
        char series;
        std::int64_t number;
        std::uint32_t index;

        bool operator<(const Key& other) const
        {
            if (day != other.day) {
                return day < other.day;
            }
            if (series != other.series) {
                return series < other.series;
            }
            if (number != other.number) {
                return number < other.number;
            }
            return index < other.index;
        }
    };

    std::vector<Key> keys;
    keys.reserve(vouchers.size());
    for (std::uint32_t i = 0; i < vouchers.size(); ++i) {
        const auto& voucher = vouchers[i];
        const Day& date = voucher.date;
        keys.push_back(Key{(std::int64_t{date.year()} * 16 + date.month()) * 32 + date.day(),
                           letter(voucher.series).front(),
                           voucher.number,
                           i});
    }
    if (std::is_sorted(keys.begin(), keys.end())) {
        return vouchers;
    }
    std::sort(keys.begin(), keys.end());
    std::vector<PostedVoucher> ordered;
    ordered.reserve(vouchers.size());
    for (const auto& key : keys) {
        ordered.push_back(std::move(vouchers[key.index]));
    }
    return ordered;
}

// Finds the voucher a line belongs to: the line holds the voucher's id as stored, as SQLite
// compares them (16 bytes with 16 bytes, text with text). Lines are mostly stored in the order of
// their vouchers, so the voucher of the line before and the one after it are tried before the hash
// table.
class VoucherFinder
{
public:
    explicit VoucherFinder(const std::vector<PostedVoucher>& vouchers)
        : m_vouchers(vouchers)
    {
        m_index.reserve(vouchers.size());
        for (std::uint32_t i = 0; i < vouchers.size(); ++i) {
            if (vouchers[i].storedText) {
                m_texts.emplace(*vouchers[i].storedText, i);
            } else {
                m_index.emplace(vouchers[i].id, i);
            }
        }
    }

    // The voucher of the line in the statement's column.
    std::optional<std::uint32_t> find(const sqlite::Statement& statement, int column)
    {
        if (const auto id = uuidBlobAt(statement, column)) {
            return find(*id);
        }
        if (!m_texts.empty() && sqlite3_column_type(statement.handle(), column) == SQLITE_TEXT) {
            const auto found = m_texts.find(textAt(statement, column));
            if (found != m_texts.end()) {
                return found->second;
            }
        }
        return std::nullopt;
    }

private:
    bool holds(std::uint32_t index, const Uuid& id) const
    {
        return index < m_vouchers.size() && !m_vouchers[index].storedText
               && m_vouchers[index].id == id;
    }

    std::optional<std::uint32_t> find(const Uuid& id)
    {
        if (holds(m_last, id)) {
            return m_last;
        }
        if (holds(m_last + 1, id)) {
            return ++m_last;
        }
        const auto found = m_index.find(id);
        if (found == m_index.end()) {
            return std::nullopt;
        }
        m_last = found->second;
        return m_last;
    }

    const std::vector<PostedVoucher>& m_vouchers;
    std::unordered_map<Uuid, std::uint32_t> m_index;
    std::unordered_map<std::string, std::uint32_t> m_texts;
    std::uint32_t m_last = 0;
};

} // namespace

// SQLite would join each voucher with its lines through an index search and then sort every line;
// here the lines are read once and placed after their voucher, whose journal order is known.
std::vector<LedgerLine> fetchLedgerLines(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    const auto vouchers = postedVouchers(connection, fiscalYearId);
    VoucherFinder finder(vouchers);

    // Reading the whole table in storage order costs a fraction of a search per voucher, so it
    // wins unless the year holds only a small part of the books. Rowids are distinct and
    // positive, so the largest bounds the number of vouchers.
    const auto highestVoucher =
        connection.fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM voucher")
            .value_or(0);
    const bool readAll = static_cast<std::int64_t>(vouchers.size()) * 4 >= highestVoucher;
    auto statement = connection.prepare(
        readAll ? std::string_view("SELECT voucherId, position, rowid, id, account, amount, note "
                                   "FROM voucherLine")
                : std::string_view("SELECT l.voucherId, l.position, l.rowid, l.id, l.account, "
                                   "l.amount, l.note FROM voucher v "
                                   "JOIN voucherLine l ON l.voucherId = v.id "
                                   "WHERE v.fiscalYearId = ? AND v.status = 'posted'"));
    if (!readAll) {
        statement.bind(1, fiscalYearId);
    }

    // Each line's place in the journal: its voucher's rank, then its position and storage order.
    struct Place
    {
        std::uint32_t voucher;
        std::uint32_t line;
        std::int64_t position;
        std::int64_t rowid;

        bool operator<(const Place& other) const
        {
            if (voucher != other.voucher) {
                return voucher < other.voucher;
            }
            if (position != other.position) {
                return position < other.position;
            }
            return rowid < other.rowid;
        }
    };

    std::vector<LedgerLine> lines;
    std::vector<Place> places;
    lines.reserve(vouchers.size() * 4);
    places.reserve(vouchers.size() * 4);
    while (statement.step()) {
        const auto found = finder.find(statement, 0);
        if (!found) {
            continue;
        }
        const PostedVoucher& voucher = vouchers[*found];
        places.push_back(Place{*found,
                               static_cast<std::uint32_t>(lines.size()),
                               integerAt(statement, 1),
                               integerAt(statement, 2)});
        lines.push_back(LedgerLine{uuidAt(statement, 3),
                                   voucher.id,
                                   voucher.series,
                                   voucher.number,
                                   voucher.date,
                                   voucher.text,
                                   integerAt(statement, 4),
                                   moneyAt(statement, 5),
                                   textAt(statement, 6)});
    }
    if (std::is_sorted(places.begin(), places.end())) {
        return lines;
    }
    // Placed by voucher in one pass, then each voucher's few lines by position.
    std::vector<std::size_t> start(vouchers.size() + 1, 0);
    for (const auto& place : places) {
        ++start[place.voucher + 1];
    }
    for (std::size_t i = 1; i < start.size(); ++i) {
        start[i] += start[i - 1];
    }
    std::vector<Place> placed(places.size());
    {
        auto next = start;
        for (const auto& place : places) {
            placed[next[place.voucher]++] = place;
        }
    }
    for (std::size_t i = 0; i + 1 < start.size(); ++i) {
        const auto first = placed.begin() + static_cast<std::ptrdiff_t>(start[i]);
        const auto last = placed.begin() + static_cast<std::ptrdiff_t>(start[i + 1]);
        if (!std::is_sorted(first, last)) {
            std::sort(first, last);
        }
    }
    // Moved into place along the permutation's cycles: a second vector of a large year's lines
    // would cost as much again in memory.
    std::vector<bool> done(placed.size(), false);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (done[i] || placed[i].line == i) {
            continue;
        }
        LedgerLine first = std::move(lines[i]);
        std::size_t at = i;
        while (true) {
            done[at] = true;
            const std::size_t from = placed[at].line;
            if (from == i) {
                lines[at] = std::move(first);
                break;
            }
            lines[at] = std::move(lines[from]);
            at = from;
        }
    }
    return lines;
}

LedgerSnapshot ledgerSnapshot(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto lines = fetchLedgerLines(connection, fiscalYearId);
    auto accounts = fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number");
    auto opening = openingBalances(connection, fiscalYearId);
    return LedgerSnapshot(std::move(accounts), std::move(opening), std::move(lines));
}

namespace {

// A ledger line with what orders it among the lines of its day.
struct PlacedLine
{
    LedgerLine line;
    std::int64_t position = 0;
    std::int64_t rowid = 0;
};

constexpr std::string_view placedLineColumns =
    "SELECT l.voucherId, l.position, l.rowid, l.id, l.account, l.amount, l.note, v.series, "
    "v.number, v.date, v.text ";

void addPlacedLines(sqlite::Statement& statement, std::vector<PlacedLine>& placed)
{
    while (statement.step()) {
        placed.push_back(PlacedLine{LedgerLine{uuidAt(statement, 3),
                                               uuidAt(statement, 0),
                                               sqlite::decodeColumn<VoucherSeries>(statement, 7),
                                               integerAt(statement, 8),
                                               dayAt(statement, 9),
                                               textAt(statement, 10),
                                               integerAt(statement, 4),
                                               moneyAt(statement, 5),
                                               textAt(statement, 6)},
                                    integerAt(statement, 1),
                                    integerAt(statement, 2)});
    }
}

// The year's posted lines on the accounts from `first` through `last`, by the lines' account
// index: the unary + keeps SQLite off the year's vouchers.
void addLinesOfAccounts(sqlite::Connection& connection,
                        const Uuid& fiscalYearId,
                        std::int64_t first,
                        std::int64_t last,
                        std::vector<PlacedLine>& placed)
{
    auto statement = connection.prepare(
        std::string(placedLineColumns)
        + "FROM voucherLine l JOIN voucher v ON v.id = l.voucherId WHERE l.account BETWEEN ? AND ? "
          "AND +v.fiscalYearId = ? AND +v.status = 'posted'");
    statement.bind(1, first);
    statement.bind(2, last);
    statement.bind(3, fiscalYearId);
    addPlacedLines(statement, placed);
}

// The journal order of fetchLedgerLines(): date, series letter, number, position, storage. Within
// an account it is also the general ledger's order.
void sortPlacedLines(std::vector<PlacedLine>& placed)
{
    const auto key = [](const PlacedLine& p) {
        return std::tuple(
            p.line.date, letter(p.line.series).front(), p.line.number, p.position, p.rowid);
    };
    std::sort(placed.begin(), placed.end(), [&](const PlacedLine& a, const PlacedLine& b) {
        return key(a) < key(b);
    });
}

// The lines of `account`'s first days in the year that hold `lines` of its lines or more, read
// day by day through the date index, from the kept sums' days of the account. Absent when the
// sums are not trusted, or when the account's own index reads less: each line found through it
// looks its voucher up elsewhere in the file, while a day's vouchers and lines lie together (at a
// million vouchers a line cost 6.5 µs through the account, 0.4 µs through the day).
std::optional<std::vector<PlacedLine>> linesOfFirstDays(sqlite::Connection& connection,
                                                        const Uuid& fiscalYearId,
                                                        std::int64_t account,
                                                        std::int64_t lines,
                                                        std::int64_t accountLines)
{
    if (!bookstrust::keptSumsTrusted(connection)) {
        return std::nullopt;
    }
    // The days as stored, grouped by the day they read as: the vouchers are found by the text.
    std::map<Day, std::pair<std::vector<std::string>, std::int64_t>> days;
    {
        auto statement = connection.prepare(
            "SELECT date, lineCount FROM ledgerDaySum WHERE fiscalYearId = ? AND account = ?");
        statement.bind(1, fiscalYearId);
        statement.bind(2, account);
        while (statement.step()) {
            if (statement.columnType(0) != sqlite::ValueType::Text) {
                return std::nullopt;
            }
            auto& day = days[dayAt(statement, 0)];
            day.first.push_back(statement.textAt(0));
            day.second += statement.int64At(1);
        }
    }
    std::vector<std::string> stored;
    std::int64_t counted = 0;
    for (auto& [day, found] : days) {
        std::move(found.first.begin(), found.first.end(), std::back_inserter(stored));
        counted += found.second;
        if (counted >= lines) {
            break;
        }
    }
    auto total = connection.prepare(
        "SELECT sum(lineCount) FROM ledgerDaySum WHERE fiscalYearId = ? AND date = ?");
    std::int64_t dayLines = 0;
    for (const std::string& date : stored) {
        total.reset();
        total.bind(1, fiscalYearId);
        total.bind(2, date);
        if (total.step() && !total.isNull(0)) {
            dayLines += total.int64At(0);
        }
    }
    constexpr std::int64_t dayLinesPerAccountLine = 8;
    if (dayLines > dayLinesPerAccountLine * accountLines) {
        return std::nullopt;
    }
    std::vector<PlacedLine> placed;
    auto statement = connection.prepare(
        std::string(placedLineColumns)
        + "FROM voucher v CROSS JOIN voucherLine l ON l.voucherId = v.id WHERE v.date = ? "
          "AND +v.fiscalYearId = ? AND +v.status = 'posted' AND +l.account = ?");
    for (const std::string& date : stored) {
        statement.reset();
        statement.bind(1, date);
        statement.bind(2, fiscalYearId);
        statement.bind(3, account);
        addPlacedLines(statement, placed);
    }
    return placed;
}

} // namespace

LedgerBeginning
ledgerBeginning(sqlite::Connection& connection, const Uuid& fiscalYearId, std::size_t lines)
{
    // The kept sums count each account's lines, so the accounts are chosen without reading one.
    LedgerBeginning beginning;
    beginning.throughAccount = std::numeric_limits<std::int64_t>::max();
    const auto wanted = static_cast<std::int64_t>(lines);
    std::int64_t before = 0;
    std::int64_t throughLines = 0;
    {
        auto counts =
            connection.prepare("SELECT account, sum(lineCount) FROM ledgerDaySum "
                               "WHERE fiscalYearId = ? GROUP BY account ORDER BY account");
        counts.bind(1, fiscalYearId);
        std::int64_t counted = 0;
        while (counts.step()) {
            throughLines = counts.int64At(1);
            if (counted + throughLines >= wanted) {
                beginning.throughAccount = counts.int64At(0);
                break;
            }
            counted += throughLines;
        }
        before = counted;
    }

    std::vector<PlacedLine> placed;
    const std::int64_t last = beginning.throughAccount;
    const std::int64_t need = wanted - before;
    // The last account is read whole when the beginning takes all of its lines. Otherwise only
    // its first lines: of an account of many lines (the customers' ledger) a page is a few days.
    if (last == std::numeric_limits<std::int64_t>::max() || need >= throughLines) {
        addLinesOfAccounts(
            connection, fiscalYearId, std::numeric_limits<std::int64_t>::min(), last, placed);
    } else {
        if (last > std::numeric_limits<std::int64_t>::min()) {
            addLinesOfAccounts(connection,
                               fiscalYearId,
                               std::numeric_limits<std::int64_t>::min(),
                               last - 1,
                               placed);
        }
        auto first = linesOfFirstDays(connection, fiscalYearId, last, need, throughLines);
        std::vector<PlacedLine> own;
        if (first) {
            own = std::move(*first);
        } else {
            addLinesOfAccounts(connection, fiscalYearId, last, last, own);
        }
        sortPlacedLines(own);
        if (static_cast<std::int64_t>(own.size()) > need) {
            own.resize(static_cast<std::size_t>(need));
            beginning.throughAccountCut = true;
        } else if (first) {
            // The trusted sums count more lines of the account after these days.
            beginning.throughAccountCut = true;
        }
        std::move(own.begin(), own.end(), std::back_inserter(placed));
    }
    sortPlacedLines(placed);

    std::vector<LedgerLine> ledgerLines;
    ledgerLines.reserve(placed.size());
    for (auto& p : placed) {
        ledgerLines.push_back(std::move(p.line));
    }
    beginning.ledger =
        LedgerSnapshot(fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"),
                       openingBalances(connection, fiscalYearId),
                       std::move(ledgerLines));
    return beginning;
}

std::vector<AccountBalance> ledgerBalances(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    return balancesOfChanges(
        connection,
        fiscalYearId,
        accountSums(connection, fiscalYearId),
        fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number"));
}

std::vector<AccountBalance> balancesOfChanges(sqlite::Connection& connection,
                                              const Uuid& fiscalYearId,
                                              const std::map<std::int64_t, Money>& changes,
                                              const std::vector<Account>& accounts)
{
    return Ledger::balancesOfChanges(openingBalances(connection, fiscalYearId), changes, accounts);
}

DatabaseObservation<LedgerSnapshot> AppDatabase::observeLedger(const Uuid& fiscalYearId) const
{
    return observe<LedgerSnapshot>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            return ledgerSnapshot(connection, fiscalYearId);
        },
        true);
}

LedgerBeginning AppDatabase::ledgerBeginning(const Uuid& fiscalYearId, std::size_t lines) const
{
    return read(*this, [&](sqlite::Connection& connection) {
        return varnolt::ledgerBeginning(connection, fiscalYearId, lines);
    });
}

} // namespace varnolt
