#pragma once

#include <optional>
#include <string>

#include "core/foundation/Error.h"

// Errors of the database layer that reach its callers.
namespace varnolt {

// An error reported by the SQLite engine. For the troubles a user can meet (the database busy in
// another program, a damaged file or one that is not a database, a file or folder that cannot be
// opened or read, a full or write-protected disk) what() is the Swedish sentence that says what
// happened and what to do. For every other error, a trigger's refusal above all, what() keeps the
// form
//   "SQLite error <code>: <message> - while executing `<sql>`"
// (without the " - while executing" part when no statement was involved), because the app cuts a
// trigger's message out of it. <code> is the primary result code. detail() always has that form,
// for the log. What a person reads of it comes from userMessage() (database/UserMessage.h).
class DatabaseError : public VarnoltError
{
public:
    DatabaseError(int extendedCode, std::string errorMessage, std::string sql = {});

    // Primary result code (SQLITE_CONSTRAINT = 19 ...).
    [[nodiscard]] int code() const noexcept { return m_extendedCode & 0xff; }

    // Extended result code (SQLITE_CONSTRAINT_TRIGGER = 1811 ...).
    [[nodiscard]] int extendedCode() const noexcept { return m_extendedCode; }

    // The engine's message alone, e.g. a trigger's RAISE text.
    [[nodiscard]] const std::string& errorMessage() const noexcept { return m_errorMessage; }

    // The statement that failed, trimmed; empty when none.
    [[nodiscard]] const std::string& sql() const noexcept { return m_sql; }

    // "SQLite error <code>: <message> - while executing `<sql>`", for the log.
    [[nodiscard]] const std::string& detail() const noexcept { return m_detail; }

    // The Swedish sentence for a result code a user can meet; absent for the others.
    [[nodiscard]] static std::optional<std::string> userText(int extendedCode);

    // What went wrong, as a short Swedish clause for a sentence that says what could not be done
    // ("databasfilen är skadad"), for every result code: a user reads no English. The engine's
    // own words stay in detail(), for the log.
    [[nodiscard]] static std::string reason(int extendedCode);

private:
    int m_extendedCode;
    std::string m_errorMessage;
    std::string m_sql;
    std::string m_detail;
};

// A write that did not reach the disk. The operation changed nothing; what() says so in Swedish.
class DiskError : public VarnoltError
{
public:
    enum class Kind {
        // No space left (or the file may grow no more).
        full,
        // The company's files cannot be written.
        readOnly,
        // The disk refused the write for another reason.
        failed,
    };

    // `detail` is the system's own description, kept for diagnosis.
    explicit DiskError(Kind kind, std::string detail = {});

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }

    [[nodiscard]] const std::string& detail() const noexcept { return m_detail; }

    // The sentence shown for a kind.
    [[nodiscard]] static std::string text(Kind kind);
    // The kind of trouble an errno of a failed write names; absent for other errors.
    [[nodiscard]] static std::optional<Kind> kindOf(int error);
    // The kind of trouble an SQLite result code names; absent for other errors.
    [[nodiscard]] static std::optional<Kind> kindOfSQLite(int code);

private:
    Kind m_kind;
    std::string m_detail;
};

// An update of a record whose row does not exist.
class RecordNotFoundError : public VarnoltError
{
public:
    RecordNotFoundError(std::string table, std::string key);

    [[nodiscard]] const std::string& table() const noexcept { return m_table; }

    // "id = 8F0C…" (the key columns and values).
    [[nodiscard]] const std::string& key() const noexcept { return m_key; }

private:
    std::string m_table;
    std::string m_key;
};

} // namespace varnolt
