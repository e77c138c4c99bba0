#include "database/Migrations.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/EmbeddedSql.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/sqlite/Transaction.h"

namespace varnolt {

namespace {

constexpr std::string_view appliedTable = "appliedMigration";

std::set<std::string> appliedIds(sqlite::Connection& connection)
{
    const bool exists =
        connection
            .fetchOne<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                    appliedTable)
            .has_value();
    if (!exists) {
        return {};
    }
    const auto ids = connection.fetchAll<std::string>("SELECT id FROM appliedMigration");
    return {ids.begin(), ids.end()};
}

// An applied id the list does not hold was recorded by a newer version of the program.
bool hasUnknown(const std::set<std::string>& applied)
{
    return std::any_of(applied.begin(), applied.end(), [](const std::string& id) {
        return std::none_of(migrations().begin(),
                            migrations().end(),
                            [&](const Migration& migration) { return migration.id == id; });
    });
}

void checkForeignKeys(sqlite::Connection& connection)
{
    auto check = connection.prepare("PRAGMA foreign_key_check");
    if (check.step()) {
        const auto table = check.column<std::string>(0);
        const auto parent = check.column<std::string>(2);
        throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                            "FOREIGN KEY constraint failed: a row of " + table
                                + " refers to a missing row of " + parent,
                            check.sql());
    }
}

// Foreign keys cannot be switched inside a transaction, so they go off before BEGIN and come
// back after COMMIT or ROLLBACK. The applied ids are read again under the write lock: another
// process may have applied this migration since we looked.
void applyOne(sqlite::Connection& connection, const Migration& migration)
{
    const bool foreignKeys = connection.fetchOne<bool>("PRAGMA foreign_keys").value_or(false);
    connection.execute("PRAGMA foreign_keys = OFF");
    try {
        sqlite::Transaction transaction(connection, sqlite::TransactionKind::Immediate);
        connection.execute(
            "CREATE TABLE IF NOT EXISTS appliedMigration (id TEXT NOT NULL PRIMARY KEY)");
        if (!appliedIds(connection).contains(migration.id)) {
            connection.execute(migration.sql);
            connection.execute("INSERT INTO appliedMigration (id) VALUES (?)", migration.id);
            checkForeignKeys(connection);
        }
        transaction.commit();
    } catch (...) {
        if (foreignKeys) {
            try {
                connection.execute("PRAGMA foreign_keys = ON");
            } catch (...) {
                // The migration's own error is the one worth reporting.
            }
        }
        throw;
    }
    if (foreignKeys) {
        connection.execute("PRAGMA foreign_keys = ON");
    }
}

} // namespace

const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> list = [] {
        std::vector<Migration> result;
        for (const auto& file : sqlite::embeddedMigrationFiles()) {
            result.push_back(Migration{std::string(file.id), std::string(file.sql)});
        }
        return result;
    }();
    return list;
}

void migrate(sqlite::Connection& writer,
             std::optional<std::string_view> upTo,
             const std::function<void()>& applied)
{
    if (writer.isInTransaction()) {
        throw std::logic_error("migrations need a connection outside any transaction");
    }
    const auto& list = migrations();
    auto end = list.end();
    if (upTo) {
        const auto last = std::find_if(list.begin(), list.end(), [&](const Migration& migration) {
            return migration.id == *upTo;
        });
        if (last == list.end()) {
            throw std::invalid_argument("unknown migration: " + std::string(*upTo));
        }
        end = last + 1;
    }
    // Looked at without a lock first, so that opening a current database writes nothing.
    const auto done = appliedIds(writer);
    if (hasUnknown(done)) {
        throw StoreError(StoreError::DatabaseTooNew{});
    }
    for (auto migration = list.begin(); migration != end; ++migration) {
        if (!done.contains(migration->id)) {
            applyOne(writer, *migration);
            if (applied) {
                applied();
            }
        }
    }
}

void migrate(sqlite::Pool& pool,
             std::optional<std::string_view> upTo,
             const std::function<void()>& applied)
{
    pool.writeWithoutTransaction(
        [&](sqlite::Connection& writer) { migrate(writer, upTo, applied); });
}

std::size_t pendingMigrationCount(sqlite::Connection& connection)
{
    const auto applied = appliedIds(connection);
    return static_cast<std::size_t>(
        std::count_if(migrations().begin(), migrations().end(), [&](const Migration& migration) {
            return !applied.contains(migration.id);
        }));
}

std::vector<std::string> completedMigrations(sqlite::Connection& connection)
{
    const auto applied = appliedIds(connection);
    std::vector<std::string> completed;
    for (const auto& migration : migrations()) {
        if (!applied.contains(migration.id)) {
            break;
        }
        completed.push_back(migration.id);
    }
    return completed;
}

bool hasPendingMigrations(sqlite::Connection& connection)
{
    const auto applied = appliedIds(connection);
    return std::any_of(migrations().begin(), migrations().end(), [&](const Migration& migration) {
        return !applied.contains(migration.id);
    });
}

bool hasUnknownMigrations(sqlite::Connection& connection)
{
    return hasUnknown(appliedIds(connection));
}

} // namespace varnolt
