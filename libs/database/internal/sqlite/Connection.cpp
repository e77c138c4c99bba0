/*
 * Opens SQLite connections and wraps their statements, hooks, lock waits and errors. The callbacks
 * given to SQLite receive the ConnectionState, which a Connection holds by pointer, so its address
 * stays the same when the Connection moves. Preparing a statement runs the authorizer, which tells
 * the recorders and the observer the tables concerned; a statement reused without preparing
 * replays its saved table names to the observer instead. The commit hook only sets a mark, and
 * afterStep reports the commit once the transaction has really ended. A failing statement ends in
 * fail, which picks the most exact code and throws.
 */
#include "database/internal/sqlite/Connection.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/foundation/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/sqlite/ConnectionState.h"
#include "database/internal/sqlite/FileLocks.h"
#include "database/internal/sqlite/ProgramFunctions.h"

namespace varnolt::sqlite {

namespace {

// A null pointer gives an empty string. Only ASCII letters change, as in SQLite's own comparison
// of table names, so one table has one spelling in the recorders.
std::string lowercased(const char* text)
{
    std::string result = text ? text : "";
    std::transform(result.begin(), result.end(), result.begin(), text::asciiLowercased);
    return result;
}

void recordWrite(const ConnectionState& state, const char* table)
{
    if (state.writeRecorder && table) {
        state.writeRecorder->insert(lowercased(table));
    }
}

// Runs while SQLite compiles a statement, which includes a recompile during a step after a schema
// change. It only listens: whatever the action, it returns SQLITE_OK, since another result would
// refuse the statement or blank out a column.
int authorize(void* context,
              int action,
              const char* first,
              const char* second,
              const char* /*database*/,
              const char* /*triggerOrView*/)
{
    auto* state = static_cast<ConnectionState*>(context);
    switch (action) {
    // Reported per column, with the table in `first`; the set folds the repeats into one entry.
    case SQLITE_READ:
        if (state->readRecorder && first) {
            state->readRecorder->insert(lowercased(first));
        }
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // This comes before the statement has changed a row. The same name goes to changeRecorder,
        // which cachedStatement sets while it prepares, so that a later reuse can tell the
        // observer again.
        if (state->changeObserver && first) {
            state->changeObserver->tableWillChange(lowercased(first));
        }
        if (state->changeRecorder && first) {
            state->changeRecorder->insert(lowercased(first));
        }
        recordWrite(*state, first);
        break;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_ALTER_TABLE:
        if (state->changeObserver) {
            state->changeObserver->databaseWillChange();
        }
        if (action == SQLITE_DROP_TABLE) {
            recordWrite(*state, first);
        } else if (action == SQLITE_ALTER_TABLE) {
            // The database's name comes first here, the table's second.
            recordWrite(*state, second);
        }
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

// Called for each changed row while a statement steps. SQLite skips this hook for WITHOUT ROWID
// tables and for a DELETE that clears a whole table at once, so the names told at prepare time are
// needed as well.
void updated(
    void* context, int /*operation*/, const char* /*database*/, const char* table, sqlite3_int64)
{
    auto* state = static_cast<ConnectionState*>(context);
    if (state->changeObserver && table) {
        state->changeObserver->tableWillChange(lowercased(table));
    }
}

// SQLite calls this before the commit is carried out, when it can still fail, so nothing is
// reported yet. Returning anything but 0 would turn the commit into a rollback.
int committing(void* context)
{
    static_cast<ConnectionState*>(context)->commitPending = true;
    return 0;
}

// Clears the mark first, so that afterStep does not report a commit for a transaction that was
// undone.
void rolledBack(void* context)
{
    auto* state = static_cast<ConnectionState*>(context);
    state->commitPending = false;
    if (state->changeObserver) {
        state->changeObserver->transactionDidRollback();
    }
}

// The first complete statement of a script, for the message of a statement that fails to prepare.
std::string_view firstStatement(std::string_view script)
{
    // A semicolon may stand inside a string, a comment or a trigger body, so sqlite3_complete
    // decides whether the text up to it is whole. In "CREATE TRIGGER ... BEGIN DELETE FROM a; END;
    // SELECT 1;" the cut falls after "END;". Without any complete statement the whole script is
    // kept.
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == ';' && sqlite3_complete(std::string(script.substr(0, i + 1)).c_str())) {
            script = script.substr(0, i + 1);
            break;
        }
    }
    while (!script.empty() && std::isspace(static_cast<unsigned char>(script.front())) != 0) {
        script.remove_prefix(1);
    }
    return script;
}

} // namespace

// The statements kept here are finalized before the handle is closed. sqlite3_close_v2 also
// accepts statements still held elsewhere and frees the connection once the last of them is
// finalized.
ConnectionState::~ConnectionState()
{
    statementCache.clear();
    finalizeReusable();
    if (db) {
        sqlite3_close_v2(db);
    }
}

// Returns a prepared statement for exactly this text, or null when the caller has to prepare one.
// The entry moves from `reusable` to `handedOut`, so a second request for the same SQL does not
// get a statement that is still in use.
sqlite3_stmt* ConnectionState::takeReusable(std::string_view sql)
{
    // The recorders learn tables from the authorizer, which runs only when SQL is compiled; a
    // reused statement would go unrecorded.
    if (readRecorder || writeRecorder) {
        return nullptr;
    }
    const auto found = reusable.find(std::string(sql));
    if (found == reusable.end()) {
        return nullptr;
    }
    auto [statement, reuse] = std::move(found->second);
    reusable.erase(found);
    if (reuse.observerGeneration != observerGeneration) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // Stands in for the authorizer's report, which this statement gave only when it was prepared.
    if (changeObserver) {
        for (const auto& table : reuse.changes) {
            changeObserver->tableWillChange(table);
        }
    }
    handedOut.emplace(statement, std::move(reuse));
    return statement;
}

// Takes a statement back from its user. One that takeReusable did not track, one from before a
// change of observer, or one beyond `reusableLimit` is finalized; the rest are kept for the next
// request.
void ConnectionState::giveBack(sqlite3_stmt* statement)
{
    const auto found = handedOut.find(statement);
    if (found == handedOut.end()) {
        sqlite3_finalize(statement);
        return;
    }
    auto reuse = std::move(found->second);
    handedOut.erase(found);
    if (reuse.observerGeneration != observerGeneration || reusable.size() >= reusableLimit) {
        sqlite3_finalize(statement);
        return;
    }
    // The reset ends the statement's hold on its read or write, and it must come before the
    // bindings are cleared; a kept statement then holds neither a lock nor old values.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // The key is copied because `reuse`, which holds the text, is itself moved into the same
    // entry.
    std::string sql = reuse.sql;
    reusable.emplace(std::move(sql), std::pair{statement, std::move(reuse)});
}

// Covers only the idle statements. One handed out at the time is finalized by giveBack, if the
// observer generation has changed by then.
void ConnectionState::finalizeReusable()
{
    for (auto& [sql, kept] : reusable) {
        sqlite3_finalize(kept.first);
    }
    reusable.clear();
}

// Has to run after each change to the recorders or the observer, since it installs just the
// callbacks they need. Each hook has a single slot per connection, so setting one replaces the one
// before.
void ConnectionState::updateHooks()
{
    if (readRecorder || writeRecorder || changeObserver) {
        sqlite3_set_authorizer(db, authorize, this);
    } else {
        sqlite3_set_authorizer(db, nullptr, nullptr);
    }
    if (changeObserver) {
        sqlite3_update_hook(db, updated, this);
        sqlite3_commit_hook(db, committing, this);
        sqlite3_rollback_hook(db, rolledBack, this);
    } else {
        sqlite3_update_hook(db, nullptr, nullptr);
        sqlite3_commit_hook(db, nullptr, nullptr);
        sqlite3_rollback_hook(db, nullptr, nullptr);
        // A mark left from the removed observer would otherwise be reported to a later one.
        commitPending = false;
    }
}

// Settles the mark set by the commit hook, given the result of the step that just ran. Autocommit
// back on means the transaction has ended; if it is still off after an error such as SQLITE_BUSY,
// the caller may retry the commit, which sets the mark anew.
void ConnectionState::afterStep(int resultCode)
{
    if (!commitPending) {
        return;
    }
    if (sqlite3_get_autocommit(db)) {
        // Cleared before the call, so that a statement run by the observer does not report the
        // same commit twice.
        commitPending = false;
        if (changeObserver) {
            changeObserver->transactionDidCommit();
        }
    } else if (resultCode != SQLITE_ROW && resultCode != SQLITE_DONE) {
        // The commit failed and the transaction is still open.
        commitPending = false;
    }
}

void ConnectionState::fail(int resultCode, std::string_view sql) const
{
    // The handle keeps the error of its latest failed call, which may belong to something else. It
    // is used only if its low byte, the primary code, agrees: for result 19 a stored 2067 fits, as
    // 2067 & 0xff is 19, and the more exact 2067 is thrown.
    int code = sqlite3_extended_errcode(db);
    if ((code & 0xff) != (resultCode & 0xff)) {
        code = resultCode;
    }
    // A wait for a lock given up because of a stop: the statement was interrupted, the database
    // is not known to be busy.
    if ((code & 0xff) == SQLITE_BUSY && lockWaitStop.stop_requested()) {
        throw DatabaseError(SQLITE_INTERRUPT, "interrupted", std::string(trimmedSql(sql)));
    }
    if (((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB) && damageFound) {
        try {
            damageFound();
        } catch (...) {
            // Told by the error all the same.
        }
    }
    throw DatabaseError(code, sqlite3_errmsg(db), std::string(trimmedSql(sql)));
}

namespace {

// SQLite's own log hook copies the log back once it holds 1000 frames; this one does the same and
// notes the frame count each commit left.
int noteCommitFrames(void* context, sqlite3* db, const char* name, int frames)
{
    auto* state = static_cast<ConnectionState*>(context);
    state->lastCommitFrames = static_cast<std::uint32_t>(frames);
    // The result is dropped because the commit already stands, and an error returned from here
    // would make its statement look failed. If readers hold the copying back, the next commit that
    // leaves 1000 frames or more tries again.
    if (frames >= 1000) {
        (void)sqlite3_wal_checkpoint(db, name);
    }
    return SQLITE_OK;
}

} // namespace

namespace {

// SQLite's own busy handler sleeps up to 100 ms between tries, so a process that writes in a tight
// loop takes the lock again before a waiting one wakes, and the waiter fails after its timeout
// while the lock was free many times. Trying again every few milliseconds for the same total time
// gives every writer its turn.
int waitForLock(void* context, int count)
{
    auto& state = *static_cast<ConnectionState*>(context);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the tries for one lock from 0, so this starts the clock for a new wait.
    if (count == 0) {
        state.busySince = now;
    }
    // Returning 0 makes the waiting statement fail with SQLITE_BUSY; after a stop request, fail
    // turns that into SQLITE_INTERRUPT.
    if (now - state.busySince >= state.busyTimeout || state.lockWaitStop.stop_requested()) {
        return 0;
    }
    // The pauses are 1, 2, 3, 4 and then 5 ms each. With a timeout of 10 ms the first four add up
    // to at least 10, so the fifth call gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 5)));
    return 1;
}

// "file:<absolute path>?immutable=1", every byte outside the plain path characters escaped.
std::string immutableUri(const std::filesystem::path& file)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(file).string()) {
        // Without the cast, a byte from 0x80 up could be negative, which isalnum does not accept
        // and which would index outside `hex`.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += c;
        } else {
            // Left as it is, a '?' or '#' in a file name would end the path part of the URI. A
            // space is 0x20, so "/x/a b.db" becomes "file:/x/a%20b.db?immutable=1".
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xf];
        }
    }
    return uri + "?immutable=1";
}

} // namespace

Connection::Connection(std::unique_ptr<ConnectionState> state)
    : m_state(std::move(state))
{}

// Defaulted here and not in the header, where ConnectionState is only declared: unique_ptr needs
// the complete type to destroy it.
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

Connection
Connection::openWith(const std::string& name, int flags, const Configuration& configuration)
{
    const sqlite3_vfs* files = useDescriptionLocks();
    sqlite3* db = nullptr;
    // A connection is used by one thread at a time (the pool hands each to one user), so SQLite's
    // own lock around every call, column reads included, only costs time.
    const int opened =
        sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, files->zName);
    // SQLite usually returns a handle even when opening fails; it holds the message and must still
    // be closed. The handle is null only when there was no memory for it, hence the fallback to
    // the bare code; closing null does nothing.
    if (opened != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
        const int code = db ? sqlite3_extended_errcode(db) : opened;
        sqlite3_close_v2(db);
        throw DatabaseError(code, std::move(message));
    }
    // No object owns the handle yet, so it is closed by hand here. From the moment `state` holds
    // it, the destructor of ConnectionState does that for every later throw.
    try {
        requireDescriptionLocks(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    auto state = std::make_unique<ConnectionState>();
    state->db = db;
    const char* file = sqlite3_db_filename(db, "main");
    state->ownFile = ownfiles::Registration(file != nullptr ? file : "");
    sqlite3_extended_result_codes(db, 1);
    if (const int registered = registerProgramFunctions(db); registered != SQLITE_OK) {
        throw DatabaseError(registered, sqlite3_errmsg(db));
    }
    if (configuration.noCheckpointOnClose) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    state->busyTimeout = configuration.busyTimeout;
    state->damageFound = configuration.damageFound;
    if (!configuration.readOnly && !configuration.immutable) {
        sqlite3_wal_hook(db, noteCommitFrames, state.get());
    }
    // With a timeout of zero no handler is set, and a locked database fails at once.
    if (configuration.busyTimeout.count() > 0) {
        sqlite3_busy_handler(db, waitForLock, state.get());
    }
    Connection connection = Connection(std::move(state));
    connection.execute(configuration.foreignKeys ? "PRAGMA foreign_keys = ON"
                                                 : "PRAGMA foreign_keys = OFF");
    return connection;
}

std::chrono::milliseconds Connection::busyTimeout() const
{
    return m_state->busyTimeout;
}

std::optional<std::uint32_t> Connection::takeLastCommitFrames()
{
    return std::exchange(m_state->lastCommitFrames, std::nullopt);
}

Connection Connection::open(const std::filesystem::path& file, const Configuration& configuration)
{
    const int flags = configuration.readOnly ? SQLITE_OPEN_READONLY
                                             : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite reads a name starting with "file:" as a URI (query, %-escapes) and ":memory:" as no
    // file at all; a path is always the file it names.
    std::string name = file.string();
    // SQLite reports a folder at the path as a failed read or write of the disk.
    std::error_code ignored;
    // The error_code overload answers false for a missing path instead of throwing, so a new file
    // can still be created below.
    if (std::filesystem::is_directory(file, ignored)) {
        throw DatabaseError(SQLITE_CANTOPEN_ISDIR, "the path names a folder, not a file");
    }
    if (configuration.immutable) {
        return openWith(immutableUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, configuration);
    }
    // "file:a.db" becomes "./file:a.db", an ordinary relative path. An empty name would give a
    // private temporary database; as "./" it names a folder and the open fails.
    if (name.empty() || name.starts_with("file:") || name == ":memory:") {
        name.insert(0, "./");
    }
    return openWith(name, flags, configuration);
}

Connection Connection::openInMemory(const Configuration& configuration)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
    // Goes straight to openWith, because open would turn this name into a file called ":memory:".
    return openWith(":memory:", flags, configuration);
}

void Connection::close()
{
    if (!m_state || !m_state->db) {
        return;
    }
    m_state->statementCache.clear();
    m_state->finalizeReusable();
    // Unlike sqlite3_close_v2, this refuses with SQLITE_BUSY while a statement is still alive. The
    // state is then kept, so close can be called again once that statement is gone. After success
    // m_state is null: close and handle still work, the other methods must not be called.
    const int closed = sqlite3_close(m_state->db);
    if (closed != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(m_state->db);
        const int code = sqlite3_extended_errcode(m_state->db);
        throw DatabaseError(code, message);
    }
    m_state->db = nullptr;
    m_state.reset();
}

Statement& Connection::cachedStatement(std::string_view sql)
{
    auto& cache = m_state->statementCache;
    auto found = cache.find(std::string(sql));
    if (found == cache.end()) {
        // Collects the tables the statement changes while it is prepared, for the replay on later
        // calls. The recorder points to this local set, so it is unset on both ways out.
        std::set<std::string> changes;
        std::optional<Statement> statement;
        m_state->changeRecorder = &changes;
        try {
            statement.emplace(*this, sql);
        } catch (...) {
            m_state->changeRecorder = nullptr;
            throw;
        }
        m_state->changeRecorder = nullptr;
        // The entry lives behind a pointer, so the returned reference stays valid while the cache
        // grows.
        auto entry = std::make_unique<CachedStatement>(
            CachedStatement{std::move(*statement), std::move(changes)});
        found = cache.emplace(std::string(sql), std::move(entry)).first;
    } else {
        Statement& statement = found->second->statement;
        statement.reset();
        statement.clearBindings();
        if (m_state->changeObserver) {
            for (const auto& table : found->second->changes) {
                m_state->changeObserver->tableWillChange(table);
            }
        }
    }
    return found->second->statement;
}

bool Connection::isRecordingReads() const
{
    return m_state->readRecorder != nullptr;
}

// Each statement runs before the next is prepared, so a script can use a table it has just
// created. A failure leaves the earlier statements in effect unless the caller holds a transaction
// around the script.
void Connection::execute(std::string_view sql)
{
    const char* rest = sql.data();
    const char* end = sql.data() + sql.size();
    while (rest < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int prepared =
            sqlite3_prepare_v2(m_state->db, rest, static_cast<int>(end - rest), &raw, &tail);
        if (prepared != SQLITE_OK) {
            m_state->fail(
                prepared,
                firstStatement(std::string_view(rest, static_cast<std::size_t>(end - rest))));
        }
        rest = tail;
        if (!raw) {
            // Only white space or comments were left.
            break;
        }
        Statement statement(m_state.get(), raw);
        statement.execute();
    }
}

std::int64_t Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_state->db);
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_state->db);
}

bool Connection::isInTransaction() const
{
    return sqlite3_get_autocommit(m_state->db) == 0;
}

bool Connection::isReadOnly() const
{
    return sqlite3_db_readonly(m_state->db, "main") == 1;
}

void Connection::backup(Connection& destination)
{
    sqlite3* target = destination.m_state->db;
    sqlite3_backup* copy = sqlite3_backup_init(target, "main", m_state->db, "main");
    // The backup functions keep their errors on the destination's handle, not on the source's.
    if (!copy) {
        throw DatabaseError(sqlite3_extended_errcode(target), sqlite3_errmsg(target));
    }
    // -1 copies all remaining pages, so success is SQLITE_DONE and not SQLITE_OK. Finishing comes
    // before any throw, since it frees `copy` and ends its use of both connections.
    const int stepped = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    // Damage met while reading this file is told as any statement's would be: the verdict is
    // kept for every program.
    if ((stepped & 0xff) == SQLITE_CORRUPT || (stepped & 0xff) == SQLITE_NOTADB) {
        m_state->fail(stepped, "backup");
    }
    if (stepped != SQLITE_DONE) {
        // The copied file's damage is told as any statement's is.
        if (((stepped & 0xff) == SQLITE_CORRUPT || (stepped & 0xff) == SQLITE_NOTADB)
            && m_state->damageFound) {
            try {
                m_state->damageFound();
            } catch (...) {
                // Told by the error all the same.
            }
        }
        const int code = sqlite3_extended_errcode(target);
        // When the target's handle holds no error, the code and text come from the step's own
        // result.
        throw DatabaseError(code != SQLITE_OK ? code : stepped,
                            code != SQLITE_OK ? sqlite3_errmsg(target) : sqlite3_errstr(stepped));
    }
}

void Connection::setReadRecorder(std::set<std::string>* tables)
{
    // The set is borrowed, not owned: it has to outlive its use here, until another recorder or
    // nullptr is set. The same holds for the write recorder and the observer.
    m_state->readRecorder = tables;
    m_state->updateHooks();
}

std::set<std::string>* Connection::readRecorder() const noexcept
{
    return m_state->readRecorder;
}

void Connection::setWriteRecorder(std::set<std::string>* tables)
{
    m_state->writeRecorder = tables;
    m_state->updateHooks();
}

void Connection::setChangeObserver(ChangeObserver* observer)
{
    // Statements prepared before told no observer what they change.
    ++m_state->observerGeneration;
    m_state->finalizeReusable();
    m_state->changeObserver = observer;
    m_state->updateHooks();
}

sqlite3* Connection::handle() const noexcept
{
    return m_state ? m_state->db : nullptr;
}

// Swaps the new stop token in and keeps the old one, so scopes can nest if they end in reverse
// order. It holds the ConnectionState itself and so survives a move of the Connection, but not its
// closing.
StopWaitingWhenRequested::StopWaitingWhenRequested(Connection& connection, std::stop_token stop)
    : m_state(connection.m_state.get())
    , m_previous(std::exchange(m_state->lockWaitStop, std::move(stop)))
{}

StopWaitingWhenRequested::~StopWaitingWhenRequested()
{
    m_state->lockWaitStop = std::move(m_previous);
}

// If the stop was already requested, the constructor throws after m_waits was built; m_waits is
// then destroyed and puts the connection's former token back.
StopWhenRequested::StopWhenRequested(Connection& connection, std::stop_token stop)
    : m_db(connection.handle())
    , m_stop(stop)
    , m_waits(connection, std::move(stop))
{
    // A short statement may end before it is asked: one already stopped does not begin.
    if (m_stop.stop_requested())
        throw DatabaseError(SQLITE_INTERRUPT, "interrupted");
    // Asked every thousand virtual machine steps: well under a millisecond apart, and cheap.
    sqlite3_progress_handler(
        m_db,
        1000,
        [](void* context) -> int {
            // A result other than 0 interrupts the running statement. The context is the address
            // of m_stop, which stays valid because this object can be neither copied nor moved.
            return static_cast<const std::stop_token*>(context)->stop_requested() ? 1 : 0;
        },
        &m_stop);
}

StopWhenRequested::~StopWhenRequested()
{
    // Removed in the destructor's body, before the members go, so SQLite no longer holds the
    // address of m_stop when it is destroyed.
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

} // namespace varnolt::sqlite
