/*
 * Gives threads one write connection and, in WAL mode, a bounded set of read connections, and
 * refetches observed values after commits. A write holds the writer mutex to its end; the tables
 * it changes gather in the state, and the commit hands them to the observations that read them.
 * Those are queued for one worker thread, which fetches anew, records the tables read and posts
 * the value to the observation's executor. The observation list, each observation and the queue
 * have their own mutexes, taken here one at a time.
 */
#include "database/internal/sqlite/Pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include <sqlite3.h>

#include "database/DatabaseError.h"
#include "database/internal/sqlite/Observation.h"
#include "database/internal/sqlite/PoolState.h"
#include "database/internal/sqlite/Transaction.h"

namespace varnolt::sqlite {

namespace {

// Marks the calling thread as the writer's user while it holds the writer mutex. A wait for it
// that a stop can end looks at the stop every few milliseconds, as a wait for another
// connection's lock does.
class WriterScope
{
public:
    explicit WriterScope(PoolState& state, const std::stop_token& stop = {})
        : m_state(state)
        , m_lock(state.writerMutex, std::defer_lock)
    {
        if (!stop.stop_possible()) {
            m_lock.lock();
        } else {
            while (!m_lock.try_lock_for(std::chrono::milliseconds(5))) {
                if (stop.stop_requested()) {
                    throw DatabaseError(SQLITE_INTERRUPT, "interrupted");
                }
            }
        }
        // Set once the mutex is held, so a thread finds its own id here just while it is the one
        // holding the writer.
        m_state.writerThread = std::this_thread::get_id();
    }

    // The id is cleared in the body, before the member lock is released; the other way round, this
    // could wipe out the id of the next holder.
    ~WriterScope() { m_state.writerThread = std::thread::id{}; }

    WriterScope(const WriterScope&) = delete;
    WriterScope& operator=(const WriterScope&) = delete;

private:
    PoolState& m_state;
    std::unique_lock<std::timed_mutex> m_lock;
};

bool holdsWriter(const PoolState& state)
{
    return state.writerThread.load() == std::this_thread::get_id();
}

void runInReadTransaction(Connection& connection, const std::function<void(Connection&)>& body)
{
    // SQLite does not nest BEGIN: a read inside a running write joins its transaction, sees its
    // uncommitted changes and leaves the commit to it.
    if (connection.isInTransaction()) {
        body(connection);
        return;
    }
    // Deferred takes no lock until the first statement reads; from then on the body sees one
    // unchanging state of the database.
    Transaction transaction(connection, TransactionKind::Deferred);
    body(connection);
    transaction.commit();
}

// Sets a read recorder for the lifetime of the scope.
class RecordingScope
{
public:
    // Null tables mean no recording: neither end of the scope then touches the connection, so a
    // recorder set by an outer caller stays in place.
    RecordingScope(Connection& connection, std::set<std::string>* tables)
        : m_connection(tables ? &connection : nullptr)
    {
        if (m_connection) {
            m_connection->setReadRecorder(tables);
        }
    }

    ~RecordingScope()
    {
        if (m_connection) {
            m_connection->setReadRecorder(nullptr);
        }
    }

    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

private:
    Connection* m_connection;
};

} // namespace

// --- ObservationState ---------------------------------------------------------------------------

void ObservationState::settleChangesWhileFetching()
{
    // The region is by now the one the finished fetch recorded. If that fetch read {a} while
    // commits changed {a, b}, a makes the observation dirty and b is forgotten.
    for (const auto& table : changedWhileFetching) {
        if (region.contains(table)) {
            changes.tables.insert(table);
            dirty = true;
        }
    }
    changedWhileFetching.clear();
}

// --- PoolState ---------------------------------------------------------------------------------

PoolState::~PoolState()
{
    // The observer is this very object, so the writer is detached from it before anything is torn
    // down.
    if (writer) {
        writer->setChangeObserver(nullptr);
    }
    if (writer && configuration.closing) {
        try {
            // The callback decides when the connections go. Readers go before the writer, so that
            // of this pool's connections the last to close is the one that may write, as SQLite's
            // checkpoint on the last close requires.
            configuration.closing(*writer, [this] {
                idleReaders.clear();
                writer.reset();
            });
        } catch (...) {
            // Closed as SQLite closes it, below.
        }
    }
}

// This number changes when another connection commits, not for commits of the asking connection.
// Values compare only within one connection, so it is asked on the writer each time.
std::int64_t PoolState::writerDataVersion()
{
    return writer->fetchOne<std::int64_t>("PRAGMA data_version").value_or(0);
}

void PoolState::tableWillChange(std::string_view table)
{
    changedTables.emplace(table);
}

void PoolState::databaseWillChange()
{
    changedAll = true;
}

void PoolState::transactionDidCommit()
{
    // Taken out before anyone is told, so the next transaction starts with nothing pending. A
    // moved-from set has no guaranteed content, hence the clear.
    std::set<std::string> tables = std::move(changedTables);
    const bool all = changedAll;
    changedTables.clear();
    changedAll = false;
    notify(tables, all);
}

void PoolState::transactionDidRollback()
{
    changedTables.clear();
    changedAll = false;
}

void PoolState::read(const std::function<void(Connection&)>& body, std::set<std::string>* tables)
{
    if (configuration.beforeRead) {
        configuration.beforeRead();
    }
    // A single-connection pool reads on the writer. A WAL pool uses a reader even inside a write,
    // so such a read sees the last committed state and not the changes of the write around it.
    if (kind == Kind::Single) {
        // This thread already has the writer mutex, which is not recursive: locking it again would
        // hang.
        if (holdsWriter(*this)) {
            RecordingScope recording(*writer, tables);
            runInReadTransaction(*writer, body);
            return;
        }
        WriterScope scope(*this);
        RecordingScope recording(*writer, tables);
        runInReadTransaction(*writer, body);
        return;
    }

    std::optional<Connection> reader;
    {
        std::unique_lock lock(readersMutex);
        // The count covers idle and lent readers alike. A maximum of 0 or less is taken as 1,
        // otherwise this wait would have no end.
        readerReleased.wait(lock, [&] {
            return !idleReaders.empty()
                   || readerCount < std::max(1, configuration.maximumReaderCount);
        });
        if (!idleReaders.empty()) {
            reader.emplace(std::move(idleReaders.back()));
            idleReaders.pop_back();
        } else {
            // The place is reserved under the lock but the connection is opened after it, so a
            // slow open does not hold up threads that want an idle reader.
            ++readerCount;
        }
    }
    if (!reader) {
        try {
            Configuration readerConfiguration = configuration;
            readerConfiguration.readOnly = true;
            reader.emplace(Connection::open(path, readerConfiguration));
            // A reader maps the file instead of copying each page it reads through a system
            // call: reading a large year is much quicker. Readers never write, so a stray write
            // cannot reach the file through the map.
            reader->execute("PRAGMA mmap_size = 1073741824");
        } catch (...) {
            // The reserved place is given back and a waiting thread woken to try in its turn;
            // without this each failed open would shrink the pool by one reader.
            std::lock_guard lock(readersMutex);
            --readerCount;
            readerReleased.notify_one();
            throw;
        }
    }
    // Notifies in both cases: either an idle reader or a free place is there for the next thread.
    // A reader not put back is destroyed with the local variable when read returns.
    auto release = [&] {
        std::lock_guard lock(readersMutex);
        if (reader->isInTransaction()) {
            // Should not happen; a reader must not keep an old snapshot.
            --readerCount;
        } else {
            idleReaders.push_back(std::move(*reader));
        }
        readerReleased.notify_one();
    };
    // The recorder is unset at the end of this block, or on unwinding before the handler runs;
    // release may move the connection away, and the recording scope still points at it.
    try {
        RecordingScope recording(*reader, tables);
        runInReadTransaction(*reader, body);
    } catch (...) {
        release();
        throw;
    }
    release();
}

void PoolState::write(const std::function<void(Connection&)>& body,
                      bool inTransaction,
                      const std::stop_token& stop)
{
    // Checked before any waiting: a second lock of the writer mutex by the same thread would never
    // be granted.
    if (holdsWriter(*this)) {
        throw std::logic_error("a write was started inside a write on the same database");
    }
    const std::stop_token cutOffToken = cutOff.get_token();
    if (cutOffToken.stop_requested()) {
        throw DatabaseError(SQLITE_INTERRUPT, "the write was cut off before it began");
    }
    // Given up when the caller asks or the pool's writes are cut off.
    std::stop_source either;
    // Either token stops the merged one. A token that was already stopped runs its callback right
    // here, so no request is missed between the check above and the waits.
    const std::stop_callback callerAsks(stop, [&either] { either.request_stop(); });
    const std::stop_callback cutOffAsks(cutOffToken, [&either] { either.request_stop(); });
    const std::stop_token giveUp = either.get_token();
    // The count is 0 on the first attempt and goes up by one with each StartWriteAgain;
    // writeBegins receives it. The beforeWrite hook runs again on each turn, before the writer
    // mutex is taken.
    for (int startedOver = 0;; ++startedOver) {
        if (configuration.beforeWrite) {
            configuration.beforeWrite(giveUp, inTransaction);
        }
        try {
            writeOnce(body, inTransaction, giveUp, cutOffToken, startedOver);
            return;
        } catch (const StartWriteAgain&) {
            // Rolled back before its body ran: looked at again from the start.
        }
    }
}

void PoolState::writeOnce(const std::function<void(Connection&)>& body,
                          bool inTransaction,
                          const std::stop_token& giveUp,
                          const std::stop_token& cutOffToken,
                          int startedOver)
{
    WriterScope scope(*this, giveUp);
    // Acquired after the writer mutex and therefore released before it, once afterCommit has run.
    // The callback gets a way to ask whether to give up waiting.
    const std::shared_ptr<void> held =
        configuration.holdWhileWriting
            ? configuration.holdWhileWriting([&giveUp] { return giveUp.stop_requested(); })
            : nullptr;
    Connection& connection = *writer;
    const StopWaitingWhenRequested waits(connection, giveUp);
    // Changes still pending once the writer is back in autocommit belong to a transaction that
    // ended without the hooks telling (a commit that wrote no page, or a rollback that had nothing
    // to undo): deliver what committed, forget what did not.
    auto settle = [&](bool committed) {
        // With a transaction still open the outcome is not known yet, so its changes stay pending.
        if (connection.isInTransaction() || (changedTables.empty() && !changedAll)) {
            return;
        }
        if (committed) {
            transactionDidCommit();
        } else {
            transactionDidRollback();
        }
    };
    try {
        if (!inTransaction) {
            if (configuration.writeBegins) {
                configuration.writeBegins(connection, false, startedOver);
            }
            body(connection);
        } else {
            // Immediate: take the write lock up front, so another process's writer makes us wait
            // (busy timeout) instead of failing later when a read would have to become a write.
            const bool framed = static_cast<bool>(writeStarts);
            try {
                Transaction transaction(connection,
                                        configuration.readOnly ? TransactionKind::Deferred
                                                               : TransactionKind::Immediate);
                if (configuration.writeBegins) {
                    // Runs with the transaction begun but ahead of the body, so a StartWriteAgain
                    // thrown from here discards none of the body's work.
                    configuration.writeBegins(connection, true, startedOver);
                }
                if (framed) {
                    writeStarts(connection);
                }
                body(connection);
                if (configuration.beforeCommit) {
                    configuration.beforeCommit();
                }
                // Cut off while its statements ran: rolled back, as the user was told.
                if (cutOffToken.stop_requested()) {
                    // The last look before the commit; a cut-off arriving later no longer undoes
                    // this write. The caller's own stop is not looked at here: once the body has
                    // run, only a cut-off of the whole pool discards it.
                    throw DatabaseError(SQLITE_INTERRUPT,
                                        "the write was cut off before it committed");
                }
                transaction.commit();
            } catch (...) {
                // The transaction object is already gone here. This is also reached when the
                // failure came before writeStarts, for instance when the transaction could not
                // begin.
                if (framed && writeEnded) {
                    writeEnded(false);
                }
                throw;
            }
            if (framed && writeEnded) {
                writeEnded(true);
            }
        }
    } catch (...) {
        settle(false);
        throw;
    }
    settle(true);
    // Runs after writes without a transaction too, and with the writer still held, so another
    // write from here on this pool throws. An exception from it reaches the caller although the
    // changes are committed.
    if (configuration.afterCommit) {
        configuration.afterCommit(connection);
    }
}

void PoolState::notify(const std::set<std::string>& tables, bool all)
{
    if (tables.empty() && !all) {
        return;
    }
    std::vector<std::shared_ptr<ObservationState>> live;
    {
        std::lock_guard lock(observationsMutex);
        // Collects strong references while dropping entries that are dead or over. The marking
        // below then needs no list lock, and no observation can vanish during it.
        std::erase_if(observations, [&](const std::weak_ptr<ObservationState>& weak) {
            auto observation = weak.lock();
            if (!observation || observation->isOver()) {
                return true;
            }
            live.push_back(std::move(observation));
            return false;
        });
    }
    for (const auto& observation : live) {
        bool schedule = false;
        {
            std::lock_guard lock(observation->mutex);
            std::set<std::string> touched;
            // With region {a} and a fetch running, a commit of {a, b} puts a into touched, which
            // asks for another fetch, and b aside until the new region is known.
            for (const auto& table : tables) {
                if (observation->region.contains(table)) {
                    touched.insert(table);
                } else if (observation->fetching || !observation->regionKnown) {
                    // The running fetch records its region anew: whether the value depends on
                    // this table is known once it ends.
                    observation->changedWhileFetching.insert(table);
                }
            }
            if (!all && touched.empty()) {
                continue;
            }
            if (all) {
                observation->changes.all = true;
            }
            observation->changes.tables.merge(touched);
            observation->dirty = true;
            // The flag stands for queued as well as running. Whoever sets it queues the
            // observation, so it is in the queue at most once; a commit that finds it set just
            // leaves its marks.
            if (!observation->fetching) {
                observation->fetching = true;
                schedule = true;
            }
        }
        if (schedule) {
            enqueue(observation);
        }
    }
}

void PoolState::enqueue(std::shared_ptr<ObservationState> observation)
{
    {
        std::lock_guard lock(workerMutex);
        queue.push_back(std::move(observation));
    }
    workerWake.notify_one();
}

void PoolState::remove(const ObservationState* observation)
{
    std::lock_guard lock(observationsMutex);
    // Entries whose observation no longer exists are swept out on the same pass.
    std::erase_if(observations, [&](const std::weak_ptr<ObservationState>& weak) {
        auto live = weak.lock();
        return !live || live.get() == observation;
    });
}

void PoolState::runWorker()
{
    while (true) {
        std::shared_ptr<ObservationState> observation;
        {
            std::unique_lock lock(workerMutex);
            workerWake.wait(lock, [&] { return stopping || !queue.empty(); });
            // Stopping wins over a filled queue: refetches still waiting are dropped, and threads
            // in waitForObservations are woken.
            if (stopping) {
                queue.clear();
                working = false;
                workerIdle.notify_all();
                return;
            }
            observation = std::move(queue.front());
            queue.pop_front();
            // Set under the same lock as the removal from the queue, so nobody can see an empty
            // queue and an idle worker while this observation is still to be fetched.
            working = true;
        }
        // Runs without the queue's lock, so commits can go on queueing meanwhile.
        process(observation);
        {
            std::lock_guard lock(workerMutex);
            working = false;
            if (queue.empty()) {
                workerIdle.notify_all();
            }
        }
    }
}

void PoolState::process(const std::shared_ptr<ObservationState>& observation)
{
    TableChanges changes;
    while (true) {
        {
            std::lock_guard lock(observation->mutex);
            if (observation->isOver()) {
                observation->fetching = false;
                return;
            }
            // Cleared before the fetch, so a commit during it sets the flag again. Three commits
            // during one fetch leave one mark and cause one more fetch, which sees all three.
            observation->dirty = false;
            // Spelled out because a default TableChanges says that every table changed, which
            // would make each later fetch a whole one.
            changes = std::exchange(observation->changes, TableChanges{false, {}});
        }
        if (!fetchAndDeliver(observation, changes)) {
            return;
        }
        // Deciding and clearing the flag happen under one lock. A commit comes either before, and
        // its mark is seen here, or after, and it finds no fetch running and queues the
        // observation itself.
        std::lock_guard lock(observation->mutex);
        observation->settleChangesWhileFetching();
        if (!observation->dirty || observation->isOver()) {
            observation->fetching = false;
            return;
        }
    }
}

bool PoolState::fetchAndDeliver(const std::shared_ptr<ObservationState>& observation,
                                const TableChanges& changes)
{
    std::set<std::string> tables;
    std::function<void()> delivery;
    try {
        read(
            [&](Connection& connection) {
                delivery = observation->spec.fetch(connection, changes);
            },
            &tables);
    } catch (...) {
        auto error = std::current_exception();
        {
            std::lock_guard lock(observation->mutex);
            observation->fetching = false;
        }
        if (observation->spec.onError) {
            // Posted although the observation ends next: a delivery is held back by cancelled
            // alone, not by ended.
            post(observation, [onError = observation->spec.onError, error] { onError(error); });
        }
        observation->ended = true;
        remove(observation.get());
        return false;
    }
    {
        std::lock_guard lock(observation->mutex);
        // A fetch after some tables changed may have read only those: the value still depends
        // on the rest.
        if (!changes.all) {
            // If the region was {a, b} and this fetch read only a, the region stays {a, b}. It can
            // shrink again after a whole fetch.
            tables.merge(observation->region);
        }
        observation->region = std::move(tables);
        observation->regionKnown = true;
    }
    // An empty job means a duplicate value: nothing is delivered, but the region recorded above
    // still counts.
    if (delivery) {
        post(observation, std::move(delivery));
    }
    return true;
}

void PoolState::post(const std::shared_ptr<ObservationState>& observation,
                     std::function<void()> job)
{
    try {
        // The job owns the observation, so it stays alive while queued. The flag is read when the
        // job runs, not when it is posted, which is how values already queued are dropped on
        // cancelling.
        observation->executor([observation, job = std::move(job)] {
            if (!observation->cancelled) {
                job();
            }
        });
    } catch (...) {
        // An executor that throws cannot be told; the value is lost, the observation goes on.
    }
}

// --- Pool --------------------------------------------------------------------------------------

Pool::Pool(std::shared_ptr<PoolState> state)
    : m_state(std::move(state))
{}

Pool::~Pool()
{
    {
        // Set under the worker's mutex: otherwise the worker could test the flag, miss the wake-up
        // below and then sleep for good, and the join would hang.
        std::lock_guard lock(m_state->workerMutex);
        m_state->stopping = true;
    }
    m_state->workerWake.notify_all();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id()) {
            // Dropped from a delivery run on the worker: the thread holds the state and ends soon.
            m_worker.detach();
        } else {
            m_worker.join();
        }
    }
}

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& file,
                                 const Configuration& configuration)
{
    auto state = std::make_shared<PoolState>();
    state->kind = PoolState::Kind::Wal;
    state->configuration = configuration;
    state->path = file;
    state->writer.emplace(Connection::open(file, configuration));
    // A read-only connection cannot switch the journal. SQLite opens files lazily, so the schema
    // is read to make an unusable file fail here.
    if (configuration.readOnly) {
        state->writer->execute("SELECT count(*) FROM sqlite_master");
    } else {
        const auto mode = state->writer->fetchOne<std::string>("PRAGMA journal_mode = WAL");
        if (mode != "wal") {
            throw DatabaseError(SQLITE_ERROR,
                                "could not switch the journal to WAL (it is " + mode.value_or("?")
                                    + ")",
                                "PRAGMA journal_mode = WAL");
        }
    }
    // The starting point for markChangedIfWrittenElsewhere: commits made elsewhere before this
    // moment do not count as news.
    state->dataVersion = state->writerDataVersion();
    state->writer->setChangeObserver(state.get());
    return std::shared_ptr<Pool>(new Pool(std::move(state)));
}

std::shared_ptr<Pool> Pool::openSingle(const std::filesystem::path& file,
                                       const Configuration& configuration)
{
    auto state = std::make_shared<PoolState>();
    state->kind = PoolState::Kind::Single;
    state->configuration = configuration;
    state->path = file;
    state->writer.emplace(Connection::open(file, configuration));
    // Opening is lazy in SQLite; read the schema now so a file that is not a database fails here.
    state->writer->execute("SELECT count(*) FROM sqlite_master");
    state->dataVersion = state->writerDataVersion();
    state->writer->setChangeObserver(state.get());
    return std::shared_ptr<Pool>(new Pool(std::move(state)));
}

std::shared_ptr<Pool> Pool::openInMemory(const Configuration& configuration)
{
    auto state = std::make_shared<PoolState>();
    state->kind = PoolState::Kind::Single;
    state->configuration = configuration;
    // A new in-memory database is empty, so it has to be writable to hold anything. It has one
    // connection because a second one would get a database of its own.
    state->configuration.readOnly = false;
    state->writer.emplace(Connection::openInMemory(state->configuration));
    state->dataVersion = state->writerDataVersion();
    state->writer->setChangeObserver(state.get());
    return std::shared_ptr<Pool>(new Pool(std::move(state)));
}

namespace {

// Counted for the whole process, across pools.
std::atomic<int> writesBegun{0};
// Writes handed to another thread and not yet ended (HandedOverWrite).
std::atomic<int> writesHandedOver{0};
// Handed-over writes running on this thread: their own writes are counted already.
thread_local int runningHandedOver = 0;
// Upkeep running on this thread: its writes are nobody's to wait for.
thread_local int runningUpkeepDepth = 0;

} // namespace

int Pool::writesUnderway() noexcept
{
    // A handed-over write counts once: handOverWrite adds 1, and while it runs under
    // runningHandedOverWrite(true) its own calls of writeImpl add nothing, so the sum is 1 and not
    // 2.
    return writesBegun.load() + writesHandedOver.load();
}

void Pool::cutOffWrites() noexcept
{
    // A stop request cannot be withdrawn: writes now waiting give up, one in a transaction is
    // rolled back if it has not passed its last check, and later ones are refused at the start.
    m_state->cutOff.request_stop();
}

void Pool::handOverWrite() noexcept
{
    ++writesHandedOver;
}

void Pool::handedOverWriteEnded() noexcept
{
    --writesHandedOver;
}

void Pool::runningUpkeep(bool running) noexcept
{
    // A depth rather than a flag, so upkeep may nest. Each true needs its false on the same
    // thread.
    runningUpkeepDepth += running ? 1 : -1;
}

void Pool::runningHandedOverWrite(bool running) noexcept
{
    runningHandedOver += running ? 1 : -1;
}

void Pool::writeImpl(const std::function<void(Connection&)>& body,
                     bool inTransaction,
                     const std::stop_token& stop)
{
    // Counted from the wait for the writer and another program's lock to the commit or rollback.
    // A handed-over write is counted from its hand-over to its end already.
    struct Underway
    {
        // Decided once at the start, so the destructor takes back exactly what the constructor
        // added even if the thread's depths change during the body.
        const bool counted = runningHandedOver == 0 && runningUpkeepDepth == 0;

        Underway()
        {
            if (counted) {
                ++writesBegun;
            }
        }

        ~Underway()
        {
            if (counted) {
                --writesBegun;
            }
        }

        Underway(const Underway&) = delete;
        Underway& operator=(const Underway&) = delete;
    } underway;

    m_state->write(body, inTransaction, stop);
}

void Pool::readImpl(const std::function<void(Connection&)>& body)
{
    m_state->read(body, nullptr);
}

void Pool::backup(Connection& destination)
{
    // In a read transaction, so the copy is one snapshot while other connections write on.
    m_state->read(
        [&](Connection& source) {
            // The surrounding transaction is deferred; this first read is what fixes the snapshot
            // before the copying starts.
            source.execute("SELECT count(*) FROM sqlite_master");
            source.backup(destination);
        },
        nullptr);
}

void Pool::backup(const std::filesystem::path& file)
{
    Connection destination = Connection::open(file);
    backup(destination);
    destination.close();
}

void Pool::markChanged()
{
    // A rollback of that write drops the mark along with its other changes.
    if (holdsWriter(*m_state)) {
        // Inside a write: delivered with its commit.
        m_state->changedAll = true;
        return;
    }
    // Waits for a running write to end, so the refetches asked for here come after it.
    WriterScope scope(*m_state);
    m_state->notify({}, true);
}

bool Pool::markChangedIfWrittenElsewhere()
{
    if (holdsWriter(*m_state)) {
        throw std::logic_error("a refresh was started inside a write on the same database");
    }
    WriterScope scope(*m_state);
    // The pool's own writes go through this connection and leave the number alone. With 5 stored,
    // reading 5 again means no news, while 7 is stored and reported.
    const std::int64_t version = m_state->writerDataVersion();
    if (version == m_state->dataVersion) {
        return false;
    }
    m_state->dataVersion = version;
    m_state->notify({}, true);
    return true;
}

void Pool::keepLogOnClose()
{
    WriterScope scope(*m_state);
    // The setting belongs to the connection, so it goes on the writer. SQLite then neither
    // checkpoints nor deletes the log when this connection is the last to close.
    sqlite3_db_config(m_state->writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool Pool::waitForObservations(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->workerMutex);
    // Covers the worker's refetches, not first fetches in startObservation nor deliveries an
    // executor has still to run. False means the time ran out.
    return m_state->workerIdle.wait_for(
        lock, timeout, [&] { return m_state->queue.empty() && !m_state->working; });
}

void Pool::setWriteFrame(std::function<void(Connection&)> starts, std::function<void(bool)> ended)
{
    // Stored without taking the writer, while writes read both: to be called before other threads
    // start writing.
    m_state->writeStarts = std::move(starts);
    m_state->writeEnded = std::move(ended);
}

const Configuration& Pool::configuration() const noexcept
{
    return m_state->configuration;
}

const std::filesystem::path& Pool::path() const noexcept
{
    return m_state->path;
}

ObservationHandle Pool::startObservation(ObservationSpec spec,
                                         std::function<void(std::function<void()>)> executor)
{
    // Started with the first observation, so a pool without any has no extra thread. The thread
    // owns the state and not the pool, which lets it outlive a pool dropped from one of its own
    // deliveries.
    std::call_once(m_workerStarted,
                   [this] { m_worker = std::thread([state = m_state] { state->runWorker(); }); });

    auto observation = std::make_shared<ObservationState>();
    observation->spec = std::move(spec);
    observation->executor = std::move(executor);
    observation->fetching = true; // the first fetch, below; commits meanwhile mark it dirty
    observation->changes.all = false;
    {
        std::lock_guard lock(m_state->observationsMutex);
        // Listed before the first fetch: a commit that lands between the fetch's snapshot and the
        // listing would otherwise go unnoticed.
        m_state->observations.push_back(observation);
    }
    ObservationHandle handle(observation, m_state);

    std::set<std::string> tables;
    std::function<void()> delivery;
    try {
        m_state->read(
            [&](Connection& connection) {
                // The default value says every table changed, so the first fetch is a whole one.
                delivery = observation->spec.fetch(connection, TableChanges{});
            },
            &tables);
    } catch (...) {
        observation->ended = true;
        m_state->remove(observation.get());
        // The local handle is destroyed as the exception leaves, which cancels the observation.
        // With a handler the caller instead gets a handle that is no longer active.
        if (!observation->spec.onError) {
            throw;
        }
        PoolState::post(observation,
                        [onError = observation->spec.onError, error = std::current_exception()] {
                            onError(error);
                        });
        return handle;
    }
    // Posted before the observation can reach the worker, so the first value is handed to the
    // executor ahead of any refetched one.
    if (delivery) {
        PoolState::post(observation, std::move(delivery));
    }
    bool schedule = false;
    {
        std::lock_guard lock(observation->mutex);
        observation->region = std::move(tables);
        observation->regionKnown = true;
        observation->settleChangesWhileFetching();
        // If a commit touched the region meanwhile, the flag simply stays set and passes to the
        // worker, so notify cannot queue the observation a second time before the enqueue below.
        observation->fetching = observation->dirty;
        schedule = observation->dirty;
    }
    if (schedule) {
        m_state->enqueue(observation);
    }
    return handle;
}

} // namespace varnolt::sqlite
