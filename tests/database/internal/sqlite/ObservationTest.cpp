/*
 * Checks when an observation fetches its value again and how the value reaches the caller.
 * Starting one fetches at once; after that, a commit that touched a table the fetch read, or an
 * explicit mark, makes the pool fetch again and pass the value to the caller's executor. Tests
 * write through the pool, then wait on a recorder for a value that must come, or let the pool
 * settle before checking that nothing more came. Each test runs against a file in WAL mode and
 * against an in-memory database, where the expectations sometimes differ.
 */
#include "database/internal/sqlite/Observation.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "database/DatabaseError.h"
#include "support/TestSupport.h"

namespace varnolt::sqlite {
namespace {

using namespace std::chrono_literals;
using varnolt::testing::TempDir;

// An upper limit, not a delay: a wait ends as soon as its condition holds, so only a failing test
// takes this long.
constexpr auto generous = 20s;

// Collects delivered values; waits for them on a condition variable.
template <typename T>
class Recorder
{
public:
    // The callback points back to this recorder, which must therefore outlive the observation. The
    // tests declare the recorder before the handle, so the handle is destroyed first and cancels.
    std::function<void(T)> callback()
    {
        return [this](T value) {
            std::lock_guard lock(m_mutex);
            m_values.push_back(std::move(value));
            m_changed.notify_all();
        };
    }

    std::function<void(std::exception_ptr)> errorCallback()
    {
        return [this](std::exception_ptr error) {
            std::lock_guard lock(m_mutex);
            m_errors.push_back(error);
            m_changed.notify_all();
        };
    }

    // The first value, delivered by start(), is included: waiting for 2 means waiting for the
    // first fetch after a change. Returns true at `count` or more, so a test that needs an exact
    // number compares the list as well, and false when the time runs out.
    bool waitForValues(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, generous, [&] { return m_values.size() >= count; });
    }

    // Until the latest value is `value`.
    bool waitForLatest(const T& value)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, generous, [&] { return !m_values.empty() && m_values.back() == value; });
    }

    bool waitForErrors(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, generous, [&] { return m_errors.size() >= count; });
    }

    // Returns a copy made under the lock, so a test can examine it while deliveries go on in
    // another thread.
    std::vector<T> values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

    std::vector<std::exception_ptr> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_values;
    std::vector<std::exception_ptr> m_errors;
};

// An executor that only queues, like a UI thread's event queue; the test runs the jobs.
class QueueExecutor
{
public:
    Executor executor()
    {
        return [this](std::function<void()> job) {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        };
    }

    std::size_t pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

    // Runs the jobs queued so far, oldest first, on the calling thread.
    void runAll()
    {
        // The jobs are moved out under the lock and run without it. A job that queues another
        // would otherwise lock the same mutex twice; the new job waits for the next call.
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs) {
            job();
        }
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

// The file pool has separate readers, so a fetch can run beside a write. The in-memory pool has a
// single connection, which fetches and writes in turn.
enum class PoolKind { WalFile, InMemory };

class ObservationTest : public ::testing::TestWithParam<PoolKind>
{
protected:
    ObservationTest()
        : pool(GetParam() == PoolKind::WalFile ? Pool::open(folder / "varnolt.sqlite")
                                               : Pool::openInMemory())
    {
        // The schema offers one example of each indirect way to read or change a table: a view
        // over two tables, a cascading delete, a trigger that writes to another table, and a table
        // without rowid.
        pool->write([](Connection& db) {
            db.execute(R"(
                CREATE TABLE fiscalYear (id INTEGER PRIMARY KEY);
                CREATE TABLE voucher (id INTEGER PRIMARY KEY, text TEXT NOT NULL);
                CREATE TABLE voucherLine (id INTEGER PRIMARY KEY,
                                          voucherId INTEGER NOT NULL REFERENCES voucher (id) ON DELETE CASCADE);
                CREATE TABLE auditEvent (id INTEGER PRIMARY KEY, summary TEXT NOT NULL);
                CREATE TABLE vatCode (id TEXT NOT NULL PRIMARY KEY, rate INTEGER NOT NULL) WITHOUT ROWID;
                CREATE TABLE note (id INTEGER PRIMARY KEY);
                CREATE VIEW bookCounts AS
                    SELECT (SELECT count(*) FROM voucher) + (SELECT count(*) FROM fiscalYear) AS n;
                CREATE TRIGGER voucherAudited AFTER INSERT ON voucher
                BEGIN INSERT INTO auditEvent (summary) VALUES ('verifikation ' || NEW.id); END;
            )");
        });
    }

    // Counts the rows of `sql`'s single integer result, counting fetches as it goes.
    ValueObservation<int> counting(std::string sql)
    {
        // The query is copied into the observation, which runs it again long after this call has
        // returned. The first fetch, made by start(), is counted as well.
        return ValueObservation<int>([this, sql](Connection& db) {
            ++fetches;
            return db.fetchOne<int>(sql).value();
        });
    }

    // Runs as one transaction, so several statements in `sql` reach the observations as a single
    // commit.
    void write(const char* sql)
    {
        pool->write([&](Connection& db) { db.execute(sql); });
    }

    // Waits until the pool has no fetch left to do. It must come before a check that something did
    // not happen, or a late fetch would go unnoticed. A timeout marks the test as failed but
    // returns only from this helper, so the test itself goes on.
    void settle() { ASSERT_TRUE(pool->waitForObservations(generous)); }

    // Declared before the pool: the constructor opens the database in this folder, and the pool is
    // destroyed before the folder is.
    TempDir folder;
    std::shared_ptr<Pool> pool;
    // Atomic because fetches may run on another thread than the test that reads the count.
    std::atomic<int> fetches = 0;
};

TEST_P(ObservationTest, TheFirstValueComesAtOnce)
{
    Recorder<int> recorder;
    auto handle = counting("SELECT count(*) FROM voucher")
                      .start(*pool, immediateExecutor(), recorder.callback());
    // No wait is needed: with the immediate executor the first value is delivered before start()
    // returns.
    EXPECT_EQ(recorder.values(), std::vector<int>{0});
    EXPECT_TRUE(handle.isActive());
}

TEST_P(ObservationTest, RefetchesOnlyAfterACommitThatTouchedATableItRead)
{
    Recorder<int> recorder;
    auto handle = counting("SELECT count(*) FROM voucher")
                      .start(*pool, immediateExecutor(), recorder.callback());
    write("INSERT INTO note DEFAULT VALUES");
    write("INSERT INTO fiscalYear (id) VALUES (2024)");
    settle();
    // The one fetch is that of start(); neither table written above is part of the query.
    EXPECT_EQ(fetches, 1);

    write("INSERT INTO voucher (text) VALUES ('Hyra')");
    ASSERT_TRUE(recorder.waitForValues(2));
    EXPECT_EQ(recorder.values(), (std::vector<int>{0, 1}));
    // Settles once more after the value has arrived, so that a surplus fetch for the same commit
    // would be counted.
    settle();
    EXPECT_EQ(fetches, 2);
}

TEST_P(ObservationTest, TablesReadThroughAViewCount)
{
    Recorder<int> recorder;
    auto handle =
        counting("SELECT n FROM bookCounts").start(*pool, immediateExecutor(), recorder.callback());
    write("INSERT INTO fiscalYear (id) VALUES (2024)");
    // Waiting between the two writes keeps them from being merged into one fetch, which would skip
    // the value 1.
    ASSERT_TRUE(recorder.waitForValues(2));
    write("INSERT INTO voucher (text) VALUES ('Hyra')");
    ASSERT_TRUE(recorder.waitForValues(3));
    EXPECT_EQ(recorder.values(), (std::vector<int>{0, 1, 2}));
}

TEST_P(ObservationTest, ChangesMadeByTriggersForeignKeysAndWholeTableDeletesCount)
{
    struct Case
    {
        const char* name;
        const char* observed;
        const char* change;
        int expected;
    };

    // SQLite's update hook does not report changes to tables without rowid, nor a delete of every
    // row that it carries out by truncating the table. These cases make sure that such changes are
    // noticed all the same.
    const Case cases[] = {
        {"a trigger's insert",
         "SELECT count(*) FROM auditEvent",
         "INSERT INTO voucher (text) VALUES ('x')",
         1},
        {"a cascading delete",
         "SELECT count(*) FROM voucherLine",
         "DELETE FROM voucher WHERE id = 1",
         0},
        {"a table without rowid",
         "SELECT count(*) FROM vatCode",
         "INSERT INTO vatCode VALUES ('MP1', 2500)",
         2},
        {"a delete of every row", "SELECT count(*) FROM voucherLine", "DELETE FROM voucherLine", 0},
        {"a delete of every row without rowid",
         "SELECT count(*) FROM vatCode",
         "DELETE FROM vatCode",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case the same start: one voucher with one line, one VAT code and no audit
        // events. The audit events are cleared last, because the trigger adds one when the voucher
        // is inserted.
        write("DELETE FROM voucher; INSERT INTO voucher (id, text) VALUES (1, 'Hyra');"
              "INSERT INTO voucherLine (voucherId) VALUES (1); DELETE FROM vatCode;"
              "INSERT INTO vatCode VALUES ('MP2', 1200); DELETE FROM auditEvent");
        Recorder<int> recorder;
        // The handle ends with each round, so the resetting writes of the next case do not reach
        // this observation.
        auto handle = counting(c.observed).start(*pool, immediateExecutor(), recorder.callback());
        write(c.change);
        ASSERT_TRUE(recorder.waitForValues(2));
        EXPECT_EQ(recorder.values().back(), c.expected);
    }
}

TEST_P(ObservationTest, ARolledBackWriteDeliversNothing)
{
    Recorder<int> recorder;
    auto handle = counting("SELECT count(*) FROM voucher")
                      .start(*pool, immediateExecutor(), recorder.callback());
    // First way to roll back: an exception that leaves the write function undoes its transaction
    // and passes on to the caller.
    EXPECT_THROW(pool->write([](Connection& db) {
        db.execute("INSERT INTO voucher (text) VALUES ('ångras')");
        throw std::runtime_error("ångrat");
    }),
                 std::runtime_error);
    // Second way: the SQL itself begins and rolls back, without the pool's own transaction around
    // it.
    pool->writeWithoutTransaction([](Connection& db) {
        db.execute("BEGIN; INSERT INTO voucher (text) VALUES ('ångras'); ROLLBACK");
    });
    settle();
    EXPECT_EQ(fetches, 1);

    // The changes of the rolled-back transactions do not linger to the next commit.
    write("INSERT INTO note DEFAULT VALUES");
    // If the undone voucher changes had been kept, this commit to another table would carry them
    // along and raise the count to 2.
    settle();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(recorder.values(), std::vector<int>{0});
}

TEST_P(ObservationTest, RemovingDuplicatesDropsAValueEqualToTheOneBefore)
{
    Recorder<int> everything;
    Recorder<int> changes;
    auto all = counting("SELECT count(*) FROM voucher")
                   .start(*pool, immediateExecutor(), everything.callback());
    auto distinct = counting("SELECT count(*) FROM voucher")
                        .removingDuplicates()
                        .start(*pool, immediateExecutor(), changes.callback());
    // Settling after each write keeps the two observations from coalescing differently.
    for (const char* sql : {"INSERT INTO voucher (text) VALUES ('Hyra')",
                            "UPDATE voucher SET text = 'Lokalhyra'",
                            "INSERT INTO voucher (text) VALUES ('El')"}) {
        write(sql);
        settle();
    }
    // The UPDATE touches the table without changing the count, so 1 is fetched twice. Only the
    // observation that removes duplicates drops the second.
    EXPECT_EQ(everything.values(), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(changes.values(), (std::vector<int>{0, 1, 2}));
}

TEST_P(ObservationTest, CancellingStopsDelivery)
{
    QueueExecutor queue;
    Recorder<int> recorder;
    auto handle = counting("SELECT count(*) FROM voucher")
                      .start(*pool, queue.executor(), recorder.callback());
    write("INSERT INTO voucher (text) VALUES ('Hyra')");
    settle();
    // The value from start() and the one after the insert; neither has been run yet.
    EXPECT_EQ(queue.pending(), 2u);

    // A value already queued is dropped, and nothing is fetched any more.
    handle.cancel();
    EXPECT_FALSE(handle.isActive());
    // The two jobs still run, but they find the observation cancelled and deliver nothing.
    queue.runAll();
    EXPECT_TRUE(recorder.values().empty());
    write("INSERT INTO voucher (text) VALUES ('El')");
    settle();
    // Still the two fetches from before the cancelling, even though the table has changed since.
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(queue.pending(), 0u);

    // Dropping the handle cancels too.
    {
        auto dropped = counting("SELECT count(*) FROM voucher")
                           .start(*pool, immediateExecutor(), recorder.callback());
    }
    write("INSERT INTO voucher (text) VALUES ('Tele')");
    settle();
    // The dropped observation delivered its first value, 2 for Hyra and El, before its scope
    // ended. Had it lived on, the third voucher would have added a 3.
    EXPECT_EQ(recorder.values(), std::vector<int>{2});
}

TEST_P(ObservationTest, ValuesQueueOnTheCallersExecutorInOrder)
{
    QueueExecutor queue;
    Recorder<int> recorder;
    auto handle = ValueObservation<bool>([](Connection& db) {
                      return db.isReadOnly();
                  }).start(*pool, immediateExecutor(), [](bool readOnly) {
        // Fetches run on a reader whenever the pool has readers.
        EXPECT_EQ(readOnly, GetParam() == PoolKind::WalFile);
    });
    auto counts = counting("SELECT count(*) FROM voucher")
                      .start(*pool, queue.executor(), recorder.callback());
    for (int i = 0; i < 3; ++i) {
        write("INSERT INTO voucher (text) VALUES ('x')");
        // Settling in each round gives every write its own fetch. With the first value that makes
        // the 1 + 3 = 4 jobs expected below.
        settle();
    }
    EXPECT_TRUE(recorder.values().empty());
    EXPECT_EQ(queue.pending(), 4u);
    queue.runAll();
    EXPECT_EQ(recorder.values(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_P(ObservationTest, MarkChangedRefetchesEveryObservation)
{
    Recorder<int> vouchers;
    Recorder<int> notes;
    auto first = counting("SELECT count(*) FROM voucher")
                     .start(*pool, immediateExecutor(), vouchers.callback());
    auto second =
        counting("SELECT count(*) FROM note").start(*pool, immediateExecutor(), notes.callback());

    if (GetParam() == PoolKind::WalFile) {
        // Another process (here another pool) writes the file: unseen until marked.
        auto other = Pool::open(folder / "varnolt.sqlite");
        other->write([](Connection& db) {
            db.execute("INSERT INTO voucher (text) VALUES ('från servern')");
        });
        settle();
        // The hooks of this pool see only its own connections, so the other pool's commit has gone
        // unnoticed.
        EXPECT_EQ(vouchers.values(), std::vector<int>{0});
    }
    pool->markChanged();
    ASSERT_TRUE(vouchers.waitForValues(2));
    ASSERT_TRUE(notes.waitForValues(2));
    // In memory nobody has written a voucher, so the value is fetched again and delivered as the
    // same 0.
    EXPECT_EQ(vouchers.values().back(), GetParam() == PoolKind::WalFile ? 1 : 0);
    EXPECT_EQ(notes.values(), (std::vector<int>{0, 0}));

    // Inside a write it takes effect with the commit.
    pool->write([&](Connection&) { pool->markChanged(); });
    // The transaction changed no row, so a third value can come only from the mark.
    ASSERT_TRUE(notes.waitForValues(3));
}

// A large value whose small part changes often is brought up to date from the tables that
// changed; a change to any other table it read, or to everything, fetches it whole.
TEST_P(ObservationTest, AnUpdatingObservationIsToldWhichOfItsTablesChanged)
{
    // These vectors have no lock of their own; after the start they are read only once settle()
    // has returned.
    std::vector<std::set<std::string>> told;
    std::vector<int> values;
    // Vouchers count as thousands and notes as units: 1002 is one voucher and two notes. This
    // shows in one number which part was brought up to date.
    auto handle =
        counting("SELECT (SELECT count(*) FROM voucher) * 1000 + (SELECT count(*) FROM note)")
            .removingDuplicates()
            .updating([&](Connection& db,
                          const std::shared_ptr<const int>& last,
                          const std::set<std::string>& changed) -> std::shared_ptr<const int> {
                // Returning null asks for a whole fetch. A change to notes alone is handled here:
                // from 1001 with two notes, 1001 / 1000 * 1000 + 2 gives 1002.
                told.push_back(changed);
                if (changed != std::set<std::string>{"note"})
                    return nullptr;
                const int notes = db.fetchOne<int>("SELECT count(*) FROM note").value();
                return std::make_shared<const int>(*last / 1000 * 1000 + notes);
            })
            .startShared(*pool, immediateExecutor(), [&](const std::shared_ptr<const int>& v) {
                values.push_back(*v);
            });

    // `fetches` counts whole fetches only, as the updating function does not go through the
    // counted query. The first note therefore changes the value to 1 while the count stays at 1.
    const struct
    {
        const char* sql;
        int value;
        int fetches;
    } steps[] = {
        {"INSERT INTO note DEFAULT VALUES", 1, 1},
        {"INSERT INTO auditEvent (summary) VALUES ('ingen läser den')", 1, 1},
        {"INSERT INTO voucher (text) VALUES ('Hyra')", 1001, 2},
        {"INSERT INTO note DEFAULT VALUES", 1002, 2},
        // Read by the last whole fetch only: still part of what the value depends on.
        {"INSERT INTO voucher (text) VALUES ('El')", 2002, 3},
    };

    for (const auto& step : steps) {
        SCOPED_TRACE(step.sql);
        write(step.sql);
        settle();
        EXPECT_EQ(values.back(), step.value);
        EXPECT_EQ(fetches, step.fetches);
    }
    // The audit event alone does not call the function. Nor is its table named after a voucher
    // insert, although the trigger writes to it in the same commit: only tables the value depends
    // on are listed.
    EXPECT_EQ(told,
              (std::vector<std::set<std::string>>{{"note"}, {"voucher"}, {"note"}, {"voucher"}}));
    // A mark does not say which tables changed, so the updating function is passed over and the
    // value fetched whole. It is still 2002 and is dropped as a duplicate.
    pool->markChanged();
    settle();
    EXPECT_EQ(fetches, 4);
    EXPECT_EQ(told.size(), 4u);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 1001, 1002, 2002}));
}

// A commit while a fetch runs counts only when the fetch read what it changed: under a stream of
// unrelated writes a long fetch must not start over and over.
TEST_P(ObservationTest, ACommitDuringAFetchRefetchesOnlyWhenTheFetchReadItsTable)
{
    if (GetParam() != PoolKind::WalFile)
        GTEST_SKIP() << "a single connection fetches while holding off the writes";
    std::atomic<bool> hold = false;
    std::promise<void> fetching;
    std::promise<void> release;
    auto handle = ValueObservation<int>([&](Connection& db) {
                      ++fetches;
                      const int count = db.fetchOne<int>("SELECT count(*) FROM voucher").value();
                      // Only the first fetch of a round stops here; exchange clears the flag, so a
                      // fetch that follows runs through. The count is read before the pause, so
                      // the write made meanwhile cannot be part of it.
                      if (hold.exchange(false)) {
                          fetching.set_value();
                          release.get_future().wait();
                      }
                      return count;
                  }).start(*pool, immediateExecutor(), [](int) {});

    const struct
    {
        const char* during;
        int fetches;
    } cases[] = {
        {"INSERT INTO note DEFAULT VALUES", 1},
        {"INSERT INTO voucher (text) VALUES ('El')", 2},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.during);
        // A promise can be used only once, so each round gets new ones. They are replaced after
        // the previous round has settled, when no fetch is using them.
        fetches = 0;
        fetching = {};
        release = {};
        hold = true;
        write("INSERT INTO voucher (text) VALUES ('Hyra')");
        // The fetch has now read its table and is waiting. Writing any earlier could let the
        // commit land before the fetch instead of during it.
        ASSERT_EQ(fetching.get_future().wait_for(generous), std::future_status::ready);
        write(c.during);
        release.set_value();
        settle();
        // One fetch for the first voucher, and a second only if the write during it was to the
        // voucher table.
        EXPECT_EQ(fetches, c.fetches);
    }
}

// The change signal also follows the pool's own writes, which the hooks have delivered already:
// only another connection's commit makes everything fetch again, and only once.
TEST_P(ObservationTest, MarkingChangedIfWrittenElsewhereRefetchesOnlyAfterAnotherConnection)
{
    Recorder<int> recorder;
    auto handle = counting("SELECT count(*) FROM voucher")
                      .start(*pool, immediateExecutor(), recorder.callback());
    write("INSERT INTO voucher (text) VALUES ('Hyra')");
    ASSERT_TRUE(recorder.waitForValues(2));
    settle();
    // Both commits so far went through this pool, so there is nothing to fetch again.
    EXPECT_FALSE(pool->markChangedIfWrittenElsewhere());
    settle();
    EXPECT_EQ(fetches, 2);
    // The rest needs a second pool on the same data, which only the file can have.
    if (GetParam() != PoolKind::WalFile)
        return;

    auto other = Pool::open(folder / "varnolt.sqlite");
    other->write([](Connection& db) { db.execute("INSERT INTO note DEFAULT VALUES"); });
    other->write([](Connection& db) { db.execute("INSERT INTO voucher (text) VALUES ('El')"); });
    // The pool's own write in between does not hide the other's commits.
    write("INSERT INTO fiscalYear (id) VALUES (2024)");
    settle();
    EXPECT_EQ(recorder.values(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(pool->markChangedIfWrittenElsewhere());
    ASSERT_TRUE(recorder.waitForLatest(2));
    settle();
    // The earlier call has taken account of the other pool's commits, so the same ones do not
    // count twice.
    EXPECT_FALSE(pool->markChangedIfWrittenElsewhere());
    settle();
    // The start, the pool's own voucher, and one fetch for both of the other pool's commits
    // together.
    EXPECT_EQ(fetches, 3);
}

TEST_P(ObservationTest, AFailedFetchEndsTheObservationWithItsError)
{
    Recorder<int> recorder;
    auto handle =
        ValueObservation<int>([](Connection& db) {
            const int count = db.fetchOne<int>("SELECT count(*) FROM voucher").value();
            // The first fetch finds an empty table and succeeds; the failure comes with the first
            // voucher, in a fetch started by a commit.
            if (count > 0) {
                db.execute("SELECT * FROM nowhere");
            }
            return count;
        }).start(*pool, immediateExecutor(), recorder.callback(), recorder.errorCallback());
    write("INSERT INTO voucher (text) VALUES ('Hyra')");
    ASSERT_TRUE(recorder.waitForErrors(1));
    settle();
    EXPECT_FALSE(handle.isActive());
    EXPECT_THROW(std::rethrow_exception(recorder.errors().front()), DatabaseError);

    write("INSERT INTO voucher (text) VALUES ('El')");
    settle();
    EXPECT_EQ(recorder.values(), std::vector<int>{0});
    // The observation has ended, so the second voucher brings neither a value nor another error.
    EXPECT_EQ(recorder.errors().size(), 1u);

    // A failing first fetch: thrown from start() without an error callback, delivered with one.
    auto failing = ValueObservation<int>(
        [](Connection& db) { return db.fetchOne<int>("SELECT x FROM nowhere").value(); });
    EXPECT_THROW(failing.start(*pool, immediateExecutor(), recorder.callback()), DatabaseError);
    auto ended =
        failing.start(*pool, immediateExecutor(), recorder.callback(), recorder.errorCallback());
    // The error arrives within start(), so no wait is needed. The handle returned has already
    // ended.
    EXPECT_EQ(recorder.errors().size(), 2u);
    EXPECT_FALSE(ended.isActive());
}

TEST_P(ObservationTest, ConcurrentWritesEndWithTheLastValue)
{
    Recorder<int> recorder;
    auto handle = counting("SELECT count(*) FROM voucher")
                      .removingDuplicates()
                      .start(*pool, immediateExecutor(), recorder.callback());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                write("INSERT INTO voucher (text) VALUES ('x')");
                // Reads compete with the fetches for the pool's connections while the writes go
                // on.
                pool->read([](Connection& db) { db.execute("SELECT count(*) FROM voucher"); });
            }
        });
    }
    for (auto& writer : writers) {
        // All writes must be done before settling, or the pool could come to rest between two of
        // them.
        writer.join();
    }
    settle();
    const auto values = recorder.values();
    ASSERT_FALSE(values.empty());
    // 4 threads with 25 inserts each give 100. How many values come before it is not fixed, since
    // commits close together may share a fetch, but an older count must not follow a newer one.
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST_P(ObservationTest, StartingInsideAWriteAndOutlivingThePoolAreSafe)
{
    Recorder<int> recorder;
    // The first value depends on the pool: a reader does not see the uncommitted voucher and gives
    // 0, while the single connection sees its own insert and gives 1. That is why the test waits
    // for the latest value and does not compare the whole list.
    ObservationHandle handle = pool->write([&](Connection& db) {
        db.execute("INSERT INTO voucher (text) VALUES ('Hyra')");
        return counting("SELECT count(*) FROM voucher")
            .start(*pool, immediateExecutor(), recorder.callback());
    });
    // The first fetch ran before the commit (on a reader, or inside the write on a single
    // connection); the commit then counts as a change.
    ASSERT_TRUE(recorder.waitForLatest(1));
    write("INSERT INTO voucher (text) VALUES ('El')");
    ASSERT_TRUE(recorder.waitForLatest(2));

    // The handle outlives the pool here: it stays active until cancelled, and cancelling must work
    // without the pool.
    pool.reset();
    EXPECT_TRUE(handle.isActive());
    handle.cancel();
}

TEST_P(ObservationTest, ThePoolMayBeDroppedFromADelivery)
{
    std::promise<void> dropped;
    // A second owner, released by the delivery. Whichever of the two resets comes last destroys
    // the pool, so it may end inside its own callback.
    auto keeper = pool;
    auto handle =
        counting("SELECT count(*) FROM voucher").start(*pool, immediateExecutor(), [&](int count) {
            // Skips the first value, 0, which start() delivers while the pool is still needed for
            // the write.
            if (count == 1) {
                keeper.reset();
                dropped.set_value();
            }
        });
    write("INSERT INTO voucher (text) VALUES ('Hyra')");
    pool.reset();
    ASSERT_EQ(dropped.get_future().wait_for(generous), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Pools,
                         ObservationTest,
                         ::testing::Values(PoolKind::WalFile, PoolKind::InMemory),
                         [](const auto& info) {
                             // Names the variants in the test output, which would otherwise be
                             // numbered 0 and 1.
                             return info.param == PoolKind::WalFile ? "WalFile" : "InMemory";
                         });

} // namespace
} // namespace varnolt::sqlite
