#pragma once

// Internal to the access layer: what a Connection owns, shared with its statements.

#include <set>
#include <string>

#include <sqlite3.h>

#include "database/internal/sqlite/Connection.h"

namespace varnolt::sqlite {

// Statement text as errors show it: without surrounding white space and trailing semicolons.
std::string_view trimmedSql(std::string_view sql);

struct ConnectionState
{
    sqlite3* db = nullptr;
    std::set<std::string>* readRecorder = nullptr;
    ChangeObserver* changeObserver = nullptr;
    // The commit hook fired; the commit is complete once the connection is back in autocommit.
    bool commitPending = false;

    ~ConnectionState();
    void updateHooks();
    // Called after every sqlite3_step on this connection.
    void afterStep(int resultCode);
    [[noreturn]] void fail(int resultCode, std::string_view sql) const;
};

} // namespace varnolt::sqlite
