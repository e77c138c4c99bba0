#include "database/internal/BooksQuickLook.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "database/internal/PostingHistory.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Statement.h"

namespace varnolt {

namespace {

using postinghistory::VoucherId;

struct VoucherIdHash
{
    std::size_t operator()(const VoucherId& id) const noexcept
    {
        return std::hash<std::string_view>{}(std::string_view(id.data(), id.size()));
    }
};

struct SeenVoucher
{
    bool posted = false;
    // A history row of its posting was found telling what it holds.
    bool recorded = false;
    std::uint32_t day = 0;
    // The length of the words of its posting's row before the lines.
    std::uint32_t headLength = 0;
    std::int64_t lines = 0;
    std::int64_t sum = 0;
    std::int64_t lastPosition = std::numeric_limits<std::int64_t>::min();
    // The hash of the row its posting wrote, as far as its lines have been read.
    std::uint64_t history = 0;
};

// A day of a year and an account, as the kept sums are keyed.
struct DayAccount
{
    std::uint32_t day = 0;
    std::int64_t account = 0;

    friend bool operator==(const DayAccount&, const DayAccount&) = default;
};

struct DayAccountHash
{
    std::size_t operator()(const DayAccount& cell) const noexcept
    {
        return std::hash<std::int64_t>{}(cell.account) * 0x9E3779B97F4A7C15ULL ^ cell.day;
    }
};

struct CellSums
{
    std::int64_t posted = 0;
    std::int64_t lines = 0;
    std::int64_t kept = 0;
    std::int64_t keptLines = 0;
    bool anyKept = false;
};

// The column's bytes when it holds a value of that storage class (SQLITE_BLOB or SQLITE_TEXT).
std::optional<std::string_view> storedBytes(sqlite3_stmt* row, int column, int storage)
{
    if (sqlite3_column_type(row, column) != storage) {
        return std::nullopt;
    }
    const void* bytes = storage == SQLITE_BLOB ? sqlite3_column_blob(row, column)
                                               : sqlite3_column_text(row, column);
    const int size = sqlite3_column_bytes(row, column);
    return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::int64_t> storedInteger(sqlite3_stmt* row, int column)
{
    if (sqlite3_column_type(row, column) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return sqlite3_column_int64(row, column);
}

std::optional<VoucherId> storedId(sqlite3_stmt* row, int column)
{
    const auto bytes = storedBytes(row, column, SQLITE_BLOB);
    if (!bytes || bytes->size() != VoucherId().size()) {
        return std::nullopt;
    }
    VoucherId id;
    std::memcpy(id.data(), bytes->data(), id.size());
    return id;
}

// A blob and a text after it as one key: the blob's length first, so no two pairs meet.
std::string pairKey(std::string_view blob, std::string_view text)
{
    std::string key = std::to_string(blob.size());
    key += ':';
    key += blob;
    key += text;
    return key;
}

// Whether sums of the values added, in any order, stay within an integer: when their magnitudes
// together do, no partial sum overflows, in SQLite's sum() or here.
class SumBound
{
public:
    void add(std::int64_t value)
    {
        const auto magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (__builtin_add_overflow(m_total, magnitude, &m_total)
            || m_total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            m_exceeded = true;
        }
    }

    [[nodiscard]] bool exceeded() const { return m_exceeded; }

private:
    std::uint64_t m_total = 0;
    bool m_exceeded = false;
};

// The history row a posting wrote, told by a hash of its words and then of each line's account
// and amount in turn; what the row lists is compared to the voucher the same way. A hash of 64
// bits: two different rows meet by chance with a likelihood of 2^-64 per voucher.
std::uint64_t hashed(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

// splitmix64's finalizer over both: the order of the lines counts.
std::uint64_t mixed(std::uint64_t hash, std::uint64_t value)
{
    std::uint64_t mixed = hash ^ (value + 0x9E3779B97F4A7C15ULL);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
    return mixed ^ (mixed >> 31);
}

// A line's account and amount: parsedLine reads a row's line to them only from the one text
// appendLine gives them.
std::uint64_t chained(std::uint64_t hash, std::int64_t account, std::int64_t amount)
{
    return mixed(mixed(hash, static_cast<std::uint64_t>(account)),
                 static_cast<std::uint64_t>(amount));
}

} // namespace

BooksQuickLook booksQuickLook(sqlite::Connection& connection)
{
    BooksQuickLook look{true, true, true, true, true};
    std::string text;
    const BooksQuickLook unsure;

    // Every voucher by its id; the days of posted ones numbered, and their posting numbers by
    // year and series.
    std::unordered_map<VoucherId, SeenVoucher, VoucherIdHash> vouchers;
    std::unordered_map<std::string, std::uint32_t> days;
    std::unordered_map<std::string, std::vector<std::int64_t>> numbers;
    {
        auto statement = connection.prepare(
            "SELECT id, fiscalYearId, date, status, series, number, text FROM voucher");
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            const auto id = storedId(row, 0);
            const auto status = storedBytes(row, 3, SQLITE_TEXT);
            if (!id || !status) {
                return unsure;
            }
            SeenVoucher voucher;
            voucher.posted = *status == "posted";
            if (voucher.posted) {
                const auto year = storedBytes(row, 1, SQLITE_BLOB);
                const auto date = storedBytes(row, 2, SQLITE_TEXT);
                if (!year || !date) {
                    return unsure;
                }
                voucher.day =
                    days.try_emplace(pairKey(*year, *date), static_cast<std::uint32_t>(days.size()))
                        .first->second;
                const auto series = storedBytes(row, 4, SQLITE_TEXT);
                const auto number = storedInteger(row, 5);
                if (sqlite3_column_type(row, 5) != SQLITE_NULL) {
                    if (series && number) {
                        numbers[pairKey(*year, *series)].push_back(*number);
                    } else {
                        look.numbersWithoutGaps = false;
                    }
                }
                const auto words = storedBytes(row, 6, SQLITE_TEXT);
                if (series && number && words) {
                    text.clear();
                    postinghistory::appendHead(text, *series, *number, *date, *words);
                    voucher.history = hashed(text);
                    voucher.headLength = static_cast<std::uint32_t>(text.size());
                } else {
                    look.historyMatchesVouchers = false;
                }
            }
            if (!vouchers.emplace(*id, voucher).second) {
                return unsure;
            }
        }
    }

    // The posted lines, summed per voucher and per day and account.
    std::unordered_map<DayAccount, CellSums, DayAccountHash> cells;
    {
        SumBound bound;
        auto statement =
            connection.prepare("SELECT voucherId, account, amount, position FROM voucherLine");
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            const auto voucherId = storedBytes(row, 0, SQLITE_BLOB);
            if (!voucherId) {
                return unsure;
            }
            // Of no voucher (every id is 16 bytes): the foreign-key check names it.
            if (voucherId->size() != VoucherId().size()) {
                continue;
            }
            VoucherId id;
            std::memcpy(id.data(), voucherId->data(), id.size());
            const auto found = vouchers.find(id);
            if (found == vouchers.end() || !found->second.posted) {
                continue;
            }
            const auto account = storedInteger(row, 1);
            const auto amount = storedInteger(row, 2);
            if (!account || !amount) {
                return unsure;
            }
            // Past the bound a sum below could leave the range of an integer: the query looks.
            bound.add(*amount);
            if (bound.exceeded()) {
                return unsure;
            }
            SeenVoucher& voucher = found->second;
            // Posting listed the lines by position: read in another order, the query looks.
            const auto position = storedInteger(row, 3);
            if (!position || *position < voucher.lastPosition) {
                look.historyMatchesVouchers = false;
            } else {
                voucher.lastPosition = *position;
                voucher.history = chained(voucher.history, *account, *amount);
            }
            ++voucher.lines;
            voucher.sum += *amount;
            CellSums& sums = cells[DayAccount{voucher.day, *account}];
            sums.posted += *amount;
            ++sums.lines;
        }
    }
    look.vouchersBalance = std::ranges::all_of(vouchers, [](const auto& entry) {
        const SeenVoucher& voucher = entry.second;
        return !voucher.posted || (voucher.lines >= 2 && voucher.sum == 0);
    });
    // Sorted, a series' numbers are 1 … n exactly when each is its place.
    for (auto& [series, numbered] : numbers) {
        std::ranges::sort(numbered);
        for (std::size_t i = 0; i < numbered.size() && look.numbersWithoutGaps; ++i) {
            look.numbersWithoutGaps = numbered[i] == static_cast<std::int64_t>(i) + 1;
        }
    }

    // The kept sums, each on a day and account that has posted lines.
    {
        SumBound amounts;
        SumBound lineCounts;
        auto statement = connection.prepare(
            "SELECT fiscalYearId, date, account, amount, lineCount FROM ledgerDaySum");
        sqlite3_stmt* row = statement.handle();
        while (look.sumsAgree && statement.step()) {
            const auto year = storedBytes(row, 0, SQLITE_BLOB);
            const auto date = storedBytes(row, 1, SQLITE_TEXT);
            const auto account = storedInteger(row, 2);
            const auto amount = storedInteger(row, 3);
            const auto lineCount = storedInteger(row, 4);
            if (!year || !date || !account || !amount || !lineCount) {
                look.sumsAgree = false;
                break;
            }
            const auto day = days.find(pairKey(*year, *date));
            const auto sums =
                day == days.end() ? cells.end() : cells.find(DayAccount{day->second, *account});
            if (sums == cells.end()) {
                look.sumsAgree = false;
                break;
            }
            amounts.add(*amount);
            lineCounts.add(*lineCount);
            if (amounts.exceeded() || lineCounts.exceeded()) {
                look.sumsAgree = false;
                break;
            }
            sums->second.kept += *amount;
            sums->second.keptLines += *lineCount;
            sums->second.anyKept = true;
        }
        look.sumsAgree =
            look.sumsAgree && std::ranges::all_of(cells, [](const auto& entry) {
                const CellSums& sums = entry.second;
                return sums.anyKept && sums.kept == sums.posted && sums.keptLines == sums.lines;
            });
    }

    // The history's postings and corrections, each naming an existing voucher and telling what
    // it holds; each posted voucher told by one.
    {
        auto statement = connection.prepare("SELECT kind, entityId, summary FROM auditEvent");
        sqlite3_stmt* row = statement.handle();
        while ((look.historyNamesVouchers || look.historyMatchesVouchers) && statement.step()) {
            const auto kind = storedBytes(row, 0, SQLITE_TEXT);
            if (!kind) {
                look.historyNamesVouchers = false;
                look.historyMatchesVouchers = false;
                break;
            }
            if ((*kind != "voucherPosted" && *kind != "voucherCorrected")
                || sqlite3_column_type(row, 1) == SQLITE_NULL) {
                continue;
            }
            const auto entity = storedBytes(row, 1, SQLITE_TEXT);
            const auto id = entity ? postinghistory::idFromText(*entity) : std::nullopt;
            const auto found = id ? vouchers.find(*id) : vouchers.end();
            if (found == vouchers.end()) {
                look.historyNamesVouchers = false;
                look.historyMatchesVouchers = look.historyMatchesVouchers && entity.has_value();
                continue;
            }
            SeenVoucher& voucher = found->second;
            const auto summary = storedBytes(row, 2, SQLITE_TEXT);
            if (!voucher.posted || !summary || summary->size() < voucher.headLength) {
                look.historyMatchesVouchers = false;
                continue;
            }
            std::uint64_t told = hashed(summary->substr(0, voucher.headLength));
            bool readable = true;
            const bool listed = postinghistory::forEachListedLine(
                *summary, voucher.headLength, [&](std::string_view line) {
                    const auto parsed = postinghistory::parsedLine(line);
                    readable = readable && parsed;
                    if (parsed) {
                        told = chained(told, parsed->first, parsed->second);
                    }
                });
            if (!listed || !readable || told != voucher.history) {
                look.historyMatchesVouchers = false;
                continue;
            }
            voucher.recorded = true;
        }
    }
    look.historyMatchesVouchers =
        look.historyMatchesVouchers && std::ranges::all_of(vouchers, [](const auto& entry) {
            return !entry.second.posted || entry.second.recorded;
        });
    return look;
}

} // namespace varnolt
