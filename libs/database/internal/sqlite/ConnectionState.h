#pragma once

// Internal to the access layer: what a Connection owns, shared with its statements.

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include <sqlite3.h>

#include "database/internal/sqlite/Connection.h"

namespace varnolt::sqlite {

// Statement text as errors show it: without surrounding white space and trailing semicolons.
std::string_view trimmedSql(std::string_view sql);

// A statement kept for reuse, with the tables its preparation reported as changing: a reused
// statement is not prepared again, so those are reported to the change observer on each use.
struct CachedStatement
{
    Statement statement;
    std::set<std::string> changes;
};

struct ConnectionState
{
    sqlite3* db = nullptr;
    std::set<std::string>* readRecorder = nullptr;
    ChangeObserver* changeObserver = nullptr;
    // While a statement for the cache is prepared, the tables the authorizer reports as changing.
    std::set<std::string>* changeRecorder = nullptr;
    // Keyed by SQL text; emptied before the connection closes.
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> statementCache;
    // The commit hook fired; the commit is complete once the connection is back in autocommit.
    bool commitPending = false;
    // How long a locked database is waited for, and since when the current wait runs.
    std::chrono::milliseconds busyTimeout{0};
    std::chrono::steady_clock::time_point busySince;

    ~ConnectionState();
    void updateHooks();
    // Called after every sqlite3_step on this connection.
    void afterStep(int resultCode);
    [[noreturn]] void fail(int resultCode, std::string_view sql) const;
};

} // namespace varnolt::sqlite
