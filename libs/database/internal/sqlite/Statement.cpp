/*
 * Carries one SQL statement through its life: text is prepared or taken from the connection's
 * reusable statements, parameters are bound, rows are stepped through and columns are read. A
 * newly prepared statement is entered in the connection's handedOut map with the changes recorded
 * while it was prepared, and destruction hands it back for reuse. Binding and stepping report
 * SQLite's error codes through the connection's fail, while a column of the wrong kind raises
 * DecodingError. Columns hold a row only after step returned true, and a statement that has been
 * stepped needs a reset before it is bound again.
 */
#include "database/internal/sqlite/Statement.h"

#include <cctype>
#include <cstring>
#include <utility>

#include <sqlite3.h>

#include "core/foundation/Error.h"
#include "core/foundation/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/ConnectionState.h"

namespace varnolt::sqlite {

namespace {} // namespace

// The result is a view into the caller's text, so it lives no longer than that. Semicolons go only
// from the end, and comments stay: "  SELECT 1 ; " becomes "SELECT 1", and a text of nothing but
// semicolons becomes empty.
std::string_view trimmedSql(std::string_view sql)
{
    // The cast matters for UTF-8 text: std::isspace is undefined for a negative char.
    auto isSeparator = [](char c) {
        return c == ';' || std::isspace(static_cast<unsigned char>(c)) != 0;
    };
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front())) != 0) {
        sql.remove_prefix(1);
    }
    while (!sql.empty() && isSeparator(sql.back())) {
        sql.remove_suffix(1);
    }
    return sql;
}

namespace {

// The articles belong to the words because throwDecoding puts them straight into its sentence.
const char* typeName(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "an integer";
    case SQLITE_FLOAT:
        return "a real";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "a blob";
    default:
        return "NULL";
    }
}

// Gives a statement back to its connection for reuse (or finalizes it).
void release(ConnectionState* connection, sqlite3_stmt*& statement)
{
    // The exchange empties the caller's pointer as the statement is passed on, so it cannot be
    // released twice. A null statement, as a move leaves behind, ends in sqlite3_finalize, which
    // ignores it.
    if (statement && connection) {
        connection->giveBack(std::exchange(statement, nullptr));
    } else {
        sqlite3_finalize(std::exchange(statement, nullptr));
    }
}

} // namespace

Statement::Statement(Connection& connection, std::string_view sql)
    : m_connection(connection.m_state.get())
{
    // Preparing costs more than most statements take to run: the same text prepared before on
    // this connection is reused.
    if ((m_statement = m_connection->takeReusable(sql))) {
        return;
    }
    // A statement prepared for the connection's own cache stays there; only the others are kept.
    const bool reusable = m_connection->changeRecorder == nullptr;
    // The recorder will point into this local, so it must be taken off the connection again before
    // the constructor is left, by return or by exception.
    ReusableStatement reuse{std::string(sql), {}, m_connection->observerGeneration};
    if (reusable) {
        m_connection->changeRecorder = &reuse.changes;
    }
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(
        m_connection->db, sql.data(), static_cast<int>(sql.size()), &m_statement, &tail);
    if (reusable) {
        // Cleared before the result is looked at, since every check below may throw.
        m_connection->changeRecorder = nullptr;
    }
    if (prepared != SQLITE_OK) {
        m_connection->fail(prepared, trimmedSql(sql));
    }
    // SQLite reports success with a null statement when the text is empty or holds only comments.
    if (!m_statement) {
        throw DatabaseError(SQLITE_MISUSE, "no statement found", std::string(trimmedSql(sql)));
    }
    // Anything but white space, semicolons and comments after the first statement is a mistake.
    const char* end = sql.data() + sql.size();
    // The tail points into the caller's text, just past the first statement. If only white space
    // and semicolons remain, the second prepare is spared.
    if (tail && tail < end
        && !trimmedSql(std::string_view(tail, static_cast<std::size_t>(end - tail))).empty()) {
        // SQLite itself tells a comment from a statement: "SELECT 1; -- note" prepares to nothing
        // and passes, "SELECT 1; SELECT 2" yields a second statement and is refused. A tail with a
        // syntax error is refused too.
        sqlite3_stmt* next = nullptr;
        const int again = sqlite3_prepare_v2(
            m_connection->db, tail, static_cast<int>(end - tail), &next, nullptr);
        sqlite3_finalize(next);
        if (again != SQLITE_OK || next) {
            // The destructor does not run for an object whose constructor throws, so the first
            // statement is finalized by hand.
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            throw DatabaseError(SQLITE_MISUSE,
                                "Multiple statements found. To execute several statements, use "
                                "Connection::execute.",
                                std::string(trimmedSql(sql)));
        }
    }
    // Entered only after the checks have passed, so that the map never gets the handle of a
    // statement finalized above.
    if (reusable) {
        m_connection->handedOut.emplace(m_statement, std::move(reuse));
    }
}

// Takes over a handle that is already prepared; from here on the destructor releases it.
Statement::Statement(ConnectionState* connection, sqlite3_stmt* statement)
    : m_connection(connection)
    , m_statement(statement)
{}

Statement::~Statement()
{
    release(m_connection, m_statement);
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection)
    , m_statement(std::exchange(other.m_statement, nullptr))
{}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-assignment would release the statement it is meant to keep. The old
    // statement goes back to its own connection before m_connection changes.
    if (this != &other) {
        release(m_connection, m_statement);
        m_connection = other.m_connection;
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

// This is the highest parameter number, not a count of distinct ones: a text whose only parameter
// is ?5 gives 5.
int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_statement);
}

int Statement::parameterIndex(std::string_view name) const
{
    if (name.empty()) {
        return 0;
    }
    if (name.front() == ':' || name.front() == '@' || name.front() == '$') {
        return sqlite3_bind_parameter_index(m_statement, std::string(name).c_str());
    }
    // The first prefix that matches wins: with both :id and @id in the text, "id" means :id.
    for (char prefix : {':', '@', '$'}) {
        const std::string full = prefix + std::string(name);
        if (const int index = sqlite3_bind_parameter_index(m_statement, full.c_str()); index > 0) {
            return index;
        }
    }
    return 0;
}

// Turns the 0 of an unknown name into an error that names it; passed on to a bind, it would only
// give SQLite's general range error.
int Statement::requireParameter(std::string_view name) const
{
    const int index = parameterIndex(name);
    if (index == 0) {
        throw DatabaseError(SQLITE_RANGE, "no parameter named " + std::string(name), sql());
    }
    return index;
}

void Statement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_statement, index); rc != SQLITE_OK) {
        m_connection->fail(rc, sql());
    }
}

void Statement::bindInt64(int index, std::int64_t value)
{
    if (const int rc = sqlite3_bind_int64(m_statement, index, value); rc != SQLITE_OK) {
        m_connection->fail(rc, sql());
    }
}

void Statement::bindDouble(int index, double value)
{
    if (const int rc = sqlite3_bind_double(m_statement, index, value); rc != SQLITE_OK) {
        m_connection->fail(rc, sql());
    }
}

void Statement::bindText(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the view may refer
    // to a temporary.
    const int rc = sqlite3_bind_text64(
        m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, sql());
    }
}

void Statement::bindBlob(int index, std::span<const std::uint8_t> bytes)
{
    // A zero-length blob must stay a blob, not NULL: give SQLite a valid pointer.
    static const std::uint8_t empty = 0;
    const void* data = bytes.empty() ? &empty : bytes.data();
    const int rc = sqlite3_bind_blob64(m_statement, index, data, bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc, sql());
    }
}

void Statement::bindValue(int index, const DatabaseValue& value)
{
    // Each alternative goes to the bind for its own type, such as std::string to bindText. None of
    // them is a DatabaseValue, so this does not come back here.
    std::visit([&](const auto& held) { bind(index, held); }, value);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    // The connection sees every result, errors included, before it becomes a return value or an
    // exception.
    m_connection->afterStep(rc);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    m_connection->fail(rc, sql());
}

void Statement::execute()
{
    while (step()) {
    }
}

void Statement::reset()
{
    // The return code only repeats the error of the last step, which step has already reported.
    sqlite3_reset(m_statement);
}

void Statement::clearBindings()
{
    // Sets all parameters to NULL, which reset alone does not do.
    sqlite3_clear_bindings(m_statement);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

std::string Statement::columnName(int column) const
{
    const char* name = sqlite3_column_name(m_statement, column);
    // SQLite gives a null name for a column out of range or when memory runs out.
    return name ? name : "";
}

int Statement::columnIndex(std::string_view name) const
{
    // Two passes let an exact match beat an earlier one that differs in case: with columns "ID"
    // and "id", asking for "id" gives 1 and "Id" gives 0. Among equal names the first wins.
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        if (columnName(i) == name) {
            return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (text::equalsIgnoringAsciiCase(columnName(i), name)) {
            return i;
        }
    }
    throw DecodingError("no column \"" + std::string(name) + "\" in `" + sql() + "`");
}

ValueType Statement::columnType(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return ValueType::Integer;
    case SQLITE_FLOAT:
        return ValueType::Real;
    case SQLITE_TEXT:
        return ValueType::Text;
    case SQLITE_BLOB:
        return ValueType::Blob;
    default:
        return ValueType::Null;
    }
}

void Statement::throwDecoding(int column, std::string_view expected) const
{
    const int type = sqlite3_column_type(m_statement, column);
    throw DecodingError("column \"" + columnName(column) + "\" holds " + typeName(type)
                        + ", expected " + std::string(expected));
}

std::int64_t Statement::int64At(int column) const
{
    // SQLite would convert silently, NULL to 0 and the text "12abc" to 12; the type is tested
    // first so that such values fail instead.
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER) {
        throwDecoding(column, "an integer");
    }
    return sqlite3_column_int64(m_statement, column);
}

double Statement::doubleAt(int column) const
{
    const int type = sqlite3_column_type(m_statement, column);
    // Integers are let through, so a stored 3 reads as 3.0. Beyond 2^53 they may lose their last
    // digits.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        throwDecoding(column, "a number");
    }
    return sqlite3_column_double(m_statement, column);
}

std::string Statement::textAt(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT) {
        throwDecoding(column, "text");
    }
    // The text is fetched before its size, so that the size is that of the UTF-8 form. Building
    // the string from the size keeps any zero bytes inside it.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return std::string(text ? text : "", static_cast<std::size_t>(size));
}

Blob Statement::blobAt(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_BLOB) {
        throwDecoding(column, "a blob");
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // For a zero-length blob SQLite returns a null pointer, which becomes an empty Blob.
    return data ? Blob(data, data + size) : Blob{};
}

Uuid Statement::uuidAt(int column) const
{
    const int type = sqlite3_column_type(m_statement, column);
    // The length is tested before the copy; a blob of another length, like a text that does not
    // parse, ends in the error below.
    if (type == SQLITE_BLOB && sqlite3_column_bytes(m_statement, column) == 16) {
        Uuid::Bytes bytes{};
        std::memcpy(bytes.data(), sqlite3_column_blob(m_statement, column), bytes.size());
        return Uuid(bytes);
    }
    // Rows written by hand or by other tools may hold the hyphenated text, in either case.
    if (type == SQLITE_TEXT) {
        if (auto uuid = Uuid::parse(textAt(column))) {
            return *uuid;
        }
    }
    throwDecoding(column, "a 16-byte blob or a UUID text");
}

DatabaseValue Statement::valueAt(int column) const
{
    // The reader is picked by the stored type, so its own type test holds and nothing is
    // converted.
    switch (columnType(column)) {
    case ValueType::Integer:
        return int64At(column);
    case ValueType::Real:
        return doubleAt(column);
    case ValueType::Text:
        return textAt(column);
    case ValueType::Blob:
        return blobAt(column);
    case ValueType::Null:
        break;
    }
    return nullptr;
}

std::string Statement::sql() const
{
    // After a move there is no statement, and the text is then empty.
    const char* text = m_statement ? sqlite3_sql(m_statement) : nullptr;
    return std::string(trimmedSql(text ? text : ""));
}

} // namespace varnolt::sqlite
