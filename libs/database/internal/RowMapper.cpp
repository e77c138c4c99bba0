#include "database/internal/RowMapper.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <sqlite3.h>

#include "core/foundation/Text.h"

namespace varnolt::sqlite {

namespace {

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

// "the text \"31/01/2025\"", "the integer 5", "a blob of 3 bytes", "NULL"
std::string describedValue(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Null:
        return "NULL";
    case ValueType::Integer:
        return "the integer " + std::to_string(statement.int64At(column));
    case ValueType::Real:
        return "a real number";
    case ValueType::Text: {
        std::string text = statement.textAt(column);
        constexpr std::size_t shown = 60;
        if (text.size() > shown) {
            text = text.substr(0, shown) + "…";
        }
        return "the text \"" + text + "\"";
    }
    case ValueType::Blob:
        return "a blob of " + std::to_string(statement.blobAt(column).size()) + " bytes";
    }
    return "an unknown value";
}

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
        auto statement = connection.prepare(sql);
        return use(statement);
    }
    Statement& statement = connection.cachedStatement(sql);

    struct Reset
    {
        Statement& statement;

        ~Reset() { statement.reset(); }
    } reset{statement};

    return use(statement);
}

} // namespace

std::optional<std::int64_t> integerColumn(const Statement& statement, int column)
{
    if (statement.columnType(column) != ValueType::Integer) {
        return std::nullopt;
    }
    return statement.int64At(column);
}

std::optional<std::int64_t> wholeNumberColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Integer:
        return statement.int64At(column);
    case ValueType::Real: {
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        const double value = std::trunc(statement.doubleAt(column));
        if (!(value >= -limit && value < limit)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    default:
        return std::nullopt;
    }
}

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

std::optional<std::string> textColumn(const Statement& statement, int column)
{
    if (statement.columnType(column) != ValueType::Text) {
        return std::nullopt;
    }
    return statement.textAt(column);
}

std::optional<Uuid> uuidColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Blob: {
        // Read in place: every row of a fetch holds a few of these.
        const auto* data =
            static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.handle(), column));
        const int size = sqlite3_column_bytes(statement.handle(), column);
        return Uuid::fromBytes(data, static_cast<std::size_t>(size));
    }
    case ValueType::Text:
        return Uuid::parse(statement.textAt(column));
    default:
        return std::nullopt;
    }
}

std::optional<Day> dayColumn(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case ValueType::Text: {
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
        const int size = sqlite3_column_bytes(statement.handle(), column);
        const std::string_view stored(text ? text : "", static_cast<std::size_t>(size));
        // The stored form, "YYYY-MM-DD", is read digit by digit: most rows hold a day or two.
        if (stored.size() == 10 && stored[4] == '-' && stored[7] == '-') {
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

void throwColumnDecoding(const Statement& statement, int column, std::string_view expected)
{
    throw DecodingError("column \"" + statement.columnName(column) + "\" holds "
                        + describedValue(statement, column) + ", expected "
                        + std::string(expected));
}

void throwMissingColumn(const Statement& statement, std::string_view name)
{
    throw DecodingError("no column \"" + std::string(name) + "\" in the rows of `" + statement.sql()
                        + "`");
}

void throwColumnJson(const Statement& statement, int column, std::string_view problem)
{
    throw DecodingError("column \"" + statement.columnName(column) + "\": " + std::string(problem));
}

std::string jsonColumnText(const Json& json)
{
    // Compact, UTF-8 as is; objects keep their keys sorted.
    return json.dump();
}

Json jsonColumnValue(const Statement& statement, int column)
{
    const auto text = textColumn(statement, column);
    if (!text) {
        throwColumnDecoding(statement, column, "JSON text");
    }
    Json json = Json::parse(*text, nullptr, false);
    if (json.is_discarded()) {
        throwColumnDecoding(statement, column, "JSON text");
    }
    return json;
}

TableLayout::TableLayout(std::string tableName,
                         std::vector<std::string> columnList,
                         const std::vector<std::string>& key)
    : table(std::move(tableName))
    , columns(std::move(columnList))
{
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
        if (std::find(keyColumns.begin(), keyColumns.end(), i) == keyColumns.end()) {
            assignments +=
                (assignments.empty() ? "" : ", ") + quotedIdentifier(columns[i]) + " = ?";
        }
    }

    insertSql = "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + parameters + ")";
    if (!assignments.empty()) {
        updateSql = "UPDATE " + quotedTable + " SET " + assignments + where;
    }
    deleteSql = "DELETE FROM " + quotedTable + where;
    selectByKeySql = "SELECT * FROM " + quotedTable + where;
    selectAllSql = "SELECT * FROM " + quotedTable;
    countSql = "SELECT COUNT(*) FROM " + quotedTable;
}

void bindValues(Statement& statement, const std::vector<DatabaseValue>& values)
{
    int index = 1;
    for (const auto& value : values) {
        statement.bind(index++, value);
    }
}

void insertRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& values)
{
    withStatement(connection, layout.insertSql, [&](Statement& statement) {
        bindValues(statement, values);
        statement.execute();
    });
}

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
        return connection.changes() > 0;
    });
}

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

std::int64_t integerAt(const Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_INTEGER) {
        return sqlite3_column_int64(statement.handle(), column);
    }
    return decodeColumn<std::int64_t>(statement, column);
}

Money moneyAt(const Statement& statement, int column)
{
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_INTEGER) {
        return Money{sqlite3_column_int64(statement.handle(), column)};
    }
    return decodeColumn<Money>(statement, column);
}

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
