#pragma once

#include "database/internal/sqlite/Connection.h"

namespace varnolt::sqlite {

enum class TransactionKind { Deferred, Immediate, Exclusive };

// A transaction that rolls back on destruction unless committed. Opened inside another
// transaction it becomes a savepoint (the kind is then irrelevant), so helpers can nest.
class Transaction
{
public:
    explicit Transaction(Connection& connection, TransactionKind kind = TransactionKind::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

    [[nodiscard]] bool isActive() const noexcept { return m_active; }

private:
    Connection& m_connection;
    bool m_savepoint = false;
    bool m_active = true;
};

} // namespace varnolt::sqlite
