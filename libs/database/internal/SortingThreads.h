#pragma once

#include <cstdint>
#include <string>

#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// While it lives, SQLite's sorter may use helper threads on the connection: reads and writes that
// sort every posted line (the kept sums' comparison, rebuild and first filling) take a third less
// so at a million vouchers. The connection's own setting comes back after.
class SortingThreads
{
public:
    explicit SortingThreads(sqlite::Connection& connection)
        : m_connection(connection)
        , m_before(connection.fetchOne<std::int64_t>("PRAGMA threads").value_or(0))
    {
        connection.execute("PRAGMA threads = 4");
    }

    SortingThreads(const SortingThreads&) = delete;
    SortingThreads& operator=(const SortingThreads&) = delete;

    ~SortingThreads()
    {
        try {
            m_connection.execute("PRAGMA threads = " + std::to_string(m_before));
        } catch (...) {
            // Only the sorter's speed: the statement's own result or error stands.
        }
    }

private:
    sqlite::Connection& m_connection;
    std::int64_t m_before;
};

} // namespace varnolt
