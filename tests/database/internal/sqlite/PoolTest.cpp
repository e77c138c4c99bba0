/*
 * Runs `Pool` against real SQLite files in temporary folders and against in-memory databases, and
 * checks what a caller can observe: committed rows, error codes and files on disk. Most tests
 * follow one path: open a pool, let `createVouchers` commit the schema, change rows through
 * `insertVoucher` inside a write callback, and count them with `voucherCount` through a read. The
 * locking tests open two pools on one file, so that SQLite's file lock is what separates the
 * writers. Tests that alter process-wide state, such as the working directory or the standard
 * input, put it back themselves.
 */
#include "database/internal/sqlite/Pool.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

#include "database/DatabaseError.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::sqlite {
namespace {

using namespace std::chrono_literals;
using varnolt::testing::TempDir;

Configuration withBusyTimeout(std::chrono::milliseconds timeout)
{
    Configuration configuration;
    configuration.busyTimeout = timeout;
    return configuration;
}

// Must run once per database and before `insertVoucher`: the tables are created without IF NOT
// EXISTS, and 2024 is the one fiscal year a voucher can refer to. A voucher for 1999 therefore
// breaks the foreign key, which two tests rely on.
void createVouchers(Pool& pool)
{
    pool.write([](Connection& db) {
        db.execute(R"(
            CREATE TABLE fiscalYear (id INTEGER PRIMARY KEY);
            CREATE TABLE voucher (id INTEGER PRIMARY KEY,
                                  fiscalYearId INTEGER NOT NULL REFERENCES fiscalYear (id),
                                  text TEXT NOT NULL);
            INSERT INTO fiscalYear (id) VALUES (2024);
        )");
    });
}

// Counts through `read`, so it sees committed rows only, even when called from inside a write
// callback. Without the voucher table it throws a `DatabaseError`.
int voucherCount(Pool& pool)
{
    return pool.read(
        [](Connection& db) { return db.fetchOne<int>("SELECT count(*) FROM voucher").value(); });
}

// Gives 0 when the file cannot be examined, so a caller should first know that its own side of the
// comparison is a real inode.
ino_t fileInode(const std::filesystem::path& file)
{
    // The `struct` keyword is required, because the function `stat` hides the type of the same
    // name.
    struct stat status
    {};

    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Takes a connection rather than a pool, so the row belongs to whatever transaction the caller has
// open.
void insertVoucher(Connection& db, const char* text)
{
    db.execute("INSERT INTO voucher (fiscalYearId, text) VALUES (2024, ?)", text);
}

TEST(PoolTest, AFilePoolIsWalWithTheSettingsOnEveryConnection)
{
    TempDir folder;
    auto pool = Pool::open(folder / "varnolt.sqlite", withBusyTimeout(10s));
    createVouchers(*pool);
    // The same callback runs through `write` and `read`, so both kinds of access are held to
    // identical settings. The timeout comes back in milliseconds: 10s is 10000.
    auto settings = [](Connection& db) {
        return std::tuple{db.fetchOne<std::string>("PRAGMA journal_mode").value(),
                          db.fetchOne<int>("PRAGMA foreign_keys").value(),
                          static_cast<int>(db.busyTimeout().count())};
    };
    EXPECT_EQ(pool->write(settings), std::tuple("wal", 1, 10000));
    EXPECT_EQ(pool->read(settings), std::tuple("wal", 1, 10000));
    // Checked while the pool is still open, since SQLite normally removes the -wal file when the
    // last connection closes.
    EXPECT_TRUE(std::filesystem::exists(folder / "varnolt.sqlite-wal"));

    // Foreign keys are enforced.
    EXPECT_THROW(pool->write([](Connection& db) {
        db.execute("INSERT INTO voucher (fiscalYearId, text) VALUES (1999, 'utan år')");
    }),
                 DatabaseError);
}

TEST(PoolTest, AWriteCommitsWhenItReturnsAndRollsBackWhenItThrows)
{
    TempDir folder;
    auto pool = Pool::open(folder / "varnolt.sqlite");
    createVouchers(*pool);
    // The callback's result is handed back by `write`. The first row of an empty table with an
    // INTEGER PRIMARY KEY gets id 1.
    const auto id = pool->write([](Connection& db) {
        EXPECT_TRUE(db.isInTransaction());
        insertVoucher(db, "Kontorsmaterial");
        return db.lastInsertRowId();
    });
    EXPECT_EQ(id, 1);
    // The callback's own exception must arrive with its type intact, and the row inserted before
    // it must be gone: the count stays 1, not 2.
    EXPECT_THROW(pool->write([](Connection& db) {
        insertVoucher(db, "Halvfärdig");
        throw std::runtime_error("stopped halfway");
    }),
                 std::runtime_error);
    EXPECT_EQ(voucherCount(*pool), 1);

    // Written data survives a new pool on the same file.
    pool.reset();
    EXPECT_EQ(voucherCount(*Pool::open(folder / "varnolt.sqlite")), 1);
}

TEST(PoolTest, ReadsRunInOneSnapshotBesideTheWriter)
{
    TempDir folder;
    auto pool = Pool::open(folder / "varnolt.sqlite");
    createVouchers(*pool);
    pool->write([&](Connection& db) {
        // The insert comes first so that there is an uncommitted row which the nested read could
        // wrongly count.
        insertVoucher(db, "inte klar");
        // A reader does not see the open write transaction.
        EXPECT_EQ(voucherCount(*pool), 0);
    });
    pool->read([&](Connection& db) {
        EXPECT_TRUE(db.isReadOnly());
        // This query fixes the snapshot at the latest, with one voucher committed so far. The
        // write below commits a second one while the read is open, yet the repeated count must
        // still give 1; only a new read gives 2.
        const int before = db.fetchOne<int>("SELECT count(*) FROM voucher").value();
        pool->write([](Connection& writer) { insertVoucher(writer, "under läsningen"); });
        EXPECT_EQ(db.fetchOne<int>("SELECT count(*) FROM voucher"), before);
    });
    EXPECT_EQ(voucherCount(*pool), 2);
}

TEST(PoolTest, AWriteInsideAWriteIsRefused)
{
    auto pool = Pool::openInMemory();
    createVouchers(*pool);
    // The outer callback does not catch the error, so it leaves both writes and the outer
    // transaction ends too. Were it left open, the write below could not succeed.
    EXPECT_THROW(pool->write([&](Connection&) { pool->write([](Connection&) {}); }),
                 std::logic_error);
    // The pool is usable afterwards.
    pool->write([](Connection& db) { insertVoucher(db, "efteråt"); });
    EXPECT_EQ(voucherCount(*pool), 1);
}

TEST(PoolTest, WriteWithoutTransactionCanSwitchForeignKeysAroundAMigration)
{
    TempDir folder;
    auto pool = Pool::open(folder / "varnolt.sqlite");
    createVouchers(*pool);
    pool->writeWithoutTransaction([](Connection& db) {
        EXPECT_FALSE(db.isInTransaction());
        db.execute("PRAGMA foreign_keys = OFF");
        db.execute(
            "BEGIN IMMEDIATE; INSERT INTO voucher (fiscalYearId, text) VALUES (1999, 'x'); COMMIT");
        // The check lists the rowid of each violating row: the 1999 voucher is the first in its
        // table, hence 1.
        EXPECT_EQ(db.fetchAll<int>("SELECT rowid FROM pragma_foreign_key_check"),
                  std::vector<int>{1});
        db.execute("DELETE FROM voucher; PRAGMA foreign_keys = ON");
    });
    EXPECT_EQ(pool->write([](Connection& db) { return db.fetchOne<int>("PRAGMA foreign_keys"); }),
              1);
}

TEST(PoolTest, TwoPoolsOnOneFileWaitForEachOthersWriteLock)
{
    TempDir folder;
    const auto file = folder / "varnolt.sqlite";
    auto app = Pool::open(file, withBusyTimeout(10s));
    auto server = Pool::open(file, withBusyTimeout(10s));
    createVouchers(*app);

    // Set only after the insert has run, when the write lock is certainly held.
    std::promise<void> appHoldsTheLock;
    std::promise<void> appMayCommit;
    std::thread appWriter([&] {
        app->write([&](Connection& db) {
            insertVoucher(db, "från appen");
            appHoldsTheLock.set_value();
            appMayCommit.get_future().wait();
        });
    });
    appHoldsTheLock.get_future().wait();

    // Separates a server thread that has not been scheduled yet from one that is held up in
    // `write`; without it the timeout below could pass for the wrong reason.
    std::atomic<bool> serverStarted = false;
    auto serverWrite = std::async(std::launch::async, [&] {
        serverStarted = true;
        server->write([](Connection& db) { insertVoucher(db, "från servern"); });
    });
    while (!serverStarted) {
        std::this_thread::yield();
    }
    // While the app holds the lock the server's write cannot have finished; give it time to meet
    // the lock (the test holds either way).
    EXPECT_EQ(serverWrite.wait_for(100ms), std::future_status::timeout);
    // The 100 ms spent waiting are far below the server's 10 s busy timeout, so it is still trying
    // when the commit frees the lock.
    appMayCommit.set_value();
    appWriter.join();
    // `get` rethrows whatever the server's write threw, so giving up on the lock would show here.
    EXPECT_NO_THROW(serverWrite.get());
    EXPECT_EQ(voucherCount(*app), 2);
}

TEST(PoolTest, WithoutABusyTimeoutALockedWriteFailsAtOnce)
{
    TempDir folder;
    auto app = Pool::open(folder / "varnolt.sqlite");
    auto server = Pool::open(folder / "varnolt.sqlite");
    createVouchers(*app);
    // The nested write runs on the same thread, and the lock is freed only after this callback
    // returns. Waiting could never help, so the server has to fail with SQLITE_BUSY.
    app->write([&](Connection& db) {
        insertVoucher(db, "låser");
        EXPECT_THAT([&] { server->write([](Connection& other) { insertVoucher(other, "x"); }); },
                    ::testing::Throws<DatabaseError>(
                        ::testing::Property(&DatabaseError::code, SQLITE_BUSY)));
    });
    EXPECT_EQ(voucherCount(*server), 1);
}

TEST(PoolTest, AReadOnlyDatabaseRefusesWrites)
{
    TempDir folder;
    const auto file = folder / "varnolt.sqlite";
    // The temporary pool creates the file and is closed at the end of this statement, before the
    // read-only pools open it.
    createVouchers(*Pool::open(file));

    Configuration readOnly;
    readOnly.readOnly = true;
    // Both pools are opened before the first round, so the two read-only ways of opening coexist
    // on the file.
    for (const auto& pool : {Pool::openSingle(file, readOnly), Pool::open(file, readOnly)}) {
        EXPECT_EQ(voucherCount(*pool), 0);
        try {
            pool->write([](Connection& db) { insertVoucher(db, "förbjuden"); });
            FAIL() << "a read-only database accepted a write";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), SQLITE_READONLY);
            EXPECT_EQ(error.errorMessage(), "attempt to write a readonly database");
        }
    }
    EXPECT_EQ(voucherCount(*Pool::open(file)), 0);
}

TEST(PoolTest, OpeningFailuresAreDatabaseErrors)
{
    TempDir folder;
    Configuration readOnly;
    readOnly.readOnly = true;
    EXPECT_THAT([&] { Pool::openSingle(folder / "saknas.sqlite", readOnly); },
                ::testing::Throws<DatabaseError>(::testing::Property(
                    &DatabaseError::detail,
                    ::testing::StrEq("SQLite error 14: unable to open database file"))));
    EXPECT_FALSE(std::filesystem::exists(folder / "saknas.sqlite"));

    // 4096 bytes without an SQLite header: the file exists and can be read, but is no database.
    varnolt::testing::writeFile(folder / "text.sqlite", std::string(4096, 'x'));
    // A function pointer carries no default arguments, so the configuration is passed explicitly.
    for (auto open : {&Pool::open, &Pool::openSingle}) {
        EXPECT_THAT([&] { open(folder / "text.sqlite", Configuration{}); },
                    ::testing::Throws<DatabaseError>(
                        ::testing::Property(&DatabaseError::code, SQLITE_NOTADB)));
    }
}

TEST(PoolTest, APathIsAlwaysTheFileItNames)
{
    // Relative names that SQLite would otherwise read as a URI or as no file at all.
    TempDir folder;
    // The working directory belongs to the whole process; it is restored before the temporary
    // folder is removed.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // Read as URIs, the first name would be a database in memory and the second a file called "a
    // b.sqlite"; the third is SQLite's own name for a database in memory.
    for (const char* name : {"file:kopia.sqlite?mode=memory", "file:a%20b.sqlite", ":memory:"}) {
        SCOPED_TRACE(name);
        {
            auto pool = Pool::openSingle(name, Configuration{});
            createVouchers(*pool);
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name));
        // The first pool is closed by now, so a count of 0 means the voucher table was found on
        // disk. A database in memory would have lost it, and the count would throw.
        auto reopened = Pool::openSingle(name, Configuration{});
        EXPECT_EQ(voucherCount(*reopened), 0);
    }
    std::filesystem::current_path(previous);
    EXPECT_THROW(Pool::openSingle("", Configuration{}), DatabaseError);
}

TEST(PoolTest, InMemoryPoolsArePrivate)
{
    auto first = Pool::openInMemory();
    auto second = Pool::openInMemory();
    createVouchers(*first);
    first->write([](Connection& db) { insertVoucher(db, "i minnet"); });
    EXPECT_EQ(voucherCount(*first), 1);
    // The second pool has no voucher table at all, so the count fails rather than giving 0.
    EXPECT_THROW(voucherCount(*second), DatabaseError);
    EXPECT_EQ(first->read([](Connection& db) { return db.fetchOne<int>("PRAGMA foreign_keys"); }),
              1);
}

TEST(PoolTest, BackupCopiesTheWholeDatabaseFromOneSnapshot)
{
    TempDir folder;
    auto pool = Pool::open(folder / "varnolt.sqlite");
    createVouchers(*pool);
    pool->write([](Connection& db) {
        for (int i = 0; i < 500; ++i) {
            insertVoucher(db, "rad");
        }
    });

    // Into a file: a database of its own, readable read-only, and closed afterwards.
    const auto copy = folder / "Backups" / "varnolt-kopia.sqlite";
    // SQLite creates a missing file but not a missing folder.
    std::filesystem::create_directories(copy.parent_path());
    pool->backup(copy);
    // Row 501 is committed after the file copy, so the file must hold 500 while the later copy
    // into `target` holds 501.
    pool->write([](Connection& db) { insertVoucher(db, "efter kopian"); });
    Configuration readOnly;
    readOnly.readOnly = true;
    EXPECT_EQ(voucherCount(*Pool::openSingle(copy, readOnly)), 500);

    // Into a connection, also from an in-memory database.
    Connection target = Connection::openInMemory();
    pool->backup(target);
    EXPECT_EQ(target.fetchOne<int>("SELECT count(*) FROM voucher"), 501);

    auto memory = Pool::openInMemory();
    createVouchers(*memory);
    const auto fromMemory = folder / "minne.sqlite";
    memory->backup(fromMemory);
    EXPECT_EQ(voucherCount(*Pool::open(fromMemory)), 0);
    // No voucher was inserted, so the count of 0 shows only that the table was copied; the fiscal
    // year shows that rows are copied too.
    EXPECT_EQ(Pool::open(fromMemory)->read([](Connection& db) {
        return db.fetchOne<int>("SELECT count(*) FROM fiscalYear");
    }),
              1);
}

// The descriptor that holds a file's locks is made at the first lock. With the standard input
// closed by then, the lowest free number is 0; the holder must not take it (a read or write meant
// for the stream would reach the books), as SQLite's own opens refuse it.
TEST(PoolTest, TheLockHolderNeverTakesAStandardStreamsNumber)
{
    TempDir folder;
    const auto file = folder / "varnolt.sqlite";
    // Opened while the standard input still holds number 0, so the database file itself gets
    // another number.
    Connection db = Connection::open(file);
    // Keeps the standard input under a number of at least 3, clear of the standard streams. If it
    // was already closed the call gives -1, and the test stops before closing anything.
    const int input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(input, 3);
    ::close(0);
    db.execute("CREATE TABLE voucher (id INTEGER PRIMARY KEY)");
    db.execute("INSERT INTO voucher DEFAULT VALUES");

    struct stat atZero
    {};

    // Looked up before `dup2` replaces whatever sits at 0, and asserted after the stream is back.
    // A failing `fstat` means that nothing took the number.
    const bool zeroIsTheBooks = ::fstat(0, &atZero) == 0 && atZero.st_ino == fileInode(file);
    ::dup2(input, 0);
    ::close(input);
    EXPECT_FALSE(zeroIsTheBooks);
    EXPECT_EQ(db.fetchOne<int>("SELECT count(*) FROM voucher"), 1);
}

} // namespace
} // namespace varnolt::sqlite
