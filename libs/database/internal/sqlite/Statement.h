#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/foundation/Uuid.h"
#include "database/internal/sqlite/Value.h"

struct sqlite3_stmt;

namespace varnolt::sqlite {

struct ConnectionState;
class Connection;

template <typename T>
concept HasValueCoding = requires(const T& value)
{
    ValueCoding<T>::encode(value);
};

template <typename T>
struct IsOptionalColumn : std::false_type
{};

template <typename T>
struct IsOptionalColumn<std::optional<T>> : std::true_type
{};

// One prepared statement (RAII: finalized on destruction). Parameters are numbered from 1 as in
// SQLite; columns from 0. Binding takes integers, bool (0/1), double, text, blobs, Uuid (its 16
// bytes as a blob), nullptr / std::nullopt, std::optional<T> (absent binds NULL), DatabaseValue
// and types with a ValueCoding. Reading a column is strict: NULL into a non-optional type, or a
// storage class that does not fit the type, throws DecodingError naming the column.
class Statement
{
public:
    // Prepares exactly one statement; more than one statement in `sql` is an error.
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    template <typename T>
    Statement& bind(int index, const T& value);
    // Named parameter, with its prefix (":name", "@name", "$name") or without (then ':' '@' '$'
    // are tried in turn). An unknown name throws DatabaseError (SQLITE_RANGE).
    template <typename T>
    Statement& bind(std::string_view name, const T& value);

    // Binds each argument in order, from parameter 1.
    template <typename... Args>
    Statement& bindAll(const Args&... arguments)
    {
        int index = 1;
        (bind(index++, arguments), ...);
        return *this;
    }

    [[nodiscard]] int parameterCount() const;
    // 1-based index of a named parameter, 0 when unknown (tries the prefixes as bind does).
    [[nodiscard]] int parameterIndex(std::string_view name) const;

    // Advances; true when a row is ready, false when the statement is done. Throws DatabaseError.
    bool step();
    // Steps until done, ignoring rows.
    void execute();
    // Ready to run again; bindings stay.
    void reset();
    void clearBindings();

    [[nodiscard]] int columnCount() const;
    [[nodiscard]] std::string columnName(int column) const;
    // Index of the column with this name (exact, then ASCII case-insensitive); throws
    // DecodingError.
    [[nodiscard]] int columnIndex(std::string_view name) const;
    [[nodiscard]] ValueType columnType(int column) const;

    [[nodiscard]] bool isNull(int column) const { return columnType(column) == ValueType::Null; }

    [[nodiscard]] std::int64_t int64At(int column) const;
    [[nodiscard]] double doubleAt(int column) const;
    [[nodiscard]] std::string textAt(int column) const;
    [[nodiscard]] Blob blobAt(int column) const;
    // A 16-byte blob, or the hyphenated text in either case.
    [[nodiscard]] Uuid uuidAt(int column) const;
    [[nodiscard]] DatabaseValue valueAt(int column) const;

    template <typename T>
    T column(int index) const;

    template <typename T>
    [[nodiscard]] T column(std::string_view name) const
    {
        return column<T>(columnIndex(name));
    }

    // The statement's text, trimmed of white space and trailing semicolons.
    [[nodiscard]] std::string sql() const;

    [[nodiscard]] sqlite3_stmt* handle() const noexcept { return m_statement; }

private:
    friend class Connection;
    Statement(ConnectionState* connection, sqlite3_stmt* statement);

    void bindNull(int index);
    void bindInt64(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view text);
    void bindBlob(int index, std::span<const std::uint8_t> bytes);
    void bindValue(int index, const DatabaseValue& value);
    [[nodiscard]] int requireParameter(std::string_view name) const;
    [[noreturn]] void throwDecoding(int column, std::string_view expected) const;

    ConnectionState* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

template <typename T>
Statement& Statement::bind(int index, const T& value)
{
    if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
        bindNull(index);
    } else if constexpr (IsOptionalColumn<T>::value) {
        if (value) {
            bind(index, *value);
        } else {
            bindNull(index);
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        bindInt64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
                throw std::out_of_range("integer too large for SQLite");
            }
        }
        bindInt64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        bindDouble(index, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        bindText(index, std::string_view(value));
    } else if constexpr (std::is_convertible_v<const T&, std::span<const std::uint8_t>>) {
        bindBlob(index, std::span<const std::uint8_t>(value));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        bindBlob(index, std::span<const std::uint8_t>(value.bytes()));
    } else if constexpr (std::is_same_v<T, DatabaseValue>) {
        bindValue(index, value);
    } else if constexpr (HasValueCoding<T>) {
        bind(index, ValueCoding<T>::encode(value));
    } else {
        static_assert(sizeof(T) == 0, "no SQLite binding for this type; specialise ValueCoding");
    }
    return *this;
}

template <typename T>
Statement& Statement::bind(std::string_view name, const T& value)
{
    return bind(requireParameter(name), value);
}

template <typename T>
T Statement::column(int index) const
{
    if constexpr (IsOptionalColumn<T>::value) {
        if (isNull(index)) {
            return std::nullopt;
        }
        return column<typename T::value_type>(index);
    } else if constexpr (std::is_same_v<T, bool>) {
        return int64At(index) != 0;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return int64At(index);
    } else if constexpr (std::is_integral_v<T>) {
        const std::int64_t value = int64At(index);
        if (!std::in_range<T>(value)) {
            throwDecoding(index, "an integer in range");
        }
        return static_cast<T>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(doubleAt(index));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return textAt(index);
    } else if constexpr (std::is_same_v<T, Blob>) {
        return blobAt(index);
    } else if constexpr (std::is_same_v<T, Uuid>) {
        return uuidAt(index);
    } else if constexpr (std::is_same_v<T, DatabaseValue>) {
        return valueAt(index);
    } else if constexpr (HasValueCoding<T>) {
        return ValueCoding<T>::decode(*this, index);
    } else {
        static_assert(sizeof(T) == 0,
                      "no SQLite column reading for this type; specialise ValueCoding");
    }
}

} // namespace varnolt::sqlite
