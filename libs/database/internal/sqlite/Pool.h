#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "database/internal/sqlite/Connection.h"

namespace varnolt::sqlite {

class ObservationHandle;
struct ObservationSpec;
struct PoolState;

// The database writer of one database: all writes run one at a time on a single writer
// connection, each in one transaction; reads run on reader connections.
//
// - open(): a WAL pool on a file: one writer and up to `maximumReaderCount` readers (opened
//   read-only, on demand); readers run concurrently with the writer, each in its own snapshot.
// - openSingle(): one connection for reads and writes, e.g. a read-only file (writes then fail
//   with SQLite's read-only error).
// - openInMemory(): one connection to a new private in-memory database.
//
// Every connection gets the configuration's busy timeout and foreign-key setting. A pool is
// shared (std::shared_ptr); its connections close when the last owner lets go. Bodies must not
// start a write from inside a write on the same pool (that throws std::logic_error). On a
// single-connection pool reads take the same lock as writes; a read inside a write on the same
// thread runs in that write's transaction and sees its changes (on a WAL pool it does not).
class Pool
{
public:
    static std::shared_ptr<Pool> open(const std::filesystem::path& file,
                                      const Configuration& configuration = {});
    static std::shared_ptr<Pool> openSingle(const std::filesystem::path& file,
                                            const Configuration& configuration = {});
    static std::shared_ptr<Pool> openInMemory(const Configuration& configuration = {});

    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs body(Connection&) on the writer inside one immediate transaction and returns its
    // result: committed when it returns, rolled back when it throws (the error is rethrown).
    template <typename F>
    auto write(F&& body);

    // write(), given up with SQLITE_INTERRUPT (a DatabaseError) once `stop` is asked to stop while
    // it waits for the writer or for another connection's lock. Its statements are the body's to
    // stop (StopWhenRequested).
    template <typename F>
    auto write(const std::stop_token& stop, F&& body);

    // Runs body(Connection&) on the writer without opening a transaction (serialised with the
    // other writes), for what must happen outside one: PRAGMA foreign_keys around a migration.
    // Commits made inside still notify observations.
    template <typename F>
    auto writeWithoutTransaction(F&& body);

    // Runs body(Connection&) on a reader inside one deferred transaction (one snapshot).
    template <typename F>
    auto read(F&& body);

    // Copies the database, from one consistent read snapshot, into `destination` / into the file
    // (opened with the default configuration, created when missing, closed before returning).
    void backup(Connection& destination);
    void backup(const std::filesystem::path& file);

    // The whole database may have changed (another process wrote the file): every running
    // observation fetches again. Serialised after the writes already running.
    void markChanged();
    // The same, but only when another connection (another process, another pool) has committed
    // to the file since the pool opened or since the last such call; true when it had. The
    // pool's own commits have reached its observations already, table by table.
    bool markChangedIfWrittenElsewhere();

    // Closing the writer, even as the last connection on the file, neither folds the log into the
    // file nor removes the log and shared memory: for a file whose path names another file now,
    // whose log and shared memory those names may be.
    void keepLogOnClose();

    // Waits until no observation fetch is queued or running (deliveries are then with their
    // executors). False on timeout. For tests and orderly shutdown.
    bool waitForObservations(std::chrono::milliseconds timeout);

    // `starts` runs inside every write transaction on the writer, before the body (what it throws
    // fails the write); `ended` after the transaction, told whether it committed. Set once, before
    // the pool is shared with another thread.
    void setWriteFrame(std::function<void(Connection&)> starts, std::function<void(bool)> ended);

    // Writes of every pool of the process begun and not yet ended, those waiting for the writer
    // or another program's lock included, and those handed to another thread (handOverWrite)
    // that have not begun yet.
    [[nodiscard]] static int writesUnderway() noexcept;

    // The writes of this pool end without committing, from now on and for good: one waiting for
    // the writer or another program's lock gives up, one whose statements ran rolls back instead
    // of committing, one not begun is refused; each fails with SQLITE_INTERRUPT. For leaving the
    // file while a write waits (the program ends, another company opens).
    void cutOffWrites() noexcept;

    // A write handed to another thread counts in writesUnderway() from its hand-over until it
    // has ended; while it runs (runningHandedOverWrite(true) on its thread) its own writes are
    // not counted again. AppDatabase's HandedOverWrite keeps the count.
    static void handOverWrite() noexcept;
    static void handedOverWriteEnded() noexcept;
    static void runningHandedOverWrite(bool running) noexcept;
    // Writes begun on this thread while it runs upkeep (UpkeepWrites) are not counted at all.
    static void runningUpkeep(bool running) noexcept;

    [[nodiscard]] const Configuration& configuration() const noexcept;
    [[nodiscard]] const std::filesystem::path& path() const noexcept;

    // Low level; ValueObservation::start is the way in.
    ObservationHandle startObservation(ObservationSpec spec,
                                       std::function<void(std::function<void()>)> executor);

private:
    explicit Pool(std::shared_ptr<PoolState> state);
    void writeImpl(const std::function<void(Connection&)>& body,
                   bool inTransaction,
                   const std::stop_token& stop = {});
    void readImpl(const std::function<void(Connection&)>& body);

    std::shared_ptr<PoolState> m_state;
    std::once_flag m_workerStarted;
    std::thread m_worker;
};

namespace pool_detail {

template <typename F, typename Run>
auto runCapturing(F& body, Run&& run)
{
    using R = std::invoke_result_t<F&, Connection&>;
    if constexpr (std::is_void_v<R>) {
        run([&](Connection& connection) { body(connection); });
    } else {
        std::optional<std::decay_t<R>> result;
        run([&](Connection& connection) { result.emplace(body(connection)); });
        return std::move(*result);
    }
}

} // namespace pool_detail

template <typename F>
auto Pool::write(F&& body)
{
    return pool_detail::runCapturing(
        body, [this](const std::function<void(Connection&)>& run) { writeImpl(run, true); });
}

template <typename F>
auto Pool::write(const std::stop_token& stop, F&& body)
{
    return pool_detail::runCapturing(
        body,
        [this, &stop](const std::function<void(Connection&)>& run) { writeImpl(run, true, stop); });
}

template <typename F>
auto Pool::writeWithoutTransaction(F&& body)
{
    return pool_detail::runCapturing(
        body, [this](const std::function<void(Connection&)>& run) { writeImpl(run, false); });
}

template <typename F>
auto Pool::read(F&& body)
{
    return pool_detail::runCapturing(
        body, [this](const std::function<void(Connection&)>& run) { readImpl(run); });
}

} // namespace varnolt::sqlite
