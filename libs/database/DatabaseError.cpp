#include "database/DatabaseError.h"

#include <cerrno>
#include <utility>

#include <sqlite3.h>

namespace varnolt {

namespace {

std::string describe(int extendedCode, const std::string& message, const std::string& sql)
{
    if (const auto trouble = DiskError::kindOfSQLite(extendedCode & 0xff))
        return DiskError::text(*trouble);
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

DiskError::DiskError(Kind kind, std::string detail)
    : VarnoltError(text(kind))
    , m_kind(kind)
    , m_detail(std::move(detail))
{}

std::string DiskError::text(Kind kind)
{
    switch (kind) {
    case Kind::full:
        return "Disken är full. Inget sparades.";
    case Kind::readOnly:
        return "Företagets filer är skrivskyddade. Inget sparades.";
    case Kind::failed:
        break;
    }
    return "Det gick inte att skriva till disken. Den kan vara full eller skrivskyddad. Inget "
           "sparades.";
}

std::optional<DiskError::Kind> DiskError::kindOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return Kind::full;
    case EROFS:
    case EACCES:
    case EPERM:
        return Kind::readOnly;
    case EIO:
        return Kind::failed;
    default:
        return std::nullopt;
    }
}

std::optional<DiskError::Kind> DiskError::kindOfSQLite(int code)
{
    switch (code) {
    case SQLITE_FULL:
        return Kind::full;
    case SQLITE_READONLY:
        return Kind::readOnly;
    case SQLITE_IOERR:
        return Kind::failed;
    default:
        return std::nullopt;
    }
}

RecordNotFoundError::RecordNotFoundError(std::string table, std::string key)
    : VarnoltError("Posten finns inte längre i databasen.")
    , m_table(std::move(table))
    , m_key(std::move(key))
{}

} // namespace varnolt
