/*
 * Checks two things about a company's books: that what is read for a year's archive is complete
 * and agrees with the other ways of reading it, and that copying the database replaces a target
 * file whole or leaves it as it was. The archive tests post vouchers, read the year as one
 * ArchiveSource, and compare it with the database's separate observers and with the SIE file read
 * alone. The copy tests call backup on a path in a temporary folder, then look at the folder's
 * listing as well as the copy, since a leftover temporary or log counts as a failure too. The last
 * test kills a copy in a child process and lets the next opening of the library clear up after it.
 */
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/formats/SIEExport.h"
#include "core/formats/SRUExport.h"
#include "core/reports/Reports.h"
#include "core/reports/SystemDocumentation.h"
#include "database/AppDatabase.h"
#include "database/ArchiveSource.h"
#include "database/CompanyLibrary.h"
#include "database/DatabaseError.h"
#include "database/UnfinishedFiles.h"
#include "database/YearEndFixture.h"
#include "database/internal/sqlite/Connection.h"
#include "support/ChildProcess.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include <sys/resource.h>
#include <sys/stat.h>

namespace varnolt {
namespace {

using testing::day;
using testing::kr;
using testing::ScopedVariable;
using testing::ThrowsCase;
using E = BookkeepingError;
namespace fs = std::filesystem;

// The fixture is a protected base, so the test bodies, which TEST_F turns into derived classes,
// can use its db, clock and year directly.
class ArchiveTest : public ::testing::Test, protected testing::YearEndFixture
{
protected:
    // A directory iterator gives no particular order, so the names are sorted to compare with a
    // fixed list. The order is by bytes: a leading dot comes before letters, and "ä" after all of
    // ASCII.
    std::vector<std::string> filesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // One line per voucher in the order the source holds them, so a comparison checks the order as
    // well as the content. A voucher without a reference shows as "utkast".
    std::vector<std::string> voucherTexts(const ArchiveSource& source) const
    {
        std::vector<std::string> texts;
        for (const auto& detail : source.vouchers) {
            texts.push_back(detail.voucher.reference().value_or("utkast") + " "
                            + detail.voucher.text);
        }
        return texts;
    }
};

TEST_F(ArchiveTest, TheSourceHoldsTheYearAtOneMoment)
{
    const auto earlier = createYear(2024);
    post(day("2024-06-01"), {{1930, kr(10)}, {3001, kr(-10)}}, "Förra året", earlier.id);
    post(day("2025-02-01"), {{1930, kr(125)}, {3001, kr(-100)}, {2611, kr(-25)}}, "Försäljning");
    // One line of 1 kr does not balance, which a draft may do. It has to show up in the source and
    // yet stay out of the SIE text below.
    db.saveDraft(fixture.draft(day("2025-02-02"), {{6110, kr(1)}}, "Utkast"));
    db.bookVatSettlement({day("2025-01-01"), day("2025-03-31")});
    db.bookCorporateTax(year.id, Money{}, Money{}, Money{});
    const auto customer = saveCustomer();
    // The two invoice dates lie on either side of the year's end: 2025-12-31 belongs to the year
    // and 2026-01-01 does not. With the invoice draft also left out, one invoice remains.
    const auto lastDay = issueInvoice(customer, day("2025-12-31"));
    issueInvoice(customer, day("2026-01-01"));
    saveInvoiceDraft(customer, day("2025-06-01"), 1);

    const ArchiveSource source = db.archiveSource(year.id);

    EXPECT_EQ(source.company, fixture.company);
    EXPECT_EQ(source.year, year);
    EXPECT_EQ(source.ledger, db.observeLedger(year.id).current());
    ASSERT_TRUE(source.previous);
    EXPECT_EQ(source.previous->fiscalYear, earlier);
    EXPECT_EQ(source.previous->ledger, db.observeLedger(earlier.id).current());
    // The draft comes first, then the posted vouchers by series, A1, B1 and M1, although the VAT
    // settlement (M1) was booked before the tax (B1).
    EXPECT_EQ(voucherTexts(source),
              (std::vector<std::string>{"utkast Utkast",
                                        "A1 Försäljning",
                                        "B1 Skatt och periodiseringsfond 2025",
                                        "M1 Momsredovisning 2025-01-01 \u2013 2025-03-31"}));
    EXPECT_EQ(source.vat, db.observeVat(year.id).current());
    EXPECT_EQ(source.templates, db.observeTemplates().current());
    EXPECT_EQ(source.years, (std::vector<FiscalYear>{earlier, year}));
    EXPECT_EQ(source.auditEvents, fixture.auditLog());
    ASSERT_EQ(source.invoices.size(), 1u);
    EXPECT_EQ(source.invoices[0].invoice().id, lastDay.id);
    // Asserted first because two empty values would also compare equal on the next line.
    ASSERT_TRUE(source.tax);
    EXPECT_EQ(source.tax, db.observeYearEnd(year.id).current().tax);
    EXPECT_EQ(source.sieYear().fiscalYear, year);
    EXPECT_EQ(source.sieYear().ledger, source.ledger);

    // Everything the archive writes is built from it.
    const std::string sie = SIEExport::text(source.company,
                                            source.sieYear(),
                                            source.previous,
                                            source.vouchers,
                                            day("2026-02-01"),
                                            "1.2.3");
    EXPECT_NE(sie.find("Försäljning"), std::string::npos);
    EXPECT_EQ(sie.find("Utkast"), std::string::npos);
    EXPECT_NO_THROW(SRUExport::files(
        source.ledger, source.tax, source.company, source.year, clock.now(), "Varnolt"));
    EXPECT_NO_THROW(Reports::systemDocumentation(source.company,
                                                 source.ledger.accounts(),
                                                 source.vat.codes,
                                                 source.templates,
                                                 source.years,
                                                 source.auditEvents,
                                                 "/data",
                                                 clock,
                                                 "1.2.3"));
}

// The SIE file read for itself alone is the file the archive writes from everything it reads.
TEST_F(ArchiveTest, TheSIEFileReadAloneIsTheArchivesFile)
{
    const auto earlier = createYear(2024);
    post(day("2024-06-01"), {{1930, kr(10)}, {3001, kr(-10)}}, "Förra året", earlier.id);
    db.setOpeningBalances({{1930, kr(500)}, {2081, kr(-500)}}, year.id);
    // The dash and the curly quotes are outside ASCII, and the tab in the note further down is a
    // control character, so both paths must treat unusual text alike.
    post(day("2025-02-01"), {{1930, kr(125)}, {3001, kr(-100)}, {2611, kr(-25)}}, "Sålt – ”kund”");
    auto noted = fixture.draft(day("2025-02-03"), {{6110, kr(80)}, {1930, kr(-80)}}, "Toner");
    noted.lines[1].note = "Kort\t1234";
    // Posting and then reversing gives the file a pair of linked vouchers, not just independent
    // ones.
    db.reverse(db.post(noted).id, day("2025-02-05"));
    db.saveDraft(fixture.draft(day("2025-02-02"), {{6110, kr(1)}}, "Utkast"));
    db.bookVatSettlement({day("2025-01-01"), day("2025-03-31")});
    db.bookCorporateTax(year.id, Money{}, Money{}, Money{});
    issueInvoice(saveCustomer(), day("2025-03-01"));

    // The two years cover both cases of the source's previous year: 2025 has 2024 before it, while
    // 2024 has none.
    for (const auto& fiscalYear : {year, earlier}) {
        SCOPED_TRACE(fiscalYear.title());
        const auto source = db.archiveSource(fiscalYear.id);
        // The day and the version are given to both paths with the same values, so a difference
        // can only come from what was read out of the books.
        const auto archived = SIEExport::data(SIEExport::text(source.company,
                                                              source.sieYear(),
                                                              source.previous,
                                                              source.vouchers,
                                                              day("2026-02-01"),
                                                              "1.2.3"));
        EXPECT_EQ(db.sieFile(fiscalYear.id, day("2026-02-01"), "1.2.3"), archived);
    }
    EXPECT_THAT([&] { (void)db.sieFile(Uuid::random(), day("2026-02-01"), "1.2.3"); },
                ThrowsCase<E>(E::NotFound{}));
}

// "#VER" names the Swedish day each voucher was posted on, also on either side of midnight and of
// the change to summer time, and for a posting earlier than the one before it.
TEST_F(ArchiveTest, TheSIEFileNamesTheSwedishDayOfEachPosting)
{
    // Swedish time is UTC+1 until 01:00 UTC on 30 March 2025 and UTC+2 after it. Midnight
    // therefore falls at 23:00 UTC on the 29th, but at 22:00 UTC on the 30th. The last case sets
    // the clock back by more than a day.
    const struct
    {
        const char* postedAt; // UTC
        const char* day;
    } cases[] = {
        {"2025-03-29 22:59:59.999", "20250329"},
        {"2025-03-29 23:00:00.000", "20250330"},
        {"2025-03-30 00:59:59.999", "20250330"},
        {"2025-03-30 01:00:00.000", "20250330"}, // 03:00 summer time
        {"2025-03-30 21:59:59.999", "20250330"},
        {"2025-03-30 22:00:00.000", "20250331"},
        {"2025-03-29 12:00:00.000", "20250329"},
    };

    for (const auto& c : cases) {
        clock.set(testing::utc(c.postedAt));
        // Every voucher has the same date, so only the posting day can differ between them. The
        // instant serves as the voucher's text, which makes each one findable in the file.
        post(day("2025-03-28"), {{1930, kr(1)}, {3001, kr(-1)}}, c.postedAt);
    }
    const std::string file = db.sieFile(year.id, day("2026-02-01"), "1.2.3");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.postedAt);
        // The match runs from the voucher's date to the line's end, for example 20250328
        // "2025-03-29 23:00:00.000" 20250330, so the day found must be the last field of that
        // voucher's own line.
        EXPECT_NE(file.find(" 20250328 \"" + std::string(c.postedAt) + "\" " + c.day + "\r\n"),
                  std::string::npos);
    }
    const auto source = db.archiveSource(year.id);
    EXPECT_EQ(file,
              SIEExport::data(SIEExport::text(source.company,
                                              source.sieYear(),
                                              source.previous,
                                              source.vouchers,
                                              day("2026-02-01"),
                                              "1.2.3")));
}

TEST_F(ArchiveTest, ThePreviousYearIsFoundByItsStart)
{
    EXPECT_FALSE(db.archiveSource(year.id).previous);

    // Created in falling order, so a lookup that took the latest created year would answer 2023
    // for 2025 and fail.
    const auto y2024 = createYear(2024);
    const auto y2023 = createYear(2023);
    EXPECT_EQ(db.archiveSource(year.id).previous->fiscalYear, y2024);
    EXPECT_EQ(db.archiveSource(y2024.id).previous->fiscalYear, y2023);
    EXPECT_FALSE(db.archiveSource(y2023.id).previous);

    EXPECT_THAT([&] { (void)db.archiveSource(Uuid::random()); }, ThrowsCase<E>(E::NotFound{}));
}

TEST_F(ArchiveTest, LoggingAnExportAppendsOneRowAndChangesNothingElse)
{
    const auto before = auditCount();
    const auto source = db.archiveSource(year.id);

    db.logExport("Säkerhetskopierade databasen");

    const auto events = fixture.auditLogSince(before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AuditKind::exported);
    EXPECT_EQ(events[0].summary, "Säkerhetskopierade databasen");
    // The export concerns the database as a whole, so its row points at no single entity.
    EXPECT_EQ(events[0].entityId, std::nullopt);
    auto after = db.archiveSource(year.id);
    // The new row is the last one. With it taken off, the log must equal the one read before the
    // export.
    after.auditEvents.pop_back();
    EXPECT_EQ(after.auditEvents, source.auditEvents);
    EXPECT_EQ(after.vouchers, source.vouchers);
    EXPECT_EQ(after.years, source.years);
}

TEST_F(ArchiveTest, ABackupReplacesTheFileAtTheTarget)
{
    post(day("2025-02-01"), {{1930, kr(125)}, {3001, kr(-100)}, {2611, kr(-25)}}, "Försäljning");
    testing::TempDir folder;
    const fs::path target = folder / "kopia.sqlite";
    // The old file is plain text and no database, so the copy must replace it without depending on
    // what it holds.
    testing::writeFile(target, "en äldre fil");

    db.backup(target);

    // One complete file, private, with nothing left beside it.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"kopia.sqlite"});

    // The keyword struct is needed because stat is also the name of a function.
    struct stat info
    {};

    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask strips the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        const auto copy = AppDatabase::openReadOnly(target, clock);
        EXPECT_EQ(copy.observeVouchers(year.id).current(), vouchers());
        EXPECT_EQ(copy.observeAuditLog().current(), db.observeAuditLog().current());
    }
    // Listed again once the reader has closed, since opening a database may create files beside
    // it.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"kopia.sqlite"});
}

TEST_F(ArchiveTest, ACopyNeverTakesOverTheLogOfTheFileItReplaces)
{
    post(day("2025-02-01"), {{1930, kr(125)}, {3001, kr(-100)}, {2611, kr(-25)}}, "Försäljning");
    testing::TempDir folder;
    const fs::path target = folder / "kopia.sqlite";
    // An older database at the target, whose log and shared memory a crash left beside it, and
    // the temporary a document save into the same folder is writing (named as a copy's, but
    // neither noted nor locked): the copy takes the one's place and leaves the other alone.
    {
        auto older = sqlite::Connection::open(folder / "äldre.sqlite");
        older.execute("PRAGMA journal_mode = WAL");
        older.execute("CREATE TABLE notes (x)");
        older.execute("INSERT INTO notes VALUES ('gammal')");
        // Copied while the connection is open, because SQLite folds the log into the database and
        // removes both side files when the last connection closes. SQLite finds a log by the
        // database's name plus "-wal", so the copies take the target's name.
        for (const std::string suffix : {"", "-wal", "-shm"})
            fs::copy_file(folder / ("äldre.sqlite" + suffix), target.string() + suffix);
        older.close();
    }
    const std::string saving = ".kopia.sqlite-0F7E2C1A-0000-4000-8000-000000000038.tmp";
    testing::writeFile(folder / saving, "halvt sparad");
    testing::writeFile(folder / (saving + "-journal"), "journal");

    db.backup(target);

    // The target's "-wal" and "-shm" must be gone. Left there, they would sit beside a new
    // database they do not belong to.
    EXPECT_EQ(
        filesIn(folder.path()),
        (std::vector<std::string>{saving, saving + "-journal", "kopia.sqlite", "äldre.sqlite"}));
    EXPECT_EQ(testing::readFile(folder / saving), "halvt sparad");
    {
        const auto copy = AppDatabase::openReadOnly(target, clock);
        EXPECT_EQ(copy.observeVouchers(year.id).current(), vouchers());
    }
    auto check = sqlite::Connection::open(target);
    // The table existed only in the older database, so finding it would mean that the old content
    // or its log had reached the copy. No row gives an empty result.
    EXPECT_FALSE(check.fetchOne<std::int64_t>("SELECT 1 FROM sqlite_master WHERE name = 'notes'"));
    EXPECT_EQ(check.fetchOne<std::string>("PRAGMA integrity_check"), "ok");
}

TEST_F(ArchiveTest, ACopyDoesNotReplaceADatabaseAnotherProgramHasOpen)
{
    testing::TempDir folder;
    const fs::path target = folder / "kopia.sqlite";
    // The connection stays open to the end of the test, so the target is in use throughout the
    // attempt to copy.
    auto holder = sqlite::Connection::open(target);
    holder.execute("PRAGMA journal_mode = WAL");
    holder.execute("CREATE TABLE notes (x)");
    // Taken after the writes in WAL mode, so the listing includes the side files the open
    // connection needs, and they too must survive the refusal.
    const auto before = filesIn(folder.path());

    EXPECT_THAT([&] { db.backup(target); },
                testing::ThrowsMessage<StoreError>(
                    "Filen ”kopia.sqlite” används av ett annat program och kan inte ersättas. "
                    "Stäng programmet eller välj ett annat filnamn."));
    EXPECT_EQ(filesIn(folder.path()), before);
    EXPECT_EQ(holder.fetchOne<std::int64_t>("SELECT count(*) FROM notes"), 0);
}

// Lowers the largest file size this process may write, so that a copy fails part-way.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, so an instance should live only around the write that
    // is meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the code under test can report.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved values leaves the hard limit alone. Only the soft limit is
        // lowered, which an unprivileged process may raise again up to the hard one.
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_applied = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }

    // The limit goes back first, so the signal is still ignored for as long as the low limit
    // holds.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another instance's scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // A constructor cannot return a failure, so the test asks here before it relies on the limit.
    bool applied() const { return m_applied; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_applied = false;
};

TEST_F(ArchiveTest, ABackupThatFailsPartWayLeavesTheFileAtTheTargetAsItWas)
{
    for (int i = 0; i < 40; ++i) {
        post(day("2025-02-01"),
             {{1930, kr(125)}, {3001, kr(-100)}, {2611, kr(-25)}},
             "Försäljning nummer " + std::to_string(i));
    }
    testing::TempDir folder;
    const fs::path target = folder / "kopia.sqlite";
    db.backup(target);
    const std::string earlier = testing::readFile(target);
    // Makes sure the copy is far larger than the 16 KiB allowed below, so the second one must stop
    // part-way.
    ASSERT_GT(earlier.size(), 64u * 1024);
    // Makes the next copy differ from the first. Otherwise an unchanged target would prove
    // nothing, and the comparison at the end could not tell that the last copy went through.
    post(day("2025-02-02"), {{1930, kr(1)}, {3001, kr(-1)}}, "Efter kopian");

    {
        const FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.applied());
        // The disk refused to take more: said as such, not as a failed write of the books.
        EXPECT_THAT([&] { db.backup(target); },
                    testing::ThrowsMessage<DiskError>("Disken är full. Inget sparades."));
    }

    EXPECT_EQ(testing::readFile(target), earlier);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"kopia.sqlite"});
    // The database itself is unharmed, and the next copy succeeds.
    db.backup(target);
    EXPECT_NE(testing::readFile(target), earlier);
}

// A copy killed part-way leaves its temporary in the user's folder; the next start of any program
// (each opens the library) removes it, and nothing else: not a file of the user's that looks like
// one, not a path a note names that is not ours, not the temporary of a save still running.
TEST_F(ArchiveTest, ACopyKilledPartWayIsGoneAfterTheNextStart)
{
    for (int i = 0; i < 40; ++i) {
        post(day("2025-02-01"),
             {{1930, kr(125)}, {3001, kr(-100)}, {2611, kr(-25)}},
             "Försäljning nummer " + std::to_string(i));
    }
    // Three folders keep the roles apart: the data root with the notes, the folder the killed copy
    // writes to, and one holding files that must survive.
    testing::TempDir root;
    testing::TempDir folder;
    testing::TempDir other;
    // The child runs with the same data root as the library opened below, so the note it leaves
    // lies where that start looks.
    const ScopedVariable dataRoot("VARNOLT_DATA_DIRECTORY", root.path().string());
    const fs::path notes = unfinished::notesFolder(root.path());
    const std::string lookalike = ".kopia.sqlite-0F7E2C1A-0000-4000-8000-000000000038.tmp";
    testing::writeFile(other / lookalike, "användarens fil");
    testing::writeFile(other / "anteckningar.sqlite", "användarens fil");
    // A note whose path names an ordinary file, which must not be deleted just because a note
    // points at it.
    testing::writeFile(notes / "0F7E2C1A-0000-4000-8000-000000000039",
                       (other / "anteckningar.sqlite").string() + "\n");
    const fs::path running = other / unfinished::temporaryName(other / "kopia.sqlite");
    // Kept alive to the end of the test: it stands for a save in progress, whose temporary and
    // note must both outlast the start.
    const unfinished::Note stillRunning(running);
    ASSERT_TRUE(stillRunning.isNoted());
    testing::writeFile(running, "kopia som pågår");
    std::vector<std::string> kept{lookalike, running.filename().string(), "anteckningar.sqlite"};
    // The running temporary's name is generated, so its place in the sorted listing is not known
    // beforehand.
    std::sort(kept.begin(), kept.end());

    testing::ChildProcess copying(
        VARNOLT_COPY_DATABASE,
        {fixture.companyFolder().string(), (folder / "kopia.sqlite").string(), "65536"});
    EXPECT_EQ(copying.wait(), -1) << "the copy was not killed part-way";
    // Without a leftover here, the empty folder expected after the start would show nothing.
    EXPECT_FALSE(filesIn(folder.path()).empty()) << "the copy left no temporary";
    // The three are the note written by hand, the one for the running save and the one the killed
    // copy left.
    EXPECT_EQ(filesIn(notes).size(), 3u);

    // Constructing the library is what does the clearing; the object is not used further.
    const CompanyLibrary start(root.path());

    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{});
    EXPECT_EQ(filesIn(other.path()), kept);
    EXPECT_EQ(testing::readFile(other / "anteckningar.sqlite"), "användarens fil");
    // Only the running save's note remains. The one naming the user's file is dropped although the
    // file itself stays.
    EXPECT_EQ(filesIn(notes).size(), 1u);
}

} // namespace
} // namespace varnolt
