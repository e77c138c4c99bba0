#pragma once

#include <span>
#include <string_view>

namespace varnolt::sqlite {

// An SQL file compiled into the program.
struct EmbeddedSql
{
    // The file name without ".sql", e.g. "001_initial".
    std::string_view id;
    // The file's bytes (UTF-8).
    std::string_view sql;
};

// Every libs/database/migrations/*.sql, sorted by file name. Generated at build time by
// libs/database/internal/sqlite/EmbedSql.cmake; empty when there are no files.
std::span<const EmbeddedSql> embeddedMigrationFiles();

} // namespace varnolt::sqlite
