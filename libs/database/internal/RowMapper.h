#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "core/foundation/Coding.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"
#include "core/foundation/VatRate.h"
#include "core/invoicing/InvoiceCoding.h"
#include "core/vat/VatCoding.h"
#include "database/DatabaseError.h"
#include "database/PassedOverRows.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Statement.h"
#include "database/internal/sqlite/Value.h"

// The row form of records. A record described with BOOST_DESCRIBE_STRUCT is one row: each field in
// the column of its name. Stored forms: a Uuid as its 16 bytes (read back from a 16-byte blob or
// from its hyphenated text), a Day as "YYYY-MM-DD", Money, VatRate and Quantity as integers (a real
// is truncated toward zero), an Instant as "yyyy-MM-dd HH:mm:ss.SSS" in UTC, a bool as 0 or 1 (any
// non-zero number reads as true), a VatBox as its number, an enumeration as its stored text, an
// absent optional as NULL; anything else (arrays, maps, nested records) as JSON text with sorted
// keys. Reading looks every field up by name and ignores other columns: NULL or a missing column
// reads as absent for an optional field; for any other field, and for a value of the wrong kind or
// an unknown stored text in any field, it throws DecodingError naming the column.
//
// A record that lives in a table declares it once with VARNOLT_RECORD_TABLE(Type, key members...):
// the table is named after the type with its first letter in lower case. Such a record gets
// insert, update, save, deleteRecord, fetchByKey, fetchAll and fetchCount.
namespace varnolt {

// Specialised by VARNOLT_RECORD_TABLE with `name` (the table) and `key` (a tuple of member
// pointers, the primary key in order).
template <typename T>
struct RecordTable;

template <typename T>
concept DescribedRecord =
    std::is_class_v<T> && boost::describe::has_describe_members<T>::value && !std::is_union_v<T>;

template <typename T>
concept TableRecord = DescribedRecord<T> && requires
{
    RecordTable<T>::name;
    RecordTable<T>::key;
};

namespace sqlite {

template <std::size_t N>
struct TableName
{
    std::array<char, N> text{};

    [[nodiscard]] constexpr std::string_view view() const
    {
        return std::string_view(text.data(), N - 1);
    }
};

// "VoucherLine" -> "voucherLine".
template <std::size_t N>
constexpr TableName<N> tableNameFromType(const char (&typeName)[N])
{
    TableName<N> name;
    for (std::size_t i = 0; i < N; ++i) {
        name.text[i] = typeName[i];
    }
    if (name.text[0] >= 'A' && name.text[0] <= 'Z') {
        name.text[0] = static_cast<char>(name.text[0] - 'A' + 'a');
    }
    return name;
}

template <typename T>
using DescribedMembers = boost::describe::describe_members<T, boost::describe::mod_public>;

template <typename T>
inline constexpr bool isOptionalColumn = IsOptionalColumn<T>::value;

// The field types with a column form of their own; every other field is a JSON column.
template <typename T>
inline constexpr bool
    isScalarColumn = std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, Uuid> || std::is_same_v<T, Day> || std::is_same_v<T, Money> || std::is_same_v<T, VatRate> || std::is_same_v<T, Quantity> || std::is_same_v<T, Instant> || std::is_same_v<T, VatBox> || StoredTextEnum<T>;

// Reading one column; each is absent when the value does not convert (NULL never does).
// An INTEGER.
std::optional<std::int64_t> integerColumn(const Statement& statement, int column);
// An INTEGER, or a REAL within the 64-bit range truncated toward zero.
std::optional<std::int64_t> wholeNumberColumn(const Statement& statement, int column);
// Any number; non-zero is true.
std::optional<bool> boolColumn(const Statement& statement, int column);
std::optional<std::string> textColumn(const Statement& statement, int column);
// A 16-byte BLOB, or TEXT in the hyphenated form (either case).
std::optional<Uuid> uuidColumn(const Statement& statement, int column);
// TEXT, or a BLOB of UTF-8 text, that parses as a day.
std::optional<Day> dayColumn(const Statement& statement, int column);
// TEXT "yyyy-MM-dd HH:mm:ss.SSS" (the fraction may be left out), in UTC.
std::optional<Instant> instantColumn(const Statement& statement, int column);

// Index of the column named `name` (exact, then ASCII case-insensitive); -1 when there is none.
int findColumn(const Statement& statement, std::string_view name);

[[noreturn]] void
throwColumnDecoding(const Statement& statement, int column, std::string_view expected);
[[noreturn]] void throwMissingColumn(const Statement& statement, std::string_view name);
[[noreturn]] void throwColumnJson(const Statement& statement, int column, std::string_view problem);

std::string jsonColumnText(const Json& json);
// The column's TEXT parsed as JSON; throws DecodingError naming the column otherwise.
Json jsonColumnValue(const Statement& statement, int column);

template <StoredTextEnum E>
std::string storedTextChoices()
{
    std::string text = "one of";
    const char* separator = " ";
    for (const auto& [value, stored] : StoredTextCases<E>::values) {
        text += separator;
        text += '"';
        text += stored;
        text += '"';
        separator = ", ";
    }
    return text;
}

// The column value of a field (NULL for an absent optional).
template <typename T>
DatabaseValue encodeColumn(const T& value)
{
    if constexpr (isOptionalColumn<T>) {
        return value ? encodeColumn(*value) : DatabaseValue(nullptr);
    } else if constexpr (std::is_same_v<T, bool>) {
        return std::int64_t{value ? 1 : 0};
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(!std::is_unsigned_v<T> || sizeof(T) < sizeof(std::int64_t),
                      "a 64-bit unsigned field does not fit an SQLite integer");
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        return Blob(value.bytes().begin(), value.bytes().end());
    } else if constexpr (std::is_same_v<T, Day>) {
        return value.description();
    } else if constexpr (std::is_same_v<T, Money>) {
        return value.ore;
    } else if constexpr (std::is_same_v<T, VatRate>) {
        return value.basisPoints;
    } else if constexpr (std::is_same_v<T, Quantity>) {
        return value.thousandths;
    } else if constexpr (std::is_same_v<T, Instant>) {
        return instantStoredText(value);
    } else if constexpr (std::is_same_v<T, VatBox>) {
        return rawValue(value);
    } else if constexpr (StoredTextEnum<T>) {
        return std::string(toStoredText(value));
    } else {
        return jsonColumnText(toJson(value));
    }
}

// Reading a column of the storage class it normally has with one call into SQLite; any other value
// goes through decodeColumn, which converts it or names the column. For the readers of whole years.
std::int64_t integerAt(const Statement& statement, int column);
Money moneyAt(const Statement& statement, int column);
// A 16-byte blob; absent for anything else.
std::optional<Uuid> uuidBlobAt(const Statement& statement, int column);

// The value of a column that a field of type T reads; throws DecodingError naming the column when
// the column is NULL or does not convert. Optionals are handled by the caller.
template <typename T>
T decodeColumn(const Statement& statement, int column)
{
    static_assert(!isOptionalColumn<T>);
    if constexpr (std::is_same_v<T, bool>) {
        if (auto value = boolColumn(statement, column)) {
            return *value;
        }
        throwColumnDecoding(statement, column, "a number");
    } else if constexpr (std::is_integral_v<T>) {
        if (auto value = integerColumn(statement, column)) {
            if (std::in_range<T>(*value)) {
                return static_cast<T>(*value);
            }
            throwColumnDecoding(statement, column, "an integer in range");
        }
        throwColumnDecoding(statement, column, "an integer");
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto value = textColumn(statement, column)) {
            return std::move(*value);
        }
        throwColumnDecoding(statement, column, "text");
    } else if constexpr (std::is_same_v<T, Uuid>) {
        if (auto value = uuidColumn(statement, column)) {
            return *value;
        }
        throwColumnDecoding(statement, column, "a UUID");
    } else if constexpr (std::is_same_v<T, Day>) {
        if (auto value = dayColumn(statement, column)) {
            return *value;
        }
        throwColumnDecoding(statement, column, "a day");
    } else if constexpr (std::is_same_v<
                             T,
                             Money> || std::is_same_v<T, VatRate> || std::is_same_v<T, Quantity>) {
        if (auto value = wholeNumberColumn(statement, column)) {
            return T{*value};
        }
        throwColumnDecoding(statement, column, "an integer");
    } else if constexpr (std::is_same_v<T, Instant>) {
        if (auto value = instantColumn(statement, column)) {
            return *value;
        }
        throwColumnDecoding(statement, column, "a timestamp");
    } else if constexpr (std::is_same_v<T, VatBox>) {
        if (auto number = integerColumn(statement, column)) {
            if (auto box = vatBoxFromRawValue(*number)) {
                return *box;
            }
        }
        throwColumnDecoding(statement, column, "a VAT box number");
    } else if constexpr (StoredTextEnum<T>) {
        if (auto text = textColumn(statement, column)) {
            if (auto value = fromStoredText<T>(*text)) {
                return *value;
            }
        }
        throwColumnDecoding(statement, column, storedTextChoices<T>());
    } else {
        const Json json = jsonColumnValue(statement, column);
        try {
            return JsonCoder<T>::decode(json, statement.columnName(column));
        } catch (const DecodingError& error) {
            throwColumnJson(statement, column, error.message());
        } catch (const Json::exception& error) {
            throwColumnJson(statement, column, error.what());
        }
    }
}

// One field from its column (index -1: the column is missing).
template <typename T>
void decodeField(T& field, const Statement& statement, int column, std::string_view name)
{
    if constexpr (isOptionalColumn<T>) {
        if (column < 0 || statement.isNull(column)) {
            field = std::nullopt;
        } else {
            field = decodeColumn<typename T::value_type>(statement, column);
        }
    } else {
        if (column < 0) {
            throwMissingColumn(statement, name);
        }
        field = decodeColumn<T>(statement, column);
    }
}

template <DescribedRecord T>
constexpr std::size_t memberCount = boost::mp11::mp_size<DescribedMembers<T>>::value;

} // namespace sqlite

// Reads the rows of one statement into records; the columns are looked up once, on the first row.
template <DescribedRecord T>
class RowDecoder
{
public:
    explicit RowDecoder(const sqlite::Statement& statement)
    {
        std::size_t i = 0;
        boost::mp11::mp_for_each<sqlite::DescribedMembers<T>>(
            [&](auto member) { m_columns[i++] = sqlite::findColumn(statement, member.name); });
    }

    T operator()(const sqlite::Statement& statement) const
    {
        T record{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<sqlite::DescribedMembers<T>>([&](auto member) {
            sqlite::decodeField(record.*member.pointer, statement, m_columns[i++], member.name);
        });
        return record;
    }

private:
    std::array<int, sqlite::memberCount<T>> m_columns{};
};

// The current row of `statement` as a record.
template <DescribedRecord T>
T decodeRow(const sqlite::Statement& statement)
{
    return RowDecoder<T>(statement)(statement);
}

// Every field's column value, in declaration order.
template <DescribedRecord T>
std::vector<sqlite::DatabaseValue> encodeRow(const T& record)
{
    std::vector<sqlite::DatabaseValue> values;
    values.reserve(sqlite::memberCount<T>);
    boost::mp11::mp_for_each<sqlite::DescribedMembers<T>>(
        [&](auto member) { values.push_back(sqlite::encodeColumn(record.*member.pointer)); });
    return values;
}

// The column names of a record, in declaration order.
template <DescribedRecord T>
std::vector<std::string> columnNames()
{
    std::vector<std::string> names;
    boost::mp11::mp_for_each<sqlite::DescribedMembers<T>>(
        [&](auto member) { names.emplace_back(member.name); });
    return names;
}

namespace sqlite {

template <typename P>
struct MemberPointer;

template <typename F, typename C>
struct MemberPointer<F C::*>
{
    using Field = F;
};

template <TableRecord T>
using KeyTuple = std::remove_cvref_t<decltype(RecordTable<T>::key)>;

template <TableRecord T>
inline constexpr std::size_t keySize = std::tuple_size_v<KeyTuple<T>>;

template <TableRecord T, std::size_t I>
using KeyField = typename MemberPointer<std::tuple_element_t<I, KeyTuple<T>>>::Field;

template <DescribedRecord T, typename Pointer>
std::string memberName(Pointer pointer)
{
    std::string name;
    boost::mp11::mp_for_each<DescribedMembers<T>>([&](auto member) {
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(member.pointer)>, Pointer>) {
            if (member.pointer == pointer) {
                name = member.name;
            }
        }
    });
    return name;
}

// A table's columns and the statements built from them.
struct TableLayout
{
    std::string table;
    std::vector<std::string> columns;
    // Indexes into `columns`, in key order.
    std::vector<std::size_t> keyColumns;

    std::string insertSql;
    // Empty when every column is part of the key.
    std::string updateSql;
    std::string deleteSql;
    std::string selectByKeySql;
    std::string selectAllSql;
    std::string countSql;

    TableLayout(std::string tableName,
                std::vector<std::string> columnList,
                const std::vector<std::string>& key);
};

template <TableRecord T>
const TableLayout& tableLayout()
{
    static const TableLayout layout = [] {
        std::vector<std::string> key;
        std::apply([&](auto... pointers) { (key.push_back(memberName<T>(pointers)), ...); },
                   RecordTable<T>::key);
        return TableLayout(std::string(RecordTable<T>::name.view()), columnNames<T>(), key);
    }();
    return layout;
}

template <TableRecord T>
std::vector<DatabaseValue> keyValues(const T& record)
{
    return std::apply(
        [&](auto... pointers) {
            return std::vector<DatabaseValue>{encodeColumn(record.*pointers)...};
        },
        RecordTable<T>::key);
}

// Key arguments converted to the key fields' types (so "MP1" and 1930 work).
template <TableRecord T, typename... Keys>
std::vector<DatabaseValue> encodeKey(const Keys&... keys)
{
    static_assert(sizeof...(Keys) == keySize<T>, "give one value per key column");
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::vector<DatabaseValue>{encodeColumn(KeyField<T, I>(keys))...};
    }
    (std::index_sequence_for<Keys...>{});
}

void insertRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& values);
// False when no row has the record's key.
bool updateRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& values);
bool deleteRow(Connection& connection,
               const TableLayout& layout,
               const std::vector<DatabaseValue>& keyValues);
[[noreturn]] void throwRecordNotFound(const TableLayout& layout,
                                      const std::vector<DatabaseValue>& values);
std::int64_t countRows(Connection& connection, const TableLayout& layout);

void bindValues(Statement& statement, const std::vector<DatabaseValue>& values);

} // namespace sqlite

// One INSERT of every column; a duplicate key or unique value fails with SQLite's constraint error.
template <TableRecord T>
void insert(sqlite::Connection& connection, const T& record)
{
    sqlite::insertRow(connection, sqlite::tableLayout<T>(), encodeRow(record));
}

// One UPDATE of every column but the key; throws RecordNotFoundError when no row has the key.
template <TableRecord T>
void update(sqlite::Connection& connection, const T& record)
{
    const auto& layout = sqlite::tableLayout<T>();
    const auto values = encodeRow(record);
    if (!sqlite::updateRow(connection, layout, values)) {
        sqlite::throwRecordNotFound(layout, values);
    }
}

// An update, followed by an insert when no row has the record's key. (Not an SQL upsert: that
// would run the table's insert triggers for a row that exists.)
template <TableRecord T>
void save(sqlite::Connection& connection, const T& record)
{
    const auto& layout = sqlite::tableLayout<T>();
    const auto values = encodeRow(record);
    if (!sqlite::updateRow(connection, layout, values)) {
        sqlite::insertRow(connection, layout, values);
    }
}

// Deletes the row with the record's key; false when there was none (not an error).
template <TableRecord T>
bool deleteRecord(sqlite::Connection& connection, const T& record)
{
    return sqlite::deleteRow(connection, sqlite::tableLayout<T>(), sqlite::keyValues(record));
}

// deleteByKey<OpeningBalance>(connection, fiscalYearId, 1930)
template <TableRecord T, typename... Keys>
bool deleteByKey(sqlite::Connection& connection, const Keys&... keys)
{
    return sqlite::deleteRow(connection, sqlite::tableLayout<T>(), sqlite::encodeKey<T>(keys...));
}

// The current row of a list whose rows stand alone; absent when the row does not read as its
// record and a PassedOverRows open on this thread took it. Without one, the row's DecodingError is
// thrown.
template <DescribedRecord T>
std::optional<T> decodeListedRow(const RowDecoder<T>& decoder, const sqlite::Statement& statement)
{
    try {
        return decoder(statement);
    } catch (const DecodingError& error) {
        if (!PassedOverRows::record(error.message())) {
            throw;
        }
        return std::nullopt;
    }
}

namespace sqlite {

template <DescribedRecord T, typename... Args>
std::vector<T>
fetchRecords(bool listing, Connection& connection, std::string_view sql, const Args&... arguments)
{
    auto statement = connection.prepare(sql);
    statement.bindAll(arguments...);
    std::vector<T> records;
    std::optional<RowDecoder<T>> decoder;
    while (statement.step()) {
        if (!decoder) {
            decoder.emplace(statement);
        }
        if (!listing) {
            records.push_back((*decoder)(statement));
        } else if (auto record = decodeListedRow(*decoder, statement)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

} // namespace sqlite

// Every record of the statement `sql` (bound with `arguments` from parameter 1).
template <DescribedRecord T, typename... Args>
std::vector<T>
fetchAll(sqlite::Connection& connection, std::string_view sql, const Args&... arguments)
{
    return sqlite::fetchRecords<T>(false, connection, sql, arguments...);
}

// The same for a list whose rows stand alone: a row that does not read is passed over when a
// PassedOverRows is open on this thread (decodeListedRow). Never for rows that are summed or
// decided from, nor for the parts of a record.
template <DescribedRecord T, typename... Args>
std::vector<T>
fetchList(sqlite::Connection& connection, std::string_view sql, const Args&... arguments)
{
    return sqlite::fetchRecords<T>(true, connection, sql, arguments...);
}

// The first record of the statement, absent when it yields no row.
template <DescribedRecord T, typename... Args>
std::optional<T>
fetchOne(sqlite::Connection& connection, std::string_view sql, const Args&... arguments)
{
    auto statement = connection.prepare(sql);
    statement.bindAll(arguments...);
    if (!statement.step()) {
        return std::nullopt;
    }
    return decodeRow<T>(statement);
}

// Every row of the record's table, in the table's row order.
template <TableRecord T>
std::vector<T> fetchAll(sqlite::Connection& connection)
{
    return fetchAll<T>(connection, sqlite::tableLayout<T>().selectAllSql);
}

template <TableRecord T>
std::vector<T> fetchList(sqlite::Connection& connection)
{
    return fetchList<T>(connection, sqlite::tableLayout<T>().selectAllSql);
}

// fetchByKey<Voucher>(connection, id), fetchByKey<VatCode>(connection, "MP1")
template <TableRecord T, typename... Keys>
std::optional<T> fetchByKey(sqlite::Connection& connection, const Keys&... keys)
{
    auto statement = connection.prepare(sqlite::tableLayout<T>().selectByKeySql);
    sqlite::bindValues(statement, sqlite::encodeKey<T>(keys...));
    if (!statement.step()) {
        return std::nullopt;
    }
    return decodeRow<T>(statement);
}

template <TableRecord T>
std::int64_t fetchCount(sqlite::Connection& connection)
{
    return sqlite::countRows(connection, sqlite::tableLayout<T>());
}

} // namespace varnolt

// The value types bind as statement arguments and read as columns in their stored form:
//   connection.fetchAll<Day>("SELECT date FROM voucher WHERE amount > ?", Money{0})
namespace varnolt::sqlite {

template <typename T>
concept StoredValueType = std::is_same_v<T, Day> || std::is_same_v<T, Money> || std::
    is_same_v<T, VatRate> || std::is_same_v<T, Quantity> || std::is_same_v<T, Instant> || std::
        is_same_v<T, VatBox> || StoredTextEnum<T>;

template <StoredValueType T>
struct ValueCoding<T>
{
    static DatabaseValue encode(const T& value) { return encodeColumn(value); }

    static T decode(const Statement& statement, int column)
    {
        return decodeColumn<T>(statement, column);
    }
};

} // namespace varnolt::sqlite

// Declares the table of a described record: VARNOLT_RECORD_TABLE(Voucher, &Voucher::id). Written
// inside namespace varnolt.
#define VARNOLT_RECORD_TABLE(Type, ...)                                                            \
    template <>                                                                                    \
    struct RecordTable<Type>                                                                       \
    {                                                                                              \
        static constexpr auto name = ::varnolt::sqlite::tableNameFromType(#Type);                  \
        static constexpr auto key = std::make_tuple(__VA_ARGS__);                                  \
    };
