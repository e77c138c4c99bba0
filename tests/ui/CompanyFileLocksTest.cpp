#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QSignalSpy>

#include "database/CompanyLibrary.h"
#include "database/DatabaseError.h"
#include "database/internal/Frame.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/FileLocks.h"
#include "support/BooksSoundness.h"
#include "support/ChildProcess.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

QString qtPath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Another program that opens the company, posts `count` vouchers and closes it again.
int postFromAnotherProgram(const fs::path& folder, int count)
{
    return testing::ChildProcess(VARNOLT_POST_VOUCHERS, {folder.string(), std::to_string(count)})
        .wait();
}

void post(const AppDatabase& database, const std::string& text)
{
    database.post(testing::voucherDraft(database.observeFiscalYears().current().front().id,
                                        testing::day("2025-04-01"),
                                        testing::rent,
                                        text,
                                        "Hyresvärden",
                                        systemClock().now()));
}

std::vector<std::string> postedTexts(const AppDatabase& database)
{
    return read(database, [](sqlite::Connection& connection) {
        return connection.fetchAll<std::string>(
            "SELECT text FROM voucher WHERE status = 'posted' ORDER BY number");
    });
}

// Whatever in the process opens and closes a company's files, or lists its folder as a file
// dialog does, the process keeps its locks on the company: another program that opens and closes
// it knows it is not the last one and leaves the log alone, and every write of ours reaches the
// file the next program reads.
TEST(CompanyFileLocksTest, NoOpenAndCloseInTheProcessDropsTheCompanysLocks)
{
    struct Opener
    {
        const char* name;
        std::function<void(const fs::path& folder, const std::vector<fs::path>& files)> run;
    };

    const std::vector<Opener> openers{
        {"open(2) and close(2)",
         [](const fs::path&, const std::vector<fs::path>& files) {
             for (const fs::path& file : files) {
                 const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                 ASSERT_GE(fd, 0) << file;
                 char byte = 0;
                 EXPECT_EQ(::read(fd, &byte, 1), 1);
                 ::close(fd);
             }
         }},
        {"QFile",
         [](const fs::path&, const std::vector<fs::path>& files) {
             for (const fs::path& file : files) {
                 QFile qfile(qtPath(file));
                 ASSERT_TRUE(qfile.open(QIODevice::ReadOnly)) << file;
                 EXPECT_FALSE(qfile.read(64).isEmpty());
             }
         }},
        {"QMimeDatabase by content",
         [](const fs::path&, const std::vector<fs::path>& files) {
             for (const fs::path& file : files) {
                 QMimeDatabase().mimeTypeForFile(qtPath(file), QMimeDatabase::MatchContent);
             }
         }},
        {"QFileSystemModel listing the folder with its types",
         [](const fs::path& folder, const std::vector<fs::path>&) {
             QFileSystemModel model;
             QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
             const QModelIndex root = model.setRootPath(qtPath(folder));
             ASSERT_TRUE(loaded.wait(10'000));
             ASSERT_GE(model.rowCount(root), 3);
             for (int row = 0; row < model.rowCount(root); ++row) {
                 model.data(model.index(row, 2, root)); // the type, looked up by content
             }
         }},
        {"a file dialog showing the folder",
         [](const fs::path& folder, const std::vector<fs::path>&) {
             QFileDialog dialog(nullptr, QStringLiteral("Välj fil"), qtPath(folder));
             dialog.setOption(QFileDialog::DontUseNativeDialog);
             dialog.setViewMode(QFileDialog::Detail);
             auto* model = dialog.findChild<QFileSystemModel*>();
             ASSERT_NE(model, nullptr);
             QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
             dialog.show();
             ASSERT_TRUE(loaded.wait(10'000));
             const QModelIndex root = model->index(qtPath(folder));
             for (int row = 0; row < model->rowCount(root); ++row) {
                 model->data(model->index(row, 2, root));
             }
             dialog.reject();
         }},
    };

    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name);
        TempDir dir;
        const CompanyLibrary library(dir / "data");
        const std::string id = library.create();
        const fs::path folder = library.folder(id);
        const fs::path file = folder / AppDatabase::databaseFilename;
        const fs::path wal = file.string() + "-wal";
        const fs::path shm = file.string() + "-shm";
        {
            const AppDatabase database = library.open(id);
            database.setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
            post(database, "Före");
            ASSERT_TRUE(fs::exists(wal) && fs::exists(shm));
            const std::optional<bool> lockedBefore = testing::holdsLock(file);
            ASSERT_TRUE(lockedBefore.has_value()) << "the system lists no locks";
            ASSERT_TRUE(*lockedBefore);
            ASSERT_EQ(testing::holdsLock(shm), true);

            opener.run(folder, {file, wal, shm});
            EXPECT_EQ(testing::holdsLock(file), true);
            EXPECT_EQ(testing::holdsLock(shm), true);

            ASSERT_EQ(postFromAnotherProgram(folder, 1), 0);
            EXPECT_TRUE(fs::exists(wal)) << "the other program took itself for the last one";
            post(database, "Efter");
            ASSERT_EQ(postFromAnotherProgram(folder, 1), 0);
            EXPECT_EQ(postedTexts(database).size(), 4u);
        }
        const AppDatabase reopened = library.open(id);
        EXPECT_EQ(postedTexts(reopened),
                  (std::vector<std::string>{
                      "Före", "Från annat program 1", "Efter", "Från annat program 1"}));
        EXPECT_TRUE(testing::booksAreSound(reopened, file));
    }
}

// Runs `body` in a child process of its own, so that what it does to the process (its descriptor
// limit, SQLite's file layers) stays there; returns what the body found wrong, empty when nothing.
std::string inChildProcess(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string found;
        try {
            found = body();
        } catch (const std::exception& error) {
            found = std::string("threw: ") + error.what();
        }
        const char* at = found.data();
        for (std::size_t left = found.size(); left > 0;) {
            const ssize_t written = ::write(channel[1], at, left);
            if (written <= 0)
                break;
            at += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string found;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        found.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return "no child process";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return found + " (the child process ended with status " + std::to_string(status) + ")";
    return found;
}

// Whether this process holds a lock of the old kind on the file: a POSIX lock, which belongs to
// the process and which any close of any descriptor of the file drops.
bool holdsProcessWideLock(const fs::path& file)
{
    struct stat facts
    {};

    if (::stat(file.c_str(), &facts) != 0)
        return false;
    const std::string inode = ":" + std::to_string(facts.st_ino);
    const std::string self = std::to_string(::getpid());
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, owner, device;
        fields >> number >> kind;
        if (kind == "->")
            fields >> kind;
        fields >> mode >> access >> owner >> device;
        if (kind == "POSIX" && owner == self && device.ends_with(inode))
            return true;
    }
    return false;
}

// A small database in the rollback journal's mode: each read locks the file itself.
fs::path smallDatabase(const fs::path& folder)
{
    const fs::path file = folder / "small.sqlite";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE entry(text TEXT); INSERT INTO entry VALUES ('ett');",
                           nullptr,
                           nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return file;
}

// A lock needs a descriptor of its own; when none can be made (here: the process may open no more
// files), the lock fails and SQLite tells it, rather than a lock of the whole process on SQLite's
// own descriptor that any close would drop. Once descriptors are free again, locks work as always.
TEST(CompanyFileLocksTest, ALockWithoutItsOwnDescriptorFailsAndTakesNoLockOfTheProcess)
{
    const TempDir dir;
    const fs::path file = smallDatabase(dir.path());
    const std::string found = inChildProcess([&file]() -> std::string {
        sqlite::useDescriptionLocks();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return "the database does not open";
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);

        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit tight = saved;
        tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
        const int openError = errno;
        const int read = sqlite3_exec(db, "SELECT count(*) FROM entry", nullptr, nullptr, nullptr);
        const int code = sqlite3_extended_errcode(db);
        for (const int fd : fillers)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);

        std::string problems;
        if (openError != EMFILE)
            problems += "the descriptors were not used up; ";
        if (read == SQLITE_OK)
            problems += "the read went on without a lock of its own; ";
        else if (code != SQLITE_IOERR_LOCK)
            problems += "the failed lock was told as " + std::to_string(code) + "; ";
        if (holdsProcessWideLock(file))
            problems += "a lock of the whole process was taken; ";
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);

        if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM entry", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            problems += "no read once descriptors were free; ";
        if (testing::holdsLock(file) != true)
            problems += "the read held no lock; ";
        if (holdsProcessWideLock(file))
            problems += "the read took a lock of the whole process; ";
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return problems;
    });
    EXPECT_EQ(found, "");
}

// Installing the layer again is harmless, and so is an install that SQLite's own call replaced
// part-way (as a failed install leaves it): every call is this layer's once more, none reaches
// itself, and a write's locks are on the layer's own descriptor.
TEST(CompanyFileLocksTest, InstallingTheLocksAgainIsHarmless)
{
    const TempDir dir;
    const fs::path file = smallDatabase(dir.path());
    const std::string found = inChildProcess([&file]() -> std::string {
        sqlite3_vfs* unixLayer = sqlite::useDescriptionLocks();
        std::string problems;
        for (const char* call : {"open", "close", "fcntl"}) {
            const sqlite3_syscall_ptr ours = unixLayer->xGetSystemCall(unixLayer, call);
            unixLayer->xSetSystemCall(unixLayer, call, nullptr);
            const sqlite3_syscall_ptr own = unixLayer->xGetSystemCall(unixLayer, call);
            if (own == ours)
                problems += std::string(call) + " was SQLite's own before; ";
            sqlite::useDescriptionLocks();
            sqlite::useDescriptionLocks();
            if (unixLayer->xGetSystemCall(unixLayer, call) != ours)
                problems += std::string(call) + " is not the layer's again; ";
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return problems + "the database does not open";
        if (sqlite3_exec(
                db, "BEGIN IMMEDIATE; INSERT INTO entry VALUES ('två')", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            problems += "no write; ";
        if (testing::holdsLock(file) != true)
            problems += "the write held no lock; ";
        if (holdsProcessWideLock(file))
            problems += "the write took a lock of the whole process; ";
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            problems += "no commit; ";
        sqlite3_close(db);
        return problems;
    });
    EXPECT_EQ(found, "");
}

// Only SQLite's unix file layer takes its locks on a description of its own: with another layer
// as the default, connections are refused rather than locked another way.
TEST(CompanyFileLocksTest, ConnectionsAreRefusedWhenAnotherFileLayerIsTheDefault)
{
    const TempDir dir;
    const fs::path file = smallDatabase(dir.path());
    const std::string found = inChildProcess([&file]() -> std::string {
        sqlite3_vfs* unixLayer = sqlite::useDescriptionLocks();
        sqlite3_vfs* other = sqlite3_vfs_find("unix-dotfile");
        if (other == nullptr)
            return "";
        std::string problems;
        sqlite3_vfs_register(other, 1);
        try {
            (void)sqlite::Connection::open(file);
            problems += "a connection opened beside another default layer; ";
        } catch (const DatabaseError&) {
        }
        sqlite3_vfs_register(unixLayer, 1);
        try {
            sqlite::Connection connection = sqlite::Connection::open(file);
            if (connection.fetchOne<std::string>("SELECT text FROM entry") != "ett")
                problems += "the database reads wrong; ";
        } catch (const DatabaseError& error) {
            problems += std::string("no connection with the layer restored: ") + error.what();
        }
        return problems;
    });
    EXPECT_EQ(found, "");
}

} // namespace
} // namespace varnolt
