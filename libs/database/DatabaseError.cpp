#include "database/DatabaseError.h"

#include <utility>

namespace varnolt {

namespace {

std::string describe(int extendedCode, const std::string& message, const std::string& sql)
{
    std::string text = "SQLite error " + std::to_string(extendedCode & 0xff) + ": " + message;
    if (!sql.empty()) {
        text += " - while executing `" + sql + "`";
    }
    return text;
}

} // namespace

DatabaseError::DatabaseError(int extendedCode, std::string errorMessage, std::string sql)
    : VarnoltError(describe(extendedCode, errorMessage, sql))
    , m_extendedCode(extendedCode)
    , m_errorMessage(std::move(errorMessage))
    , m_sql(std::move(sql))
{}

RecordNotFoundError::RecordNotFoundError(std::string table, std::string key)
    : VarnoltError("Posten finns inte längre i databasen.")
    , m_table(std::move(table))
    , m_key(std::move(key))
{}

} // namespace varnolt
