#pragma once

// Internal to the access layer: the shared state of a Pool and of its observations.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Observation.h"

namespace varnolt::sqlite {

struct ObservationState
{
    ObservationSpec spec;
    Executor executor;
    // By the handle: nothing is delivered any more.
    std::atomic<bool> cancelled = false;
    // By a failed fetch: no more fetches (the error is still delivered).
    std::atomic<bool> ended = false;

    [[nodiscard]] bool isOver() const { return cancelled || ended; }

    std::mutex mutex; // guards what follows
    bool dirty = false;
    bool fetching = false;
    bool regionKnown = false;
    std::set<std::string> region;
    // Changed since the last fetch began.
    TableChanges changes;
    // Changed while a fetch ran, outside the region before it: they count once the fetch has
    // recorded its region, and only when it holds them. Refetching for any commit during a
    // fetch would refetch a large value without end under a stream of unrelated writes.
    std::set<std::string> changedWhileFetching;

    // Marks the tables changed while the fetch ran that its region holds (mutex held).
    void settleChangesWhileFetching();
};

struct PoolState : ChangeObserver
{
    enum class Kind { Wal, Single };

    Kind kind = Kind::Single;
    Configuration configuration;
    std::filesystem::path path;

    // The writer, and the single connection of a Single pool. Timed, so that a wait for it can
    // be given up.
    std::timed_mutex writerMutex;
    std::optional<Connection> writer;
    std::atomic<std::thread::id> writerThread{};

    // Idle readers of a Wal pool.
    std::mutex readersMutex;
    std::condition_variable readerReleased;
    std::vector<Connection> idleReaders;
    int readerCount = 0;

    // Tables the writer's open transaction changed (writer thread only).
    std::set<std::string> changedTables;
    bool changedAll = false;
    // The writer's PRAGMA data_version when last looked at: it changes with every commit of
    // another connection, never with the writer's own.
    std::int64_t dataVersion = 0;
    // Pool::cutOffWrites(): asked once the writes of the pool are to end uncommitted.
    std::stop_source cutOff;
    // Pool::setWriteFrame().
    std::function<void(Connection&)> writeStarts;
    std::function<void(bool)> writeEnded;

    std::mutex observationsMutex;
    std::vector<std::weak_ptr<ObservationState>> observations;

    // The background fetcher.
    std::mutex workerMutex;
    std::condition_variable workerWake;
    std::condition_variable workerIdle;
    std::deque<std::shared_ptr<ObservationState>> queue;
    bool working = false;
    bool stopping = false;

    ~PoolState() override;

    // The writer's data version now (writer mutex held).
    std::int64_t writerDataVersion();

    void tableWillChange(std::string_view table) override;
    void databaseWillChange() override;
    void transactionDidCommit() override;
    void transactionDidRollback() override;

    // Runs body on a connection fit for reading, inside a read transaction; with `tables`, records
    // the tables its statements read.
    void read(const std::function<void(Connection&)>& body, std::set<std::string>* tables);
    // Runs body on the writer; with a stop that can be asked for, the waits for the writer and
    // for another connection's lock end with SQLITE_INTERRUPT once it is.
    void write(const std::function<void(Connection&)>& body,
               bool inTransaction,
               const std::stop_token& stop = {});
    // One try of write(), holding the writer and the locks.
    void writeOnce(const std::function<void(Connection&)>& body,
                   bool inTransaction,
                   const std::stop_token& giveUp,
                   const std::stop_token& cutOffToken,
                   int startedOver);
    void notify(const std::set<std::string>& tables, bool all);
    void enqueue(std::shared_ptr<ObservationState> observation);
    void remove(const ObservationState* observation);
    void runWorker();
    void process(const std::shared_ptr<ObservationState>& observation);
    // Fetches once, after `changes`; true when the observation goes on.
    bool fetchAndDeliver(const std::shared_ptr<ObservationState>& observation,
                         const TableChanges& changes);

    static void post(const std::shared_ptr<ObservationState>& observation,
                     std::function<void()> job);
};

} // namespace varnolt::sqlite
