#include "database/DatabaseError.h"

#include <sqlite3.h>

#include "database/internal/sqlite/Connection.h"
#include "support/TestSupport.h"

namespace varnolt::sqlite {
namespace {

TEST(DatabaseErrorTest, DescriptionKeepsTheFormTheAppCutsMessagesOutOf)
{
    const DatabaseError error(SQLITE_CONSTRAINT_TRIGGER,
                              "Bokförda verifikationer kan inte ändras.",
                              "UPDATE voucher SET text = ?");
    EXPECT_STREQ(error.what(),
                 "SQLite error 19: Bokförda verifikationer kan inte ändras. - while executing "
                 "`UPDATE voucher SET text = ?`");
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(error.errorMessage(), "Bokförda verifikationer kan inte ändras.");
    EXPECT_EQ(error.sql(), "UPDATE voucher SET text = ?");
    EXPECT_STREQ(DatabaseError(SQLITE_CANTOPEN, "unable to open database file").what(),
                 "SQLite error 14: unable to open database file");
}

TEST(DatabaseErrorTest, ATriggersRefusalComesWithItsCodesAndTheTrimmedStatement)
{
    Connection connection = Connection::openInMemory();
    connection.execute(R"(
        CREATE TABLE voucher (id INTEGER PRIMARY KEY, status TEXT NOT NULL);
        CREATE TRIGGER voucherPostedIsFinal BEFORE UPDATE ON voucher WHEN OLD.status = 'posted'
        BEGIN SELECT RAISE(ABORT, 'Bokförda verifikationer kan inte ändras.'); END;
        INSERT INTO voucher (status) VALUES ('posted');
    )");
    try {
        connection.execute("  UPDATE voucher SET status = ?;\n", "draft");
        FAIL() << "the trigger did not refuse";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(),
                     "SQLite error 19: Bokförda verifikationer kan inte ändras. - while executing "
                     "`UPDATE voucher SET status = ?`");
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    }
}

TEST(DatabaseErrorTest, SyntaxAndConstraintErrors)
{
    Connection connection = Connection::openInMemory();
    connection.execute("CREATE TABLE account (number INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    EXPECT_THAT([&] { connection.execute("SELEKT 1"); },
                ::testing::ThrowsMessage<DatabaseError>(
                    "SQLite error 1: near \"SELEKT\": syntax error - while executing `SELEKT 1`"));
    try {
        connection.execute("INSERT INTO account (number, name) VALUES (?, NULL)", 1930);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_NOTNULL);
        EXPECT_EQ(error.errorMessage(), "NOT NULL constraint failed: account.name");
    }
}

} // namespace
} // namespace varnolt::sqlite
