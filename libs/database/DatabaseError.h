#pragma once

#include <string>

#include "core/foundation/Error.h"

// Errors of the database layer that reach its callers.
namespace varnolt {

// An error reported by the SQLite engine. what() keeps the form
//   "SQLite error <code>: <message> - while executing `<sql>`"
// (without the " - while executing" part when no statement was involved, e.g. opening a file),
// because the app cuts a trigger's message out of it. <code> is the primary result code.
class DatabaseError : public VarnoltError
{
public:
    DatabaseError(int extendedCode, std::string errorMessage, std::string sql = {});

    // Primary result code (SQLITE_CONSTRAINT = 19 ...).
    int code() const noexcept { return m_extendedCode & 0xff; }

    // Extended result code (SQLITE_CONSTRAINT_TRIGGER = 1811 ...).
    int extendedCode() const noexcept { return m_extendedCode; }

    // The engine's message alone, e.g. a trigger's RAISE text.
    const std::string& errorMessage() const noexcept { return m_errorMessage; }

    // The statement that failed, trimmed; empty when none.
    const std::string& sql() const noexcept { return m_sql; }

private:
    int m_extendedCode;
    std::string m_errorMessage;
    std::string m_sql;
};

// An update of a record whose row does not exist.
class RecordNotFoundError : public VarnoltError
{
public:
    RecordNotFoundError(std::string table, std::string key);

    const std::string& table() const noexcept { return m_table; }

    // "id = 8F0C…" (the key columns and values).
    const std::string& key() const noexcept { return m_key; }

private:
    std::string m_table;
    std::string m_key;
};

} // namespace varnolt
