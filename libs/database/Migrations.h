#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

namespace sqlite {
class Connection;
class Pool;
} // namespace sqlite

// One named step of the company database schema: an SQL script from libs/database/migrations.
struct Migration
{
    // The file name without ".sql", e.g. "004_attachments_and_templates"; recorded once applied.
    std::string id;
    std::string sql;
};

// The schema's migrations in the order they are applied. The list only ever grows at its end.
[[nodiscard]] const std::vector<Migration>& migrations();

// Applies every migration of the list that the database has not applied, in order, up to and
// including `upTo` when given (older databases for tests; an unknown id throws
// std::invalid_argument). Each migration runs in its own immediate transaction with foreign keys
// off around it, is recorded as applied and, before it commits, passes a foreign-key check of the
// tables it wrote, altered or dropped and of those whose keys refer to them. A failure
// rolls that migration back and is thrown; the ones before it stay applied. Another process that
// migrates the same file at the same time is waited for, and its work is not repeated. The
// connection must not be in a transaction. A database that is current is not written to; one that
// records a migration not in the list is refused with StoreError::DatabaseTooNew before any write.
// `applied`, when given, is called after each migration this call applies; `beforeCommit`, when
// given, inside each migration's transaction just before it commits (what it throws rolls that
// migration back and is thrown).
void migrate(sqlite::Connection& writer,
             std::optional<std::string_view> upTo = std::nullopt,
             const std::function<void()>& applied = {},
             const std::function<void()>& beforeCommit = {});
// The same on a pool's writer.
void migrate(sqlite::Pool& pool,
             std::optional<std::string_view> upTo = std::nullopt,
             const std::function<void()>& applied = {},
             const std::function<void()>& beforeCommit = {});

// How many migrations of the list the database has not applied.
std::size_t pendingMigrationCount(sqlite::Connection& connection);
// The ids of the migrations of the list the database has not applied, in the list's order.
std::vector<std::string> pendingMigrations(sqlite::Connection& connection);

// The ids of the longest leading run of the list that the database records as applied.
std::vector<std::string> completedMigrations(sqlite::Connection& connection);

// Whether some migration of the list is not applied yet.
bool hasPendingMigrations(sqlite::Connection& connection);

// The first migration of the list the database has not applied; absent when it is current.
std::optional<std::string> firstPendingMigration(sqlite::Connection& connection);

// Whether the database records a migration that is not in the list: a newer version of the
// program wrote it.
bool hasUnknownMigrations(sqlite::Connection& connection);

} // namespace varnolt
