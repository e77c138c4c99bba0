#include "features/Support/CompanySession.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "ShellFixture.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::FakeRelay;
using testing::LibraryFixture;

using testing::waitMs;

class CompanySessionTest : public ::testing::Test, protected LibraryFixture
{
protected:
    // Once its launch row, written in the background, is in.
    std::unique_ptr<CompanySession> session()
    {
        auto opened = std::make_unique<CompanySession>(library, FakeRelay::factory(relayLog));
        EXPECT_TRUE(testing::waitForBackgroundWork());
        return opened;
    }

    fs::path activeFile() const { return temp / "data" / "Företag" / "aktivt.txt"; }
};

// Another program that keeps a company's file to itself (exclusive locking): a listing waits for
// it, up to the busy timeout, as for a slow judgement of a left log.
class ExclusiveHolder
{
public:
    explicit ExclusiveHolder(const fs::path& file)
    {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &m_connection, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_connection,
                               "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                               "UPDATE company SET name = name; COMMIT",
                               nullptr,
                               nullptr,
                               nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(m_connection);
    }

    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

    ~ExclusiveHolder() { release(); }

    void release()
    {
        sqlite3_close(m_connection);
        m_connection = nullptr;
    }

private:
    sqlite3* m_connection = nullptr;
};

TEST_F(CompanySessionTest, AnEmptyLibraryGetsANewActiveCompanyWithOneLaunchEvent)
{
    auto opened = session();
    ASSERT_TRUE(CompanyLibrary::isCompanyId(opened->activeId()));
    EXPECT_TRUE(fs::is_regular_file(library.folder(opened->activeId()) / "varnolt.sqlite"));
    EXPECT_EQ(library.activeId(), opened->activeId());
    ASSERT_EQ(opened->entries().size(), 1u);
    EXPECT_FALSE(opened->entries().front().isSetUp());
    const auto summaries = auditSummaries(opened->activeId());
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries.front().starts_with("Startade Varnolt ")) << summaries.front();
    EXPECT_FALSE(opened->database().observeCompany().current().has_value());
}

TEST_F(CompanySessionTest, ChoosesTheSavedCompanyWhenListedElseTheFirst)
{
    const std::string first = setUpCompany("Alfa AB");
    const std::string second = setUpCompany("Beta AB");

    struct Case
    {
        const char* name;
        std::optional<std::string> saved;
        std::string expected;
    } cases[] = {
        {"saved and listed", second, second},
        {"saved folder gone", "0F7E2C1A-0000-4000-8000-000000000000", first},
        {"nothing saved", std::nullopt, first},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(activeFile());
        library.setActiveId(c.saved);
        auto opened = session();
        EXPECT_EQ(opened->activeId(), c.expected);
        EXPECT_EQ(library.activeId(), c.expected); // "aktivt.txt" rewritten
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened->entries().size() == 2u; }, waitMs));
    }
}

TEST_F(CompanySessionTest, AFolderThatCannotBeOpenedStopsTheStartUp)
{
    const std::string id = library.create();
    library.setActiveId(id);
    // Not a database: opening it fails.
    fs::remove_all(library.folder(id));
    fs::create_directories(library.folder(id));
    testing::writeFile(library.folder(id) / "varnolt.sqlite",
                       "inte en databas, bara text som är lång nog");
    EXPECT_ANY_THROW(session());
}

TEST_F(CompanySessionTest, SwitchingOpensTheOtherCompanyAndDropsAFolderNeverSetUp)
{
    auto opened = session(); // a new, never set-up company
    const std::string blank = opened->activeId();
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");
    QSignalSpy switched(opened.get(), &CompanySession::activeIdChanged);

    opened->open(blank); // the open one: nothing at all
    EXPECT_EQ(switched.count(), 0);
    EXPECT_EQ(auditSummaries(blank).size(), 1u);

    opened->open(alfa);
    EXPECT_EQ(opened->activeId(), alfa);
    EXPECT_EQ(library.activeId(), alfa);
    EXPECT_EQ(opened->database().observeCompany().current()->name, "Alfa AB");
    EXPECT_FALSE(fs::exists(library.folder(blank)));
    // Listed again in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->entries().size() == 2u; }, waitMs));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(auditSummaries(alfa).back().rfind("Startade Varnolt", 0), 0u);

    opened->open(beta); // a set-up company stays
    EXPECT_TRUE(fs::exists(library.folder(alfa)));
    EXPECT_EQ(switched.count(), 2);
}

// An opening writes its launch row behind another program's write, not in the window: the switch
// is done while that write holds the books, and the row lands once it ends.
TEST_F(CompanySessionTest, AnotherProgramsWriteDoesNotHoldAnOpening)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");
    auto opened = std::make_unique<CompanySession>(library, alfa, FakeRelay::factory(relayLog));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    const std::size_t before = auditSummaries(beta).size();

    testing::HeldWrite held(library.folder(beta) / "varnolt.sqlite");
    opened->open(beta);
    EXPECT_EQ(opened->activeId(), beta);
    EXPECT_EQ(auditSummaries(beta).size(), before);
    held.release();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    ASSERT_EQ(auditSummaries(beta).size(), before + 1);
    EXPECT_EQ(auditSummaries(beta).back().rfind("Startade Varnolt", 0), 0u);
}

// Relayed calls on the open company write through the session's own handle, so that their writes
// reach the window as its own do, and hear what the window's checks of its books found; a client
// made once the relay is switched on gets both too.
TEST_F(CompanySessionTest, TheRelayGetsTheOpenCompanyAtEachOpening)
{
    using Checks = std::vector<std::pair<std::string, std::optional<std::string>>>;
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");
    auto opened = std::make_unique<CompanySession>(library, alfa, FakeRelay::factory(relayLog));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_TRUE(relayLog->openCompanies.empty()) << "the relay is off";
    opened->relay().setEnabled(true);
    EXPECT_EQ(relayLog->booksChecks, (Checks{{alfa, std::nullopt}}));
    opened->open(beta);
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(relayLog->openCompanies, (std::vector<std::string>{alfa, beta}));
    EXPECT_EQ(relayLog->booksChecks, (Checks{{alfa, std::nullopt}, {beta, std::nullopt}}));
}

TEST_F(CompanySessionTest, AFailedSwitchChangesNothing)
{
    auto opened = session();
    const std::string before = opened->activeId();
    const std::string broken = "0F7E2C1A-0000-4000-8000-000000000001";
    fs::create_directories(library.folder(broken).parent_path());
    testing::writeFile(library.folder(broken), "a file where the folder should be");
    EXPECT_ANY_THROW(opened->open(broken));
    EXPECT_EQ(opened->activeId(), before);
    EXPECT_EQ(library.activeId(), before);
    EXPECT_TRUE(fs::exists(library.folder(before)));
    EXPECT_NO_THROW(opened->database().observeCompany().current());
}

// Listing may take long (a left log judged on a private copy, another program's lock), so it runs
// off the main thread: the pickers show the open company until the list comes, and the start-up
// lists on a worker when nothing saved says which company to open. Another program holding a
// company with a left log makes the listing judge that log on a copy.
TEST_F(CompanySessionTest, ListingRunsOffTheMainThread)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");

    library.setActiveId(alfa);
    ExclusiveHolder holder(library.folder(beta) / "varnolt.sqlite");
    auto opened = std::make_unique<CompanySession>(library, FakeRelay::factory(relayLog));
    ASSERT_EQ(opened->entries().size(), 1u) << "the open company, until the list comes";
    EXPECT_EQ(opened->entries().front().id, alfa);
    EXPECT_EQ(opened->entries().front().name, "Alfa AB");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->entries().size() == 2u; }, waitMs));
    EXPECT_EQ(opened->entries()[1].name, "Beta AB");
    holder.release();
    opened.reset();

    // Nothing saved: the start-up lists on a worker while the event loop turns.
    const std::string gamma = setUpCompany("Gamma AB");
    ExclusiveHolder again(library.folder(gamma) / "varnolt.sqlite");
    fs::remove(activeFile());
    EXPECT_EQ(CompanySession::startCompany(library), alfa);
}

TEST_F(CompanySessionTest, TheAIAccessSwitchIsWrittenThroughEvenWhenUnchanged)
{
    auto opened = session();
    QSignalSpy changed(opened.get(), &CompanySession::allowsAIAccessChanged);
    EXPECT_FALSE(opened->allowsAIAccess());
    opened->setAllowsAIAccess(true);
    EXPECT_TRUE(library.allowsAIAccess());
    library.setAllowsAIAccess(false); // changed behind the session's back
    opened->setAllowsAIAccess(true);
    EXPECT_TRUE(library.allowsAIAccess());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CompanySessionTest, AWriteByAnotherProcessReachesTheRunningObservations)
{
    auto opened = session();
    std::vector<std::size_t> sizes;
    auto subscription = opened->database().observeAuditLog().start(
        [](std::function<void()> job) {
            QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
        },
        [&](std::vector<AuditEvent> events) { sizes.push_back(events.size()); },
        [](std::exception_ptr) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sizes.empty(); }, waitMs));
    EXPECT_EQ(sizes.back(), 1u);

    // Another company appears and the open one is written to, both by another process.
    const std::string other = setUpCompany("Gamma AB");
    QProcess writer;
    writer.start(QStringLiteral(VARNOLT_DATABASE_SIGNAL),
                 {QStringLiteral("log-and-announce"),
                  QString::fromStdString(library.folder(opened->activeId()).string())});
    ASSERT_TRUE(writer.waitForFinished(waitMs));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return sizes.back() == 2u; }, waitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->entries().size() == 2u; }, waitMs));
}

// A relayed call that writes signals an outside change; a thousand of them a second must not
// refetch every observation a thousand times, and the last change must still be seen, also one
// that comes while a refresh runs.
TEST_F(CompanySessionTest, ABurstOfSignalsRefreshesOnceAndTheLastChangeIsSeen)
{
    auto opened = session();
    int deliveries = 0;
    std::size_t size = 0;
    auto subscription = opened->database().observeAuditLog().start(
        [](std::function<void()> job) {
            QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
        },
        [&](std::vector<AuditEvent> events) {
            ++deliveries;
            size = events.size();
        },
        [](std::exception_ptr) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries == 1; }, waitMs));
    const std::size_t first = size;

    // Another handle on the books stands in for another program: its writes reach the session's
    // observations only through the signal.
    const AppDatabase other = library.open(opened->activeId());
    for (int i = 0; i < 200; ++i) {
        other.logAIAccess("Anrop " + std::to_string(i), std::nullopt);
        opened->refreshAfterExternalChange();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return size == first + 200; }, waitMs));
    EXPECT_EQ(deliveries, 2) << "one refresh for the burst";

    // A stream of signals with the event loop running between them: refreshes start while
    // others run, and the last write is still seen.
    for (int i = 0; i < 50; ++i) {
        other.logAIAccess("Anrop " + std::to_string(200 + i), std::nullopt);
        opened->refreshAfterExternalChange();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return size == first + 250; }, waitMs));
}

// The sqlite3 command line sends no signal: its writes are still seen, and a guard it drops is
// put back and the books checked again, without another program's signal or a new opening.
TEST_F(CompanySessionTest, AProgramThatSendsNoSignalIsStillSeen)
{
    setUpCompany("Alfa AB");
    auto opened = session();
    std::optional<std::string> name;
    auto subscription = opened->database().observeCompany().start(
        [](std::function<void()> job) {
            QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
        },
        [&](const std::optional<Company>& company) {
            if (company)
                name = company->name;
        },
        [](std::exception_ptr) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return name == "Alfa AB"; }, waitMs));

    sqlite3* db = nullptr;
    const fs::path file = library.folder(opened->activeId()) / AppDatabase::databaseFilename;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE company SET name = 'Ändrad AB'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return name == "Ändrad AB"; }, waitMs));

    EXPECT_EQ(
        sqlite3_exec(db, "DROP TRIGGER ledgerDaySum_insert_by_posting", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return opened->booksNotice()
                   && opened->booksNotice()->find(
                          "Skyddet ledgerDaySum_insert_by_posting i företagets databas saknades")
                          != std::string::npos;
        },
        waitMs));
}

// A second name given to the open company's file, or another file put in its place, is told by
// the next look without any signal, once each; the company is written no more meanwhile.
TEST_F(CompanySessionTest, AFileThatIsNoLongerTheOpenedOneAloneIsTold)
{
    setUpCompany("Alfa AB");
    auto opened = session();
    const fs::path file = library.folder(opened->activeId()) / AppDatabase::databaseFilename;
    int told = 0;
    QObject::connect(
        opened.get(), &CompanySession::booksNoticeChanged, opened.get(), [&] { ++told; });
    const auto noticeHas = [&](const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                return opened->booksNotice()
                       && opened->booksNotice()->find(text) != std::string::npos;
            },
            waitMs);
    };

    fs::create_hard_link(file, temp / "andra-namnet.sqlite");
    EXPECT_TRUE(noticeHas("har fler än ett namn (en hård länk"));
    EXPECT_THROW(opened->database().logAIAccess("Anrop", std::nullopt), StoreError);
    const int afterLink = told;
    // The next looks find the same: nothing more is told.
    QTest::qWait(static_cast<int>(
        std::chrono::milliseconds(CompanySession::lookForUnsignalledChangesEvery).count() * 2));
    EXPECT_EQ(told, afterLink);

    fs::remove(temp / "andra-namnet.sqlite");
    fs::copy_file(file, temp / "kopia.sqlite");
    fs::rename(temp / "kopia.sqlite", file);
    EXPECT_TRUE(noticeHas("är inte längre den fil som Varnolt öppnade"));
    EXPECT_THROW(opened->database().logAIAccess("Anrop", std::nullopt), StoreError);
}

// The open company's file written anew in place: where SQLite finds it sound as it lies with the
// handle's log (a touch, the same bytes copied over it) the handle goes on and nothing is told;
// other bytes are told by the next look without any signal, and the company is written no more.
TEST_F(CompanySessionTest, AFileWrittenOverInPlaceIsToldByTheNextLook)
{
    setUpCompany("Alfa AB");
    auto opened = session();
    const fs::path file = library.folder(opened->activeId()) / AppDatabase::databaseFilename;
    const auto toldWrittenOver = [&] {
        return opened->booksNotice()
               && opened->booksNotice()->find("skrivits över av ett annat program")
                      != std::string::npos;
    };
    opened->database().logAIAccess("Anrop", std::nullopt);
    fs::copy_file(file, temp / "kopia.sqlite");
    opened->database().logAIAccess("Anrop", std::nullopt);

    fs::copy_file(temp / "kopia.sqlite", file, fs::copy_options::overwrite_existing);
    QTest::qWait(static_cast<int>(
        std::chrono::milliseconds(CompanySession::lookForUnsignalledChangesEvery).count() * 3));
    EXPECT_FALSE(toldWrittenOver());
    EXPECT_NO_THROW(opened->database().logAIAccess("Anrop", std::nullopt));

    // Every page after the header gone: no log makes that sound.
    std::string bytes = testing::readFile(file);
    std::fill(bytes.begin() + 100, bytes.end(), '\0');
    testing::writeFile(file, bytes);
    EXPECT_TRUE(QTest::qWaitFor(toldWrittenOver, waitMs));
    EXPECT_THROW(opened->database().logAIAccess("Anrop", std::nullopt), StoreError);
}

TEST_F(CompanySessionTest, AnUnusableSignalFolderDoesNotStopTheStartUp)
{
    testing::writeFile(temp / "not-a-folder", "x");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((temp / "not-a-folder").string()));
    std::unique_ptr<CompanySession> opened;
    EXPECT_NO_THROW(opened = session());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(CompanyLibrary::isCompanyId(opened->activeId()));
}

TEST_F(CompanySessionTest, ASignalAfterTheSessionIsGoneDoesNothing)
{
    auto opened = session();
    opened.reset();
    // A live session is the witness: once the signal has reached it, it has passed the freed one
    // too, and nothing may have reached that one (the sanitizers watch).
    auto witness = session();
    // The first list has come: only the signal can bring the next company.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    const std::size_t before = witness->entries().size();
    setUpCompany("Gamma AB");
    AppDatabase::announceExternalChange();
    EXPECT_TRUE(QTest::qWaitFor([&] { return witness->entries().size() == before + 1; }, waitMs));
}

} // namespace
} // namespace varnolt
