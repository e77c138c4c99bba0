// Company folders whose database is not one the books can use: refused in Swedish, never changed,
// never removed, and the other companies still reachable.
#include "database/internal/CompanyFile.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "database/AppDatabase.h"
#include "database/BooksCheck.h"
#include "database/CompanyLibrary.h"
#include "database/DatabaseError.h"
#include "database/Migrations.h"
#include "database/internal/Access.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/CompanyFileRefusals.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/sqlite/VfsFile.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <sys/file.h>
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
using ::varnolt::testing::ThrowsCase;
using ::varnolt::testing::utc;
using ::varnolt::testing::writeFile;

// Every entry under `folder` with its bytes ("/" for a folder), so that any change shows.
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> contents;
    for (auto entry = fs::recursive_directory_iterator(folder);
         entry != fs::recursive_directory_iterator();
         ++entry) {
        // The data root's folder of private copies and verdicts is the program's own.
        if (entry->path().filename() == ".kontroll") {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string name = fs::relative(entry->path(), folder).string();
        // SQLite's index of a log, which any reader of it builds anew.
        contents[name] = entry->is_directory()          ? "/"
                         : name.ends_with("sqlite-shm") ? "(shared memory)"
                                                        : readFile(entry->path());
    }
    return contents;
}

void insertCompany(sqlite::Connection& connection,
                   std::string_view name,
                   const Uuid& id = Uuid::random())
{
    connection.execute("INSERT INTO company (id, name, organizationNumber, legalForm, "
                       "accountingMethod, vatPeriod, hasFTax) VALUES (?, ?, '5566778899', "
                       "'limitedCompany', 'cash', 'quarter', 1)",
                       id,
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

// Closes the connection as a program that ends without folding its log in leaves it: the log
// and its shared memory stay beside the file.
void leaveLogBehind(sqlite::Connection& connection)
{
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    connection.close();
}

struct Misfit
{
    // The company's file as it was before it grew.
    std::string earlier;
    // The log of its later state, never folded in.
    std::string log;
};

// A copy put back beside a log that does not belong to it: the log of a later state of the same
// company, whose file had grown meanwhile and whose last change is to the schema.
Misfit misfit(const fs::path& scratch, const Clock& clock)
{
    const fs::path file = companyDatabase(scratch, clock);
    Misfit made;
    auto later = sqlite::Connection::open(file);
    later.execute("PRAGMA wal_autocheckpoint = 0");
    // Without free pages the later file can only grow, so its log names pages the copy lacks.
    later.execute("VACUUM");
    later.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    made.earlier = sqlite::readThroughVfs(file);
    later.execute("CREATE TABLE filler (x)");
    later.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                  "INSERT INTO filler SELECT randomblob(200) FROM n");
    later.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    // A change of the schema: the log holds the first page, which names pages the copy lacks.
    later.execute("CREATE INDEX fillerByValue ON filler (x)");
    made.log = sqlite::readThroughVfs(file.string() + "-wal");
    leaveLogBehind(later);
    return made;
}

// A backup put back beside a live log: the company's file as it was `commits` commits before the
// file the log was begun on (1 to 3), and that log with one commit of its own. Copy and log both
// pass PRAGMA quick_check together; folded in, the result would lose index rows and kept sums.
std::vector<Misfit> staleBackups()
{
    testing::CompanyFixture company;
    auto& writer = AppDatabaseAccess::writer(company.database);
    const auto foldLog = [&] {
        writer.writeWithoutTransaction([](sqlite::Connection& connection) {
            connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        });
    };
    // Enough vouchers that the indexes and kept sums of the first days and of the last lie on
    // pages of their own. Made without waiting for the disk after each commit: what is tested is
    // the file they leave, not its durability, and 600 commits synced one by one were most of
    // the suite's time.
    const auto syncCommits = [&](std::int64_t level) {
        return writer.writeWithoutTransaction([&](sqlite::Connection& connection) {
            const auto before = connection.fetchOne<std::int64_t>("PRAGMA synchronous").value();
            connection.execute("PRAGMA synchronous = " + std::to_string(level));
            return before;
        });
    };
    const std::int64_t synced = syncCommits(0);
    for (int i = 0; i < 600; ++i)
        company.post(testing::day("2025-01-10").addingDays(i % 60), testing::rent, "Hyra");
    syncCommits(synced);
    foldLog();
    const std::string backup = sqlite::readThroughVfs(company.databaseFile());
    company.post(testing::day("2025-01-02"), testing::rent, "Hyra");
    std::vector<Misfit> pairs;
    for (int commits = 1; commits <= 3; ++commits) {
        foldLog();
        company.post(testing::day("2025-03-14"), testing::rent, "Hyra");
        pairs.push_back(
            Misfit{backup, sqlite::readThroughVfs(company.databaseFile().string() + "-wal")});
    }
    return pairs;
}

std::string randomBytes(std::size_t count)
{
    std::mt19937 random(38);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}

// The advice of the refusals, with and without backups to name.
std::string fromExport()
{
    return "Avsluta först Varnolt och alla AI-program som använder företaget. Flytta sedan undan "
           "varnolt.sqlite ur företagets mapp, tillsammans med varnolt.sqlite-wal och "
           "varnolt.sqlite-shm om de finns, och lägg dit en säkerhetskopia av databasen som du "
           "har sparat under Export och arkiv, med namnet varnolt.sqlite.";
}

std::string fromBackups()
{
    return "Avsluta först Varnolt och alla AI-program som använder företaget. Flytta sedan undan "
           "varnolt.sqlite ur företagets mapp, tillsammans med varnolt.sqlite-wal och "
           "varnolt.sqlite-shm om de finns, och kopiera dit den senaste säkerhetskopian ur mappen "
           "Backups i samma mapp med namnet varnolt.sqlite.";
}

std::string damaged()
{
    return "Företagets databas är skadad eller är inte en Varnolt-databas. Den har lämnats orörd. ";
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
    const Misfit pair = misfit(temp / "misfit", clock);
    const fs::path copies = library.root() / ".kontroll";

    struct Case
    {
        const char* name;
        std::function<void()> make;
        StoreErrorCase refusal;
        std::string message;
        // The name is still read for the list (the file itself is sound).
        bool named = false;
        // Takes permissions away after the contents were taken down (opened and listed on a
        // thread that permissions bind, the superuser's too).
        std::function<void()> lock = nullptr;
        // A file where the private copies are made while the company is opened and listed: the
        // books could not be read now, which is no verdict on them.
        bool copiesBlocked = false;
    };

    const auto leftLog = [&] {
        writeFile(broken / "varnolt.sqlite", ours);
        auto killed = sqlite::Connection::open(broken / "varnolt.sqlite");
        killed.execute("PRAGMA wal_autocheckpoint = 0");
        killed.execute("UPDATE company SET city = 'Lund'");
        leaveLogBehind(killed);
    };

    const Case cases[] = {
        {"another program's database",
         [&] {
             sqlite::Connection::open(broken / "varnolt.sqlite").execute("CREATE TABLE notes(x)");
         },
         StoreError::NotACompanyDatabase{},
         "Filen varnolt.sqlite i företagets mapp är inte en Varnolt-databas utan hör till ett "
         "annat program. Den har lämnats orörd. Avsluta först Varnolt och alla AI-program som "
         "använder företaget. Flytta sedan filen därifrån eller lägg tillbaka företagets databas "
         "från en säkerhetskopia."},
        {"zero bytes beside stored documents",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "Underlag" / "kvitto.pdf", "%PDF-1.4");
         },
         StoreError::EmptyDatabaseBesideDocuments{false},
         "Företagets databas är tom, men mappen innehåller underlag eller säkerhetskopior. Den "
         "har lämnats orörd. "
             + fromExport()},
        {"zero bytes beside backups",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "Backups"
                           / "varnolt-2026-03-05T141503-före-004_attachments_and_templates.sqlite",
                       ours);
         },
         StoreError::EmptyDatabaseBesideDocuments{true},
         "Företagets databas är tom, men mappen innehåller underlag eller säkerhetskopior. Den "
         "har lämnats orörd. "
             + fromBackups()},
        {"zero bytes with a live write-ahead log",
         [&] {
             writeFile(broken / "varnolt.sqlite", "");
             writeFile(broken / "varnolt.sqlite-wal", log);
         },
         StoreError::DamagedDatabase{false},
         damaged() + fromExport()},
        {"random bytes",
         [&] { writeFile(broken / "varnolt.sqlite", randomBytes(8192)); },
         StoreError::DamagedDatabase{false},
         damaged() + fromExport()},
        {"cut short",
         [&] { writeFile(broken / "varnolt.sqlite", ours.substr(0, ours.size() / 2)); },
         StoreError::DamagedDatabase{false},
         damaged() + fromExport()},
        {"a healthy company with a left log and no usable folder for its copy",
         leftLog,
         StoreError::BooksNotReadableNow{"mappen för kontrollkopior (" + copies.string()
                                         + ") går inte att använda (en del av sökvägen är inte "
                                           "en mapp)"},
         "Bokföringen kunde inte läsas just nu: mappen för kontrollkopior (" + copies.string()
             + ") går inte att använda (en del av sökvägen är inte en mapp). Försök igen om en "
               "stund.",
         false,
         nullptr,
         true},
        {"a log without its file",
         [&] { writeFile(broken / "varnolt.sqlite-wal", pair.log); },
         StoreError::LogWithoutDatabase{false},
         "Företagets databas varnolt.sqlite saknas, men dess loggfil varnolt.sqlite-wal finns "
         "kvar i mappen. Inget har ändrats. Lägg tillbaka varnolt.sqlite om du har flyttat den, "
         "eller gör så här: Avsluta först Varnolt och alla AI-program som använder företaget. "
         "Flytta sedan undan varnolt.sqlite-wal och varnolt.sqlite-shm ur företagets mapp och "
         "lägg dit en säkerhetskopia av databasen som du har sparat under Export och arkiv, med "
         "namnet varnolt.sqlite."},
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
        {"a symbolic link where the file belongs",
         [&] { fs::create_symlink(temp / "ours" / "varnolt.sqlite", broken / "varnolt.sqlite"); },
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
        {"a file that cannot be read",
         [&] { writeFile(broken / "varnolt.sqlite", ours); },
         StoreError::CompanyFolderUnreadable{},
         "Företagets mapp eller databas kan inte läsas: ditt konto saknar behörighet. Inget har "
         "ändrats. Ge ditt konto läs- och skrivrätt till mappen och försök igen.",
         false,
         [&] {
             fs::permissions(broken / "varnolt.sqlite", fs::perms::none);
         }},
    };

    using Condition = CompanyLibrary::Entry::Condition;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(broken);
        c.make();
        const auto before = contentsOf(broken);
        if (c.lock)
            c.lock();
        if (c.copiesBlocked) {
            fs::remove_all(copies);
            writeFile(copies, "");
        }
        // Damaged only where the file says so: books this user may not read, or could not read
        // now, are no verdict on them.
        const Condition condition =
            c.named ? Condition::readable
            : std::holds_alternative<StoreError::CompanyFolderUnreadable>(c.refusal)
                ? Condition::unreadable
            : c.copiesBlocked ? Condition::unreadableNow
                              : Condition::damaged;

        const auto openAndList = [&] {
            EXPECT_THAT([&] { (void)library.open(brokenId); },
                        ::testing::Throws<StoreError>(::testing::AllOf(
                            ::testing::Property(&StoreError::errorCase, ::testing::Eq(c.refusal)),
                            ::testing::Property(&StoreError::what, ::testing::Eq(c.message)))));
            // The list still holds both companies; the broken one without a name unless it
            // reads. A left log's check is not waited for: until it has ended, the company is
            // listed as being checked.
            std::vector<CompanyLibrary::Entry> entries;
            EXPECT_TRUE(testing::eventually([&] {
                entries = library.entries();
                return entries.size() == 2 && entries[1].condition != Condition::beingChecked;
            }));
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].name, "Annat AB");
            EXPECT_EQ(entries[1].id, brokenId);
            EXPECT_EQ(entries[1].name,
                      c.named ? std::optional<std::string>("Trasig AB") : std::nullopt);
            // Refused books are never shown as a company still to be set up.
            EXPECT_EQ(entries[1].condition, condition);
            EXPECT_EQ(entries[1].problem, c.named ? "" : c.message);
            EXPECT_FALSE(library.removeIfNotSetUp(brokenId));
            EXPECT_NO_THROW((void)library.open(other));
        };
        if (c.lock)
            testing::runBoundByPermissions(openAndList);
        else
            openAndList();
        if (c.copiesBlocked) {
            fs::remove(copies);
            // Tried again on a later listing.
            EXPECT_TRUE(
                testing::eventually([&] { return library.entries().at(1).name == "Trasig AB"; }));
        }

        fs::permissions(broken, fs::perms::owner_all);
        if (fs::is_regular_file(broken / "varnolt.sqlite"))
            fs::permissions(broken / "varnolt.sqlite",
                            fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(contentsOf(broken), before);
        fs::remove_all(broken);
    }
}

// The log of another company's books, folded in whole: all of the other file's pages, as a VACUUM
// writes them.
std::string anotherCompanysLog(const fs::path& scratch, const Clock& clock)
{
    const fs::path file = companyDatabase(scratch, clock);
    auto other = sqlite::Connection::open(file);
    other.execute("PRAGMA wal_autocheckpoint = 0");
    other.execute("UPDATE company SET name = 'Annat AB'");
    other.execute("VACUUM");
    std::string log = readFile(file.string() + "-wal");
    leaveLogBehind(other);
    return log;
}

// A log no program has open beside a sound company file, that is not the file's own: SQLite on a
// private copy of the two says what it is. It is set aside under a name saying so, never where
// SQLite would fold it in, the file alone opens as it was, and the first check of the books (and
// the history) tells where the log went and what it held.
TEST_F(CompanyFileTest, ALogThatIsNotTheFilesOwnIsSetAsideAndTheFileOpensWithoutIt)
{
    const Misfit pair = misfit(temp / "misfit", clock);
    const std::vector<Misfit> stale = staleBackups();
    const std::string ours = readFile(companyDatabase(temp / "ours", clock));
    const Misfit otherDatabase{ours, liveLog(temp.path())};
    const Misfit otherCompany{ours, anotherCompanysLog(temp / "annat", clock)};
    const std::string damages = "Loggfilen varnolt.sqlite-wal som låg bredvid företagets databas "
                                "hörde inte ihop med den: SQLite:s kontroll av en kopia av "
                                "databasen med loggen inlagd hittade fel. Den har flyttats undan "
                                "till ”varnolt.sqlite-wal.skadar-databasen-";

    struct Case
    {
        const char* name;
        const Misfit* files;
        std::string told;
        std::string aside;
    } cases[] = {
        {"a copy put back beside a log of its later state", &pair, damages, "skadar-databasen"},
        {"a backup put back beside a log 1 commit newer", &stale[0], damages, "skadar-databasen"},
        {"a backup put back beside a log 2 commits newer", &stale[1], damages, "skadar-databasen"},
        {"a backup put back beside a log 3 commits newer", &stale[2], damages, "skadar-databasen"},
        {"another program's log",
         &otherDatabase,
         "Loggfilen varnolt.sqlite-wal som låg bredvid företagets databas hörde till en annan "
         "databas än Varnolts bokföring. Den har flyttats undan till "
         "”varnolt.sqlite-wal.annan-databas-",
         "annan-databas"},
        {"another company's log",
         &otherCompany,
         "Loggfilen varnolt.sqlite-wal som låg bredvid företagets databas hörde till bokföringen "
         "för ett annat företag, ”Annat AB” (556677-8899). Den har flyttats undan till "
         "”varnolt.sqlite-wal.annat-företag-",
         "annat-företag"},
    };

    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: each company is bound to the folder it is first found in.
        const std::string id = "0F7E2C1A-0000-4000-8000-0000000001" + std::to_string(10 + ++made);
        const fs::path broken = library.folder(id);
        fs::create_directories(broken);
        writeFile(broken / "varnolt.sqlite", c.files->earlier);
        writeFile(broken / "varnolt.sqlite-wal", c.files->log);
        std::string company;
        {
            auto alone = sqlite::Connection::open(
                broken / "varnolt.sqlite",
                sqlite::Configuration{.readOnly = true, .immutable = true});
            company = alone.fetchOne<std::string>("SELECT name FROM company").value_or("");
        }

        const AppDatabase database = library.open(id);
        EXPECT_EQ(database.observeCompany().current()->name, company);
        // Set aside whole, beside the file and out of SQLite's way.
        std::vector<std::string> aside;
        for (const auto& name : namesIn(broken))
            if (name.starts_with("varnolt.sqlite-wal."))
                aside.push_back(name);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_THAT(aside[0], ::testing::StartsWith("varnolt.sqlite-wal." + c.aside + "-"));
        EXPECT_EQ(readFile(broken / aside[0]), c.files->log);
        const BooksCheck check = database.checkBooks();
        ASSERT_EQ(check.notices.size(), 1u);
        EXPECT_THAT(check.notices[0], ::testing::StartsWith(c.told));
        EXPECT_THAT(check.notices[0],
                    ::testing::HasSubstr("och databasen har öppnats utan den. Loggen innehöll "));
        EXPECT_THAT(*booksCheckMessage(check), ::testing::StartsWith(c.told));
        // Told once, and kept in the history.
        EXPECT_TRUE(database.checkBooks().notices.empty());
        bool inHistory = false;
        for (const AuditEvent& event : database.observeAuditLog().current())
            inHistory = inHistory || event.summary == check.notices[0];
        EXPECT_TRUE(inHistory);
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

// The older one-company layout is looked at as a company folder is: a file opening would refuse is
// neither folded nor moved, and start-up is told why.
TEST_F(CompanyFileTest, TheOneCompanyLayoutMovesNothingThatWouldBeRefused)
{
    const fs::path root = library.root();
    const std::string log = liveLog(temp.path());

    struct Case
    {
        const char* name;
        std::function<void()> make;
        StoreErrorCase refusal;
    } cases[] = {
        {"zero bytes with a live log",
         [&] {
             writeFile(root / "varnolt.sqlite", "");
             writeFile(root / "varnolt.sqlite-wal", log);
         },
         StoreError::DamagedDatabase{false}},
        {"another program's database with its log",
         [&] {
             auto other = sqlite::Connection::open(root / "varnolt.sqlite");
             other.execute("PRAGMA journal_mode = WAL");
             other.execute("PRAGMA wal_autocheckpoint = 0");
             other.execute("CREATE TABLE notes (x)");
             other.execute("INSERT INTO notes VALUES ('anteckning')");
             leaveLogBehind(other);
         },
         StoreError::NotACompanyDatabase{}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(root);
        c.make();
        const auto before = contentsOf(root);
        EXPECT_THAT([&] { library.moveSingleCompanyLayout(); }, ThrowsCase<StoreError>(c.refusal));
        EXPECT_EQ(contentsOf(root), before);
        fs::remove_all(root);
    }
}

// Listing reads every kind of company file as it lies: no checkpoint, no log folded in, no file
// made beside it, whether the log is in use here, left by a program that ended (with or without
// its shared memory) or absent.
TEST_F(CompanyFileTest, ListingChangesNoByteOfTheDatabaseOrItsLog)
{
    using Condition = CompanyLibrary::Entry::Condition;
    const std::string id = library.create();
    const fs::path folder = library.folder(id);
    const fs::path file = folder / "varnolt.sqlite";
    // One company throughout, as the folder's own: another company's books are named instead.
    const Uuid companyId = Uuid::random();
    const auto write = [&](sqlite::Connection& connection) {
        connection.execute("PRAGMA wal_autocheckpoint = 0");
        insertCompany(connection, "Listad AB", companyId);
    };

    struct Case
    {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"no log",
         [&] {
             auto connection = sqlite::Connection::open(file);
             insertCompany(connection, "Listad AB", companyId);
         }},
        {"a log left with its shared memory",
         [&] {
             auto connection = sqlite::Connection::open(file);
             write(connection);
             leaveLogBehind(connection);
         }},
        {"a log left without its shared memory",
         [&] {
             auto connection = sqlite::Connection::open(file);
             write(connection);
             leaveLogBehind(connection);
             fs::remove(folder / "varnolt.sqlite-shm");
         }},
    };

    const std::string empty = readFile(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto database = readFile(file);
        const auto log = fs::exists(file.string() + "-wal") ? readFile(file.string() + "-wal") : "";
        const auto names = namesIn(folder);

        const auto copies = companyfile::copiesChecked();
        auto entries = library.entries();
        ASSERT_EQ(entries.size(), 1u);
        // A log nobody has open is judged on one private copy, which the listing does not wait
        // for.
        if (!log.empty()) {
            EXPECT_EQ(entries[0].condition, Condition::beingChecked);
            EXPECT_EQ(entries[0].name, std::nullopt);
            EXPECT_TRUE(testing::eventually([&] {
                entries = library.entries();
                return entries.at(0).condition != Condition::beingChecked;
            }));
        }
        EXPECT_EQ(entries[0].name, "Listad AB");
        EXPECT_EQ(entries[0].condition, Condition::readable);
        // The verdict is kept for the pair as it lies, so listing again copies nothing.
        const std::uint64_t copied = log.empty() ? 0 : 1;
        EXPECT_EQ(companyfile::copiesChecked() - copies, copied);
        EXPECT_EQ(library.entries(), entries);
        EXPECT_EQ(companyfile::copiesChecked() - copies, copied);

        EXPECT_EQ(namesIn(folder), names);
        EXPECT_EQ(readFile(file), database);
        if (!log.empty()) {
            EXPECT_EQ(readFile(file.string() + "-wal"), log);
        }
        for (const char* companion : {"varnolt.sqlite-wal", "varnolt.sqlite-shm"})
            fs::remove(folder / companion);
        writeFile(file, empty);
    }

    // A log in use by this process: listing beside it drops none of its locks, and another
    // program closing the company cannot take the log away (tested with processes elsewhere).
    const AppDatabase open = library.open(id);
    AppDatabaseAccess::writer(open).write(
        [&](sqlite::Connection& connection) { insertCompany(connection, "Öppen AB", companyId); });
    // Read through SQLite's file layer: a descriptor of ours would drop this process's locks.
    const auto database = sqlite::readThroughVfs(file);
    const auto log = sqlite::readThroughVfs(file.string() + "-wal");
    EXPECT_EQ(library.entries().at(0).name, "Öppen AB");
    EXPECT_EQ(sqlite::readThroughVfs(file), database);
    EXPECT_EQ(sqlite::readThroughVfs(file.string() + "-wal"), log);
}

// What a new program (as a new varnolt-mcp) lists of the library under `root`: a line per company,
// "<condition> <name>", then "copies <n>", the private copies that program checked; with `open`,
// then what opening that company gave (see helpers/list_companies.cpp).
std::string listInAnotherProcess(const fs::path& root, const std::string& open = {})
{
    const std::string command = std::string(VARNOLT_LIST_COMPANIES) + " '" + root.string() + "'"
                                + (open.empty() ? "" : " " + open) + " 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr)
        throw std::runtime_error("the listing program cannot be started");
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr)
        text += buffer;
    ::pclose(output);
    return text;
}

// The verdict on a log a killed program left is kept beside the pair for every program: a new one
// lists the company at once without a copy of its own, and no listing waits while a check runs.
TEST_F(CompanyFileTest, ANewProgramTakesTheKeptVerdictOnALeftLogAndNoListingWaitsForACheck)
{
    using Condition = CompanyLibrary::Entry::Condition;
    const std::string id = library.create();
    const fs::path file = library.folder(id) / "varnolt.sqlite";
    const auto leaveLog = [&](std::string_view sql) {
        auto killed = sqlite::Connection::open(file);
        killed.execute("PRAGMA wal_autocheckpoint = 0");
        killed.execute(sql);
        leaveLogBehind(killed);
    };
    const auto listedName = [&] {
        return library.entries().at(0).name;
    };

    {
        auto made = sqlite::Connection::open(file);
        made.execute("PRAGMA wal_autocheckpoint = 0");
        insertCompany(made, "Avbruten AB");
        leaveLogBehind(made);
    }
    const auto copies = companyfile::copiesChecked();
    EXPECT_EQ(library.entries().at(0).condition, Condition::beingChecked);
    EXPECT_TRUE(testing::eventually([&] { return listedName() == "Avbruten AB"; }));
    EXPECT_EQ(companyfile::copiesChecked() - copies, 1u);
    EXPECT_EQ(listInAnotherProcess(library.root()), "readable Avbruten AB\ncopies 0\n");

    // Another program checks the pair as it lies now (it holds the check's lock): neither that
    // listing nor this one waits for it, and this one takes its verdict once it has ended.
    leaveLog("UPDATE company SET name = 'Avbruten 2 AB'");
    const fs::path lock = library.root() / ".kontroll" / (id + ".lås");
    const int checking = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(checking, 0);
    ASSERT_EQ(::flock(checking, LOCK_EX), 0);
    EXPECT_EQ(listInAnotherProcess(library.root()), "beingChecked -\ncopies 0\n");
    const auto entry = library.entries().at(0);
    EXPECT_EQ(entry.condition, Condition::beingChecked);
    EXPECT_EQ(entry.name, std::nullopt);
    EXPECT_EQ(entry.problem,
              "Bokföringen kontrolleras, eftersom ett program som hade den öppen avslutades utan "
              "att stänga den. Försök igen om en stund.");
    ::close(checking);
    EXPECT_TRUE(testing::eventually([&] { return listedName() == "Avbruten 2 AB"; }));
    EXPECT_EQ(listInAnotherProcess(library.root()), "readable Avbruten 2 AB\ncopies 0\n");
}

// A file that SQLite's check found damaged in one program is refused at once by every program
// that comes later (a new varnolt-mcp) and by the finder: listed as damaged, opened by none, and
// nothing is written into its folder, not even a folder for documents. Only a refusal at an
// opening says the file was left untouched. A sound file put in its place opens again.
TEST_F(CompanyFileTest, AFileFoundDamagedIsRefusedAtOnceByEveryLaterProgram)
{
    using Condition = CompanyLibrary::Entry::Condition;
    const std::string id = library.create();
    const fs::path folder = library.folder(id);
    const fs::path file = folder / "varnolt.sqlite";
    const std::string refusal = damaged() + fromExport();
    {
        const AppDatabase finder = library.open(id);
        AppDatabaseAccess::writer(finder).write(
            [](sqlite::Connection& connection) { insertCompany(connection, "Skadad AB"); });
        // A row in the table whose index the damage changes.
        finder.logLaunch();
        testing::damage(file);
        ASSERT_TRUE(finder.checkBooks().damaged);
        EXPECT_EQ(library.entries().at(0).condition, Condition::damaged);
        // What it wrote before the finding stays: its refusals, at an opening too, do not say the
        // file was left untouched.
        EXPECT_THAT([&] { (void)library.open(id); },
                    ThrowsCase<StoreError>(StoreError::DamagedDatabase{false, true}));
        EXPECT_THAT([&] { finder.logLaunch(); },
                    ThrowsCase<StoreError>(StoreError::DamagedDatabase{false, true}));
        try {
            finder.logLaunch();
        } catch (const StoreError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Företagets databas är skadad: SQLite:s kontroll av filen hittade fel. "
                      "Varnolt skriver inte längre något i den och visar inga siffror ur den. "
                          + fromExport());
        }
    }
    // The folder for documents that the finder's opening made, still empty.
    fs::remove(folder / "Underlag");
    const auto before = contentsOf(folder);

    EXPECT_EQ(listInAnotherProcess(library.root(), id),
              "damaged -\ncopies 0\nrefused " + refusal + "\n");
    // This process wrote into it: told as found while open.
    const auto entry = library.entries().at(0);
    EXPECT_EQ(entry.condition, Condition::damaged);
    EXPECT_EQ(entry.problem,
              "Företagets databas är skadad: SQLite:s kontroll av filen hittade fel. Varnolt "
              "skriver inte längre något i den och visar inga siffror ur den. "
                  + fromExport());
    EXPECT_THAT([&] { (void)library.open(id); },
                ThrowsCase<StoreError>(StoreError::DamagedDatabase{false, true}));
    EXPECT_EQ(contentsOf(folder), before);

    // Put back as the advice says: moved aside with its log (kept as it was, never copied back
    // into the damaged file), a sound copy put in its place.
    fs::rename(file, temp / "skadad.sqlite");
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        fs::rename(file.string() + suffix, temp / (std::string("skadad.sqlite") + suffix), ignored);
    }
    fs::copy_file(companyDatabase(temp / "kopia", clock), file);
    EXPECT_EQ(listInAnotherProcess(library.root(), id),
              "readable Trasig AB\ncopies 0\nfigures from the lines\n");
    EXPECT_EQ(library.entries().at(0).condition, Condition::readable);
}

// Books whose company row SQLite cannot read are listed as damaged, and that verdict, which
// SQLite's check of the file agrees with, refuses every opening before a log, shared memory or
// folder for documents is made beside them.
TEST_F(CompanyFileTest, BooksListedAsDamagedGetNothingMadeInTheirFolder)
{
    using Condition = CompanyLibrary::Entry::Condition;
    const std::string id = library.create();
    const fs::path folder = library.folder(id);
    const fs::path file = folder / "varnolt.sqlite";
    std::int64_t page = 0;
    {
        const AppDatabase made = library.open(id);
        AppDatabaseAccess::writer(made).write(
            [](sqlite::Connection& connection) { insertCompany(connection, "Skadad AB"); });
        page = AppDatabaseAccess::writer(made).read([](sqlite::Connection& connection) {
            return connection
                .fetchOne<std::int64_t>("SELECT rootpage FROM sqlite_master WHERE name = 'company'")
                .value();
        });
    }
    fs::remove_all(folder / "Underlag");
    {
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(static_cast<std::streamoff>((page - 1) * 4096));
        const std::string zeros(4096, '\0');
        bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    const auto before = contentsOf(folder);
    EXPECT_EQ(library.entries().at(0).condition, Condition::damaged);
    // This process wrote into it: told as found while open.
    EXPECT_THAT([&] { (void)library.open(id); },
                ThrowsCase<StoreError>(StoreError::DamagedDatabase{false, true}));
    EXPECT_EQ(contentsOf(folder), before);
}

// A company folder that is a symbolic link to another company's folder holds that company's own
// books: it is named as a link, with no advice that moves any file, and the company opens in its
// own folder as before.
TEST_F(CompanyFileTest, AFolderLinkedToAnotherCompanysFolderIsNamedAsALink)
{
    using Condition = CompanyLibrary::Entry::Condition;
    const std::string id = library.create();
    Company company = testing::exampleCompany();
    company.id = *Uuid::parse(id);
    library.open(id).setUp(company, FiscalYear::calendarYear(2025));
    const std::string linkId = "0F7E2C1A-0000-4000-8000-000000000039";
    fs::create_directory_symlink(library.folder(id), library.folder(linkId));
    const auto before = contentsOf(library.folder(id));

    const std::string told = "Företagsmappen ”" + library.folder(linkId).string()
                             + "” är en länk till företagsmappen ”"
                             + fs::canonical(library.folder(id)).string()
                             + "”, där bokföringen för ”Exempel AB” (556677-8899) ligger. Varnolt "
                               "öppnar den inte genom länken, så att samma företag inte visas två "
                               "gånger. Inget har ändrats. Ta bort länken ”"
                             + library.folder(linkId).string()
                             + "” om du inte behöver den: bara länken, inte mappen den pekar på "
                               "eller något i den.";
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look == 0 ? "listed first" : "listed again");
        const auto entries = library.entries();
        ASSERT_EQ(entries.size(), 2u);
        for (const auto& entry : entries) {
            if (entry.id == linkId) {
                EXPECT_EQ(entry.condition, Condition::otherCompany);
                EXPECT_EQ(entry.problem, told);
            } else {
                EXPECT_EQ(entry.name, "Exempel AB");
            }
        }
        EXPECT_THAT([&] { (void)library.open(linkId); },
                    ::testing::Throws<StoreError>(
                        ::testing::Property(&StoreError::what, ::testing::Eq(told))));
        EXPECT_NO_THROW((void)library.open(id));
    }
    EXPECT_TRUE(fs::is_symlink(library.folder(linkId)));
    EXPECT_EQ(contentsOf(library.folder(id)), before);
}

// Whether a program has the file open is tried by taking SQLite's lock for an instant: looks at
// one file from many threads at once never take one another for a connection (a look that did
// would let an opening fold in a log nobody judged), and a connection is always seen.
TEST_F(CompanyFileTest, LooksAtOneFileAtOnceNeverTakeEachOtherForAConnection)
{
    const fs::path file = companyDatabase(temp / "sedd", clock);
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "a connection has it open" : "nobody has it open");
        std::optional<sqlite::Connection> connection;
        if (open) {
            connection.emplace(sqlite::Connection::open(file));
            (void)connection->fetchOne<std::int64_t>("SELECT count(*) FROM company");
        }
        std::atomic<int> wrong{0};
        std::vector<std::thread> looks;
        for (int thread = 0; thread < 4; ++thread)
            looks.emplace_back([&] {
                for (int look = 0; look < 200; ++look)
                    if (companyfile::isInUse(file) != open)
                        ++wrong;
            });
        for (auto& look : looks)
            look.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// A check that found the kept sums equal to the lines is kept with the file's identity: a new
// program reads them from its first figure, but not in a copy of the same file put in its place
// (the same company at the same schema version), which its own check compares first.
TEST_F(CompanyFileTest, ANewProgramReadsTheKeptSumsAtOnceOnlyInTheFileTheyWereFoundEqualIn)
{
    const std::string id = library.create();
    const fs::path file = library.folder(id) / "varnolt.sqlite";
    EXPECT_EQ(listInAnotherProcess(library.root(), id),
              "readable -\ncopies 0\nfigures from the lines\n");
    {
        const AppDatabase checker = library.open(id);
        AppDatabaseAccess::writer(checker).write(
            [](sqlite::Connection& connection) { insertCompany(connection, "Kontrollerad AB"); });
        ASSERT_EQ(checker.checkBooks(), BooksCheck{});
    }
    EXPECT_EQ(listInAnotherProcess(library.root(), id),
              "readable Kontrollerad AB\ncopies 0\nfigures from the kept sums\n");

    fs::copy_file(file, temp / "kopia.sqlite");
    fs::rename(temp / "kopia.sqlite", file);
    EXPECT_EQ(listInAnotherProcess(library.root(), id),
              "readable Kontrollerad AB\ncopies 0\nfigures from the lines\n");
}

// What was found holds only for the file as a Varnolt program left it: a new program reads the
// kept sums at once after a plain reader, never after anything else wrote the file, and checks
// the pages again once the kept check is a week old.
TEST_F(CompanyFileTest, KeptSumsHoldOnlyForTheFileAsAVarnoltProgramLeftIt)
{
    const auto plain = [](const fs::path& file, const std::string& sql) {
        auto other = sqlite::Connection::open(file);
        other.execute(sql);
        other.close();
    };

    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> act;
        bool keptSumsRead;
    };

    const std::vector<Case> cases{
        {"nothing", [](const fs::path&) {}, true},
        {"a plain reader",
         [&](const fs::path& file) { plain(file, "SELECT count(*) FROM company"); },
         true},
        // Another program that opens the file, writes and closes leaves no log: the file's time
        // and size tell its write. (An update that leaves its rows as they were writes nothing.)
        {"another program's write",
         [&](const fs::path& file) { plain(file, "UPDATE company SET phone = phone || '1'"); },
         false},
        {"touch",
         [](const fs::path& file) {
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
         },
         false},
    };
    int made = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // A library of its own, so that the listing holds this company alone.
        const CompanyLibrary own(temp / ("rad" + std::to_string(++made)), clock);
        const std::string id = own.create();
        const fs::path file = own.folder(id) / "varnolt.sqlite";
        {
            const AppDatabase checker = own.open(id);
            AppDatabaseAccess::writer(checker).write(
                [](sqlite::Connection& connection) { insertCompany(connection, "Lämnad AB"); });
            ASSERT_EQ(checker.checkBooks(), BooksCheck{});
            EXPECT_FALSE(checker.booksCheckDue());
        }
        row.act(file);
        EXPECT_EQ(bookstrust::leftByVarnolt(file), row.keptSumsRead);
        EXPECT_EQ(listInAnotherProcess(own.root(), id),
                  std::string("readable Lämnad AB\ncopies 0\nfigures from the ")
                      + (row.keptSumsRead ? "kept sums\n" : "lines\n"));
    }

    // A kept check of the pages older than a week makes a check due behind the figures.
    const std::string id = library.create();
    const fs::path file = library.folder(id) / "varnolt.sqlite";
    const AppDatabase open = library.open(id);
    AppDatabaseAccess::writer(open).write(
        [](sqlite::Connection& connection) { insertCompany(connection, "Gammal AB"); });
    ASSERT_EQ(open.checkBooks(), BooksCheck{});
    EXPECT_FALSE(open.booksCheckDue());
    const std::string companyId = companyfile::keptBooksFinding(file)->companyId;
    companyfile::changeBooksFinding(file, companyId, [](companyfile::BooksFinding& finding) {
        *finding.pagesSoundOn -= 8 * 24 * 3600;
    });
    EXPECT_TRUE(open.booksCheckDue());
    ASSERT_EQ(open.checkBooks(), BooksCheck{});
    EXPECT_FALSE(open.booksCheckDue());
}

// A folder of kept findings that cannot be written, and an own-write lock another program holds
// and never lets go of, refuse no save: each is told once, with the books check's notices, and a
// file Varnolt itself wrote is still known as its own, so its writes are not checked again.
TEST_F(CompanyFileTest, AnUnusableFolderOfFindingsOrAHeldLockIsToldOnceAndNoSaveIsRefused)
{
    const fs::path copies = library.root() / ".kontroll";

    struct Case
    {
        const char* name;
        // Hinders the folder or the lock of the company's file; what it returns lets go.
        std::function<std::function<void()>(const fs::path& file)> hinder;
        std::function<std::string(const fs::path& file)> told;
    };

    const Case cases[] = {
        {"a file where the folder of findings belongs",
         [&](const fs::path&) -> std::function<void()> {
             fs::remove_all(copies);
             writeFile(copies, "");
             return [&] {
                 fs::remove(copies);
             };
         },
         [&](const fs::path&) {
             return "Mappen ”" + copies.string()
                    + "”, där Varnolt sparar vad kontrollerna av bokföringen har visat, går inte "
                      "att skriva i (";
         }},
        {"the own-write lock held by another program",
         [](const fs::path& file) -> std::function<void()> {
             const fs::path lock = companyfile::OwnWriteLock::of(file);
             const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(::flock(held, LOCK_EX), 0);
             return [held] {
                 ::close(held);
             };
         },
         [](const fs::path& file) {
             return "Låsfilen ”" + companyfile::OwnWriteLock::of(file).string()
                    + "” hålls av ett annat program, som inte släpper den. Varnolt sparar ändå";
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = library.create();
        const fs::path file = library.folder(id) / "varnolt.sqlite";
        {
            const AppDatabase made = library.open(id);
            AppDatabaseAccess::writer(made).write(
                [](sqlite::Connection& connection) { insertCompany(connection, "Hindrad AB"); });
            ASSERT_EQ(made.checkBooks(), BooksCheck{});
        }
        const std::function<void()> letGo = c.hinder(file);
        {
            const AppDatabase database = library.open(id);
            const std::vector<std::string> cities{"Lund", "Malmö", "Ystad"};
            for (const std::string& city : cities) {
                AppDatabaseAccess::writer(database).write([&](sqlite::Connection& connection) {
                    connection.execute("UPDATE company SET city = ?", city);
                });
                EXPECT_EQ(database.observeCompany().current()->city, city);
            }
            EXPECT_TRUE(bookstrust::leftByVarnolt(file));
            const auto toldIn = [&](const BooksCheck& check) {
                return std::count_if(
                    check.notices.begin(), check.notices.end(), [&](const std::string& notice) {
                        return notice.starts_with(c.told(file));
                    });
            };
            EXPECT_EQ(toldIn(database.checkBooks()), 1);
            AppDatabaseAccess::writer(database).write([](sqlite::Connection& connection) {
                connection.execute("UPDATE company SET city = 'Lund'");
            });
            EXPECT_EQ(toldIn(database.checkBooks()), 0);
        }
        letGo();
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

// Why a company could not be read reaches the company list: a user reads it, so an engine's or a
// library's own English text never does.
TEST(CompanyFileFailure, AReasonIsSwedishWhateverWasThrown)
{
    struct Case
    {
        std::exception_ptr thrown;
        bool isDamage;
        std::string reason;
    };

    const std::vector<Case> cases = {
        {std::make_exception_ptr(std::runtime_error("vector::_M_range_check: __n")),
         false,
         "ett oväntat fel"},
        {std::make_exception_ptr(std::logic_error("basic_string: construction from null")),
         false,
         "ett oväntat fel"},
        {std::make_exception_ptr(42), false, "ett oväntat fel"},
        {std::make_exception_ptr(DatabaseError(SQLITE_CORRUPT, "database disk image is malformed")),
         true,
         ""},
        {std::make_exception_ptr(DatabaseError(SQLITE_NOTADB, "file is not a database")), true, ""},
    };
    for (const Case& c : cases) {
        const companyfile::ReadFailure failure = companyfile::describeFailure(c.thrown);
        EXPECT_EQ(failure.isDamage, c.isDamage) << c.reason;
        EXPECT_EQ(failure.reason, c.reason);
    }
    // An engine's text for a busy or full file is told in Swedish, never as the engine's words.
    const companyfile::ReadFailure busy = companyfile::describeFailure(
        std::make_exception_ptr(DatabaseError(SQLITE_BUSY, "database is locked")));
    EXPECT_FALSE(busy.isDamage);
    EXPECT_FALSE(busy.reason.empty());
    EXPECT_EQ(busy.reason.find("locked"), std::string::npos) << busy.reason;
}

} // namespace
} // namespace varnolt
