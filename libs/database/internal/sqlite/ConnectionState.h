#pragma once

// Internal to the access layer: what a Connection owns, shared with its statements.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include <sqlite3.h>

#include "database/internal/OwnFiles.h"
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

// A prepared statement kept for reuse by its SQL text: when a Statement made from text goes, its
// statement is reset and kept, and the next Statement of the same text takes it instead of
// preparing again. Kept with the tables its preparation reported as changing (reported again on
// reuse) and the change observer it was prepared under (a statement prepared before another
// observer was set is not reused).
struct ReusableStatement
{
    std::string sql;
    std::set<std::string> changes;
    std::uint64_t observerGeneration = 0;
};

struct ConnectionState
{
    sqlite3* db = nullptr;
    std::set<std::string>* readRecorder = nullptr;
    std::set<std::string>* writeRecorder = nullptr;
    ChangeObserver* changeObserver = nullptr;
    // While a statement for the cache is prepared, the tables the authorizer reports as changing.
    std::set<std::string>* changeRecorder = nullptr;
    // Keyed by SQL text; emptied before the connection closes.
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> statementCache;
    // Statements made from text that are in use, and those waiting for reuse (at most
    // reusableLimit); the waiting ones are finalized before the connection closes.
    std::unordered_map<sqlite3_stmt*, ReusableStatement> handedOut;
    std::unordered_multimap<std::string, std::pair<sqlite3_stmt*, ReusableStatement>> reusable;
    static constexpr std::size_t reusableLimit = 64;
    std::uint64_t observerGeneration = 0;
    // The commit hook fired; the commit is complete once the connection is back in autocommit.
    bool commitPending = false;
    // How long a locked database is waited for, and since when the current wait runs. A wait
    // ends at once when `lockWaitStop` is asked to stop.
    std::chrono::milliseconds busyTimeout{0};
    std::chrono::steady_clock::time_point busySince;
    std::stop_token lockWaitStop;
    // Configuration::damageFound.
    std::function<void()> damageFound;
    // The log's frames at the last commit, from the log hook.
    std::optional<std::uint32_t> lastCommitFrames;
    // The file stays among this process's own files until the connection has closed it.
    ownfiles::Registration ownFile;

    ~ConnectionState();
    // A statement for `sql` from the reusable ones, its changes reported again, registered as
    // handed out; nullptr when there is none or reads or writes are being recorded (the recorder
    // must see a preparation).
    sqlite3_stmt* takeReusable(std::string_view sql);
    // Keeps a handed-out statement for reuse, or finalizes it.
    void giveBack(sqlite3_stmt* statement);
    void finalizeReusable();
    void updateHooks();
    // Called after every sqlite3_step on this connection.
    void afterStep(int resultCode);
    [[noreturn]] void fail(int resultCode, std::string_view sql) const;
};

} // namespace varnolt::sqlite
