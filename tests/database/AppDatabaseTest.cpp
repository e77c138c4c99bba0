/*
 * Tests how a company's database is opened, created, upgraded, backed up and shared between
 * processes, against real files in a temporary folder. Most tests shape a folder first, often with
 * makeDatabase stopping at an early migration, then open it with AppDatabase and look at both the
 * tables and the files left on disk. Time comes from a fake clock, so names and timestamps can be
 * compared exactly. The last part starts helper programs and passes change signals through a
 * shared runtime folder; there an observer has to be listening before anything is announced.
 */
#include "database/AppDatabase.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/AttachmentStore.h"
#include "database/CompanyLibrary.h"
#include "database/DatabaseError.h"
#include "database/Migrations.h"
#include "database/UnfinishedFiles.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Observation.h"
#include "database/internal/sqlite/Pool.h"
#include "platform/AppInfo.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. SignalHelper copies the variables from it for the
// program it starts.
extern char** environ;

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using ::varnolt::testing::FakeClock;
using ::varnolt::testing::permissionBits;
using ::varnolt::testing::ScopedUmask;
using ::varnolt::testing::TempDir;
using ::varnolt::testing::ThrowsCase;
using ::varnolt::testing::ThrowsMessage;
using ::varnolt::testing::utc;
using ::varnolt::testing::writeFile;

constexpr std::string_view fourth = "004_attachments_and_templates";

using testing::namesIn;

// Reads through the handle's own writer connection, which matters for settings such as
// foreign_keys that SQLite keeps per connection. A query without a row throws from value().
template <typename T>
T readOne(const AppDatabase& database, std::string_view sql)
{
    return AppDatabaseAccess::writer(database).read(
        [&](sqlite::Connection& connection) { return connection.fetchOne<T>(sql).value(); });
}

std::vector<std::string> completed(const AppDatabase& database)
{
    return AppDatabaseAccess::writer(database).read(
        [](sqlite::Connection& connection) { return completedMigrations(connection); });
}

// Goes by position in the migration list. A count past its end throws from at() instead of giving
// a shorter list that might match by chance.
std::vector<std::string> firstMigrationIds(std::size_t count)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(migrations().at(i).id);
    }
    return ids;
}

// Counts deliveries; tests wait for a count with a generous limit instead of sleeping.
class Deliveries
{
public:
    // The callback keeps a pointer to this object, so it must outlive the observation; the tests
    // declare it first, and locals are destroyed in reverse order.
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
        };
    }

    // The count is tested before waiting, so a delivery that came earlier is not missed. False
    // means that the time ran out; more deliveries than asked for also pass.
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// The values an observation delivered, in order.
class Values
{
public:
    void add(std::int64_t value)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
        m_changed.notify_all();
    }

    // Waits for a value and not for a number of deliveries, so it does not matter whether several
    // changes arrive as one or the same value comes twice.
    bool waitForLast(std::int64_t value)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return !m_values.empty() && m_values.back() == value;
        });
    }

    // Returns a copy made under the lock, so the caller can compare it while deliveries continue.
    std::vector<std::int64_t> values()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::int64_t> m_values;
};

// The observation lasts as long as the returned handle, and writes into `values` by reference. The
// caller therefore declares `values` before the handle, so that it goes last.
sqlite::ObservationHandle observeAuditCount(const AppDatabase& database, Values& values)
{
    return sqlite::ValueObservation<std::int64_t>([](sqlite::Connection& connection) {
               return connection.fetchOne<std::int64_t>("SELECT count(*) FROM auditEvent").value();
           })
        .start(AppDatabaseAccess::writer(database),
               sqlite::immediateExecutor(),
               [&values](std::int64_t count) { values.add(count); });
}

class AppDatabaseTest : public ::testing::Test
{
protected:
    // The members below build their paths on this one and are initialised in the order they stand,
    // so it has to come first; `environment` likewise needs `runtime`.
    TempDir temp;
    FakeClock clock{utc("2026-03-05 14:15:03.250")};
    // The user's runtime folder exists, as the session manager makes it.
    fs::path runtime = [this] {
        fs::create_directories(temp / "run");
        return temp / "run";
    }();
    Environment environment = Environment::fromValues(
        {{"XDG_RUNTIME_DIR", runtime.string()}, {"TMPDIR", (temp / "tmp").string()}});
    // Only a path: nothing is created here, so a test chooses between a folder that is not there
    // and one filled by makeDatabase.
    fs::path company = temp / "Företag" / "8F0C2A1E-5B3D-4C6A-9E7F-0123456789AB";

    // A company database that has applied the migrations up to `upTo` only, with a company row.
    void makeDatabase(const fs::path& folder, std::string_view upTo)
    {
        fs::create_directories(folder);
        auto connection = sqlite::Connection::open(folder / "varnolt.sqlite");
        // The journal mode is stored in the file, so opening it later finds a database that is
        // already in WAL.
        connection.execute("PRAGMA journal_mode = WAL");
        migrate(connection, upTo);
        // The row is what later shows that a backup or an upgrade kept the data, by reading the
        // name back as "Firma".
        connection.execute(R"(
            INSERT INTO company (id, name, organizationNumber, legalForm, accountingMethod,
                vatPeriod, hasFTax)
            VALUES (X'01', 'Firma', '5566778899', 'limitedCompany', 'cash', 'quarter', 1))");
    }
};

// An empty variable counts as unset and falls through to the next source, while a single space is
// taken as a real, relative path and resolved against the working directory.
TEST(AppDatabaseDataRootTest, ComesFromTheEnvironmentOrTheUserDataFolder)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string, std::less<>> values;
        fs::path expected;
    };

    const Case cases[] = {
        {"set", {{"VARNOLT_DATA_DIRECTORY", "/srv/böcker"}}, "/srv/böcker"},
        {"empty", {{"VARNOLT_DATA_DIRECTORY", ""}, {"XDG_DATA_HOME", "/d"}}, "/d/Varnolt"},
        {"unset", {{"HOME", "/home/anna"}}, "/home/anna/.local/share/Varnolt"},
        {"a blank, relative", {{"VARNOLT_DATA_DIRECTORY", " "}}, fs::current_path() / " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppDatabase::directory(Environment::fromValues(c.values)), c.expected);
    }
}

TEST_F(AppDatabaseTest, OpeningANewFolderCreatesTheSchemaAndUnderlagButNoBackups)
{
    const auto database = AppDatabase::onDisk(company, clock);

    EXPECT_TRUE(fs::is_regular_file(company / "varnolt.sqlite"));
    EXPECT_TRUE(fs::is_directory(company / "Underlag"));
    EXPECT_FALSE(fs::exists(company / "Backups"));
    EXPECT_EQ(database.attachmentsDirectory(), company / "Underlag");
    EXPECT_EQ(completed(database), firstMigrationIds(migrations().size()));
    EXPECT_EQ(readOne<std::string>(database, "PRAGMA journal_mode"), "wal");
    // Another process may hold the write lock, so the connection waits up to this long for it
    // before giving up.
    EXPECT_EQ(AppDatabaseAccess::writer(database).read(
                  [](sqlite::Connection& connection) { return connection.busyTimeout(); }),
              std::chrono::seconds(10));
    EXPECT_EQ(readOne<std::int64_t>(database, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(readOne<std::int64_t>(database, "SELECT count(*) FROM company"), 0);
}

TEST_F(AppDatabaseTest, ReopeningACurrentDatabaseWritesNothing)
{
    (void)AppDatabase::onDisk(company, clock);
    const auto before = testing::readFile(company / "varnolt.sqlite");
    {
        const auto database = AppDatabase::onDisk(company, clock);
        std::error_code error;
        // With an error code, a missing file gives the largest possible size, not zero. The
        // comparison therefore also requires the log to exist while the database is open.
        EXPECT_EQ(fs::file_size(company / "varnolt.sqlite-wal", error), 0u);
    }
    // Compared after the handle is closed, so that a write held back in the log would have reached
    // the file by now.
    EXPECT_EQ(testing::readFile(company / "varnolt.sqlite"), before);
    EXPECT_FALSE(fs::exists(company / "Backups"));
}

TEST_F(AppDatabaseTest, ABehindDatabaseIsBackedUpOnceThenMigrated)
{
    // Four migrations are applied, which leaves everything from index 4 on to be done by the
    // opening below.
    makeDatabase(company, fourth);

    OpeningProgress progress;
    const auto database = AppDatabase::onDisk(company, clock, &progress);
    // The backup, its check, each migration applied and the guards' check are a step each, named
    // in the order they end.
    std::vector<UpgradeStep> plan{{UpgradeStep::Kind::backup}, {UpgradeStep::Kind::backupCheck}};
    // With six migrations, for example, indexes 4 and 5 remain, and the plan has 2 + 2 + 1 = 5
    // steps.
    for (std::size_t i = 4; i < migrations().size(); ++i)
        plan.push_back({UpgradeStep::Kind::migration, migrations()[i].id});
    plan.push_back({UpgradeStep::Kind::guardsCheck});
    EXPECT_EQ(progress.plan, plan);
    EXPECT_EQ(progress.steps, static_cast<int>(plan.size()));
    EXPECT_EQ(progress.done, static_cast<int>(plan.size()));

    // Named after the first migration it comes before: the books as they were before 005.
    const std::string name = "varnolt-2026-03-05T141503-före-" + migrations()[4].id + ".sqlite";
    // The clock stands at 14:15:03.250, and the name keeps whole seconds.
    ASSERT_EQ(namesIn(company / "Backups"), std::vector<std::string>{name});
    EXPECT_EQ(completed(database), firstMigrationIds(migrations().size()));

    // The backup is the database as it was: four migrations and the company.
    {
        const auto backup = AppDatabase::openReadOnly(company / "Backups" / name, clock);
        EXPECT_EQ(completed(backup), firstMigrationIds(4));
        EXPECT_EQ(readOne<std::string>(backup, "SELECT name FROM company"), "Firma");
    }
    // Reading a WAL database can leave its log and shared-memory index beside it. They are removed
    // so that the listing at the end shows backups alone; removing a file that is not there is no
    // error.
    fs::remove(company / "Backups" / (name + "-wal"));
    fs::remove(company / "Backups" / (name + "-shm"));

    // Now current: another opening makes no second backup and has no steps to count.
    clock.advance(std::chrono::hours(1));
    // The clock has moved an hour, so a second backup would get another name and show up in the
    // listing instead of replacing the first.
    OpeningProgress current;
    (void)AppDatabase::onDisk(company, clock, &current);
    EXPECT_EQ(current.steps, 0);
    EXPECT_TRUE(current.plan.empty());
    EXPECT_EQ(namesIn(company / "Backups"), std::vector<std::string>{name});
}

// The moments of the backup before an upgrade at which the opening program is killed.
enum class BackupMoment { fileMade, halfWritten, named };

// One case per moment, so that the three copies of a large file run side by side.
class AppDatabaseKilledBackupTest : public AppDatabaseTest,
                                    public ::testing::WithParamInterface<BackupMoment>
{};

// A kill at any moment of the backup before an upgrade leaves either no file or a sound one under
// a backup's name, and the next opening removes what the killed copy left behind.
TEST_P(AppDatabaseKilledBackupTest, ABackupKilledMidCopyLeavesNoBrokenBackup)
{
    // A separate program does the opening, because it has to be killed outright, without
    // destructors or other clean-up.
    const fs::path backups = company / "Backups";
    // Files under a hidden name are the copy in progress. The error codes matter, as the folder
    // may not exist yet and entries can vanish while the other program works.
    const auto copyFiles = [&] {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator entry(backups, error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().filename().string().starts_with("."))
                files.push_back(entry->path());
        }
        return files;
    };
    const auto isBackupName = [](const fs::path& file) {
        const std::string name = file.filename().string();
        return name.starts_with("varnolt-") && name.ends_with(".sqlite");
    };

    struct Point
    {
        const char* name;
        std::function<bool(std::uintmax_t sourceSize)> reached;
    };

    const Point points[] = {
        {"the copy's file is made",
         [&](std::uintmax_t) {
             return !copyFiles().empty();
         }},
        {"the copy is half written",
         [&](std::uintmax_t sourceSize) {
             for (const fs::path& file : copyFiles()) {
                 std::error_code error;
                 const std::uintmax_t size = fs::file_size(file, error);
                 // The copy's own journal is hidden too and must not be mistaken for it. With a
                 // source of about 32 MB, the point is reached once the copy passes 16 MB.
                 if (!error && !file.string().ends_with("-journal") && size > sourceSize / 2)
                     return true;
             }
             return false;
         }},
        {"the backup has its name",
         [&](std::uintmax_t) {
             std::error_code error;
             for (fs::directory_iterator entry(backups, error), end; !error && entry != end;
                  entry.increment(error)) {
                 if (isBackupName(entry->path()))
                     return true;
             }
             return false;
         }},
    };
    // The enumerators serve as indexes into the array, so both must keep the same order.
    const Point& point = points[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(point.name);
    makeDatabase(company, fourth);
    {
        // Enough pages that the copy takes a while. Written without waiting for the disk: the
        // copy is what is tested, not how the file was made.
        auto connection = sqlite::Connection::open(company / "varnolt.sqlite");
        connection.execute("PRAGMA synchronous = OFF");
        connection.execute("CREATE TABLE padding (bytes BLOB)");
        // 2000 rows of 16384 random bytes make about 32 MB, enough for the polling to catch the
        // copy midway.
        connection.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 2000) INSERT INTO padding SELECT randomblob(16384) FROM n");
        // Moves the rows from the log into the main file. Without it the size read below would
        // miss them, and "half written" would be reached far too early.
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const std::uintmax_t sourceSize = fs::file_size(company / "varnolt.sqlite");

    // The opening program's data root is the one this company lies in, where it notes its
    // temporary copy.
    const testing::ScopedVariable dataRoot("VARNOLT_DATA_DIRECTORY", temp.path().string());
    testing::ChildProcess opening(VARNOLT_POST_VOUCHERS, {company.string(), "0"});
    // Polls without a pause, since the moments are short. It also stops if the program ends by
    // itself; the checks below hold in that case as well.
    testing::eventually([&] { return point.reached(sourceSize) || opening.ended(); },
                        std::chrono::seconds(60),
                        std::chrono::milliseconds(0));
    opening.kill();

    // No backup at all is a valid outcome: a missing folder sets the error and the loop is
    // skipped. What does carry a backup's name must be whole.
    std::error_code error;
    for (fs::directory_iterator entry(backups, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!isBackupName(entry->path()))
            continue;
        SCOPED_TRACE(entry->path().filename().string());
        auto backup = sqlite::Connection::open(entry->path());
        EXPECT_EQ(backup.fetchOne<std::string>("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(backup.fetchOne<std::string>("SELECT name FROM company"), "Firma");
    }
    // What the next program's start does: the killed copy's noted temporary goes.
    unfinished::removeLeftovers(temp.path());
    EXPECT_TRUE(copyFiles().empty());
}

// The names become part of the test's name, where GoogleTest allows letters, digits and
// underscores but no spaces, so the readable texts above cannot be used.
std::string momentName(const ::testing::TestParamInfo<BackupMoment>& info)
{
    switch (info.param) {
    case BackupMoment::fileMade:
        return "FileMade";
    case BackupMoment::halfWritten:
        return "HalfWritten";
    case BackupMoment::named:
        return "Named";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(EveryMoment,
                         AppDatabaseKilledBackupTest,
                         ::testing::Values(BackupMoment::fileMade,
                                           BackupMoment::halfWritten,
                                           BackupMoment::named),
                         momentName);

TEST_F(AppDatabaseTest, BackupNamesCarryTheUTCTimeToTheSecond)
{
    // The fraction is cut off, not rounded: 03.999 stays 03.
    EXPECT_EQ(AppDatabase::backupFilename(utc("2026-03-05 14:15:03.999"), fourth),
              "varnolt-2026-03-05T141503-före-004_attachments_and_templates.sqlite");
    EXPECT_EQ(AppDatabase::backupFilename(utc("2027-01-02 03:04:05"), "001_initial"),
              "varnolt-2027-01-02T030405-före-001_initial.sqlite");
}

// Only files named as our backups are counted and pruned; whatever else lies in "Backups" is the
// user's and stays.
TEST_F(AppDatabaseTest, PruningKeepsTheFiveNewestBackupsAndLeavesOtherFilesAlone)
{
    makeDatabase(company, fourth);
    const fs::path backups = company / "Backups";
    fs::create_directories(backups);
    // Five old backups, from the 1st to the 5th of January. The opening adds a sixth, so one has
    // to go.
    const std::vector<std::string> older{
        "varnolt-2026-01-01T080000-före-003_ledger_invariants.sqlite",
        "varnolt-2026-01-02T080000-före-003_ledger_invariants.sqlite",
        "varnolt-2026-01-03T080000-före-003_ledger_invariants.sqlite",
        "varnolt-2026-01-04T080000-före-004_attachments_and_templates.sqlite",
        "varnolt-2026-01-05T080000-före-004_attachments_and_templates.sqlite",
    };
    // Each name misses the pattern somewhere: another prefix or ending, no timestamp, or a suffix
    // after the extension.
    const std::vector<std::string> others{
        "kopia.SQLITE",
        "varnolt-x.sqlite-wal",
        "zz.sqlite",
        "varnolt-gammal.sqlite",
        "varnolt-2026-01-01T080000-före-003_ledger_invariants.sqlite-shm",
        "aaa.sqlite",
    };
    for (const auto& name : older) {
        writeFile(backups / name, "old");
    }
    for (const auto& name : others) {
        writeFile(backups / name, "mine");
    }
    // A folder with a backup's name is not a backup either.
    fs::create_directories(backups / "varnolt-2020-01-01T000000-före-001_initial.sqlite");

    (void)AppDatabase::onDisk(company, clock);

    std::set<std::string> expected(others.begin(), others.end());
    // The oldest, from the 1st of January, is skipped here because it is the one pruned. The
    // folder from 2020 would sort before it, so it would be the first to go if folders counted.
    expected.insert(older.begin() + 1, older.end());
    expected.insert("varnolt-2026-03-05T141503-före-" + migrations()[4].id + ".sqlite");
    expected.insert("varnolt-2020-01-01T000000-före-001_initial.sqlite");
    const auto names = namesIn(backups);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

TEST_F(AppDatabaseTest, AFailedBackupLeavesTheDatabaseUnmigrated)
{
    makeDatabase(company, fourth);
    // With a file in the way the folder cannot be made, so the failure comes before the first
    // migration; the check below finds the same four as before.
    writeFile(company / "Backups", "a file where the folder should be");

    EXPECT_THROW(AppDatabase::onDisk(company, clock), fs::filesystem_error);

    auto connection = sqlite::Connection::open(company / "varnolt.sqlite");
    // An upgrade that went ahead without its backup would show more than four here.
    EXPECT_EQ(completedMigrations(connection), firstMigrationIds(4));
}

TEST_F(AppDatabaseTest, TheBooksAreTheOwnersAloneWhateverTheUmask)
{
    // A umask of 0 takes nothing away and 022 leaves files readable by others, so the strict modes
    // below can only come from the code that creates the files.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const fs::path root = temp / ("root-" + std::to_string(mask)) / "Varnolt";
        const fs::path behind = temp / ("behind-" + std::to_string(mask));
        // Made before the umask changes, as the test looks at what the upgrade creates in this
        // folder, not at how the old database came about.
        makeDatabase(behind, fourth);
        ScopedUmask umask(mask);

        // A new company: the data root and every folder down to "Underlag", the database with
        // its log and shared memory, a stored document.
        const CompanyLibrary library(root, clock);
        const std::string id = library.create();
        const fs::path folder = library.folder(id);
        {
            const auto database = library.open(id);
            const std::vector<std::uint8_t> bytes{'%', 'P', 'D', 'F'};
            const auto stored = database.importAttachment(bytes, "kvitto.pdf", UniformType::pdf());
            for (const auto& made : {root, root / "Företag", folder, folder / "Underlag"}) {
                EXPECT_EQ(permissionBits(made), 0700u) << made;
            }
            // Checked while the handle is open, since SQLite normally removes the log and the
            // shared memory when the last connection closes.
            for (const char* name :
                 {"varnolt.sqlite", "varnolt.sqlite-wal", "varnolt.sqlite-shm"}) {
                EXPECT_EQ(permissionBits(folder / name), 0600u) << name;
            }
            // The stored document cannot be written to even by its owner.
            EXPECT_EQ(permissionBits(database.fileURL(stored.attachment)), 0400u);
        }
        // The library's own files: the active company and the switches.
        library.setActiveId(id);
        library.setAllowsAIAccess(true);
        for (const char* name : {"aktivt.txt", "ai-åtkomst.txt"}) {
            EXPECT_EQ(permissionBits(root / "Företag" / name), 0600u) << name;
        }
        // A database copy.
        library.open(id).backup(temp / ("kopia-" + std::to_string(mask) + ".sqlite"));
        EXPECT_EQ(permissionBits(temp / ("kopia-" + std::to_string(mask) + ".sqlite")), 0600u);

        // A migration's backup.
        {
            const auto database = AppDatabase::onDisk(behind, clock);
            EXPECT_EQ(permissionBits(behind / "Backups"), 0700u);
            const auto backups = namesIn(behind / "Backups");
            // An assertion that ends the test, because front() on an empty list would be
            // undefined.
            ASSERT_EQ(backups.size(), 1u);
            EXPECT_EQ(permissionBits(behind / "Backups" / backups.front()), 0600u);
        }

        // The temporary folder of a database in memory.
        const auto inMemory = AppDatabase::inMemory(environment, clock);
        EXPECT_EQ(permissionBits(inMemory.attachmentsDirectory()), 0700u);
    }
}

// A newer version's database must stay as that version left it: opening it here would switch it
// to WAL, back it up, migrate it or write into tables whose meaning has changed.
TEST_F(AppDatabaseTest, ADatabaseOfANewerVersionIsRefusedAndLeftUntouched)
{
    struct Case
    {
        // Also the name of the case's folder, so the cases do not share files.
        const char* name;
        // The last migration of ours it has applied besides the newer one.
        std::string_view upTo;
        std::string_view journalMode;
    };

    const Case cases[] = {
        {"current otherwise", migrations().back().id, "wal"},
        {"behind otherwise", fourth, "wal"},
        {"not in WAL", migrations().back().id, "delete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp / c.name;
        const fs::path file = folder / "varnolt.sqlite";
        fs::create_directories(folder);
        {
            auto connection = sqlite::Connection::open(file);
            // Set before migrating, so that the file is in this mode when it is opened; the
            // "delete" case shows whether an attempt switches it to WAL.
            connection.execute("PRAGMA journal_mode = " + std::string(c.journalMode));
            migrate(connection, c.upTo);
            connection.execute(
                "INSERT INTO appliedMigration (id) VALUES ('999_from_a_newer_version')");
            // Closed before the bytes are read, as closing the last connection brings the log's
            // content into the main file. Otherwise a later close could change the file and look
            // like a write by the refused opening.
            connection.close();
        }
        const auto bytes = testing::readFile(file);

        EXPECT_THAT([&] { (void)AppDatabase::onDisk(folder, clock); },
                    ThrowsCase<StoreError>(StoreError::DatabaseTooNew{}));
        // A second attempt after the first refusal gets the same answer, and this time its wording
        // is compared.
        EXPECT_THAT(
            [&] { (void)AppDatabase::onDisk(folder, clock); },
            ThrowsMessage<StoreError>("Databasen är skapad av en nyare version av Varnolt och "
                                      "kan inte öppnas här. Uppdatera programmet."));

        EXPECT_EQ(testing::readFile(file), bytes);
        // No backup, no "Underlag", not even SQLite's empty log or shared-memory index.
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"varnolt.sqlite"});

        // Migrating it directly is refused as well, before any write.
        auto connection = sqlite::Connection::open(file);
        EXPECT_THAT([&] { migrate(connection); },
                    ThrowsCase<StoreError>(StoreError::DatabaseTooNew{}));
        // SQLite counts the rows this connection has changed since it was opened, so zero shows
        // that nothing was written and then taken back either.
        EXPECT_EQ(connection.fetchOne<std::int64_t>("SELECT total_changes()"), 0);
        connection.close();
        EXPECT_EQ(testing::readFile(file), bytes);
    }

    // The company library opens companies the same way.
    const CompanyLibrary library(temp / "Varnolt", clock);
    const std::string id = library.create();
    {
        // The library has just made a complete, current database; the one extra migration id is
        // what turns it into a newer version's.
        auto connection = sqlite::Connection::open(library.folder(id) / "varnolt.sqlite");
        connection.execute("INSERT INTO appliedMigration (id) VALUES ('999_from_a_newer_version')");
    }
    EXPECT_THAT([&] { (void)library.open(id); },
                ThrowsCase<StoreError>(StoreError::DatabaseTooNew{}));
}

TEST_F(AppDatabaseTest, AReadOnlyHandleNeverMigratesNorWrites)
{
    const fs::path archive = temp / "Arkiv";
    makeDatabase(archive, fourth);

    const auto database = AppDatabase::openReadOnly(archive / "varnolt.sqlite", clock);

    EXPECT_EQ(database.attachmentsDirectory(), archive / "Underlag");
    // The folder's path is worked out from where the file lies, but a read-only handle does not
    // create it.
    EXPECT_FALSE(fs::exists(archive / "Underlag"));
    EXPECT_EQ(completed(database), firstMigrationIds(4));
    try {
        database.logAIAccess("Läste", std::nullopt);
        // Reached only if the write succeeds; the expected path goes through the catch.
        FAIL() << "wrote through a read-only handle";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_READONLY);
    }

    EXPECT_THROW(AppDatabase::openReadOnly(temp / "saknas.sqlite", clock), DatabaseError);
    // SQLite can create a missing file when opening it, so a mistyped path must fail and leave
    // nothing behind.
    EXPECT_FALSE(fs::exists(temp / "saknas.sqlite"));
}

TEST_F(AppDatabaseTest, AnInMemoryDatabaseHasTheSchemaAndAPrivateFolderWhileItLives)
{
    std::optional<AppDatabase> database = AppDatabase::inMemory(environment, clock);
    const fs::path folder = database->attachmentsDirectory();

    // The fixture names this folder in TMPDIR without creating it, so the database has to make it.
    EXPECT_EQ(folder.parent_path(), temp / "tmp");
    const std::string name = folder.filename().string();
    ASSERT_TRUE(name.starts_with("Varnolt-"));
    // The prefix "Varnolt-" is 8 characters long. Turning the rest into an id and back must give
    // the same text, which rules out another spelling of it.
    const auto id = Uuid::parse(name.substr(8));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->text(), name.substr(8));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(completed(*database), firstMigrationIds(migrations().size()));
    EXPECT_EQ(readOne<std::int64_t>(*database, "SELECT count(*) FROM company"), 0);
    EXPECT_GT(readOne<std::int64_t>(*database, "SELECT count(*) FROM account"), 0);

    // Copies share the database and the folder; the last one to go removes the folder.
    std::optional<AppDatabase> copy = database;
    database.reset();
    // Writes through the copy after the first handle is gone, which fails unless the copy keeps
    // the database alive by itself.
    copy->logAIAccess("Läste", std::nullopt);
    EXPECT_EQ(readOne<std::int64_t>(*copy, "SELECT count(*) FROM auditEvent"), 1);
    EXPECT_TRUE(fs::is_directory(folder));
    copy.reset();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(AppDatabaseTest, AIAccessIsLoggedAsOneAuditEvent)
{
    const auto database = AppDatabase::onDisk(company, clock);
    database.logAIAccess("Läste verifikationer", std::nullopt);
    // 1.5 seconds after 14:15:03.250 is 14:15:04.750, so the second event shows that the time is
    // read for each event and that milliseconds are stored.
    clock.advance(std::chrono::milliseconds(1500));
    database.logAIAccess("Skapade utkast", "1A2B");

    struct Row
    {
        Uuid id;
        std::string timestamp, kind, summary;
        std::optional<std::string> entityId;
        std::string appVersion;
    };

    const auto rows = AppDatabaseAccess::writer(database).read([](sqlite::Connection& connection) {
        std::vector<Row> rows;
        // Ordered by rowid, so the rows come in the order they were inserted and can be compared
        // by index.
        auto statement = connection.prepare("SELECT id, timestamp, kind, summary, entityId, "
                                            "appVersion FROM auditEvent ORDER BY rowid");
        while (statement.step()) {
            rows.push_back(Row{statement.column<Uuid>(0),
                               statement.column<std::string>(1),
                               statement.column<std::string>(2),
                               statement.column<std::string>(3),
                               statement.column<std::optional<std::string>>(4),
                               statement.column<std::string>(5)});
        }
        return rows;
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_EQ(rows[0].timestamp, "2026-03-05 14:15:03.250");
    EXPECT_EQ(rows[1].timestamp, "2026-03-05 14:15:04.750");
    EXPECT_EQ(rows[0].kind, "aiAccess");
    EXPECT_EQ(rows[0].summary, "Läste verifikationer");
    EXPECT_EQ(rows[0].entityId, std::nullopt);
    EXPECT_EQ(rows[1].entityId, "1A2B");
    EXPECT_EQ(rows[0].appVersion, AppInfo::version());
}

// Another process's writes are not seen by this handle's observations until the signal says so.
TEST_F(AppDatabaseTest, RefreshingAfterAnExternalChangeRefetchesObservations)
{
    const auto database = AppDatabase::onDisk(company, clock);
    // A second handle on the same folder has its own connection and stands in for the other
    // process.
    const auto otherProcess = AppDatabase::onDisk(company, clock);
    Values counts;
    auto observation = observeAuditCount(database, counts);
    // The first value has to be in before the other handle writes; a late first read would already
    // count the new row.
    ASSERT_TRUE(counts.waitForLast(0));

    otherProcess.logAIAccess("Skapade utkast", std::nullopt);
    // Lets fetches under way finish first. Without it the next check could pass just because a
    // delivery had not arrived yet.
    ASSERT_TRUE(AppDatabaseAccess::writer(database).waitForObservations(std::chrono::seconds(30)));
    EXPECT_EQ(counts.values(), std::vector<std::int64_t>{0});

    database.refreshAfterExternalChange();
    EXPECT_TRUE(counts.waitForLast(1));
}

TEST_F(AppDatabaseTest, AnAnnouncementReachesTheAnnouncingProcess)
{
    Deliveries deliveries;
    auto observation = AppDatabase::observeExternalChange(deliveries.callback(), environment);
    AppDatabase::announceExternalChange(environment);
    EXPECT_TRUE(deliveries.waitFor(1));
}

TEST_F(AppDatabaseTest, AnnouncingNeverFails)
{
    writeFile(temp / "fil", "not a folder");
    // The runtime folder is an ordinary file here, so nothing can be created in it. Announcing
    // keeps quiet about that, as the write it reports is already done, while observing throws
    // because it would never hear anything.
    const auto broken = Environment::fromValues({{"XDG_RUNTIME_DIR", (temp / "fil").string()}});
    EXPECT_NO_THROW(AppDatabase::announceExternalChange(broken));
    EXPECT_ANY_THROW(auto observation = AppDatabase::observeExternalChange([] {}, broken));
}

// --- Two processes ----------------------------------------------------------------------------

class SignalHelper
{
public:
    // Starts the helper with the test's runtime folder; its standard output is kept readable.
    SignalHelper(const std::vector<std::string>& arguments, const fs::path& runtime)
    {
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            // The inherited value is left out, as two entries of the same name would leave it open
            // which one the helper reads.
            if (!std::string_view(*variable).starts_with("XDG_RUNTIME_DIR=")) {
                variables.emplace_back(*variable);
            }
        }
        variables.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        // The pointers are taken in a second pass, once the strings are all in place. Growing the
        // vector moves its strings and would leave earlier pointers dangling.
        std::vector<char*> environment;
        for (auto& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);

        std::string program = VARNOLT_DATABASE_SIGNAL;
        std::vector<std::string> argumentCopies{program};
        argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : argumentCopies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        int pipe[2];
        // With O_CLOEXEC the helper does not inherit the two ends themselves. The duplicate made
        // on its standard output does not carry the flag and stays open.
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const int spawned = ::posix_spawn(
            &m_pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        // The write end has just been closed on this side; while it was open here, reading would
        // never come to an end after the helper had gone.
        m_output = pipe[0];
        // posix_spawn returns its error. A constructor that throws gets no destructor call, so the
        // read end is closed by hand.
        if (spawned != 0) {
            ::close(m_output);
            throw std::runtime_error("cannot start " + program);
        }
    }

    // A helper that has not been waited for may still be running, for instance after a failed
    // assertion. It is killed and then waited for, so that neither a process nor a zombie stays
    // behind.
    ~SignalHelper()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            exitStatus();
        }
        ::close(m_output);
    }

    // The object owns a process and a descriptor, and a copy would kill and close them twice.
    SignalHelper(const SignalHelper&) = delete;
    SignalHelper& operator=(const SignalHelper&) = delete;

    // One line of its output, without the line break (empty at the end of output).
    std::string readLine()
    {
        std::string line;
        char c = 0;
        // Reads one byte at a time, so nothing after the line break is taken from the pipe and
        // lost to the next call.
        while (::read(m_output, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // Waits for the helper to end; -1 unless it exited normally.
    int exitStatus()
    {
        int status = 0;
        // The id is cleared before waiting, so a second call returns -1 and the destructor sends
        // no signal to an id that the system may have given to another process.
        const pid_t pid = std::exchange(m_pid, 0);
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

private:
    // Zero when there is no process left to wait for.
    pid_t m_pid = 0;
    int m_output = -1;
};

TEST_F(AppDatabaseTest, TheSignalReachesThisProcessFromAnother)
{
    Deliveries deliveries;
    auto observation = AppDatabase::observeExternalChange(deliveries.callback(), environment);

    SignalHelper helper({"announce"}, runtime);
    // The helper has ended before the wait begins, so the announcement was already made; what
    // remains is its delivery here.
    EXPECT_EQ(helper.exitStatus(), 0);
    EXPECT_TRUE(deliveries.waitFor(1));
}

TEST_F(AppDatabaseTest, TheSignalReachesAnotherProcessFromThisOne)
{
    SignalHelper helper({"await"}, runtime);
    // The helper writes this line when it listens. Announcing earlier could go unheard, and
    // waiting for its end would then hang.
    ASSERT_EQ(helper.readLine(), "ready");
    AppDatabase::announceExternalChange(environment);
    EXPECT_EQ(helper.exitStatus(), 0);
}

// What the app's company session does: on the signal, refresh, so that screens show what the MCP
// server wrote.
TEST_F(AppDatabaseTest, AnotherProcessWritesAnnouncesAndTheObserversRefetch)
{
    const auto database = AppDatabase::onDisk(company, clock);
    Values counts;
    auto observation = observeAuditCount(database, counts);
    // The callback uses `database` by reference and may run until the observation ends. Being
    // declared last, the observation is destroyed first.
    auto signal = AppDatabase::observeExternalChange(
        [&database] { database.refreshAfterExternalChange(); }, environment);

    SignalHelper helper({"log-and-announce", company.string()}, runtime);
    EXPECT_EQ(helper.exitStatus(), 0);
    // The row was written by the other process, so its count arrives here through the signal and
    // the refresh it sets off.
    EXPECT_TRUE(counts.waitForLast(1));
}

} // namespace
} // namespace varnolt
