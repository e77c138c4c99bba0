#include "features/Support/MainWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QThread>

#include "ShellFixture.h"
#include "database/HandedOverWrite.h"
#include "features/Support/CompanySession.h"
#include "features/Support/RootView.h"
#include "features/Support/Screen.h"
#include "features/Support/UpdateController.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/Background.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/ObservationRunner.h"
#include "ui/RunningWork.h"

namespace varnolt {
namespace {

using testing::FakeRelay;
using testing::LibraryFixture;

using testing::waitMs;

class MainWindowTest : public ::testing::Test, protected LibraryFixture
{
protected:
    void SetUp() override
    {
        library.setActiveId(setUpCompany("Alfa AB"));
        session = std::make_unique<CompanySession>(library, FakeRelay::factory(relayLog));
        ScreenFactory factory;
        // The journal offers a New item; every other screen none.
        factory.screen = [this](const ScreenRequest& request) -> QWidget* {
            contexts.push_back(request.context);
            auto* screen = new Screen;
            if (screensRead) {
                // The screen reads the company and tells its own failures, as the real ones do.
                auto* alert = new ErrorAlert(screen);
                ObservationRunner::observe(
                    screen,
                    [database = request.context.database] { return database.observeCompany(); },
                    alert->sink(),
                    [](const std::optional<Company>&) {});
            }
            if (request.item == SidebarItem::vouchers)
                screen->setNewItem(NewItemAction{QStringLiteral("Ny verifikation"), [this] {
                                                     ++newVouchers;
                                                 }});
            return screen;
        };
        factory.settings = [](const WindowContext& context) -> QWidget* {
            const auto company = context.database.observeCompany().current();
            return new QLabel(QString::fromStdString(company ? company->name : "ingen"));
        };
        factory.voucherEditor =
            [this](const WindowContext& context, VoucherEditorRequest request, QWidget*) {
                editorRequests.push_back({context.legalForm, request.allowsDraft});
                return static_cast<QDialog*>(nullptr);
            };
        window = std::make_unique<MainWindow>(*session, factory);
        window->show();
        // The company can arrive before its years; until they do the detail column is empty.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->rootView()->currentScreen() != nullptr; },
                                    waitMs));
    }

    // Whether the opening has logged its launch, which it does once its books check has ended.
    bool launchLogged(const std::string& id)
    {
        return QTest::qWaitFor(
            [&] {
                const auto summaries = auditSummaries(id);
                return std::any_of(
                    summaries.begin(), summaries.end(), [](const std::string& summary) {
                        return summary.starts_with("Startade ");
                    });
            },
            waitMs);
    }

    QString settingsText() const
    {
        auto* label = window->settingsWindow()->findChild<QLabel*>();
        return label ? label->text() : QString();
    }

    std::unique_ptr<CompanySession> session;
    std::unique_ptr<MainWindow> window;
    int newVouchers = 0;
    bool screensRead = false;
    std::vector<WindowContext> contexts;
    std::vector<std::pair<LegalForm, bool>> editorRequests;
};

TEST_F(MainWindowTest, TheNewItemFollowsTheShownScreen)
{
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Alfa AB"));
    QAction* newItem = window->newItemAction();
    EXPECT_EQ(newItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(newItem->text(), QStringLiteral("Ny"));
    EXPECT_FALSE(newItem->isEnabled());

    window->rootView()->select(SidebarItem::vouchers);
    EXPECT_EQ(newItem->text(), QStringLiteral("Ny verifikation"));
    ASSERT_TRUE(newItem->isEnabled());
    newItem->trigger();
    EXPECT_EQ(newVouchers, 1);

    window->rootView()->select(SidebarItem::customers);
    EXPECT_EQ(newItem->text(), QStringLiteral("Ny"));
    EXPECT_FALSE(newItem->isEnabled());
    newItem->trigger();
    EXPECT_EQ(newVouchers, 1);
}

TEST_F(MainWindowTest, ASwitchOfCompanyRebuildsBothWindows)
{
    window->settingsAction()->trigger();
    ASSERT_NE(window->settingsWindow(), nullptr);
    EXPECT_EQ(window->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(settingsText(), QStringLiteral("Alfa AB"));

    window->rootView()->select(SidebarItem::bank);
    QPointer<RootView> before = window->rootView();
    session->open(setUpCompany("Beta AB"));
    EXPECT_NE(window->rootView(), before.data());
    EXPECT_EQ(window->rootView()->content(), RootView::Content::loading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QStringLiteral("Beta AB"); },
                                waitMs));
    EXPECT_EQ(window->rootView()->selection(), SidebarItem::overview);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return settingsText() == QStringLiteral("Beta AB"); }, waitMs));
}

// The check of the books that follows an opening runs off the main thread; what it and the
// opening's check of the guards found and did shows in a message over the window, and the guard
// put back and the rebuilt sums are in the history.
TEST_F(MainWindowTest, WhatTheBooksCheckFoundIsShown)
{
    EXPECT_EQ(window->booksNoticeBox(), nullptr);
    const std::string other = setUpCompany("Beta AB");
    {
        // Another program drops the guard of the kept sums and makes one up, as sqlite3 could.
        sqlite3* db = nullptr;
        const auto file = library.folder(other) / AppDatabase::databaseFilename;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "DROP TRIGGER ledgerDaySum_insert_by_posting;"
                               "INSERT INTO ledgerDaySum SELECT id, '2025-02-03', 1930, 100000, 1 "
                               "FROM fiscalYear;",
                               nullptr,
                               nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    session->open(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->booksNoticeBox() != nullptr; }, waitMs));
    const QString expected = QStringLiteral(
        "Skyddet ledgerDaySum_insert_by_posting i företagets databas saknades. Så blir det bara "
        "när ett annat program har ändrat filen. Varnolt har lagt tillbaka det som det ska vara; "
        "det står i behandlingshistoriken. Bokföringen kontrolleras på nytt.\n\n"
        "Bokföringen i företagets databas har ändrats utanför Varnolt, av ett annat program.\n\n"
        "Summorna per dag och konto stämde inte med de bokförda raderna på ett ställe: antingen "
        "summorna eller raderna själva har ändrats. Varnolt har byggt om summorna från raderna, så "
        "översikten och rapporterna visar nu det som raderna säger. Ombyggnaden står i "
        "behandlingshistoriken.\n\n"
        "Om det var raderna som ändrades stämmer siffrorna inte med det som bokfördes. Ta reda på "
        "vilket program som ändrade bokföringen. Behöver du lägga tillbaka en "
        "säkerhetskopia från tiden före ändringen, avsluta då först Varnolt och alla "
        "AI-program som använder företaget.");
    EXPECT_EQ(session->booksNotice(), expected.toStdString());
    auto* box = qobject_cast<QMessageBox*>(window->booksNoticeBox());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), expected);
    // Beside the opening's own row, which its background work writes in either order.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    const std::vector<std::string> summaries = auditSummaries(other);
    EXPECT_EQ(std::count(summaries.begin(),
                         summaries.end(),
                         "Byggde om summorna per dag och konto från de bokförda raderna: de stämde "
                         "inte på ett ställe"),
              1);
    EXPECT_EQ(std::count(summaries.begin(),
                         summaries.end(),
                         "Lade tillbaka databasens skydd som saknades "
                         "(ledgerDaySum_insert_by_posting)"),
              1);
    EXPECT_TRUE(session->database().checkLedgerSums().empty());
}

// A file refused as a whole while open, found damaged by the check that follows another
// program's schema change, replaced by a copy or given a second name: one alert tells it, the
// session's, however the reads of the window and its screens are refused; the window shows the
// refusal in place of the company, and later looks and clicks add no alert.
TEST_F(MainWindowTest, AFileRefusedWhileOpenIsToldByOneAlert)
{
    namespace fs = std::filesystem;
    const auto visibleAlerts = [] {
        std::vector<QMessageBox*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                shown.push_back(box);
        return shown;
    };

    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> refuse;
        QString text;
    } cases[] = {
        {"damaged",
         [](const fs::path& file) { testing::damage(file); },
         QStringLiteral("Företagets databas är skadad: SQLite:s kontroll av filen hittade fel.")},
        {"replaced",
         [](const fs::path& file) {
             const fs::path copy = file.parent_path() / "kopia.sqlite";
             fs::copy_file(file, copy);
             fs::rename(copy, file);
         },
         QStringLiteral("Filen varnolt.sqlite i företagets mapp är inte längre den fil som "
                        "Varnolt öppnade")},
        {"given a second name",
         // As a backup or sync tool does it (cp -al): the folder copied by links, logs and all.
         [this](const fs::path& file) {
             const fs::path copy = temp.path() / "länkad kopia";
             fs::create_directories(copy);
             for (const auto& entry : fs::directory_iterator(file.parent_path()))
                 if (entry.is_regular_file())
                     fs::create_hard_link(entry.path(), copy / entry.path().filename());
         },
         QStringLiteral("Företagets databasfil varnolt.sqlite har fler än ett namn")},
    };

    screensRead = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = setUpCompany(std::string("Refused ") + c.name + " AB");
        session->open(id);
        // The screens have read the company before the file is refused.
        window->rootView()->select(SidebarItem::customers);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return window->rootView()->content() == RootView::Content::main
                       && window->rootView()->currentScreen() != nullptr;
            },
            waitMs));
        ASSERT_TRUE(testing::waitForBackgroundWork());
        ASSERT_TRUE(visibleAlerts().empty());

        int told = 0;
        const QMetaObject::Connection telling =
            QObject::connect(session.get(), &CompanySession::booksNoticeChanged, [&] { ++told; });
        c.refuse(library.folder(id) / AppDatabase::databaseFilename);
        // The next look finds it, as the timer's does.
        session->refreshAfterExternalChange();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return window->booksNoticeBox() != nullptr
                       && window->rootView()->content() == RootView::Content::unreadable;
            },
            waitMs));
        ASSERT_TRUE(testing::waitForBackgroundWork());
        // Later looks find the same refusal, and a click on another screen reads nothing.
        session->refreshAfterExternalChange();
        window->rootView()->select(SidebarItem::vouchers);
        ASSERT_TRUE(testing::waitForBackgroundWork());
        QCoreApplication::processEvents();

        const std::vector<QMessageBox*> shown = visibleAlerts();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown.front(), window->booksNoticeBox());
        // Told once by the session, not once more by each look.
        EXPECT_EQ(told, 1);
        QObject::disconnect(telling);
        EXPECT_TRUE(shown.front()->informativeText().startsWith(c.text))
            << shown.front()->informativeText().toStdString();
        const auto* page = window->rootView()->findChild<EmptyState*>();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(page->description().startsWith(c.text.left(30)))
            << page->description().toStdString();
        QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
        window->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/refused-")
                            + QLatin1String(c.name) + QStringLiteral("-window.png"));
        shown.front()->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/refused-")
                                   + QLatin1String(c.name) + QStringLiteral("-alert.png"));
        testing::buttonNamed(shown.front(), QStringLiteral("OK"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleAlerts().empty(); }, waitMs));
    }
}

// Closing the window while a write waits for another program's lock cuts the write off: the
// window asks first, "Vänta" keeps it (and the write lands once the lock goes, the question with
// it), "Avsluta ändå" closes it.
TEST_F(MainWindowTest, ClosingWhileAWriteWaitsAsksToWaitOrLeave)
{
    const std::string id = *library.activeId();
    const auto file = library.folder(id) / "varnolt.sqlite";
    // The opening logs its launch once its books check has ended: counted from after that row.
    ASSERT_TRUE(launchLogged(id));
    const std::size_t before = auditSummaries(id).size();
    BackgroundWork work;
    int settled = 0;
    std::exception_ptr failure;
    const auto startWrite = [&] {
        work.write([database = session->database()] { database.logLaunch(); },
                   [&](std::exception_ptr error) {
                       ++settled;
                       failure = error;
                   });
        ASSERT_TRUE(QTest::qWaitFor([] { return AppDatabase::writesUnderway() > 0; }, waitMs));
    };
    const auto question = [&]() -> QMessageBox* {
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        QMessageBox* box = window->unsavedQuestion();
        EXPECT_TRUE(box && box->isVisible());
        return box;
    };
    {
        // The opening's own writes have ended before another program takes the lock.
        ASSERT_TRUE(BackgroundWork::waitForAll(waitMs));
        testing::HeldWrite held(file);
        ASSERT_NO_FATAL_FAILURE(startWrite());
        QMessageBox* box = question();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("En ändring väntar på att sparas."));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral(
                      "Varnolt sparar den just nu, eller väntar på ett annat program "
                      "som använder bokföringen. Vänta tills ändringen är sparad, "
                      "eller avsluta ändå: ändringen avbryts, om den inte redan hunnit sparas."));
        // While the write waits (the kit's screenshot waits for it).
        QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
        box->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/close-while-saving.png"));
        testing::buttonNamed(box, QStringLiteral("Vänta"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->unsavedQuestion(); }, waitMs));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(settled, 0);

        // Asked again; the write ends once the lock goes, and the question with it.
        ASSERT_TRUE(question());
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled == 1; }, waitMs));
        EXPECT_EQ(failure, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->unsavedQuestion(); }, waitMs));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(auditSummaries(id).size(), before + 1);
    }
    // With nothing underway the window closes without a word.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->unsavedQuestion(), nullptr);
    window->show();
    {
        // Nor while Varnolt's own upkeep (here the launch row, as the opening writes it) waits
        // for the lock: no change of the user's is cut off.
        ASSERT_TRUE(BackgroundWork::waitForAll(waitMs));
        testing::HeldWrite held(file);
        std::atomic<bool> ended = false;
        std::thread upkeep([&ended, database = session->database()] {
            const UpkeepWrites upkeep;
            try {
                database.logLaunch();
            } catch (...) {
                // Cut off or refused: the opening's row is written again at the next one.
            }
            ended = true;
        });
        QTest::qWait(200);
        EXPECT_FALSE(ended);
        EXPECT_EQ(AppDatabase::writesUnderway(), 0);
        EXPECT_TRUE(window->close());
        EXPECT_EQ(window->unsavedQuestion(), nullptr);
        held.release();
        upkeep.join();
        // It went on once the lock went.
        EXPECT_EQ(auditSummaries(id).size(), before + 2);
    }
    window->show();
    {
        // The opening's own writes have ended before another program takes the lock.
        ASSERT_TRUE(BackgroundWork::waitForAll(waitMs));
        testing::HeldWrite held(file);
        ASSERT_NO_FATAL_FAILURE(startWrite());
        QMessageBox* box = question();
        ASSERT_TRUE(box);
        testing::buttonNamed(box, QStringLiteral("Avsluta ändå"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, waitMs));
        // Cut off, not saved once the other program lets go: told as failed, never as done.
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled == 2; }, waitMs));
        EXPECT_NE(failure, nullptr);
        held.release();
        ASSERT_TRUE(BackgroundWork::waitForAll(waitMs));
        EXPECT_EQ(auditSummaries(id).size(), before + 2);
    }
}

// A write handed to the screens' lane while every thread of it is busy has not begun, yet it is
// underway from its hand-over: closing asks, and leaving cuts it off, so it never begins once a
// thread is free and is never told as done.
TEST_F(MainWindowTest, ClosingWhileAWriteIsQueuedAsksAndLeavingCutsItOff)
{
    const std::string id = *library.activeId();
    ASSERT_TRUE(launchLogged(id));
    ASSERT_TRUE(BackgroundWork::waitForAll(waitMs));
    ASSERT_EQ(AppDatabase::writesUnderway(), 0);
    const std::size_t before = auditSummaries(id).size();

    // Every thread of the lane busy with work that writes nothing.
    std::atomic<bool> letGo = false;
    std::atomic<int> busy = 0;
    BackgroundWork blockers;
    const int threads = std::max(8, QThread::idealThreadCount());
    for (int i = 0; i < threads; ++i)
        blockers.run(
            [&] {
                ++busy;
                while (!letGo)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return 0;
            },
            [](int) {},
            [](std::exception_ptr) {});

    struct LetGo
    {
        std::atomic<bool>& flag;

        ~LetGo() { flag = true; }
    } guard{letGo};

    ASSERT_TRUE(QTest::qWaitFor([&] { return busy == threads; }, waitMs));

    BackgroundWork work;
    bool began = false;
    int settled = 0;
    std::exception_ptr failure;
    work.write(
        [&began, database = session->database()] {
            began = true;
            database.logLaunch();
        },
        [&](std::exception_ptr error) {
            ++settled;
            failure = error;
        });
    // Underway from its hand-over, before a thread has taken it.
    EXPECT_EQ(AppDatabase::writesUnderway(), 1);
    EXPECT_FALSE(window->close());
    MessageBox* box = window->unsavedQuestion();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("En ändring väntar på att sparas."));
    QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
    box->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/close-while-queued.png"));
    testing::buttonNamed(box, QStringLiteral("Avsluta ändå"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, waitMs));

    letGo = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled == 1; }, waitMs));
    // Its work ran, but its write was refused before it began.
    EXPECT_TRUE(began);
    EXPECT_NE(failure, nullptr);
    ASSERT_TRUE(BackgroundWork::waitForAll(waitMs));
    EXPECT_EQ(AppDatabase::writesUnderway(), 0);
    EXPECT_EQ(auditSummaries(id).size(), before);
}

// "Avsluta" closes every window in no set order. A settings window that keeps itself open to ask
// about unsaved details keeps the main window as well: the question never stands alone.
TEST_F(MainWindowTest, ASettingsWindowThatStaysOpenKeepsTheMainWindow)
{
    struct Refuser : QObject
    {
        bool refuse = true;

        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close && refuse) {
                event->ignore();
                return true;
            }
            return false;
        }
    } refuser;

    window->showSettings();
    QWidget* settings = window->settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    settings->installEventFilter(&refuser);

    QApplication::closeAllWindows();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());

    refuser.refuse = false;
    QApplication::closeAllWindows();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, TheSidebarCanBeHidden)
{
    QWidget* column = window->rootView()->splitter()->widget(0);
    EXPECT_TRUE(column->isVisible());
    window->sidebarAction()->trigger();
    EXPECT_FALSE(column->isVisible());
    window->sidebarAction()->trigger();
    EXPECT_TRUE(column->isVisible());
}

// Long work is told at the end of the menu row whatever screen shows, once it has run a moment,
// and the row keeps its height as it comes and goes.
TEST_F(MainWindowTest, RunningWorkIsToldOnEveryScreen)
{
    const int menuHeight = window->menuBar()->height();
    EXPECT_EQ(window->runningWork()->text(), QString());
    for (const SidebarItem item : {SidebarItem::overview, SidebarItem::vouchers}) {
        window->rootView()->select(item);
        auto archive = std::make_unique<RunningWork::Told>(QStringLiteral("Skapar årsarkiv…"));
        auto search = std::make_unique<RunningWork::Told>(QStringLiteral("Söker…"));
        ASSERT_TRUE(testing::waitFor([&] { return window->runningWork()->isVisible(); }));
        EXPECT_EQ(window->runningWork()->text(), QStringLiteral("Skapar årsarkiv… · Söker…"));
        EXPECT_EQ(window->menuBar()->height(), menuHeight);
        if (item == SidebarItem::vouchers)
            testing::screenshot(window.get(), "main-window-running-work");
        search.reset();
        EXPECT_EQ(window->runningWork()->text(), QStringLiteral("Skapar årsarkiv…"));
        archive.reset();
        EXPECT_EQ(window->runningWork()->text(), QString());
    }
    // Work that ends at once is not worth a flicker.
    {
        const RunningWork::Told quick(QStringLiteral("Söker…"));
    }
    QTest::qWait(400);
    EXPECT_FALSE(window->runningWork()->isVisible());
}

TEST_F(MainWindowTest, ScreenshotOfTheWindow)
{
    const QDir folder(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
    folder.mkpath(QStringLiteral("."));
    EXPECT_TRUE(window->grab().save(folder.filePath(QStringLiteral("main-window.png"))));
}

TEST(UpdateControllerTest, AnswersByComparingTheFeedsVersionWithOurs)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> body;
        const char* failure;
        const char* expected;
    } cases[] = {
        {"no feed", std::nullopt, "", "Ingen adress för uppdateringar är inställd."},
        {"newer", "0.10.0\nnoter", "", "Varnolt 0.10.0 finns att hämta. Du har version 0.9.1."},
        {"same", "0.9.1", "", "Du har den senaste versionen av Varnolt (0.9.1)."},
        {"older", "0.9.0", "", "Du har den senaste versionen av Varnolt (0.9.1)."},
        {"not a version",
         "<html>",
         "",
         "Det gick inte att söka efter uppdateringar: svaret är ingen version."},
        {"network failure",
         std::nullopt,
         "Host not found",
         "Det gick inte att söka efter uppdateringar: Host not found"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateController::answer(c.body, QString::fromUtf8(c.failure), "0.9.1"),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
} // namespace varnolt

namespace varnolt {
namespace {

TEST_F(MainWindowTest, ScreensOpenTheVoucherEditorThroughTheirContext)
{
    window->rootView()->select(SidebarItem::bank);
    ASSERT_FALSE(contexts.empty());
    VoucherEditorRequest request;
    request.allowsDraft = false;
    openVoucherEditor(contexts.back(), request, window.get());
    ASSERT_EQ(editorRequests.size(), 1u);
    EXPECT_FALSE(editorRequests[0].second);

    // Outside the app no opener is bound, and nothing opens.
    EXPECT_EQ(openVoucherEditor(WindowContext(session->database()), request, nullptr), nullptr);
}

} // namespace
} // namespace varnolt
