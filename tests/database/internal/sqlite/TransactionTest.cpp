/*
 * Checks which writes to an in-memory SQLite database survive a commit, a rollback, a scope exit
 * and a thrown error, how nested transactions behave, and what a refused commit leaves behind.
 * Each test gets its own connection with a fresh voucher table, and reads the rows back over that
 * same connection once the inner scopes have closed.
 */
#include "database/internal/sqlite/Transaction.h"

#include <stdexcept>

#include "database/DatabaseError.h"
#include "support/TestSupport.h"

namespace varnolt::sqlite {
namespace {

class TransactionTest : public ::testing::Test
{
protected:
    TransactionTest()
    {
        connection.execute("CREATE TABLE voucher (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
    }

    int count() { return connection.fetchOne<int>("SELECT count(*) FROM voucher").value(); }

    void insert(const char* text)
    {
        connection.execute("INSERT INTO voucher (text) VALUES (?)", text);
    }

    // Initialized before the constructor body runs, so the CREATE TABLE there already has an open
    // database.
    Connection connection = Connection::openInMemory();
};

TEST_F(TransactionTest, CommitKeepsAndEverythingElseRollsBack)
{
    {
        Transaction transaction(connection, TransactionKind::Immediate);
        insert("kept");
        transaction.commit();
        EXPECT_FALSE(transaction.isActive());
    }
    {
        Transaction transaction(connection);
        insert("dropped on destruction");
        EXPECT_TRUE(connection.isInTransaction());
    }
    {
        Transaction transaction(connection, TransactionKind::Exclusive);
        insert("dropped explicitly");
        transaction.rollback();
    }
    // Unwinding destroys the transaction before the handler runs, so nothing is open when the
    // state is checked below.
    try {
        Transaction transaction(connection);
        insert("dropped on an error");
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(connection.isInTransaction());
    EXPECT_EQ(connection.fetchAll<std::string>("SELECT text FROM voucher"),
              std::vector<std::string>{"kept"});
}

TEST_F(TransactionTest, AnInnerTransactionIsASavepoint)
{
    Transaction outer(connection);
    insert("outer");
    {
        // Leaving this scope without a commit undoes only the inner insert; the row written by the
        // outer transaction stays.
        Transaction inner(connection);
        insert("inner, rolled back");
    }
    {
        Transaction inner(connection);
        insert("inner, kept");
        inner.commit();
    }
    EXPECT_TRUE(connection.isInTransaction());
    outer.commit();
    EXPECT_EQ(connection.fetchAll<std::string>("SELECT text FROM voucher ORDER BY id"),
              (std::vector<std::string>{"outer", "inner, kept"}));
}

TEST_F(TransactionTest, AFailedCommitLeavesTheTransactionToRollBack)
{
    // The deferred foreign key is checked at commit, so inserting 42 without a matching voucher
    // succeeds and the commit is what fails.
    connection.execute(R"(
        CREATE TABLE line (voucherId INTEGER NOT NULL
                           REFERENCES voucher (id) DEFERRABLE INITIALLY DEFERRED)
    )");
    {
        Transaction transaction(connection);
        connection.execute("INSERT INTO line (voucherId) VALUES (42)");
        EXPECT_THROW(transaction.commit(), DatabaseError);
        EXPECT_TRUE(transaction.isActive());
    }
    EXPECT_FALSE(connection.isInTransaction());
    EXPECT_EQ(connection.fetchOne<int>("SELECT count(*) FROM line"), 0);
}

} // namespace
} // namespace varnolt::sqlite
