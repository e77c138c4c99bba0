#include "database/internal/sqlite/Transaction.h"

namespace varnolt::sqlite {

namespace {

constexpr const char* savepointName = "varnolt_transaction";

const char* beginStatement(TransactionKind kind)
{
    switch (kind) {
    case TransactionKind::Immediate:
        return "BEGIN IMMEDIATE TRANSACTION";
    case TransactionKind::Exclusive:
        return "BEGIN EXCLUSIVE TRANSACTION";
    case TransactionKind::Deferred:
        break;
    }
    return "BEGIN DEFERRED TRANSACTION";
}

} // namespace

Transaction::Transaction(Connection& connection, TransactionKind kind)
    : m_connection(connection)
    , m_savepoint(connection.isInTransaction())
{
    if (m_savepoint) {
        m_connection.execute(std::string("SAVEPOINT ") + savepointName);
    } else {
        m_connection.execute(beginStatement(kind));
    }
}

Transaction::~Transaction()
{
    if (m_active) {
        try {
            rollback();
        } catch (...) {
            // A failed rollback leaves nothing better to do in a destructor; SQLite rolls an
            // unfinished transaction back when the connection closes.
        }
    }
}

void Transaction::commit()
{
    if (!m_active) {
        return;
    }
    if (m_savepoint) {
        m_connection.execute(std::string("RELEASE SAVEPOINT ") + savepointName);
    } else {
        m_connection.execute("COMMIT TRANSACTION");
    }
    m_active = false;
}

void Transaction::rollback()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    if (!m_connection.isInTransaction()) {
        // SQLite already rolled back (e.g. after SQLITE_FULL or an ABORT of the whole transaction).
        return;
    }
    if (m_savepoint) {
        m_connection.execute(std::string("ROLLBACK TRANSACTION TO SAVEPOINT ") + savepointName);
        m_connection.execute(std::string("RELEASE SAVEPOINT ") + savepointName);
    } else {
        m_connection.execute("ROLLBACK TRANSACTION");
    }
}

} // namespace varnolt::sqlite
