#include "features/Support/StartupProblem.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ShellFixture.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "features/Support/CompanySession.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"
#include "ui/UserMessage.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::FakeRelay;
using testing::LibraryFixture;
using testing::readFile;
using testing::writeFile;

class StartupProblemTest : public ::testing::Test, protected LibraryFixture
{
protected:
    const std::string brokenId = "0F7E2C1A-0000-4000-8000-000000000038";

    fs::path brokenFile() const { return library.folder(brokenId) / "varnolt.sqlite"; }

    // The start-up as the app runs it, on the saved active company.
    std::exception_ptr startUp()
    {
        try {
            CompanySession session(
                library, CompanySession::startCompany(library), FakeRelay::factory(relayLog));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    StartupProblem::Opener opener()
    {
        return [this](const std::optional<std::string>& id) -> std::exception_ptr {
            try {
                session = std::make_unique<CompanySession>(
                    library, id ? *id : library.create(), FakeRelay::factory(relayLog));
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        };
    }

    std::unique_ptr<CompanySession> session;
};

TEST_F(StartupProblemTest, ABrokenActiveCompanyShowsItsFolderAndAnotherOneOpens)
{
    const std::string other = setUpCompany("Annat AB");
    fs::create_directories(library.folder(brokenId));
    writeFile(brokenFile(), std::string(8192, '\x5a'));
    library.setActiveId(brokenId);
    // Another folder whose books cannot be opened: listed as damaged, never as a new company.
    const std::string emptied = "0F7E2C1A-0000-4000-8000-000000000039";
    writeFile(library.folder(emptied) / "varnolt.sqlite", "");
    writeFile(library.folder(emptied) / "Underlag" / "kvitto.pdf", "%PDF-1.4");

    const std::exception_ptr error = startUp();
    ASSERT_TRUE(error);
    StartupProblem window(library, brokenId, error, opener());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testing::waitForBackgroundWork()); // the list
    // No name can be read: the company is not named by its folder, which is shown apart.
    EXPECT_EQ(window.headline(), QStringLiteral("Företaget kunde inte öppnas."));
    EXPECT_EQ(window.folder().toStdString(),
              "Företagets mapp: " + library.folder(brokenId).string());
    EXPECT_EQ(window.reason().toStdString(),
              "Företagets databas är skadad eller är inte en Varnolt-databas. Den har lämnats "
              "orörd. Avsluta först Varnolt och alla AI-program som använder företaget. Flytta "
              "sedan undan varnolt.sqlite ur företagets mapp, tillsammans med varnolt.sqlite-wal "
              "och varnolt.sqlite-shm om de finns, och lägg dit en säkerhetskopia av databasen "
              "som du har sparat under Export och arkiv, med namnet varnolt.sqlite.");
    ASSERT_EQ(window.companies()->count(), 2);
    EXPECT_EQ(window.companies()->item(0)->text(), QStringLiteral("Annat AB"));
    EXPECT_EQ(window.companies()->item(1)->text(), QStringLiteral("Skadat företag"));
    // Return tries the broken company again; another one opens only when chosen.
    EXPECT_TRUE(window.retryButton()->isDefault());
    EXPECT_FALSE(window.openButton()->isDefault());
    // Tried again while the file is still damaged: the same refusal, nothing opened or touched.
    ASSERT_TRUE(window.retryButton()->isVisible());
    window.retryButton()->click();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(window.result(), 0);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(window.headline(), QStringLiteral("Företaget kunde inte öppnas."));
    EXPECT_EQ(window.companies()->count(), 2);
    const QDir folder(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
    folder.mkpath(QStringLiteral("."));
    EXPECT_TRUE(window.grab().save(folder.filePath(QStringLiteral("startup-problem.png"))));

    QTest::mouseClick(window.openButton(), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->activeId(), other);
    EXPECT_EQ(library.activeId(), other);
    EXPECT_EQ(readFile(brokenFile()), std::string(8192, '\x5a'));
    EXPECT_EQ(testing::namesIn(library.folder(brokenId)),
              std::vector<std::string>{"varnolt.sqlite"});
}

// An engine failure that has no sentence of its own: the page says it in Swedish, with a short
// reason, and none of the engine's English words (they go to the log).
TEST_F(StartupProblemTest, AnEngineFailureIsSaidInSwedishOnly)
{
    const std::string other = setUpCompany("Annat AB");

    struct Case
    {
        const char* name;
        int code;
        const char* english;
        const char* reason;
    } cases[] = {
        {"protocol",
         SQLITE_PROTOCOL,
         "locking protocol",
         "Företagets databas kunde inte läsas eller skrivas: ett annat program ändrade databasen "
         "samtidigt."},
        {"schema",
         SQLITE_SCHEMA,
         "database schema has changed",
         "Företagets databas kunde inte läsas eller skrivas: databasens uppbyggnad ändrades under "
         "tiden."},
        {"memory",
         SQLITE_NOMEM,
         "out of memory",
         "Företagets databas kunde inte läsas eller skrivas: minnet räcker inte."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error =
            std::make_exception_ptr(DatabaseError(c.code, c.english, "SELECT * FROM company"));
        StartupProblem window(library, other, error, opener());
        window.resize(1200, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(testing::waitForBackgroundWork()); // the list
        EXPECT_EQ(window.reason(), QString::fromUtf8(c.reason));
        EXPECT_FALSE(window.reason().contains(QString::fromUtf8(c.english)));
        EXPECT_FALSE(window.reason().contains(QStringLiteral("SQLite")));
        // The log keeps the engine's words.
        EXPECT_NE(startupDiagnosis(error).find(c.english), std::string::npos);
        const QDir folder(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
        folder.mkpath(QStringLiteral("."));
        EXPECT_TRUE(
            window.grab().save(folder.filePath(QStringLiteral("startup-problem-engine-")
                                               + QLatin1String(c.name) + QStringLiteral(".png"))));
    }
}

// Another company's file copied into the active company's folder: the start-up names both
// companies, and offers the company the file came from once, never as a second "Annat AB".
TEST_F(StartupProblemTest, AnotherCompanysFileInTheActiveFolderIsNamed)
{
    const std::string other = setUpCompany("Annat AB");
    const std::string active = setUpCompany("Bolaget AB");
    // Each folder is listed once with its own company first.
    ASSERT_EQ(library.entries().size(), 2u);
    {
        // Typed without its dash: the message writes it as Swedes read it.
        AppDatabase copied = AppDatabase::onDisk(library.folder(other));
        Company company = *copied.observeCompany().current();
        company.organizationNumber = "5561234567";
        copied.save(company);
    }
    fs::copy_file(library.folder(other) / "varnolt.sqlite",
                  library.folder(active) / "varnolt.sqlite",
                  fs::copy_options::overwrite_existing);
    library.setActiveId(active);

    const std::exception_ptr error = startUp();
    ASSERT_TRUE(error);
    StartupProblem window(library, active, error, opener());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_THAT(window.reason().toStdString(),
                ::testing::HasSubstr("innehåller bokföringen för ”Annat AB” (556123-4567), men "
                                     "mappen hör till ”Bolaget AB” (556677-8899)."));
    // The company the file came from is offered once, by its own folder.
    ASSERT_EQ(window.companies()->count(), 1);
    EXPECT_EQ(window.companies()->item(0)->text(), QStringLiteral("Annat AB"));
    testing::screenshot(&window, "startup-problem-other-company");
}

TEST_F(StartupProblemTest, WithNoOtherCompanyItSaysSoAndOffersANewOne)
{
    // A company whose name can be read, refused as a newer version's.
    const std::string id = setUpCompany("Framtid AB");
    library.setActiveId(id);
    StartupProblem window(
        library, id, std::make_exception_ptr(StoreError(StoreError::DatabaseTooNew{})), opener());
    // Unnamed until the list has read its name.
    EXPECT_EQ(window.headline(), QStringLiteral("Företaget kunde inte öppnas."));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(window.headline(), QStringLiteral("Företaget ”Framtid AB” kunde inte öppnas."));
    EXPECT_EQ(window.companies()->count(), 0);
    EXPECT_EQ(window.hint(),
              QStringLiteral("Det finns inget annat företag som kan öppnas. Lägg upp ett nytt "
                             "företag, eller avsluta."));
    EXPECT_FALSE(window.openButton()->isEnabled());
    EXPECT_TRUE(window.retryButton()->isDefault());
    // Without the list the texts stand together, one line spacing apart, the window as tall as
    // they need.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<const QWidget*> texts;
    for (const QString& text :
         {window.headline(), window.reason(), window.folder(), window.hint()}) {
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible())
                texts << label;
        }
    }
    ASSERT_EQ(texts.size(), 4);
    for (int i = 1; i < texts.size(); ++i)
        EXPECT_LE(texts[i]->y() - texts[i - 1]->geometry().bottom(), 24) << i;
    EXPECT_LE(window.height() - texts.back()->geometry().bottom(),
              window.newButton()->height() + 48);
    EXPECT_EQ(testing::cutTexts(&window), QStringList{});
    testing::screenshot(&window, "startup-problem-alone");

    window.newButton()->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session->activeId(), id);
    EXPECT_TRUE(fs::exists(library.folder(id)));

    // Books that could not be read just now open once the user tries again.
    session.reset();
    StartupProblem again(library,
                         id,
                         std::make_exception_ptr(
                             StoreError(StoreError::BooksNotReadableNow{"för många öppna filer"})),
                         opener());
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(again.headline(), QStringLiteral("Företaget ”Framtid AB” kunde inte öppnas."));
    again.retryButton()->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->activeId(), id);
}

TEST_F(StartupProblemTest, ClosingTheWindowOpensNothing)
{
    StartupProblem window(library,
                          std::nullopt,
                          std::make_exception_ptr(std::filesystem::filesystem_error(
                              "cannot create the folder",
                              library.root(),
                              std::make_error_code(std::errc::not_a_directory))),
                          opener());
    EXPECT_EQ(window.reason().toStdString(),
              "Varnolts mapp kunde inte användas: en del av sökvägen är inte en mapp ("
                  + library.root().string() + ").");
    EXPECT_TRUE(window.folder().isEmpty());
    EXPECT_FALSE(window.retryButton()->isVisibleTo(&window)) << "no company to try again";
    window.quitButton()->click();
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_EQ(session, nullptr);
}

// Return where the window puts its first focus, before the list has come and after, with other
// companies or none: it tries the company that could not be opened again, or does nothing where
// there is none to try. It never opens another company, makes one or quits, and the first focus
// is never on a button that is not drawn as the default.
TEST_F(StartupProblemTest, ReturnAtTheFirstFocusTriesTheCompanyAgainOrDoesNothing)
{
    const struct
    {
        const char* name;
        bool failed;
        bool other;
        bool damaged;
        bool listed;
    } cases[] = {
        {"alone", true, false, false, true},
        {"alone, before the list", true, false, false, false},
        {"beside another", true, true, false, true},
        {"beside another, before the list", true, true, false, false},
        {"beside a damaged one", true, false, true, true},
        {"no company chosen", false, true, false, true},
        {"no company chosen, none there", false, false, false, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture fresh;
        const std::string broken = "0F7E2C1A-0000-4000-8000-000000000040";
        fs::create_directories(fresh.library.folder(broken));
        writeFile(fresh.library.folder(broken) / "varnolt.sqlite", std::string(8192, '\x5a'));
        if (c.other)
            (void)testing::setUpCompany(fresh.library, "Annat AB");
        if (c.damaged) {
            const std::string emptied = "0F7E2C1A-0000-4000-8000-000000000041";
            writeFile(fresh.library.folder(emptied) / "varnolt.sqlite", "");
            writeFile(fresh.library.folder(emptied) / "Underlag" / "kvitto.pdf", "%PDF-1.4");
        }
        const auto folders = [&] {
            std::vector<std::string> companies;
            for (const std::string& name : testing::namesIn(fresh.library.root()))
                if (CompanyLibrary::isCompanyId(name))
                    companies.push_back(name);
            return companies;
        };
        const auto before = folders();
        std::vector<std::optional<std::string>> tried;
        StartupProblem window(
            fresh.library,
            c.failed ? std::optional<std::string>(broken) : std::nullopt,
            std::make_exception_ptr(StoreError(StoreError::NotACompanyDatabase{})),
            [&](const std::optional<std::string>& id) -> std::exception_ptr {
                tried.push_back(id);
                return std::make_exception_ptr(StoreError(StoreError::NotACompanyDatabase{}));
            });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.listed) {
            ASSERT_TRUE(testing::waitForBackgroundWork());
        }
        QWidget* focus = window.focusWidget();
        if (const auto* button = qobject_cast<QPushButton*>(focus)) {
            EXPECT_TRUE(button->isDefault()) << button->text().toStdString();
        }
        QTest::keyClick(focus != nullptr ? focus : &window, Qt::Key_Return);
        ASSERT_TRUE(testing::waitForBackgroundWork());
        if (c.failed) {
            EXPECT_EQ(tried, std::vector<std::optional<std::string>>{broken});
        } else {
            EXPECT_TRUE(tried.empty());
        }
        EXPECT_TRUE(window.isVisible()) << "Return closed the window";
        EXPECT_EQ(folders(), before);
        // Again after the list, the focus where the first Return left it.
        ASSERT_TRUE(testing::waitForBackgroundWork());
        focus = window.focusWidget();
        if (const auto* button = qobject_cast<QPushButton*>(focus)) {
            EXPECT_TRUE(button->isDefault()) << button->text().toStdString();
        }
        testing::screenshot(&window, QStringLiteral("startup-problem-return-%1").arg(&c - cases));
    }
}

// One company set up before companies took their folder's id, its books in two folders: neither
// opens, and the window names the other folder in its reason but does not offer it as another
// company's books, which it would refuse the same way.
TEST_F(StartupProblemTest, TheSecondFolderOfTheSameCompanyIsNotOfferedAsAnother)
{
    const std::string original = setUpCompany("Gamla AB");
    const std::string other = setUpCompany("Annat AB");
    const std::string first = "0F7E2C1A-0000-4000-8000-000000000050";
    const std::string second = "0F7E2C1A-0000-4000-8000-000000000051";
    for (const std::string& copy : {first, second})
        fs::copy(library.folder(original), library.folder(copy), fs::copy_options::recursive);
    // The folder the company's id names is gone: nothing tells which copy is its own.
    fs::remove_all(library.folder(original));
    library.setActiveId(first);

    const std::exception_ptr error = startUp();
    ASSERT_TRUE(error);
    StartupProblem window(library, first, error, opener());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_THAT(window.reason().toStdString(),
                ::testing::HasSubstr(library.folder(second).string()));
    ASSERT_EQ(window.companies()->count(), 1);
    EXPECT_EQ(window.companies()->item(0)->text(), QStringLiteral("Annat AB"));
    testing::screenshot(&window, "startup-problem-two-folders");

    // Alone, the window says there is nothing else to open.
    fs::remove_all(library.folder(other));
    StartupProblem alone(library, first, error, opener());
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(alone.companies()->count(), 0);
    EXPECT_FALSE(alone.hint().isEmpty());
}

TEST(StartupReasonTest, SaysWhyInSwedishWithTheFolderTheSystemRefused)
{
    const auto folderError = [](std::errc code) {
        return std::make_exception_ptr(std::filesystem::filesystem_error(
            "cannot create directory", fs::path("/srv/varnolt"), std::make_error_code(code)));
    };

    const struct
    {
        const char* name;
        std::exception_ptr error;
        std::string expected;
    } cases[] = {
        {"no permission",
         folderError(std::errc::permission_denied),
         "Varnolts mapp kunde inte användas: behörighet saknas till filen eller mappen "
         "(/srv/varnolt)."},
        {"full disk",
         folderError(std::errc::no_space_on_device),
         "Varnolts mapp kunde inte användas: disken är full (/srv/varnolt)."},
        {"no path",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot read", std::make_error_code(std::errc::read_only_file_system))),
         "Varnolts mapp kunde inte användas: disken är skrivskyddad."},
        // Other system errors and the engine's get the app's common sentence.
        {"system error",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::io_error), "read")),
         userMessage(std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::io_error), "read")))},
        {"busy database",
         std::make_exception_ptr(DatabaseError(5, "database is locked")),
         "Databasen används just nu av ett annat program. Vänta en stund och försök igen."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startupReason(c.error), c.expected);
    }
    EXPECT_EQ(startupReason(nullptr), "");
}

} // namespace
} // namespace varnolt
