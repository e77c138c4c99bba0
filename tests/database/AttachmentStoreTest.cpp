/*
 * Exercises how a document is imported into, looked up in and deleted from a company database,
 * checking both sides of the store: the attachment row and the file in the Underlag folder, named
 * by the SHA-256 of its bytes. The tests share a fixture with an on-disk database in a temporary
 * folder and a fake clock, act through AppDatabase, and then compare rows, directory listings,
 * contents and permissions. Where the public calls are not enough, they reach the writer
 * connection with plain SQL, to post a voucher, link an attachment or make an insert fail. The
 * main thread through them is the order of steps: the file is in place before its row is inserted,
 * and a deletion commits before the file is removed. A last small test covers the type lookup that
 * importing relies on.
 */
#include "database/AttachmentStore.h"

#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/CallerFile.h"
#include "database/CompanyLibrary.h"
#include "database/DatabaseError.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "platform/AppInfo.h"
#include "support/TestSupport.h"
#include <sys/stat.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using ::varnolt::testing::FakeClock;
using ::varnolt::testing::readFile;
using ::varnolt::testing::TempDir;
using ::varnolt::testing::ThrowsCase;
using ::varnolt::testing::utc;
using ::varnolt::testing::writeFile;

// SHA-256 of "abc" and of no bytes.
const std::string abcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string emptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

using testing::bytes;

// Uses lstat, so a symbolic link is described itself and not its target. The mask drops the file
// type bits and keeps the permission, set-id and sticky bits. A missing file gives 0, which cannot
// pass for the expected 0400.
unsigned permissions(const fs::path& path)
{
    struct stat status
    {};

    if (::lstat(path.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}

// Identifies the file at a path, so that a test can tell a file that was kept from a new one with
// the same bytes. Gives 0 when nothing can be read there.
ino_t inode(const fs::path& path)
{
    struct stat status
    {};

    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

using testing::namesIn;

// The fields stand in the order of the SELECT list in auditRows, which fills them by position; a
// change to one has to be made in the other.
struct AuditRow
{
    std::string kind;
    std::string summary;
    std::optional<std::string> entityId;
    std::string appVersion;
    std::string timestamp;
};

class AttachmentStoreTest : public ::testing::Test
{
protected:
    // The probe is set without naming a database, and the test that sets it captures its own
    // locals by reference. Clearing it here, which happens also when a fatal assertion ends the
    // test early, keeps it from being called once those are gone.
    void TearDown() override { AppDatabaseAccess::setAttachmentFileRemovalProbe({}); }

    // The order of these members matters: they are initialized from top to bottom and each uses
    // earlier ones, the database needing both the folder and the clock. They are destroyed in
    // reverse, so the database goes before the clock and the folder it was given.
    TempDir temp;
    FakeClock clock{utc("2026-03-05 14:15:03.250")};
    fs::path company = temp / "company";
    AppDatabase database = AppDatabase::onDisk(company, clock);
    fs::path underlag = company / "Underlag";

    // SQL parameters cannot stand for a table name, so the name is joined into the text; pass
    // literals only. The value is there also for an empty table, since count(*) yields one row
    // holding 0.
    std::int64_t count(std::string_view table)
    {
        return AppDatabaseAccess::writer(database).read([&](sqlite::Connection& connection) {
            return connection.fetchOne<std::int64_t>("SELECT count(*) FROM " + std::string(table))
                .value();
        });
    }

    std::vector<AuditRow> auditRows()
    {
        return AppDatabaseAccess::writer(database).read([](sqlite::Connection& connection) {
            std::vector<AuditRow> rows;
            auto statement = connection.prepare(
                "SELECT kind, summary, entityId, appVersion, timestamp FROM auditEvent");
            while (statement.step()) {
                rows.push_back(AuditRow{statement.column<std::string>(0),
                                        statement.column<std::string>(1),
                                        statement.column<std::optional<std::string>>(2),
                                        statement.column<std::string>(3),
                                        statement.column<std::string>(4)});
            }
            return rows;
        });
    }

    // A fiscal year with one draft and one posted voucher; returns their ids.
    std::pair<Uuid, Uuid> draftAndPostedVoucher()
    {
        const Uuid draft = Uuid::random();
        const Uuid posted = Uuid::random();
        AppDatabaseAccess::writer(database).write([&](sqlite::Connection& connection) {
            connection.execute(R"(
                INSERT INTO company (id, name, organizationNumber, legalForm, accountingMethod,
                    vatPeriod, hasFTax)
                VALUES (X'01', 'Firma', '5566778899', 'limitedCompany', 'cash', 'quarter', 1);
                INSERT INTO fiscalYear VALUES (X'0A', '2026-01-01', '2026-12-31', 'open');)");
            // Both vouchers start as drafts in the fiscal year inserted just above. Only the
            // second goes on to get lines and be posted; the first stays a draft without lines.
            for (const Uuid& id : {draft, posted}) {
                connection.execute("INSERT INTO voucher (id, fiscalYearId, series, date, text, "
                                   "counterparty, status, createdAt) VALUES (?, X'0A', 'A', "
                                   "'2026-03-01', 'Kontorsmaterial', '', 'draft', "
                                   "'2026-03-01 10:00:00.000')",
                                   id);
            }
            // The lines are added while the voucher is still a draft, and it is posted only after
            // them. They balance: -50000 on account 1930 and 50000 on 5410 make 0.
            connection.execute("INSERT INTO voucherLine (id, voucherId, position, account, "
                               "amount) VALUES (X'0C', ?, 0, 1930, -50000), (X'0D', ?, 1, 5410, "
                               "50000)",
                               posted,
                               posted);
            connection.execute("UPDATE voucher SET status = 'posted', number = 1, postedAt = "
                               "'2026-03-01 10:00:01.000' WHERE id = ?",
                               posted);
        });
        return {draft, posted};
    }

    // Writes the link straight into the row, since a fresh import belongs to no voucher. The
    // voucher is bound first and the attachment second, in the order of the question marks.
    void link(const Uuid& attachment, const Uuid& voucher)
    {
        AppDatabaseAccess::writer(database).write([&](sqlite::Connection& connection) {
            connection.execute(
                "UPDATE attachment SET voucherId = ? WHERE id = ?", voucher, attachment);
        });
    }
};

TEST_F(AttachmentStoreTest, ImportedBytesAreStoredReadOnlyUnderTheirChecksum)
{
    const auto result = database.importAttachment(bytes("abc"), "Kvitto.PDF", UniformType::pdf());

    EXPECT_FALSE(result.isDuplicate);
    const Attachment& attachment = result.attachment;
    EXPECT_EQ(attachment.sha256, abcSha256);
    EXPECT_EQ(attachment.originalFilename, "Kvitto.PDF");
    EXPECT_EQ(attachment.contentType, "com.adobe.pdf");
    EXPECT_EQ(attachment.byteSize, 3);
    // Equal to the exact instant because the fake clock stands still until a test advances it.
    EXPECT_EQ(attachment.importedAt, clock.now());
    EXPECT_EQ(attachment.voucherId, std::nullopt);

    // The stored name takes its extension in lower case, while the recorded name above keeps
    // "Kvitto.PDF" as it was given.
    const fs::path file = underlag / (abcSha256 + ".pdf");
    EXPECT_EQ(database.fileURL(attachment), file);
    EXPECT_EQ(readFile(file), "abc");
    EXPECT_EQ(permissions(file), 0400u);
    // The listing has to be exactly this one name, so a temporary file left behind by the import
    // would fail here too.
    EXPECT_EQ(namesIn(underlag), std::vector<std::string>{abcSha256 + ".pdf"});
    EXPECT_EQ(database.attachment(attachment.id), attachment);
    EXPECT_EQ(database.attachment(Uuid::random()), std::nullopt);
}

TEST_F(AttachmentStoreTest, TheRecordedNameGetsTheTypesExtensionOnlyWhenItHasNone)
{
    struct Case
    {
        const char* content;
        const char* filename;
        UniformType type;
        const char* recorded;
        const char* storedExtension;
    };

    // Each case has its own content, because a repeated one would count as a duplicate and return
    // the earlier record with its earlier name. An extension in the name wins over the type:
    // "faktura.jpg" given as PNG is stored as .jpg. Without one, the type's preferred extension is
    // added, and the plain data type has none to add. In the last case nothing is left once the
    // direction characters are gone, so the name falls back to "underlag" and then gets ".pdf".
    const Case cases[] = {
        {"1", "Kvitto.PDF", UniformType::pdf(), "Kvitto.PDF", ".pdf"},
        {"2", "kvitto", UniformType::pdf(), "kvitto.pdf", ".pdf"},
        {"3", "kvitto", UniformType::data(), "kvitto", ""},
        {"4", "Skärmklipp", UniformType::png(), "Skärmklipp.png", ".png"},
        {"5", "faktura.jpg", UniformType::png(), "faktura.jpg", ".jpg"},
        // Control and direction characters never reach the name a user reads: a right-to-left
        // override cannot make "kvitto.exe" show as a PDF.
        {"6", "kvitto\u202Efdp.exe", UniformType::data(), "kvittofdp.exe", ".exe"},
        {"7", "kvi\ttto\u200F\u2066.pdf\u2069", UniformType::pdf(), "kvitto.pdf", ".pdf"},
        {"8", "\u202E\u202C", UniformType::pdf(), "underlag.pdf", ".pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        const auto attachment =
            database.importAttachment(bytes(c.content), c.filename, c.type).attachment;
        EXPECT_EQ(attachment.originalFilename, c.recorded);
        EXPECT_EQ(database.fileURL(attachment).filename().string(),
                  attachment.sha256 + c.storedExtension);
        EXPECT_EQ(readFile(database.fileURL(attachment)), c.content);
    }
}

TEST_F(AttachmentStoreTest, TheSameBytesAreStoredOnce)
{
    const auto first = database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());
    // Time, name and type all differ for the second import, so a record that was updated or
    // created anew would not equal the first one.
    clock.advance(std::chrono::minutes(1));
    const auto second = database.importAttachment(bytes("abc"), "annat.png", UniformType::png());

    EXPECT_TRUE(second.isDuplicate);
    EXPECT_EQ(second.attachment, first.attachment);
    EXPECT_EQ(count("attachment"), 1);
    EXPECT_EQ(namesIn(underlag), std::vector<std::string>{abcSha256 + ".pdf"});

    // A duplicate looks at the row only: a file that went missing is not restored by it.
    fs::remove(underlag / (abcSha256 + ".pdf"));
    EXPECT_TRUE(
        database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf()).isDuplicate);
    EXPECT_TRUE(namesIn(underlag).empty());
}

TEST_F(AttachmentStoreTest, AnEmptyDocumentIsStoredAsAnEmptyFile)
{
    // No bytes are still a document: it gets a row of size 0 and a file named by the checksum of
    // nothing. The extension comes from the name, as the plain data type has none.
    const auto result = database.importAttachment({}, "tom.txt", UniformType::data());

    EXPECT_EQ(result.attachment.sha256, emptySha256);
    EXPECT_EQ(result.attachment.byteSize, 0);
    const fs::path file = underlag / (emptySha256 + ".txt");
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(permissions(file), 0400u);
}

TEST_F(AttachmentStoreTest, AFileIsImportedWithTheTypeOfItsExtension)
{
    struct Case
    {
        const char* filename;
        const char* contentType;
    };

    // The extension is matched without regard to case, and an unknown or absent one gives the
    // plain data type instead of an error.
    const Case cases[] = {
        {"Kvitto.PDF", "com.adobe.pdf"},
        {"bild.jpeg", "public.jpeg"},
        {"bild.JPG", "public.jpeg"},
        {"data.xyz", "public.data"},
        {"README", "public.data"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        const fs::path file = temp / "in" / std::to_string(++n) / c.filename;
        fs::create_directories(file.parent_path());
        // The file's name doubles as its content, which makes the five contents different and so
        // gives five rows instead of duplicates.
        writeFile(file, c.filename);
        const auto attachment = database.importAttachment(file).attachment;
        EXPECT_EQ(attachment.originalFilename, c.filename);
        EXPECT_EQ(attachment.contentType, c.contentType);
        EXPECT_EQ(readFile(database.fileURL(attachment)), c.filename);
    }

    // A path that does not exist surfaces as a filesystem error, while one that exists but is no
    // regular file gets the store's own refusal below.
    EXPECT_THROW(database.importAttachment(temp / "saknas.pdf"), fs::filesystem_error);
    // Known before it is opened, as a pipe is (which a read would wait on for ever).
    EXPECT_THAT([&] { (void)database.importAttachment(temp / "in"); },
                ThrowsCase<CallerFileError>(CallerFileError::NotAFile{(temp / "in").string()}));
    // One row for each of the five cases; the two failed imports added none.
    EXPECT_EQ(count("attachment"), 5);
}

TEST_F(AttachmentStoreTest, ANameThatCannotNameAFileIsRefused)
{
    // The length is given because the string would otherwise end at the null character and be a
    // valid name: 10 characters of "kvitto.pdf", the null and 3 of ".sh" make 14.
    const std::string name("kvitto.pdf\0.sh", 14);
    EXPECT_THAT([&] { database.importAttachment(bytes("abc"), name, UniformType::pdf()); },
                ThrowsCase<StoreError>(StoreError::InvalidFilename{name}));
    EXPECT_EQ(count("attachment"), 0);
    // The name is refused before any bytes are written, so no file is left without a row.
    EXPECT_TRUE(namesIn(underlag).empty());
}

// A failed insert leaves the file without a row; the next import of the bytes adopts it.
TEST_F(AttachmentStoreTest, AFileLeftByAFailedImportIsAdopted)
{
    // A temporary trigger belongs to this connection alone and is not stored in the database file.
    // It makes the insert fail while the steps before it still run.
    AppDatabaseAccess::writer(database).writeWithoutTransaction([](sqlite::Connection& connection) {
        connection.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON attachment "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf()),
                 DatabaseError);
    const fs::path file = underlag / (abcSha256 + ".pdf");
    // The file is there although the insert failed, which shows that it is written before the row.
    ASSERT_EQ(readFile(file), "abc");
    EXPECT_EQ(count("attachment"), 0);
    const auto before = inode(file);

    AppDatabaseAccess::writer(database).writeWithoutTransaction(
        [](sqlite::Connection& connection) { connection.execute("DROP TRIGGER temp.refuse"); });
    const auto result = database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());

    // Being a duplicate is a matter of the row, not of the file: the bytes were already in the
    // folder, but no row named them.
    EXPECT_FALSE(result.isDuplicate);
    // The same inode means the file was kept in place; equal contents alone could not tell that
    // from a new file.
    EXPECT_EQ(inode(file), before);
    EXPECT_EQ(count("attachment"), 1);
}

// A row must name its bytes: whatever else took the checksum's name is replaced.
TEST_F(AttachmentStoreTest, AFileWithOtherBytesAtTheNameIsRewritten)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> make;
    };

    // "xyz" is as long as "abc", so comparing sizes would not find it; "ab" is one byte shorter.
    // The link reads as the right bytes, so it is caught only by looking at the entry itself and
    // not through it.
    const Case cases[] = {
        {"other bytes",
         [](const fs::path& p) {
             writeFile(p, "xyz");
         }},
        {"same size but truncated",
         [](const fs::path& p) {
             writeFile(p, "ab");
         }},
        {"a link to the right bytes",
         [this](const fs::path& p) {
             writeFile(temp / "elsewhere", "abc");
             fs::create_symlink(temp / "elsewhere", p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = underlag / (abcSha256 + ".pdf");
        c.make(file);

        const auto result =
            database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());

        EXPECT_FALSE(result.isDuplicate);
        // Asks about the entry without following it, so a link that had been left in place would
        // fail although it reads as "abc".
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(readFile(file), "abc");
        EXPECT_EQ(permissions(file), 0400u);
        EXPECT_EQ(namesIn(underlag), std::vector<std::string>{abcSha256 + ".pdf"});
        // Clears the row and the file for the next case. With the row still there the next import
        // would be a duplicate, which does not look at the file, and the link could not be created
        // over an existing name.
        database.deleteAttachment(result.attachment.id);
        ASSERT_FALSE(fs::exists(file));
    }
}

TEST_F(AttachmentStoreTest, DeletingRemovesTheRowAndTheFileWithAnAuditEvent)
{
    const auto [draft, posted] = draftAndPostedVoucher();
    const auto inbox = database.importAttachment(bytes("1"), "Kvitto.pdf", UniformType::pdf());
    const auto drafted = database.importAttachment(bytes("2"), "Faktura.pdf", UniformType::pdf());
    // One document is linked to a draft and the other left unlinked, because the audit summary
    // words the two differently: "från ett utkast" against "från inkorgen".
    link(drafted.attachment.id, draft);
    // Separates the deletion from the import, so the audit timestamp shows which one it records:
    // 14:15:03.250 plus 2 seconds is the 14:15:05.250 expected below.
    clock.advance(std::chrono::seconds(2));

    database.deleteAttachment(inbox.attachment.id);
    database.deleteAttachment(drafted.attachment.id);

    EXPECT_EQ(count("attachment"), 0);
    EXPECT_TRUE(namesIn(underlag).empty());
    const auto rows = auditRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, "attachmentRemoved");
    EXPECT_EQ(rows[0].summary, "Tog bort underlaget Kvitto.pdf från inkorgen");
    EXPECT_EQ(rows[0].entityId, inbox.attachment.id.text());
    EXPECT_EQ(rows[0].appVersion, AppInfo::version());
    EXPECT_EQ(rows[0].timestamp, "2026-03-05 14:15:05.250");
    EXPECT_EQ(rows[1].summary, "Tog bort underlaget Faktura.pdf från ett utkast");
}

TEST_F(AttachmentStoreTest, APostedVouchersDocumentStays)
{
    const auto [draft, posted] = draftAndPostedVoucher();
    const auto document = database.importAttachment(bytes("1"), "Kvitto.pdf", UniformType::pdf());
    link(document.attachment.id, posted);

    // Caught by hand because both the code and the message are checked. The extended code is the
    // one SQLite gives when a trigger raises the error, so the rule is held by the database itself
    // and not only by the calling code.
    try {
        database.deleteAttachment(document.attachment.id);
        FAIL() << "deleted a posted voucher's document";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
        EXPECT_EQ(error.errorMessage(), "Underlag till en bokförd verifikation kan inte tas bort.");
    }
    EXPECT_EQ(count("attachment"), 1);
    // The refusal has to come before the file is touched, and the audit event must not outlive the
    // deletion that failed.
    EXPECT_TRUE(fs::exists(database.fileURL(document.attachment)));
    EXPECT_TRUE(auditRows().empty());
}

TEST_F(AttachmentStoreTest, DeletingAnUnknownIdDoesNothing)
{
    // Gives the deletion something it could wrongly remove; with an empty store the checks below
    // would prove little.
    database.importAttachment(bytes("1"), "Kvitto.pdf", UniformType::pdf());
    EXPECT_NO_THROW(database.deleteAttachment(Uuid::random()));
    EXPECT_EQ(count("attachment"), 1);
    EXPECT_EQ(namesIn(underlag).size(), 1u);
    EXPECT_TRUE(auditRows().empty());
}

// The other program imports the same bytes between the deletion's commit and the removal of the
// file: its new row keeps the file.
TEST_F(AttachmentStoreTest, AnImportBetweenADeletionsCommitAndItsFileRemovalKeepsTheFile)
{
    // A second AppDatabase on the same folder plays the other program, within this process.
    const auto otherProcess = AppDatabase::onDisk(company, clock);
    const auto original = database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());
    std::optional<AttachmentImport> reimported;
    // Runs inside deleteAttachment, when the old row is already gone and the file still lies
    // there. The import in it is therefore no duplicate and stores a new row for the same
    // checksum, which the deletion has to notice before it removes the file.
    AppDatabaseAccess::setAttachmentFileRemovalProbe([&] {
        reimported = otherProcess.importAttachment(bytes("abc"), "igen.pdf", UniformType::pdf());
    });

    database.deleteAttachment(original.attachment.id);

    // Fails if the probe was never called, in which case the rest would test nothing.
    ASSERT_TRUE(reimported.has_value());
    EXPECT_FALSE(reimported->isDuplicate);
    // Looked up through the first database, which has to see the row that the second one
    // committed.
    const auto stored = database.attachment(reimported->attachment.id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(readFile(database.fileURL(*stored)), "abc");
    EXPECT_EQ(permissions(database.fileURL(*stored)), 0400u);
}

// An import after the file was removed finds no row and no file, and stores both again.
TEST_F(AttachmentStoreTest, AnImportAfterADeletionStoresTheFileAgain)
{
    const auto original = database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());
    database.deleteAttachment(original.attachment.id);
    ASSERT_TRUE(namesIn(underlag).empty());

    const auto again = database.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());

    EXPECT_FALSE(again.isDuplicate);
    // The identity belongs to the row and not to the bytes: the same checksum comes back under a
    // new id.
    EXPECT_NE(again.attachment.id, original.attachment.id);
    EXPECT_EQ(readFile(database.fileURL(again.attachment)), "abc");
}

// What the user picks, drops or pastes may be one of the company's own files, named directly,
// through a link or as /proc/self/fd/N: refused before it is opened, since closing any descriptor
// of it would drop this process's locks, and another program's open and close would then delete
// the log under this one. Nor is a pipe opened.
TEST_F(AttachmentStoreTest, OwnCompanyFilesAndWhatIsNoFileAreRefusedBeforeTheyAreOpened)
{
    const fs::path file = company / AppDatabase::databaseFilename;
    // A company of the library that no connection of this process has open.
    const CompanyLibrary library(temp / "data");
    const fs::path closed = library.folder(library.create()) / AppDatabase::databaseFilename;
    // An empty file with a name of no special meaning: it is refused for lying in the company's
    // folder, not for its content.
    writeFile(company / "gammal-journal", "");
    writeFile(temp / "data" / ".kontroll" / "kopia.sqlite", readFile(closed));
    ::mkfifo((temp / "rör.pdf").c_str(), 0600);

    struct Case
    {
        std::string name;
        fs::path path;
        CallerFileErrorCase refusal;
    };

    // The pipe lies outside the company folders and is refused for its kind, the others for their
    // place. Each case states its refusal, so one reason cannot pass for the other.
    std::vector<Case> cases{
        {"a journal beside the database",
         company / "gammal-journal",
         CallerFileError::OwnCompanyFile{}},
        {"a closed company of the library", closed, CallerFileError::OwnCompanyFile{}},
        {"a private copy of books being checked",
         temp / "data" / ".kontroll" / "kopia.sqlite",
         CallerFileError::OwnCompanyFile{}},
        {"a pipe", temp / "rör.pdf", CallerFileError::NotAFile{(temp / "rör.pdf").string()}},
    };
    const auto own = testing::pathsToCompanyFiles(file, temp / "länkar");
    // The database, its log and its shared memory, each by name and a link, the log and the
    // shared memory by a hard link too; at least the database and its shared memory by a
    // descriptor.
    ASSERT_GE(own.size(), 10u);
    for (const auto& [name, path] : own)
        cases.push_back({name, path, CallerFileError::OwnCompanyFile{}});

    // Read before the first import, so that a lock missing later was lost in the loop. Without a
    // value the lock checks are skipped, and the refusals are still tested.
    const std::optional<bool> locked = testing::holdsLock(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { (void)database.importAttachment(c.path); },
                    ThrowsCase<CallerFileError>(c.refusal));
        if (locked) {
            EXPECT_TRUE(*locked);
            EXPECT_EQ(testing::holdsLock(file), true) << "a lock of this process was dropped";
        }
    }
    EXPECT_EQ(count("attachment"), 0);
}

TEST_F(AttachmentStoreTest, AnInMemoryDatabaseStoresInItsTemporaryFolder)
{
    // The temporary folder comes from these values and not from the environment of the test run,
    // which keeps the files inside the fixture's folder.
    const auto environment = Environment::fromValues({{"TMPDIR", (temp / "tmp").string()}});
    const auto memory = AppDatabase::inMemory(environment, clock);
    const auto result = memory.importAttachment(bytes("abc"), "kvitto.pdf", UniformType::pdf());
    // Asks the on-disk database on purpose or not alike: the file name follows from the
    // attachment, while the folder follows from the database asked, so only the name is compared
    // here.
    EXPECT_EQ(database.fileURL(result.attachment).filename(), abcSha256 + ".pdf");
    EXPECT_EQ(readFile(memory.fileURL(result.attachment)), "abc");
    // Two levels up, since the database makes a folder of its own directly under TMPDIR and puts
    // the file in that.
    EXPECT_EQ(memory.fileURL(result.attachment).parent_path().parent_path(), temp / "tmp");
}

TEST(UniformTypeTest, TypesByExtensionAndIdentifier)
{
    EXPECT_EQ(UniformType::forFilenameExtension("PDF"), UniformType::pdf());
    EXPECT_EQ(UniformType::forFilenameExtension("jpg"), UniformType::jpeg());
    EXPECT_EQ(UniformType::forFilenameExtension("xyz"), std::nullopt);
    EXPECT_EQ(UniformType::forFilenameExtension(""), std::nullopt);
    EXPECT_EQ(UniformType::forIdentifier("public.png"), UniformType::png());
    // This is why a name without an extension is recorded unchanged when its type is plain data.
    EXPECT_EQ(UniformType::data().preferredFilenameExtension, std::nullopt);
    // Both "jpg" and "jpeg" lead to this type, but only one is preferred, so going from extension
    // to type and back can turn "jpg" into "jpeg".
    EXPECT_EQ(UniformType::jpeg().preferredFilenameExtension, "jpeg");
}

} // namespace
} // namespace varnolt
