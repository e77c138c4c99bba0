// Company folders whose database is not one the books can use: refused in Swedish, never changed,
// never removed, and the other companies still reachable.
#include "database/internal/CompanyFile.h"

#include <csignal>
#include <map>
#include <random>
#include <string>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "database/DatabaseError.h"
#include "database/Migrations.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "support/TestSupport.h"
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using ::varnolt::testing::FakeClock;
using ::varnolt::testing::namesIn;
using ::varnolt::testing::readFile;
using ::varnolt::testing::TempDir;
using ::varnolt::testing::utc;
using ::varnolt::testing::writeFile;

// Every entry under `folder` with its bytes ("/" for a folder), so that any change shows.
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        contents[name] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return contents;
}

void insertCompany(sqlite::Connection& connection, std::string_view name)
{
    connection.execute("INSERT INTO company (id, name, organizationNumber, legalForm, "
                       "accountingMethod, vatPeriod, hasFTax) VALUES (?, ?, '5566778899', "
                       "'limitedCompany', 'cash', 'quarter', 1)",
                       Uuid::random(),
                       name);
}

// A set-up Varnolt company database made in `scratch`; returns its file.
fs::path companyDatabase(const fs::path& scratch, const Clock& clock)
{
    AppDatabaseAccess::writer(AppDatabase::onDisk(scratch, clock))
        .write([](sqlite::Connection& connection) { insertCompany(connection, "Trasig AB"); });
    return scratch / "varnolt.sqlite";
}

// What another program's crash leaves beside its file: a write-ahead log holding a table.
std::string liveLog(const fs::path& scratch)
{
    auto other = sqlite::Connection::open(scratch / "annan.sqlite");
    other.execute("PRAGMA journal_mode = WAL");
    other.execute("CREATE TABLE notes (x)");
    other.execute("INSERT INTO notes VALUES ('anteckning')");
    std::string log = readFile(scratch / "annan.sqlite-wal");
    other.close();
    return log;
}

std::string randomBytes(std::size_t count)
{
    std::mt19937 random(38);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}

class CompanyFileTest : public ::testing::Test
{
protected:
    TempDir temp;
    FakeClock clock{utc("2026-03-05 14:15:03")};
    CompanyLibrary library{temp / "Varnolt", clock};
    const std::string brokenId = "0F7E2C1A-0000-4000-8000-000000000038";
    fs::path broken = library.folder(brokenId);
};

TEST_F(CompanyFileTest, AFileTheBooksCannotUseIsRefusedInSwedishAndLeftAsItWas)
{
    const std::string other = library.create();
    AppDatabaseAccess::writer(library.open(other)).write([](sqlite::Connection& connection) {
        insertCompany(connection, "Annat AB");
    });
    const std::string ours = readFile(companyDatabase(temp / "ours", clock));
    const std::string log = liveLog(temp.path());
    const bool root = ::geteuid() == 0;

    struct Case
    {
        const char* name;
        std::function<void()> make;
        StoreErrorCase refusal;
        const char* message;
        // The name is still read for the list (the file itself is sound).
        bool named = false;
        // Takes permissions away after the contents were taken down (they do not stop the
        // superuser, so these cases need another user).
        std::function<void()> lock = nullptr;
    };

    const Case cases[] = {
        {"another program's database",
         [&] {
             sqlite::Connection::open(broken / "varnolt.sqlite").execute("CREATE TABLE notes(x)");
         },
         StoreError::NotACompanyDatabase{},
         "Filen varnolt.sqlite i företagets mapp är inte en Varnolt-databas utan hör till ett "
         "annat program. Den har lämnats orörd. Flytta den därifrån eller lägg tillbaka "
         "företagets databas från en säkerhetskopia."},
        {"zero bytes beside stored documents",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "Underlag" / "kvitto.pdf", "%PDF-1.4");
         },
         StoreError::EmptyDatabaseBesideDocuments{},
         "Företagets databas är tom, men mappen innehåller underlag eller säkerhetskopior. Den "
         "har lämnats orörd. Återställ databasen från en säkerhetskopia i mappen Backups."},
        {"zero bytes beside backups",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "Backups"
                           / "varnolt-2026-03-05T141503-före-004_attachments_and_templates.sqlite",
                       ours);
         },
         StoreError::EmptyDatabaseBesideDocuments{},
         "Företagets databas är tom, men mappen innehåller underlag eller säkerhetskopior. Den "
         "har lämnats orörd. Återställ databasen från en säkerhetskopia i mappen Backups."},
        {"zero bytes with a live write-ahead log",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "varnolt.sqlite-wal", log);
         },
         StoreError::DamagedDatabase{},
         "Företagets databas är skadad eller är inte en Varnolt-databas. Den har lämnats orörd. "
         "Återställ den från en säkerhetskopia i mappen Backups."},
        {"random bytes",
         [&] { writeFile(broken / "varnolt.sqlite", randomBytes(8192)); },
         StoreError::DamagedDatabase{},
         "Företagets databas är skadad eller är inte en Varnolt-databas. Den har lämnats orörd. "
         "Återställ den från en säkerhetskopia i mappen Backups."},
        {"cut short",
         [&] { writeFile(broken / "varnolt.sqlite", ours.substr(0, ours.size() / 2)); },
         StoreError::DamagedDatabase{},
         "Företagets databas är skadad eller är inte en Varnolt-databas. Den har lämnats orörd. "
         "Återställ den från en säkerhetskopia i mappen Backups."},
        {"a newer version's migration",
         [&] {
             writeFile(broken / "varnolt.sqlite", ours);
             sqlite::Connection::open(broken / "varnolt.sqlite")
                 .execute("INSERT INTO appliedMigration VALUES ('999_future')");
         },
         StoreError::DatabaseTooNew{},
         "Databasen är skapad av en nyare version av Varnolt och kan inte öppnas här. Uppdatera "
         "programmet.",
         true},
        {"a folder where the file belongs",
         [&] { fs::create_directories(broken / "varnolt.sqlite"); },
         StoreError::DatabaseIsNotAFile{},
         "Där företagets databas varnolt.sqlite ska ligga finns en mapp eller något annat som "
         "inte är en fil. Inget har ändrats. Flytta undan det och försök igen."},
        {"a write-protected file",
         [&] { writeFile(broken / "varnolt.sqlite", ours); },
         StoreError::DatabaseReadOnly{},
         "Företagets databas är skrivskyddad och kan inte öppnas för bokföring. Inget har "
         "ändrats. Ge ditt konto skrivrätt till filen varnolt.sqlite och till mappen den ligger "
         "i.",
         true,
         [&] {
             fs::permissions(broken / "varnolt.sqlite", fs::perms::owner_read);
         }},
        {"a folder that cannot be read",
         [&] { writeFile(broken / "varnolt.sqlite", ours); },
         StoreError::CompanyFolderUnreadable{},
         "Företagets mapp eller databas kan inte läsas: ditt konto saknar behörighet. Inget har "
         "ändrats. Ge ditt konto läs- och skrivrätt till mappen och försök igen.",
         false,
         [&] {
             fs::permissions(broken, fs::perms::none);
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lock && root) {
            std::printf("[  SKIPPED ] %s: the superuser is not stopped by permissions\n", c.name);
            continue;
        }
        fs::create_directories(broken);
        c.make();
        const auto before = contentsOf(broken);
        if (c.lock)
            c.lock();

        EXPECT_THAT([&] { (void)library.open(brokenId); },
                    ::testing::Throws<StoreError>(::testing::AllOf(
                        ::testing::Property(&StoreError::errorCase, ::testing::Eq(c.refusal)),
                        ::testing::Property(&StoreError::what, ::testing::StrEq(c.message)))));
        // The list still holds both companies; the broken one without a name unless it reads.
        const auto entries = library.entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, "Annat AB");
        EXPECT_EQ(entries[1].id, brokenId);
        EXPECT_EQ(entries[1].name,
                  c.named ? std::optional<std::string>("Trasig AB") : std::nullopt);
        EXPECT_FALSE(library.removeIfNotSetUp(brokenId));
        EXPECT_NO_THROW((void)library.open(other));

        fs::permissions(broken, fs::perms::owner_all);
        if (fs::is_regular_file(broken / "varnolt.sqlite"))
            fs::permissions(broken / "varnolt.sqlite",
                            fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(contentsOf(broken), before);
        fs::remove_all(broken);
    }
}

TEST_F(CompanyFileTest, AnEmptyFileBesideNoDocumentsBecomesANewCompany)
{
    struct Case
    {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"no file",
         [] {
         }},
        {"zero bytes",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
         }},
        {"zero bytes beside an empty log",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "varnolt.sqlite-wal", "");
         }},
        {"a database without tables",
         [&] {
             auto empty = sqlite::Connection::open(broken / "varnolt.sqlite");
             empty.execute("PRAGMA journal_mode = WAL");
             empty.close();
         }},
        {"an empty documents folder",
         [&] {
             fs::create_directories(broken / "Underlag");
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(broken);
        c.make();
        {
            const AppDatabase database = library.open(brokenId);
            EXPECT_FALSE(AppDatabaseAccess::writer(database).read(
                [](sqlite::Connection& db) { return hasPendingMigrations(db); }));
        }
        EXPECT_EQ(companyfile::inspect(broken), companyfile::State::ours);
        EXPECT_TRUE(library.removeIfNotSetUp(brokenId)); // never set up
        EXPECT_FALSE(fs::exists(broken));
    }
}

// An older company database, from before databases were marked, is recognised by its migrations.
TEST_F(CompanyFileTest, AnOlderUnmarkedDatabaseIsOursAndGetsMarked)
{
    fs::create_directories(broken);
    {
        auto older = sqlite::Connection::open(broken / "varnolt.sqlite");
        older.execute("PRAGMA journal_mode = WAL");
        migrate(older, "011_one_company");
        older.close();
    }
    EXPECT_EQ(companyfile::inspect(broken), companyfile::State::ours);
    (void)library.open(brokenId);
    auto check = sqlite::Connection::open(broken / "varnolt.sqlite");
    EXPECT_EQ(check.fetchOne<std::int64_t>("PRAGMA application_id"), companyfile::applicationId);
    EXPECT_EQ(namesIn(broken / "Backups").size(), 1u);
}

// A disk that fills up after a few blocks: a small tmpfs where this process may mount one, else a
// file size limit for this process (which SQLite meets as a failed write, not as a full disk).
class SmallDisk
{
public:
    explicit SmallDisk(const fs::path& folder)
        : m_folder(folder)
    {
        fs::create_directories(folder);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        if (m_mounted)
            return;
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_saved;
        tight.rlim_cur = 1;
        m_limited = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }

    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        if (m_limited) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            std::signal(SIGXFSZ, m_handler);
        }
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool works() const { return m_mounted || m_limited; }

    // What a write that does not fit is told.
    std::string refusal() const
    {
        return DiskError::text(m_mounted ? DiskError::Kind::full : DiskError::Kind::failed);
    }

private:
    fs::path m_folder;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(CompanyFileTest, ACompanyThatCannotBeMadeLeavesNothingBehind)
{
    const fs::path mount = temp / "liten";
    SmallDisk disk(mount);
    if (!disk.works())
        GTEST_SKIP() << "neither a small tmpfs nor a file size limit can be had here";
    const CompanyLibrary small(mount / "Varnolt", clock);
    std::string error;
    try {
        (void)small.create();
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, disk.refusal());
    EXPECT_FALSE(fs::exists(mount / "Varnolt" / "Företag"));
    EXPECT_TRUE(small.entries().empty());

    // Beside a company that exists, only the new folder goes.
    const std::string kept = "0F7E2C1A-0000-4000-8000-000000000001";
    fs::create_directories(small.folder(kept) / "Underlag");
    EXPECT_ANY_THROW((void)small.create());
    const auto entries = small.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().id, kept);
}

} // namespace
} // namespace varnolt
