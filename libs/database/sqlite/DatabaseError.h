#pragma once

#include <string>

#include "core/foundation/Error.h"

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

} // namespace varnolt
