#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sqlite3.h>

#include "database/DatabaseError.h"
#include "database/Migrations.h"
#include "database/internal/sqlite/Connection.h"
#include "support/BooksSoundness.h"
#include "support/TestSupport.h"

namespace varnolt::testing {

// A company database file in a temporary folder, migrated up to `upTo` (all when absent), on a
// connection that enforces foreign keys like the app's.
class SchemaDatabase
{
public:
    explicit SchemaDatabase(std::optional<std::string_view> upTo = std::nullopt)
        : m_file(m_folder / "varnolt.sqlite")
        , m_db(open())
    {
        migrate(m_db, upTo);
    }

    sqlite::Connection& db() { return m_db; }

    const std::filesystem::path& file() const { return m_file; }

    // Another connection to the same file.
    sqlite::Connection open() const
    {
        return sqlite::Connection::open(
            m_file, sqlite::Configuration{.busyTimeout = std::chrono::seconds(10)});
    }

    std::int64_t count(std::string_view table)
    {
        return m_db.fetchOne<std::int64_t>("SELECT COUNT(*) FROM " + std::string(table)).value();
    }

private:
    TempDir m_folder;
    std::filesystem::path m_file;
    sqlite::Connection m_db;
};

// Runs `sql` and reports whether a trigger refused it with exactly `message`.
inline ::testing::AssertionResult
refusedByTrigger(sqlite::Connection& db, std::string_view sql, std::string_view message)
{
    try {
        db.execute(sql);
    } catch (const DatabaseError& error) {
        if (error.extendedCode() != SQLITE_CONSTRAINT_TRIGGER || error.errorMessage() != message) {
            return ::testing::AssertionFailure() << "refused otherwise: " << error.what();
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "accepted: " << sql;
}

// Runs `sql` and reports whether a foreign key refused it. SQLite refuses through a RESTRICT rule
// with the trigger code and through a plain check with the foreign-key code; the text is the same.
inline ::testing::AssertionResult refusedByForeignKey(sqlite::Connection& db, std::string_view sql)
{
    try {
        db.execute(sql);
    } catch (const DatabaseError& error) {
        if (error.code() != SQLITE_CONSTRAINT
            || error.errorMessage() != "FOREIGN KEY constraint failed") {
            return ::testing::AssertionFailure() << "refused otherwise: " << error.what();
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "accepted: " << sql;
}

} // namespace varnolt::testing
