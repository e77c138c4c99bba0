/*
 * Rebuilds, for every posted voucher, the text its history row should hold and compares it with
 * the rows that were stored. The check reads in a fixed order: vouchers give the opening words,
 * voucher lines are appended to them, and only when the brackets are closed are the history rows
 * held against the result. Both sides meet in one map keyed by the raw bytes of the voucher id.
 * What remains unmatched or contradicted is sorted and returned as labels. The line parser is the
 * strict inverse of the line writer, so that text and value correspond one to one.
 */
#include "database/internal/PostingHistory.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include <sqlite3.h>

#include "core/foundation/Uuid.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Statement.h"

namespace varnolt {

namespace postinghistory {

namespace {

void appendInteger(std::string& into, std::uint64_t value)
{
    // The largest value has 20 digits, so the buffer always suffices and the error code of
    // to_chars needs no look.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    into.append(digits, end);
}

void appendInteger(std::string& into, std::int64_t value)
{
    // The lowest value takes 20 characters with its minus, which still fits.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    into.append(digits, end);
}

// Digits as appendInteger writes them: no leading zero but in "0". Their value with the sign
// given, absent beyond the range of an integer.
std::optional<std::int64_t> parsedInteger(std::string_view digits, bool negative)
{
    // "0" passes while "", "00" and "05" do not, so each value has exactly one accepted text.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char digit : digits) {
        // The digit test comes first and short-circuits, so the subtraction below sees only '0' to
        // '9'.
        if (digit < '0' || digit > '9' || __builtin_mul_overflow(value, 10, &value)
            || __builtin_add_overflow(value, static_cast<std::uint64_t>(digit - '0'), &value)) {
            return std::nullopt;
        }
    }
    constexpr auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without.
    if (value > highest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    // Negating while still unsigned wraps instead of overflowing, so a magnitude of 2^63 becomes
    // the lowest integer.
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

} // namespace

// Works on the text from both ends: the account up to the first space, the decimals from the last
// three characters. "1930 -625.00" gives account 1930, 625 kronor and 0 öre, so a magnitude of
// 62500 and the pair (1930, -62500).
std::optional<std::pair<std::int64_t, std::int64_t>> parsedLine(std::string_view line)
{
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view account = line.substr(0, space);
    std::string_view amount = line.substr(space + 1);
    // The signs are taken off first, since parsedInteger accepts digits alone; a second minus or a
    // further space fails there.
    const bool accountNegative = account.starts_with('-');
    const bool amountNegative = amount.starts_with('-');
    account.remove_prefix(accountNegative ? 1 : 0);
    amount.remove_prefix(amountNegative ? 1 : 0);
    // Kronor, a point and two digits of öre.
    if (amount.size() < 4 || amount[amount.size() - 3] != '.') {
        return std::nullopt;
    }
    const auto number = parsedInteger(account, accountNegative);
    // Parsed without the sign, which a kronor part of zero could not carry: "-0.50" has to become
    // -50.
    const auto kronor = parsedInteger(amount.substr(0, amount.size() - 3), false);
    const char tens = amount[amount.size() - 2];
    const char ones = amount[amount.size() - 1];
    // "-0" is refused as an account because appendInteger never writes it.
    if (!number || (accountNegative && *number == 0) || !kronor || tens < '0' || tens > '9'
        || ones < '0' || ones > '9') {
        return std::nullopt;
    }
    const int ore = (tens - '0') * 10 + (ones - '0');
    std::uint64_t magnitude = 0;
    // The kronor part alone may be as large as an integer allows, so turning it into öre can
    // exceed even the unsigned range.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(*kronor), 100, &magnitude)
        || __builtin_add_overflow(magnitude, static_cast<std::uint64_t>(ore), &magnitude)) {
        return std::nullopt;
    }
    constexpr auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // "-0.00" is refused here, and the range is checked again in öre: -92233720368547758.08 is the
    // lowest amount accepted.
    if ((amountNegative && magnitude == 0) || magnitude > highest + (amountNegative ? 1 : 0)) {
        return std::nullopt;
    }
    const auto amountOre = amountNegative ? static_cast<std::int64_t>(0 - magnitude)
                                          : static_cast<std::int64_t>(magnitude);
    return std::pair{*number, amountOre};
}

std::optional<VoucherId> idFromText(std::string_view text)
{
    const auto uuid = Uuid::parse(text);
    if (!uuid) {
        return std::nullopt;
    }
    VoucherId id;
    // The plain bytes are kept, so that the id can be looked up among keys taken from the id
    // column.
    std::memcpy(id.data(), uuid->bytes().data(), id.size());
    return id;
}

// The bracket is left open: the caller adds the lines, the ", " between them and the closing
// bracket. Series and number are joined without a space, as in "A12".
void appendHead(std::string& into,
                std::string_view series,
                std::int64_t number,
                std::string_view date,
                std::string_view text)
{
    into += "Bokförde ";
    into += series;
    appendInteger(into, number);
    into += " (";
    into += date;
    into += ") ";
    into += text;
    into += " [";
}

void appendLine(std::string& into, std::int64_t account, std::int64_t amount)
{
    // Money::decimalString, without its allocation: the check writes one per posted line.
    appendInteger(into, account);
    into += ' ';
    // Negated as unsigned, so that the lowest integer also has a magnitude.
    const std::uint64_t magnitude =
        amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    if (amount < 0) {
        into += '-';
    }
    // The minus is written apart because the quotient loses it: -5 is "-0.05", whose kronor part
    // is 0.
    appendInteger(into, magnitude / 100);
    into += '.';
    // For 62507 the remainder is 7, which gives '0' here and '7' below: "625.07".
    into += static_cast<char>('0' + magnitude % 100 / 10);
    into += static_cast<char>('0' + magnitude % 10);
}

} // namespace postinghistory

namespace {

using Key = std::string;

// The view points into SQLite's own memory and holds only until the statement moves on, so the
// caller must copy it before the next step. The type is asked for before the text, as a conversion
// would make the answer meaningless.
std::optional<std::string_view> storedText(sqlite3_stmt* row, int column)
{
    if (sqlite3_column_type(row, column) != SQLITE_TEXT) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// A real number or digits stored as text count as absent rather than being converted.
std::optional<std::int64_t> storedInteger(sqlite3_stmt* row, int column)
{
    if (sqlite3_column_type(row, column) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return sqlite3_column_int64(row, column);
}

// A column as text whatever it holds (NULL as empty), as a label or a row's words are compared.
std::string anyText(sqlite3_stmt* row, int column)
{
    // Fetched before the byte count is asked for, so that the count is that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// A column's bytes whatever it holds, as the key of a voucher.
Key keyOf(sqlite3_stmt* row, int column)
{
    const void* bytes = sqlite3_column_blob(row, column);
    return Key(static_cast<const char*>(bytes),
               static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// What is known of one voucher while the three reads go on. History rows set the two flags
// independently, and a single contradicting row outweighs a matching one.
struct Posted
{
    // The row's words and lines up to its closing bracket; absent when a column holds what no
    // row of Varnolt's could tell.
    std::optional<std::string> expected;
    // Tells the first line, which takes no separator, from those after it.
    std::size_t lines = 0;
    std::string label;
    // Start of the fiscal year, series and number; the number is kept as an integer so that A9
    // sorts before A10.
    std::tuple<std::string, std::string, std::int64_t> order;
    bool recorded = false;
    bool differs = false;
};

// "A3 (2025-02-03)" as the row tells it, or its entity id.
std::string labelOfRow(std::string_view summary, std::string_view entity)
{
    constexpr std::string_view posted = "Bokförde ";
    const auto close = summary.find(')');
    if (summary.starts_with(posted) && close != std::string_view::npos) {
        // The prefix holds no parenthesis, so the one found lies after it and the length cannot
        // wrap. The prefix size is in bytes, with two for the "ö".
        return std::string(summary.substr(posted.size(), close + 1 - posted.size()));
    }
    return std::string(entity);
}

} // namespace

PostingHistoryFindings postingHistoryFindings(sqlite::Connection& connection)
{
    std::map<Key, Posted> posted;
    // Vouchers that exist without being posted; only the presence of the key matters.
    std::map<Key, bool> others;
    {
        // The left join keeps a voucher whose fiscal year has no row, so that it is still checked.
        auto statement = connection.prepare(R"(
            SELECT v.id, v.status = 'posted', v.series, v.number, v.date, v.text,
                   v.series || coalesce(v.number, '') || ' (' || v.date || ')',
                   coalesce(y.start, ''), CAST(v.series AS TEXT), coalesce(v.number, 0)
            FROM voucher v LEFT JOIN fiscalYear y ON y.id = v.fiscalYearId)");
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            // A NULL status makes the comparison NULL, which reads as 0 here, so such a voucher
            // goes with the unposted.
            if (sqlite3_column_int(row, 1) == 0) {
                others.emplace(keyOf(row, 0), true);
                continue;
            }
            Posted voucher;
            const auto series = storedText(row, 2);
            const auto number = storedInteger(row, 3);
            const auto date = storedText(row, 4);
            const auto text = storedText(row, 5);
            // If one of the four has another storage type, the expected text stays absent. No
            // history row can then match, and the voucher is bound to be reported.
            if (series && number && date && text) {
                voucher.expected.emplace();
                postinghistory::appendHead(*voucher.expected, *series, *number, *date, *text);
            }
            voucher.label = anyText(row, 6);
            voucher.order = {anyText(row, 7), anyText(row, 8), sqlite3_column_int64(row, 9)};
            posted.emplace(keyOf(row, 0), std::move(voucher));
        }
    }
    {
        // Each voucher's lines in the order posting listed them.
        auto statement = connection.prepare(R"(
            SELECT voucherId, account, amount FROM voucherLine
            WHERE voucherId IN (SELECT id FROM voucher WHERE status = 'posted')
            ORDER BY voucherId, position, rowid)");
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            const auto found = posted.find(keyOf(row, 0));
            // Also skips the remaining lines of a voucher whose text was given up at an earlier
            // line.
            if (found == posted.end() || !found->second.expected) {
                continue;
            }
            Posted& voucher = found->second;
            const auto account = storedInteger(row, 1);
            const auto amount = storedInteger(row, 2);
            if (!account || !amount) {
                // One unreadable line voids the whole text; a text without that line could match a
                // row it should not.
                voucher.expected.reset();
                continue;
            }
            if (voucher.lines++ > 0) {
                *voucher.expected += ", ";
            }
            postinghistory::appendLine(*voucher.expected, *account, *amount);
        }
        // Only now are all lines in. A voucher without lines ends in "[]".
        for (auto& [key, voucher] : posted) {
            if (voucher.expected) {
                *voucher.expected += ']';
            }
        }
    }
    PostingHistoryFindings findings;
    {
        auto statement = connection.prepare(R"(
            SELECT summary, entityId FROM auditEvent
            WHERE kind IN ('voucherPosted', 'voucherCorrected') AND entityId IS NOT NULL
            ORDER BY rowid)");
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            const auto entity = anyText(row, 1);
            const auto id = postinghistory::idFromText(entity);
            // A row whose entity is not a UUID text can name no voucher and is passed over.
            if (!id) {
                continue;
            }
            const Key key(id->data(), id->size());
            const auto summary = anyText(row, 0);
            const auto found = posted.find(key);
            if (found == posted.end()) {
                // A posting of a voucher that is a draft again; one that is gone is named apart.
                if (others.contains(key)) {
                    // Added once per history row, so a voucher with two such rows is listed twice.
                    findings.differing.push_back(labelOfRow(summary, entity));
                }
                continue;
            }
            Posted& voucher = found->second;
            const auto& expected = voucher.expected;
            // After the closing bracket only the documents may follow; any other ending makes the
            // row differ.
            const bool recorded = expected
                                  && (summary == *expected
                                      || (summary.starts_with(*expected)
                                          && std::string_view(summary)
                                                 .substr(expected->size())
                                                 .starts_with(" underlag: ")));
            (recorded ? voucher.recorded : voucher.differs) = true;
        }
    }
    // Pointers into the map, which no longer changes from here on.
    std::vector<const Posted*> ordered;
    for (const auto& [key, voucher] : posted) {
        if (voucher.differs || !voucher.recorded) {
            ordered.push_back(&voucher);
        }
    }
    std::ranges::sort(ordered, {}, &Posted::order);
    std::vector<std::string> differing;
    for (const Posted* voucher : ordered) {
        (voucher->differs ? differing : findings.missing).push_back(voucher->label);
    }
    // Posted vouchers come first in their sorted order, followed by the unposted ones in the order
    // of their history rows.
    differing.insert(differing.end(), findings.differing.begin(), findings.differing.end());
    findings.differing = std::move(differing);
    return findings;
}

} // namespace varnolt
