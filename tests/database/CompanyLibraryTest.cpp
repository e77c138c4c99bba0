/*
 * Checks, against real folders and SQLite files in a temporary directory, a library that keeps a
 * company's books in a folder named by its id under "Företag". A test builds a state on disk,
 * through the library or by writing files directly, then calls the library and compares both its
 * answer and what is left on disk. Whether a company counts as set up rests on a row in its
 * company table, so that insert is shared by several tests. Later tests cover the active id and
 * the on/off switches, both kept as small files, the move from an older single-company layout, and
 * copied books.
 */
#include "database/CompanyLibrary.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "database/Migrations.h"
#include "database/internal/Access.h"
#include "database/internal/KeptVerdicts.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using ::varnolt::testing::FakeClock;
using ::varnolt::testing::readFile;
using ::varnolt::testing::TempDir;
using ::varnolt::testing::ThrowsCase;
using ::varnolt::testing::ThrowsMessage;
using ::varnolt::testing::utc;
using ::varnolt::testing::writeFile;
using Entry = CompanyLibrary::Entry;

// The company table must already exist, so the connection has to come from a created or migrated
// database. The row id is random, so two calls with the same organisation number still make two
// different companies, which the copy test relies on.
void insertCompany(sqlite::Connection& connection, std::string_view name, std::string_view number)
{
    connection.execute("INSERT INTO company (id, name, organizationNumber, legalForm, "
                       "accountingMethod, vatPeriod, hasFTax) VALUES (?, ?, ?, 'limitedCompany', "
                       "'cash', 'quarter', 1)",
                       Uuid::random(),
                       name,
                       number);
}

using testing::namesIn;

// GoogleTest builds a new fixture for each test, so nothing on disk carries over from one test to
// the next. Members are initialised in the order declared: temp and clock must stand before
// library, whose constructor uses them, and companies only names a path without creating it.
class CompanyLibraryTest : public ::testing::Test
{
protected:
    TempDir temp;
    FakeClock clock{utc("2026-03-05 14:15:03")};
    CompanyLibrary library{temp / "Varnolt", clock};
    fs::path companies = temp / "Varnolt" / "Företag";

    // A company whose set-up stored its company row.
    std::string setUp(std::string_view name, std::string_view number = "5566778899")
    {
        // create() alone leaves a company with no company row, which lists unnamed and may be
        // removed. The write below adds the row, and that is what makes entries() give a name and
        // removeIfNotSetUp() keep the folder.
        const std::string id = library.create();
        AppDatabaseAccess::writer(library.open(id)).write([&](sqlite::Connection& connection) {
            insertCompany(connection, name, number);
        });
        return id;
    }
};

TEST_F(CompanyLibraryTest, AnEmptyRootListsNothingAndACreatedCompanyListsUnnamed)
{
    EXPECT_TRUE(library.entries().empty());

    const std::string id = library.create();

    // Parsing the id and writing it out again must give the same text, so the folder name is
    // already in the spelling that Uuid itself produces.
    const auto parsed = Uuid::parse(id);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->text(), id);
    EXPECT_EQ(library.folder(id), companies / id);
    EXPECT_TRUE(fs::is_regular_file(companies / id / "varnolt.sqlite"));
    EXPECT_TRUE(fs::is_directory(companies / id / "Underlag"));
    EXPECT_EQ(library.entries(), (std::vector<Entry>{Entry{id, std::nullopt, std::nullopt}}));
    EXPECT_FALSE(library.entries().front().isSetUp());
}

TEST_F(CompanyLibraryTest, EntriesListNamedCompaniesByNameThenUnnamedOnesById)
{
    // The creation order differs from the expected one, so the list has to be sorted. Plain byte
    // order would give "Beta", "Bolag 10", "Bolag 9", "alfa"; the expected alfa, Beta, Bolag 9,
    // Bolag 10 ignores case and compares 9 and 10 as numbers.
    const std::string bolag10 = setUp("Bolag 10", "5560000010");
    const std::string beta = setUp("Beta");
    const std::string bolag9 = setUp("Bolag 9");
    const std::string alfa = setUp("alfa");
    // Unnamed: no database, a database that cannot be read, a lower-case id.
    const std::string empty = "00000000-0000-4000-8000-000000000002";
    // This id sorts before the one above, 1 before 2 in the last digit, and the lower-case id
    // comes last because 0a follows 00. The damaged company is therefore placed by id among the
    // unnamed ones, not put in a group of its own.
    const std::string broken = "00000000-0000-4000-8000-000000000001";
    const std::string lower = "0a0b0c0d-0000-4000-8000-00000000000f";
    fs::create_directories(companies / empty / "Underlag");
    fs::create_directories(companies / broken);
    writeFile(companies / broken / "varnolt.sqlite", "not a database at all, just some text");
    fs::create_directories(companies / lower);
    // Neither files nor folders that are not company ids are companies.
    writeFile(companies / "relä.txt", "på");
    writeFile(companies / "aktivt.txt", alfa);
    fs::create_directories(companies / "Kopia");

    const auto entries = library.entries();

    std::vector<std::string> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{alfa, beta, bolag9, bolag10, broken, empty, lower}));
    EXPECT_EQ(entries[3], (Entry{bolag10, "Bolag 10", "5560000010"}));
    // The file that cannot be read is damaged books, not a company still to be set up.
    EXPECT_EQ(entries[4].name, std::nullopt);
    // Both this entry and the next lack a name, so the condition is what tells a caller damaged
    // books from a folder that merely has no database yet.
    EXPECT_EQ(entries[4].condition, Entry::Condition::damaged);
    // With what opening it says.
    EXPECT_TRUE(entries[4].problem.starts_with("Företagets databas är skadad"))
        << entries[4].problem;
    EXPECT_EQ(entries[5].condition, Entry::Condition::readable);
}

TEST_F(CompanyLibraryTest, IdsThatAreNotUUIDsAreRefusedBeforeAnyPathIsBuilt)
{
    // A real company has to exist here, since several refused ids are built from its id and would
    // reach its folder, or the one above it, if they were trimmed or joined to a path.
    const std::string id = setUp("Firma");
    // A valid id with something before or after it is refused too, so the whole string has to
    // match and not just a prefix. The last one is 35 characters plus a NUL, 36 in all like a real
    // UUID; the length is passed explicitly because the string would otherwise end at the NUL.
    const std::string refused[] = {"",
                                   ".",
                                   "..",
                                   "/",
                                   "a/b",
                                   "../Företag",
                                   id + "/..",
                                   id + "\n",
                                   " " + id,
                                   "Kopia",
                                   std::string("8F0C2A1E-5B3D-4C6A-9E7F-0123456789A\0", 36)};
    for (const auto& bad : refused) {
        SCOPED_TRACE(bad);
        const auto invalid = StoreError::InvalidCompanyId{bad};
        EXPECT_THAT([&] { (void)library.folder(bad); }, ThrowsCase<StoreError>(invalid));
        EXPECT_THAT([&] { (void)library.open(bad); }, ThrowsCase<StoreError>(invalid));
        EXPECT_THAT([&] { library.removeIfNotSetUp(bad); }, ThrowsCase<StoreError>(invalid));
    }
    EXPECT_THAT([&] { (void)library.folder(".."); },
                ThrowsMessage<StoreError>("Ogiltigt företags-id: ”..”."));
    // Removal was also tried with every refused id, so the one real company must still be there,
    // with its database.
    EXPECT_TRUE(fs::exists(companies / id / "varnolt.sqlite"));
    EXPECT_EQ(library.entries().size(), 1u);
}

TEST_F(CompanyLibraryTest, OnlyACompanyThatWasNeverSetUpIsRemoved)
{
    const std::string setUpId = setUp("Firma");
    const std::string created = library.create();
    const std::string onlyUnderlag = "00000000-0000-4000-8000-000000000001";
    const std::string emptyFile = "00000000-0000-4000-8000-000000000002";
    const std::string unreadable = "00000000-0000-4000-8000-000000000003";
    const std::string foreign = "00000000-0000-4000-8000-000000000004";
    const std::string missing = "00000000-0000-4000-8000-000000000005";
    fs::create_directories(companies / onlyUnderlag / "Underlag");
    fs::create_directories(companies / emptyFile);
    // SQLite takes a file of zero bytes as a valid, empty database, so this one can be read and
    // shown to hold no company, unlike the text file below.
    writeFile(companies / emptyFile / "varnolt.sqlite", "");
    fs::create_directories(companies / unreadable);
    writeFile(companies / unreadable / "varnolt.sqlite", "not a database at all, just some text");
    // A database of some other program: it has tables, but no company table to ask.
    fs::create_directories(companies / foreign);
    sqlite::Connection::open(companies / foreign / "varnolt.sqlite").execute("CREATE TABLE t(x)");

    struct Case
    {
        const std::string& id;
        bool removed;
    };

    // A folder goes only when it is certain that no company is stored: no row, no database file or
    // an empty one. When the question cannot be answered, as for the unreadable and foreign files,
    // the folder stays. An id without a folder gives false because nothing was removed.
    const Case cases[] = {
        {setUpId, false},
        {created, true},
        {onlyUnderlag, true},
        {emptyFile, true},
        {unreadable, false},
        {foreign, false},
        {missing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(library.removeIfNotSetUp(c.id), c.removed);
        // The missing id needs its own condition: removal returns false for it, yet no folder may
        // exist afterwards either, since asking must not create one.
        EXPECT_EQ(fs::exists(companies / c.id), !c.removed && c.id != missing);
    }
}

// A database locked for a moment by the other program is waited for, not taken as unreadable.
TEST_F(CompanyLibraryTest, RemovalWaitsOutALockBeforeReading)
{
    const std::string id = library.create();
    auto holder = sqlite::Connection::open(companies / id / "varnolt.sqlite");
    // In this locking mode SQLite keeps the file lock after COMMIT, until the connection closes.
    // The insert makes the transaction a real write, and since it adds no company row the company
    // still counts as never set up.
    holder.execute("PRAGMA locking_mode = EXCLUSIVE");
    holder.execute("BEGIN EXCLUSIVE");
    holder.execute("INSERT INTO auditEvent VALUES (X'01', 'x', 'aiAccess', 's', NULL, 'v')");
    holder.execute("COMMIT");
    // The thread uses holder by reference, so it must be joined before holder goes out of scope,
    // and the test leaves holder alone in the meantime.
    std::thread release([&] {
        // The lock held a while, as by the other program, is what removal must wait out.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.close();
    });

    // This is an EXPECT so that a failure still reaches join(). An ASSERT would return from the
    // test, and destroying a thread that is still joinable ends the whole program.
    EXPECT_TRUE(library.removeIfNotSetUp(id));
    release.join();
    EXPECT_FALSE(fs::exists(companies / id));
}

TEST_F(CompanyLibraryTest, TheListWaitsOutAWritersLockAndKeepsEveryName)
{
    const std::string alfa = setUp("Alfa AB");
    const std::string beta = setUp("Beta AB", "5560000001");
    // Only Beta is locked while Alfa stays free. A list that gave up on the lock would lose Beta's
    // name, and with it the order checked below.
    auto holder = sqlite::Connection::open(companies / beta / "varnolt.sqlite");
    holder.execute("PRAGMA locking_mode = EXCLUSIVE");
    holder.execute("BEGIN EXCLUSIVE");
    holder.execute("INSERT INTO auditEvent VALUES (X'01', 'x', 'aiAccess', 's', NULL, 'v')");
    holder.execute("COMMIT");
    std::thread release([&] {
        // The lock held a while, as by the other program, is what the list must wait out.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.close();
    });

    const auto entries = library.entries();
    release.join();
    // The ASSERT guards the indexing below and stands after join(), because returning earlier
    // would destroy a running thread.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Alfa AB");
    EXPECT_EQ(entries[1].name, "Beta AB");
}

TEST_F(CompanyLibraryTest, TheActiveIdIsReadTrimmedAndWrittenWhole)
{
    EXPECT_EQ(library.activeId(), std::nullopt);
    // Without "Företag" a write fails quietly and creates nothing.
    library.setActiveId("ABC");
    EXPECT_FALSE(fs::exists(companies));

    fs::create_directories(companies);

    struct Case
    {
        const char* content;
        const char* expected;
    };

    // A file that is empty or holds only white space gives an empty string, not nullopt. Callers
    // thus have two cases to handle: nullopt when there is no readable text, and "" when the text
    // is blank.
    const Case cases[] = {
        {"ID-1\n", "ID-1"}, {"  ID-1 \t\r\n", "ID-1"}, {"ID-1", "ID-1"}, {"", ""}, {"\n", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(companies / "aktivt.txt", c.content);
        EXPECT_EQ(library.activeId(), c.expected);
    }
    // Not UTF-8 text: read as none.
    writeFile(companies / "aktivt.txt", "ID-\xff\xfe");
    EXPECT_EQ(library.activeId(), std::nullopt);

    library.setActiveId("8F0C2A1E-5B3D-4C6A-9E7F-0123456789AB");
    EXPECT_EQ(readFile(companies / "aktivt.txt"), "8F0C2A1E-5B3D-4C6A-9E7F-0123456789AB");
    // Setting nullopt neither deletes nor empties the file, so the id written before is still the
    // one read back.
    library.setActiveId(std::nullopt);
    EXPECT_EQ(readFile(companies / "aktivt.txt"), "8F0C2A1E-5B3D-4C6A-9E7F-0123456789AB");
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(companies), std::vector<std::string>{"aktivt.txt"});
}

// One row per switch lets the same test body run for all of them through pointers to members. The
// setters are const because the state lies in a file on disk and not in the library object.
struct Switch
{
    const char* file;
    bool (CompanyLibrary::*get)() const;
    void (CompanyLibrary::*set)(bool) const;
    // Decides what a failed switch-off does: true means the setter must throw, false means it
    // returns quietly although the marker is still there.
    bool grantsAccess;
};

const Switch switches[] = {
    {"ai-åtkomst.txt", &CompanyLibrary::allowsAIAccess, &CompanyLibrary::setAllowsAIAccess, true},
    {"relä.txt", &CompanyLibrary::usesRelay, &CompanyLibrary::setUsesRelay, false},
    {"relä-ai.txt", &CompanyLibrary::relayAllowsAI, &CompanyLibrary::setRelayAllowsAI, true},
    {"relä-telefon.txt",
     &CompanyLibrary::relayAllowsPhone,
     &CompanyLibrary::setRelayAllowsPhone,
     true},
};

TEST_F(CompanyLibraryTest, SwitchesAreMarkerFilesHoldingPå)
{
    for (const auto& s : switches) {
        SCOPED_TRACE(s.file);
        // Removing "Företag" gives each switch a clean start: the getter must cope with no folder
        // at all, the setter has to create it, and the listing below can expect exactly one name.
        fs::remove_all(companies);
        const fs::path marker = companies / s.file;
        EXPECT_FALSE((library.*s.get)());

        // On creates "Företag" when needed; twice leaves one file.
        (library.*s.set)(true);
        (library.*s.set)(true);
        EXPECT_TRUE((library.*s.get)());
        EXPECT_EQ(readFile(marker), "på");
        EXPECT_EQ(namesIn(companies), std::vector<std::string>{s.file});

        (library.*s.set)(false);
        EXPECT_FALSE((library.*s.get)());
        EXPECT_FALSE(fs::exists(marker));
        // Turning off a switch that is already off is no error: the marker being gone is the state
        // asked for.
        EXPECT_NO_THROW((library.*s.set)(false));

        // Any entry of the name is on, whatever it holds.
        writeFile(marker, "");
        EXPECT_TRUE((library.*s.get)());
        fs::remove(marker);
        // The link points to a name that does not exist. fs::exists() follows links and would
        // answer false, so the getter has to look at the entry itself, and turning off has to
        // remove the link.
        fs::create_symlink("saknas", marker);
        EXPECT_TRUE((library.*s.get)());
        (library.*s.set)(false);
        EXPECT_FALSE((library.*s.get)());
    }
}

// A marker that cannot be removed (here a folder with content) must not pass for off while it
// still grants access.
TEST_F(CompanyLibraryTest, AnAccessSwitchThatCannotBeTurnedOffSaysSo)
{
    for (const auto& s : switches) {
        SCOPED_TRACE(s.file);
        const fs::path marker = companies / s.file;
        // A folder that is not empty cannot be removed by a plain remove, which makes the failure
        // happen without relying on file permissions. It also counts as on, since any entry with
        // the marker's name does.
        fs::create_directories(marker / "kvar");

        if (s.grantsAccess) {
            EXPECT_THAT([&] { (library.*s.set)(false); },
                        ThrowsCase<StoreError>(StoreError::SwitchNotTurnedOff{s.file}));
        } else {
            EXPECT_NO_THROW((library.*s.set)(false));
        }
        EXPECT_TRUE((library.*s.get)());
        fs::remove_all(marker);
    }
    EXPECT_THAT(
        [&] {
            fs::create_directories(companies / "ai-åtkomst.txt" / "kvar");
            library.setAllowsAIAccess(false);
        },
        ThrowsMessage<StoreError>(
            "Inställningen kunde inte stängas av: filen ”ai-åtkomst.txt” gick inte att ta bort."));
}

// The older layout as a crash left it: committed rows still in the write-ahead log.
TEST_F(CompanyLibraryTest, TheSingleCompanyLayoutMovesWithItsLogFoldedIn)
{
    const fs::path root = library.root();
    // The database is built outside the root and only its files are copied in, so that no open
    // connection remains on the copies, just as after a crash.
    const fs::path live = temp / "live";
    fs::create_directories(live);
    fs::create_directories(root);
    {
        auto connection = sqlite::Connection::open(live / "varnolt.sqlite");
        connection.execute("PRAGMA journal_mode = WAL");
        migrate(connection);
        // The schema goes into the database file first, and with automatic checkpoints off the
        // company row then stays in the log. The files are copied while the connection is open,
        // because closing the last connection would fold the log in and delete it.
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        connection.execute("PRAGMA wal_autocheckpoint = 0");
        insertCompany(connection, "Gamla firman", "5566778899");
        for (const char* name : {"varnolt.sqlite", "varnolt.sqlite-wal", "varnolt.sqlite-shm"}) {
            fs::copy_file(live / name, root / name);
        }
    }
    ASSERT_GT(fs::file_size(root / "varnolt.sqlite-wal"), 0u);
    // The database file alone does not hold the company yet.
    fs::copy_file(root / "varnolt.sqlite", temp / "alone.sqlite");
    // The copy has a new name and so no log beside it. The count is 0 rather than an error because
    // the checkpoint had already put the tables in the file.
    EXPECT_EQ(sqlite::Connection::open(temp / "alone.sqlite")
                  .fetchOne<std::int64_t>("SELECT count(*) FROM company"),
              0);
    fs::create_directories(root / "Underlag");
    writeFile(root / "Underlag" / "kvitto.pdf", "%PDF");
    fs::create_directories(root / "Backups");

    library.moveSingleCompanyLayout();

    // The move makes the company active, which is how the test learns the new folder's id.
    const auto id = library.activeId();
    ASSERT_TRUE(id.has_value());
    const fs::path moved = library.folder(*id);
    // The log was folded in before anything moved: the database file alone holds the company.
    fs::copy_file(moved / "varnolt.sqlite", temp / "moved-alone.sqlite");
    EXPECT_EQ(sqlite::Connection::open(temp / "moved-alone.sqlite")
                  .fetchOne<std::int64_t>("SELECT count(*) FROM company"),
              1);
    for (const char* name :
         {"varnolt.sqlite", "varnolt.sqlite-wal", "varnolt.sqlite-shm", "Underlag", "Backups"}) {
        EXPECT_FALSE(fs::exists(root / name)) << name;
    }
    EXPECT_EQ(library.entries(), (std::vector<Entry>{Entry{*id, "Gamla firman", "5566778899"}}));
    EXPECT_EQ(readFile(moved / "Underlag" / "kvitto.pdf"), "%PDF");
    EXPECT_TRUE(fs::is_directory(moved / "Backups"));

    // Moved once: nothing is left to move.
    library.moveSingleCompanyLayout();
    EXPECT_EQ(library.entries().size(), 1u);
}

TEST_F(CompanyLibraryTest, TheSingleCompanyLayoutMovesWhatThereIs)
{
    const fs::path root = library.root();
    fs::create_directories(root / "Underlag");

    // Without a database nothing is moved, even with "Underlag" there.
    library.moveSingleCompanyLayout();
    EXPECT_FALSE(fs::exists(companies));
    EXPECT_TRUE(fs::exists(root / "Underlag"));

    // Opening and letting go of a pool leaves a database with no log file, which the ASSERT
    // confirms. The move must then manage without a log and without "Backups", and must not create
    // either.
    sqlite::Pool::open(root / "varnolt.sqlite");
    ASSERT_FALSE(fs::exists(root / "varnolt.sqlite-wal"));
    library.moveSingleCompanyLayout();

    const auto id = library.activeId();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(namesIn(library.folder(*id)),
              (std::vector<std::string>{"Underlag", "varnolt.sqlite"}));
    EXPECT_EQ(namesIn(root), std::vector<std::string>{"Företag"});
}

// A company set up before companies took their folder's id: its file names no folder. Copied into
// another company's folder of a root where nothing is kept of the folders, neither folder opens
// it, each naming the other, whatever is looked at first. Once each folder holds its own books
// again both open, also where an older version kept the copy's folder as the company's.
TEST_F(CompanyLibraryTest, ACopyOfACompanyWhoseIdNamesNoFolderNeverTakesItsPlace)
{
    int round = 0;
    for (const bool keptFromTheCopy : {false, true}) {
        for (const bool copyFirst : {true, false}) {
            SCOPED_TRACE(std::string(keptFromTheCopy ? "kept from the copy" : "nothing kept")
                         + (copyFirst ? ", the copy first" : ", the own folder first"));
            // Each of the four combinations gets a root of its own, "rot1" to "rot4", so nothing
            // kept about the folders in one round can decide the next.
            const CompanyLibrary books(temp / ("rot" + std::to_string(++round)), clock);
            const auto setUpIn = [&](std::string_view name) {
                const std::string id = books.create();
                AppDatabaseAccess::writer(books.open(id))
                    .write([&](sqlite::Connection& connection) {
                        insertCompany(connection, name, "5566778899");
                    });
                return id;
            };
            const std::string alfa = setUpIn("Alfa");
            const std::string beta = setUpIn("Beta");
            const fs::path alfaFile = books.folder(alfa) / "varnolt.sqlite";
            const fs::path betaFile = books.folder(beta) / "varnolt.sqlite";
            // This is the id in the company row, random and unrelated to the folder's name. The
            // copy carries the same one, so it is what the two folders will share.
            const auto alfaId = sqlite::Connection::open(alfaFile).fetchOne<std::string>(
                "SELECT hex(id) FROM company");
            ASSERT_TRUE(alfaId.has_value());
            // Beta's own books are set aside to be put back later, and a copy of Alfa's file takes
            // their place in Beta's folder.
            fs::rename(betaFile, temp / "beta.sqlite");
            fs::copy_file(alfaFile, betaFile);
            fs::remove_all(books.root() / ".kontroll");
            // Turns the outcome of open() into text, so success and refusal can be compared alike.
            // Exceptions other than StoreError pass through and fail the test.
            const auto refusal = [&](const std::string& id) -> std::string {
                try {
                    (void)books.open(id);
                    return "opened";
                } catch (const StoreError& error) {
                    return error.what();
                }
            };
            const std::vector<std::string> order =
                copyFirst ? std::vector{beta, alfa} : std::vector{alfa, beta};
            if (keptFromTheCopy) {
                // Records Alfa's name, number and row id for Beta's folder, the state in which the
                // copy was taken for the real one. Refusals are not checked in this branch, only
                // that both folders open once the files are back.
                companyfile::bindCompany(books.folder(beta), {"Alfa", "5566778899", *alfaId});
            } else {
                for (const std::string& id : order) {
                    // The message must name the other folder, whichever one is asked about:
                    // opening Beta points to Alfa and opening Alfa points to Beta. The stored
                    // number 5566778899 appears there as 556677-8899.
                    const std::string other = id == alfa ? beta : alfa;
                    EXPECT_THAT(refusal(id),
                                ::testing::HasSubstr("innehåller bokföringen för ”Alfa” "
                                                     "(556677-8899), som också finns i "
                                                     "företagsmappen ”"
                                                     + books.folder(other).string() + "”"));
                }
                for (const Entry& entry : books.entries()) {
                    EXPECT_EQ(entry.condition, Entry::Condition::otherCompany);
                }
            }

            fs::rename(betaFile, temp / ("kopia" + std::to_string(round) + ".sqlite"));
            // With its own books back, Beta must open even though it was refused a moment ago or
            // is recorded as holding Alfa, so neither outcome may stick to the folder.
            fs::rename(temp / "beta.sqlite", betaFile);
            for (const std::string& id : order) {
                EXPECT_EQ(refusal(id), "opened");
            }
            // Both companies have the same organisation number and are still listed as two
            // ordinary entries. An equal number alone does not make one a copy of the other, as
            // their row ids differ.
            EXPECT_EQ(books.entries(),
                      (std::vector<Entry>{Entry{alfa, "Alfa", "5566778899"},
                                          Entry{beta, "Beta", "5566778899"}}));
        }
    }
}

} // namespace
} // namespace varnolt
