#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "database/internal/sqlite/Statement.h"

struct sqlite3;

namespace varnolt::sqlite {

// Thrown by Configuration::writeBegins when the file is no longer in the state beforeWrite found
// it in: the write is rolled back before its body ran and starts over.
struct StartWriteAgain
{};

// How a connection is opened. The defaults fail at once on a lock (no busy timeout), enforce
// foreign keys and open read-write, creating the file when missing.
struct Configuration
{
    bool readOnly = false;
    // Read-only, with SQLite told that nothing changes the file meanwhile: it then takes no lock
    // and creates nothing beside the file (no -wal, no -shm), and ignores any write-ahead log.
    // Only for looking at a file before it is known to be ours.
    bool immutable = false;
    // Closing never folds the write-ahead log into the file, even as the last connection on it:
    // for a reader beside a log that another program may still need as it is.
    bool noCheckpointOnClose = false;
    bool foreignKeys = true;
    std::chrono::milliseconds busyTimeout{0};
    // Reader connections of a WAL pool.
    int maximumReaderCount = 5;
    // Called on the writer's thread before every write of a pool, before it waits for the
    // writer or any lock, with the stop that gives the write up and whether it is a write
    // transaction (not a look or a migration on the writer); what it throws refuses the write
    // before anything is written. Runs again when writeBegins asks for the write to start over.
    std::function<void(const std::stop_token&, bool inTransaction)> beforeWrite = {};
    // Called before every read of a pool, on the reading thread; what it throws refuses the read.
    std::function<void()> beforeRead = {};
    // Called on the writer inside every write transaction of a pool, just before it commits; what
    // it throws rolls the write back.
    std::function<void()> beforeCommit = {};
    // Called on the writer after every write transaction of a pool committed, and after every
    // write without one that ended; throws nothing.
    std::function<void(Connection&)> afterCommit = {};
    // Called on the writer as every write of a pool begins: inside its transaction, before the
    // write frame (Pool::setWriteFrame), or before the body of one without a transaction (told
    // by the flag); what it throws refuses the write, but StartWriteAgain rolls it back and
    // starts it over from beforeWrite. `startedOver` counts the times it did.
    std::function<void(Connection&, bool inTransaction, int startedOver)> writeBegins = {};
    // Held by a write of a pool from before it waits for the writer's lock until afterCommit has
    // run: what it returns is let go then. Given whether to give up waiting.
    std::function<std::shared_ptr<void>(const std::function<bool()>&)> holdWhileWriting = {};
    // Called when any statement of a connection reports the file damaged (SQLITE_CORRUPT,
    // SQLITE_NOTADB); throws nothing.
    std::function<void()> damageFound = {};
    // Runs the close of a pool's connections (`close`) with the writer still open before it.
    std::function<void(Connection& writer, const std::function<void()>& close)> closing = {};
};

// Told about the changes a connection makes; the pool uses it to drive observations.
class ChangeObserver
{
public:
    virtual ~ChangeObserver() = default;
    // A statement may change rows of `table` in the current transaction.
    virtual void tableWillChange(std::string_view table) = 0;
    // The schema changes (or anything else that may touch every table).
    virtual void databaseWillChange() = 0;
    virtual void transactionDidCommit() = 0;
    virtual void transactionDidRollback() = 0;
};

struct ConnectionState;

// One SQLite connection (RAII: closed on destruction). Movable, not copyable, and used by one
// thread at a time. Errors throw DatabaseError.
class Connection
{
public:
    // Opens `file` (created when missing unless read-only) with extended result codes, the busy
    // timeout and the foreign-key setting of `configuration`.
    static Connection open(const std::filesystem::path& file,
                           const Configuration& configuration = {});
    // A new private in-memory database.
    static Connection openInMemory(const Configuration& configuration = {});

    // How long a write waits for another connection's lock before failing with SQLITE_BUSY.
    [[nodiscard]] std::chrono::milliseconds busyTimeout() const;

    // The frames in the write-ahead log at this connection's last commit, as SQLite's log hook
    // told it (the log is copied back every 1000 frames, as SQLite's own hook does); absent when
    // no commit wrote a frame since the last call.
    [[nodiscard]] std::optional<std::uint32_t> takeLastCommitFrames();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Closes now and reports a failure (the destructor cannot). The connection is unusable after.
    void close();

    Statement prepare(std::string_view sql) { return Statement(*this, sql); }

    // The statement for `sql`, prepared once per connection and kept until it closes; reset and
    // unbound on every call. For statements run again and again (the row writes): the caller
    // must be done with it before asking for the same SQL again. Statements that a read
    // recorder must see are prepared anew instead (see prepare()).
    Statement& cachedStatement(std::string_view sql);
    // A read recorder is set (setReadRecorder).
    [[nodiscard]] bool isRecordingReads() const;

    // Runs every statement of `sql` (no parameters), e.g. a migration script.
    void execute(std::string_view sql);

    // Runs one statement with these arguments bound from parameter 1.
    template <typename... Args>

    requires(sizeof...(Args) > 0) void execute(std::string_view sql, const Args&... arguments)
    {
        Statement statement(*this, sql);
        statement.bindAll(arguments...);
        statement.execute();
    }

    // Column 0 of the first row, absent when there is no row.
    template <typename T, typename... Args>
    std::optional<T> fetchOne(std::string_view sql, const Args&... arguments)
    {
        Statement statement(*this, sql);
        statement.bindAll(arguments...);
        if (!statement.step()) {
            return std::nullopt;
        }
        return statement.column<T>(0);
    }

    // Column 0 of every row.
    template <typename T, typename... Args>
    std::vector<T> fetchAll(std::string_view sql, const Args&... arguments)
    {
        Statement statement(*this, sql);
        statement.bindAll(arguments...);
        std::vector<T> values;
        while (statement.step()) {
            values.push_back(statement.column<T>(0));
        }
        return values;
    }

    [[nodiscard]] std::int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    [[nodiscard]] std::int64_t changes() const;
    [[nodiscard]] bool isInTransaction() const;
    [[nodiscard]] bool isReadOnly() const;

    // Copies this connection's main database into `destination`'s, all pages in one step (SQLite's
    // online backup). The copy reads in this connection's open read transaction when there is one.
    void backup(Connection& destination);

    // While set, the names of the tables that statements prepared on this connection read are
    // added to `tables` (lower-cased; SQLite's authorizer reports them at prepare time).
    void setReadRecorder(std::set<std::string>* tables);
    [[nodiscard]] std::set<std::string>* readRecorder() const noexcept;
    // While set, the tables that statements prepared on this connection insert into, update,
    // delete from, alter or drop (their triggers' writes included) are added to `tables`
    // (lower-cased, as SQLite's authorizer reports them at prepare time).
    void setWriteRecorder(std::set<std::string>* tables);
    // Changes and transaction ends are reported to `observer` (nullptr: none).
    void setChangeObserver(ChangeObserver* observer);

    [[nodiscard]] sqlite3* handle() const noexcept;

private:
    friend class Statement;
    friend class StopWaitingWhenRequested;
    explicit Connection(std::unique_ptr<ConnectionState> state);
    static Connection
    openWith(const std::string& name, int flags, const Configuration& configuration);

    std::unique_ptr<ConnectionState> m_state;
};

// While alive, a wait of `connection` for another connection's lock (its busy timeout) ends as
// soon as `stop` is asked to stop, and the statement that waited fails with SQLITE_INTERRUPT (a
// DatabaseError) instead of SQLITE_BUSY. The connection waits as before once it goes.
class StopWaitingWhenRequested
{
public:
    StopWaitingWhenRequested(Connection& connection, std::stop_token stop);
    ~StopWaitingWhenRequested();
    StopWaitingWhenRequested(const StopWaitingWhenRequested&) = delete;
    StopWaitingWhenRequested& operator=(const StopWaitingWhenRequested&) = delete;

private:
    ConnectionState* m_state;
    std::stop_token m_previous;
};

// While alive, every statement run on `connection` ends with SQLITE_INTERRUPT (a DatabaseError)
// soon after `stop` is asked to stop, also while it waits for a lock: for long reads that a
// closed screen or an ending program gives up. Made when the stop has been asked for already, it
// throws that error itself. The connection is as before once it goes; one per connection at a
// time.
class StopWhenRequested
{
public:
    StopWhenRequested(Connection& connection, std::stop_token stop);
    ~StopWhenRequested();
    StopWhenRequested(const StopWhenRequested&) = delete;
    StopWhenRequested& operator=(const StopWhenRequested&) = delete;

private:
    sqlite3* m_db;
    std::stop_token m_stop;
    StopWaitingWhenRequested m_waits;
};

// Statements prepared in its scope are not recorded by the connection's read recorder: for reads
// that say which snapshot a read is in, not what it returns.
class UnrecordedReads
{
public:
    explicit UnrecordedReads(Connection& connection)
        : m_connection(connection)
        , m_recorder(connection.readRecorder())
    {
        if (m_recorder) {
            m_connection.setReadRecorder(nullptr);
        }
    }

    ~UnrecordedReads()
    {
        if (m_recorder) {
            m_connection.setReadRecorder(m_recorder);
        }
    }

    UnrecordedReads(const UnrecordedReads&) = delete;
    UnrecordedReads& operator=(const UnrecordedReads&) = delete;

private:
    Connection& m_connection;
    std::set<std::string>* m_recorder;
};

} // namespace varnolt::sqlite
