#include "database/Migrations.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/foundation/Text.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/SortingThreads.h"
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

// Table names as the connection's write recorder gives them.
std::string lowercased(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), text::asciiLowercased);
    return name;
}

// The tables a migration's writes may have left with a broken foreign key: those it wrote and
// those whose foreign keys refer to one it wrote (a parent rebuilt, renamed or emptied). Checking
// only these keeps an upgrade of large books from reading every table after each step, and a
// violation the migration did not make stays the books' own, as it was before it ran.
std::vector<std::string> tablesToCheck(sqlite::Connection& connection,
                                       const std::set<std::string>& written)
{
    std::vector<std::string> tables;
    // One statement for every table and the parents its foreign keys name: a statement of its
    // own per table cost more than the check itself on a fresh database.
    auto existing = connection.prepare(
        "SELECT m.name, f.\"table\" FROM sqlite_master AS m "
        "LEFT JOIN pragma_foreign_key_list(m.name) AS f "
        "WHERE m.type = 'table' AND substr(m.name, 1, 7) != 'sqlite_' ORDER BY m.name");
    while (existing.step()) {
        auto table = existing.column<std::string>(0);
        const bool check = written.contains(lowercased(table))
                           || (!existing.isNull(1)
                               && written.contains(lowercased(existing.column<std::string>(1))));
        if (check && (tables.empty() || tables.back() != table)) {
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

void checkForeignKeys(sqlite::Connection& connection, const std::set<std::string>& written)
{
    for (const auto& table : tablesToCheck(connection, written)) {
        auto check =
            connection.prepare("SELECT \"table\", parent FROM pragma_foreign_key_check(?)");
        check.bind(1, table);
        if (check.step()) {
            std::string message = "FOREIGN KEY constraint failed: a row of ";
            message += check.column<std::string>(0);
            message += " refers to a missing row of ";
            message += check.column<std::string>(1);
            throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY, message, check.sql());
        }
    }
}

// Foreign keys cannot be switched inside a transaction, so they go off before BEGIN and come
// back after COMMIT or ROLLBACK. The applied ids are read again under the write lock: another
// process may have applied this migration since we looked.
void applyOne(sqlite::Connection& connection,
              const Migration& migration,
              const std::function<void()>& beforeCommit)
{
    const bool foreignKeys = connection.fetchOne<bool>("PRAGMA foreign_keys").value_or(false);
    connection.execute("PRAGMA foreign_keys = OFF");
    try {
        sqlite::Transaction transaction(connection, sqlite::TransactionKind::Immediate);
        connection.execute(
            "CREATE TABLE IF NOT EXISTS appliedMigration (id TEXT NOT NULL PRIMARY KEY)");
        if (!appliedIds(connection).contains(migration.id)) {
            std::set<std::string> written;
            connection.setWriteRecorder(&written);
            try {
                connection.execute(migration.sql);
            } catch (...) {
                connection.setWriteRecorder(nullptr);
                throw;
            }
            connection.setWriteRecorder(nullptr);
            connection.execute("INSERT INTO appliedMigration (id) VALUES (?)", migration.id);
            checkForeignKeys(connection, written);
            if (beforeCommit) {
                beforeCommit();
            }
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
             const std::function<void()>& applied,
             const std::function<void()>& beforeCommit)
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
    const auto pending = [&](const Migration& migration) {
        return !done.contains(migration.id);
    };
    if (std::none_of(list.begin(), end, pending)) {
        return;
    }
    // A migration that reads every line of large books (filling the kept sums) would otherwise
    // copy each page out of the file with a system call of its own: the writer maps the file, as
    // the readers do. SQLite only reads through the map. The map stays until the connection
    // closes: taking down a map of a large file holds the process's memory map for tens of
    // milliseconds, and every thread that maps or frees memory meanwhile waits, the window's too,
    // just as the upgrade ends.
    writer.execute("PRAGMA mmap_size = 1073741824");
    // Filling the kept sums sorts every posted line: helper threads sort parts of them at once,
    // which takes a third off that migration at a million vouchers on an idle machine.
    const SortingThreads threads(writer);
    // Pages SQLite's integrity check found sound stay sound through our own migrations, which
    // write through SQLite like any other write of ours; only their schema version moves. Carried
    // over, the check after an upgrade need not read a large file whole again.
    const bool pagesWereSound = bookstrust::pagesKnownSound(writer);
    for (auto migration = list.begin(); migration != end; ++migration) {
        if (pending(*migration)) {
            applyOne(writer, *migration, beforeCommit);
            if (applied) {
                applied();
            }
        }
    }
    if (pagesWereSound) {
        bookstrust::pagesSound(writer);
    }
}

void migrate(sqlite::Pool& pool,
             std::optional<std::string_view> upTo,
             const std::function<void()>& applied,
             const std::function<void()>& beforeCommit)
{
    pool.writeWithoutTransaction(
        [&](sqlite::Connection& writer) { migrate(writer, upTo, applied, beforeCommit); });
}

std::size_t pendingMigrationCount(sqlite::Connection& connection)
{
    const auto applied = appliedIds(connection);
    return static_cast<std::size_t>(
        std::count_if(migrations().begin(), migrations().end(), [&](const Migration& migration) {
            return !applied.contains(migration.id);
        }));
}

std::vector<std::string> pendingMigrations(sqlite::Connection& connection)
{
    const auto applied = appliedIds(connection);
    std::vector<std::string> pending;
    for (const Migration& migration : migrations()) {
        if (!applied.contains(migration.id)) {
            pending.push_back(migration.id);
        }
    }
    return pending;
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

std::optional<std::string> firstPendingMigration(sqlite::Connection& connection)
{
    const auto applied = appliedIds(connection);
    for (const auto& migration : migrations())
        if (!applied.contains(migration.id))
            return migration.id;
    return std::nullopt;
}

bool hasUnknownMigrations(sqlite::Connection& connection)
{
    return hasUnknown(appliedIds(connection));
}

} // namespace varnolt
