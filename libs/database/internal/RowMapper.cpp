/*
 * Moves values between SQLite statements and C++ types, one row at a time. The column readers look
 * at the storage type of the current row and give an absent value when it does not fit, and the
 * throwing functions turn such a misfit into a Swedish message that names the row, the column and
 * what was found. For writing, a table layout builds its SQL texts once, and the row functions
 * bind values to them by position. Layout, values and placeholders therefore have to agree on one
 * column order. Statements are borrowed from the connection and reset after each use.
 */
#include "database/internal/RowMapper.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <sqlite3.h>

#include "core/foundation/Text.h"

namespace varnolt::sqlite {

namespace {

// Doubles each quote inside the name, so that a"b becomes "a""b". Quoting also lets a table or
// column bear the name of an SQL keyword.
std::string quotedIdentifier(std::string_view identifier)
{
    std::string text = "\"";
    for (char c : identifier) {
        if (c == '"') {
            text += '"';
        }
        text += c;
    }
    return text + '"';
}

// "texten ”31/01/2025”", "heltalet 5", "binära data på 3 byte", "inget värde"
std::string describedValue(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Null:
        return "inget värde";
    case ValueType::Integer:
        return "heltalet " + std::to_string(statement.int64At(column));
    case ValueType::Real:
        return "ett decimaltal";
    case ValueType::Text: {
        std::string text = statement.textAt(column);
        constexpr std::size_t shown = 60;
        // Cut between characters, never inside one.
        if (const auto characters = text::graphemes(text); characters.size() > shown) {
            // The 61st character starts right after the part to keep, so its offset in bytes is
            // the length. The characters are views into the text, which is why the kept part is
            // copied out before the text is replaced.
            text = std::string(text.data(),
                               static_cast<std::size_t>(characters[shown].data() - text.data()))
                   + "…";
        }
        return "texten ”" + text + "”";
    }
    case ValueType::Blob:
        return "binära data på " + std::to_string(statement.blobAt(column).size()) + " byte";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so that the
    // compiler can point out a new type left unhandled.
    return "ett okänt värde";
}

// The table a result column comes from, when it comes straight from one.
std::optional<std::string> originTable(const Statement& statement, int column)
{
    // SQLite gives the table's real name even under an alias, and null for an expression or a
    // subquery's computed column.
    const char* table = sqlite3_column_table_name(statement.handle(), column);
    if (table == nullptr) {
        return std::nullopt;
    }
    return std::string(table);
}

// "Raden med id 8F0C… i tabellen voucher", "En rad i tabellen voucher", "En rad": the row a column
// of the statement's current row comes from, by the id column of the same table when selected.
std::string rowName(const Statement& statement, int column)
{
    const std::optional<std::string> table = originTable(statement, column);
    if (!table) {
        return "En rad";
    }
    const int count = statement.columnCount();
    for (int i = 0; i < count; ++i) {
        const char* origin = sqlite3_column_origin_name(statement.handle(), i);
        // The origin name finds the id even when the query renames it. The table is compared too,
        // since each table of a join may bring an id of its own.
        if (origin == nullptr || std::string_view(origin) != "id"
            || originTable(statement, i) != table) {
            continue;
        }
        std::optional<std::string> id;
        // Tried as a UUID first, then as an integer. An id of neither kind leaves the search
        // going, and in the end the row is named by its table alone.
        if (const auto uuid = uuidColumn(statement, i)) {
            id = uuid->text();
        } else if (const auto number = integerColumn(statement, i)) {
            id = std::to_string(*number);
        }
        if (id) {
            return "Raden med id " + *id + " i tabellen " + *table;
        }
    }
    return "En rad i tabellen " + *table;
}

// The key as shown in the error for a record that was not found: a blob that forms a UUID in its
// text form, other blobs by size only, and text in single quotes.
std::string keyText(const DatabaseValue& value)
{
    if (const auto* blob = std::get_if<Blob>(&value)) {
        if (auto uuid = Uuid::fromBytes(blob->data(), blob->size())) {
            return uuid->text();
        }
        return "a blob of " + std::to_string(blob->size()) + " bytes";
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return "'" + *text + "'";
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return std::to_string(*real);
    }
    return "NULL";
}

// Runs use(statement) on the connection's kept statement for `sql`, reset afterwards so that it
// holds no read open; prepared anew while reads are recorded, so the recorder sees the tables.
template <typename F>
auto withStatement(Connection& connection, const std::string& sql, F&& use)
{
    if (connection.isRecordingReads()) {
        // This statement lives only for the call, so it needs no reset.
        auto statement = connection.prepare(sql);
        return use(statement);
    }
    Statement& statement = connection.cachedStatement(sql);

    // Resets on every way out, also when use throws. The return value is computed before the
    // destructor runs, so the result of a step or a count of changes is taken while the statement
    // is still active.
    struct Reset
    {
        Statement& statement;

        ~Reset() { statement.reset(); }
    } reset{statement};

    return use(statement);
}

} // namespace

// Strict about the storage type: 5.0 stored as a real number is absent here, while
// wholeNumberColumn accepts it.
std::optional<std::int64_t> integerColumn(const Statement& statement, int column)
{
    if (statement.columnType(column) != ValueType::Integer) {
        return std::nullopt;
    }
    return statement.int64At(column);
}

// Drops decimals toward zero: 12.9 gives 12 and -12.9 gives -12. Text is absent even when it holds
// digits.
std::optional<std::int64_t> wholeNumberColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Integer:
        return statement.int64At(column);
    case ValueType::Real: {
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        const double value = std::trunc(statement.doubleAt(column));
        // Converting a double outside the range would be undefined. Written as a negation so that
        // NaN, for which both comparisons are false, is refused as well.
        if (!(value >= -limit && value < limit)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    default:
        return std::nullopt;
    }
}

// Any number but zero is true, so 2 and 0.5 are too; NULL, text and blobs are absent.
std::optional<bool> boolColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Integer:
        return statement.int64At(column) != 0;
    case ValueType::Real:
        return statement.doubleAt(column) != 0.0;
    default:
        return std::nullopt;
    }
}

// A number is not converted to text, so a column holding the wrong type shows up as absent instead
// of passing unnoticed.
std::optional<std::string> textColumn(const Statement& statement, int column)
{
    if (statement.columnType(column) != ValueType::Text) {
        return std::nullopt;
    }
    return statement.textAt(column);
}

// Accepts an id stored as bytes or as text. NULL and numbers are absent, just like bytes or text
// that form no UUID, so the caller cannot tell these cases apart.
std::optional<Uuid> uuidColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Blob: {
        // Read in place: every row of a fetch holds a few of these.
        const auto* data =
            static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.handle(), column));
        // Asked for after the blob itself, the order SQLite prescribes, so that the size belongs
        // to the pointer just fetched.
        const int size = sqlite3_column_bytes(statement.handle(), column);
        return Uuid::fromBytes(data, static_cast<std::size_t>(size));
    }
    case ValueType::Text:
        return Uuid::parse(statement.textAt(column));
    default:
        return std::nullopt;
    }
}

// Reads a day from text or from the same characters stored as a blob. Text in the usual form takes
// a short way without allocating; all else is left to Day::parse.
std::optional<Day> dayColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Text: {
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
        const int size = sqlite3_column_bytes(statement.handle(), column);
        // SQLite may return null for the text, which a view must not be built on.
        const std::string_view stored(text ? text : "", static_cast<std::size_t>(size));
        // The stored form, "YYYY-MM-DD", is read digit by digit: most rows hold a day or two.
        if (stored.size() == 10 && stored[4] == '-' && stored[7] == '-') {
            // Gives -1 at the first character that is no digit, which keeps 0 free as a proper
            // value.
            const auto digits = [&](std::size_t from, std::size_t count) {
                int value = 0;
                for (std::size_t i = from; i < from + count; ++i) {
                    if (stored[i] < '0' || stored[i] > '9') {
                        return -1;
                    }
                    value = value * 10 + (stored[i] - '0');
                }
                return value;
            };
            const int year = digits(0, 4);
            const int month = digits(5, 2);
            const int day = digits(8, 2);
            // "2025-03-01" arrives here as 2025, 3 and 1. Only digits have been checked so far:
            // "2025-13-01" also goes to fromYmd, which has to judge the month. With a letter among
            // the digits, the text falls through to Day::parse.
            if (year >= 0 && month >= 0 && day >= 0) {
                return Day::fromYmd(year, month, day);
            }
        }
        return Day::parse(stored);
    }
    case ValueType::Blob: {
        // Only ASCII digits and hyphens parse, so bytes that are not UTF-8 never do.
        const Blob bytes = statement.blobAt(column);
        return Day::parse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    default:
        return std::nullopt;
    }
}

// Only text is read; a number is absent and is not taken for a count of seconds.
std::optional<Instant> instantColumn(const Statement& statement, int column)
{
    if (statement.columnType(column) != ValueType::Text) {
        return std::nullopt;
    }
    // Read in place: the text is longer than a string holds without allocating.
    const auto* text =
        reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
    const int size = sqlite3_column_bytes(statement.handle(), column);
    return instantFromStoredText(
        std::string_view(text ? text : "", static_cast<std::size_t>(size)));
}

// Looks through all columns for the exact name before ignoring case, so with "ID" ahead of "id" a
// search for "id" finds the second. Among equal names the first wins, and -1 means none.
int findColumn(const Statement& statement, std::string_view name)
{
    const int count = statement.columnCount();
    for (int i = 0; i < count; ++i) {
        if (statement.columnName(i) == name) {
            return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (text::equalsIgnoringAsciiCase(statement.columnName(i), name)) {
            return i;
        }
    }
    return -1;
}

namespace {

// What a column should hold, in the user's words; the decoders name it in the code's.
std::string swedishExpectation(std::string_view expected)
{
    // The left side has to match the decoders' wording to the letter. A wording with no entry here
    // reaches the user untranslated, so a new one needs its own line.
    static const std::pair<std::string_view, std::string_view> words[] = {
        {"a number", "ett tal"},
        {"an integer in range", "ett heltal som fältet rymmer"},
        {"an integer", "ett heltal"},
        {"text", "text"},
        {"a UUID", "ett id (UUID)"},
        {"a day", "ett datum (ÅÅÅÅ-MM-DD)"},
        {"a timestamp", "en tidpunkt (ÅÅÅÅ-MM-DD TT:MM:SS.mmm)"},
        {"a VAT box number", "ett momsrutenummer"},
        {"JSON text", "JSON-text"},
    };
    for (const auto& [code, user] : words) {
        if (expected == code) {
            return std::string(user);
        }
    }
    // storedTextChoices(): one of "open", "closed"
    constexpr std::string_view oneOf = "one of ";
    if (expected.starts_with(oneOf)) {
        // Turns the straight quotes into Swedish ones: one of "open", "closed" becomes något av
        // ”open”, ”closed”.
        std::string choices = "något av ";
        for (const char c : expected.substr(oneOf.size())) {
            if (c == '"') {
                choices += "”";
            } else {
                choices += c;
            }
        }
        return choices;
    }
    return std::string(expected);
}

} // namespace

// Describes the value from the statement's current row, so it has to be called before the
// statement is stepped or reset. It never returns normally, which lets callers use their value
// after the check.
void throwColumnDecoding(const Statement& statement, int column, std::string_view expected)
{
    throw DecodingError(rowName(statement, column) + " kan inte läsas: kolumnen "
                        + statement.columnName(column) + " innehåller "
                        + describedValue(statement, column) + ", men Varnolt väntar sig "
                        + swedishExpectation(expected) + ".");
}

void throwMissingColumn(const Statement& /*statement*/, std::string_view name)
{
    throw DecodingError("En rad kan inte läsas: kolumnen " + std::string(name)
                        + " saknas i databasen.");
}

// The parser's account of the problem is left out of the message, which speaks only of the row and
// the column.
void throwColumnJson(const Statement& statement, int column, std::string_view /*problem*/)
{
    throw DecodingError(rowName(statement, column) + " kan inte läsas: kolumnen "
                        + statement.columnName(column)
                        + " innehåller inte uppgifterna i den form som Varnolt skriver dem.");
}

std::string jsonColumnText(const Json& json)
{
    // Compact, UTF-8 as is; objects keep their keys sorted.
    return json.dump();
}

// NULL and non-text values end in the same error as malformed JSON, so a returned value was always
// parsed from stored text.
Json jsonColumnValue(const Statement& statement, int column)
{
    const auto text = textColumn(statement, column);
    if (!text) {
        throwColumnDecoding(statement, column, "JSON text");
    }
    // The last argument turns exceptions off: a syntax error gives a discarded value, which is
    // then reported with row and column.
    Json json = Json::parse(*text, nullptr, false);
    if (json.is_discarded()) {
        throwColumnDecoding(statement, column, "JSON text");
    }
    return json;
}

// Builds every SQL text once for later calls. For table t with columns id and name and key id, the
// update reads UPDATE "t" SET "name" = ? WHERE "id" = ?. The members are read below, not the
// parameters, since those have been moved from.
TableLayout::TableLayout(std::string tableName,
                         std::vector<std::string> columnList,
                         const std::vector<std::string>& key)
    : table(std::move(tableName))
    , columns(std::move(columnList))
{
    // Positions are collected in the order of the key list, not of the columns. That order also
    // becomes the order of the placeholders in WHERE, which everyone binding a key has to follow.
    for (const auto& name : key) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == name) {
                keyColumns.push_back(i);
            }
        }
    }
    const std::string quotedTable = quotedIdentifier(table);

    std::string where;
    for (std::size_t k : keyColumns) {
        where += (where.empty() ? " WHERE " : " AND ") + quotedIdentifier(columns[k]) + " = ?";
    }

    std::string names;
    std::string parameters;
    std::string assignments;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + quotedIdentifier(columns[i]);
        parameters += i == 0 ? "?" : ", ?";
        // Key columns are kept out of SET, so an update finds its row by the key and never changes
        // it.
        if (std::find(keyColumns.begin(), keyColumns.end(), i) == keyColumns.end()) {
            assignments +=
                (assignments.empty() ? "" : ", ") + quotedIdentifier(columns[i]) + " = ?";
        }
    }

    insertSql = "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + parameters + ")";
    // Left empty when every column belongs to the key; updateRow takes that as its sign that there
    // is nothing to set.
    if (!assignments.empty()) {
        updateSql = "UPDATE " + quotedTable + " SET " + assignments + where;
    }
    deleteSql = "DELETE FROM " + quotedTable + where;
    selectByKeySql = "SELECT * FROM " + quotedTable + where;
    selectAllSql = "SELECT * FROM " + quotedTable;
    countSql = "SELECT COUNT(*) FROM " + quotedTable;
}

// SQLite numbers its parameters from 1, so the first value goes to index 1.
void bindValues(Statement& statement, const std::vector<DatabaseValue>& values)
{
    int index = 1;
    for (const auto& value : values) {
        statement.bind(index++, value);
    }
}

// The values must be a full row in the layout's column order, key columns included, because the
// placeholders are matched by position alone.
void insertRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& values)
{
    withStatement(connection, layout.insertSql, [&](Statement& statement) {
        bindValues(statement, values);
        statement.execute();
    });
}

// Takes a full row, key included, and tells whether a row with that key was there. False is no
// error here; the caller decides what a missing row means.
bool updateRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& values)
{
    std::vector<DatabaseValue> keys;
    keys.reserve(layout.keyColumns.size());
    for (std::size_t k : layout.keyColumns) {
        keys.push_back(values[k]);
    }
    if (layout.updateSql.empty()) {
        // Nothing but the key to write: the row exists or it does not.
        return withStatement(connection, layout.selectByKeySql, [&](Statement& statement) {
            bindValues(statement, keys);
            return statement.step();
        });
    }
    // The SET values in column order, then the key.
    return withStatement(connection, layout.updateSql, [&](Statement& statement) {
        // One index runs through both loops. With columns id, name and note and key id, name gets
        // 1, note 2 and id 3, just as the placeholders stand in the SQL.
        int index = 1;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (std::find(layout.keyColumns.begin(), layout.keyColumns.end(), i)
                == layout.keyColumns.end()) {
                statement.bind(index++, values[i]);
            }
        }
        for (const auto& key : keys) {
            statement.bind(index++, key);
        }
        statement.execute();
        // SQLite counts a matched row as changed even when its values stay the same, so zero means
        // that no row had the key. It must be read before another write replaces the count.
        return connection.changes() > 0;
    });
}

// Unlike updateRow it takes the key values alone, in the order of the layout's key, not a full
// row.
bool deleteRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& keyValues)
{
    return withStatement(connection, layout.deleteSql, [&](Statement& statement) {
        bindValues(statement, keyValues);
        statement.execute();
        return connection.changes() > 0;
    });
}

// Expects the full row, since the key is picked out by column position. A key of two columns reads
// as in "year = 2025, number = 7".
void throwRecordNotFound(const TableLayout& layout, const std::vector<DatabaseValue>& values)
{
    std::string key;
    for (std::size_t k : layout.keyColumns) {
        key += (key.empty() ? "" : ", ") + layout.columns[k] + " = " + keyText(values[k]);
    }
    throw RecordNotFoundError(layout.table, key);
}

std::int64_t countRows(Connection& connection, const TableLayout& layout)
{
    return connection.fetchOne<std::int64_t>(layout.countSql).value_or(0);
}

// The usual case is answered straight from SQLite; every other storage type goes to the general
// decoder, which settles what is accepted and what is an error.
std::int64_t integerAt(const Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_INTEGER) {
        return sqlite3_column_int64(statement.handle(), column);
    }
    return decodeColumn<std::int64_t>(statement, column);
}

// An integer becomes the amount unchanged, without scaling; other types take the general decoder
// as in integerAt.
Money moneyAt(const Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_INTEGER) {
        return Money{sqlite3_column_int64(statement.handle(), column)};
    }
    return decodeColumn<Money>(statement, column);
}

// Accepts bytes only: an id stored as text is absent here, though uuidColumn would read it. A
// caller that has to allow both forms needs that one.
std::optional<Uuid> uuidBlobAt(const Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) != SQLITE_BLOB) {
        return std::nullopt;
    }
    return Uuid::fromBytes(
        sqlite3_column_blob(statement.handle(), column),
        static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column)));
}

} // namespace varnolt::sqlite
