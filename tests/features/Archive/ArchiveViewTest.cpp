/*
 * Drives the archive and export screen through its buttons against a company database on disk,
 * with a scripted save dialog in place of the desktop's. A test builds the view through the
 * fixture, clicks, lets the event loop run until the action reports its end, and then reads the
 * saved file, the offers made, the audit log and the error alert. Buttons are addressed by
 * position: 0 the year archive, 1 the SIE file, 2 the system documentation, 3 the backup. Running
 * work is shared by the whole process through RunningWork, so one view shows what another started,
 * and a test that outlives its view waits for the background work itself.
 */
#include "features/Archive/ArchiveView.h"

#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "features/Archive/ArchiveBuilder.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/RunningWork.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
namespace fs = std::filesystem;

// The save dialog's stand-in: what it was offered, and the answer it gives.
struct SaveDialog
{
    // One entry for each time the dialog opens, so the number of offers tells how often the user
    // was asked.
    struct Offer
    {
        QString proposed;
        QString filter;
    };

    // Grows with every opening and is never emptied here; a test that counts a later round clears
    // it first.
    std::vector<Offer> offers;
    // Empty stands for a cancelled dialog. That is the default, so a test that sets no answer
    // saves no file.
    std::optional<QString> answer;
    // Runs while the dialog is open.
    std::function<void()> whileOpen;

    // The returned function points back at this object, which must stay in place and outlive the
    // work that may call it, even when the view is gone. The offer is recorded before whileOpen
    // runs, and the answer is read after it and anew at each call, so a test can change the answer
    // between two presses.
    SaveLocationPicker picker()
    {
        return [this](QWidget*, const QString& proposed, const QString& filter) {
            offers.push_back({proposed, filter});
            if (whileOpen)
                whileOpen();
            return answer;
        };
    }
};

// Holds the company and the dialog that the views are built on. Tests keep their views as locals,
// so these go before the fixture's members do.
class ArchiveViewTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    SaveDialog dialog;

    // The list of years holds the company's own year alone, also when another year is passed in;
    // that is how a test shows a year the books do not have. The view is shown because isVisible
    // is false for a child of a hidden window, and the overlay checks would then tell nothing.
    std::unique_ptr<ArchiveView> makeView(std::optional<FiscalYear> year = {})
    {
        auto view = std::make_unique<ArchiveView>(company.database,
                                                  company.company,
                                                  year.value_or(company.year),
                                                  std::vector<FiscalYear>{company.year},
                                                  dialog.picker());
        view->resize(900, 560);
        view->show();
        return view;
    }

    // Clicks the button and waits until its action has ended.
    static void press(ArchiveView& view, int button)
    {
        QSignalSpy finished(&view, &ArchiveView::actionFinished);
        view.buttons().at(static_cast<std::size_t>(button))->click();
        // The wait counts only a signal that arrives while it runs, so the action has to end
        // through the event loop and not inside the click. A failed assertion leaves this helper
        // alone; the calling test runs on to its own checks.
        ASSERT_TRUE(finished.wait(60000));
    }

    // Takes the size the log had earlier and gives the summaries written after that, in the log's
    // order. Tests compare the whole list, so an entry too many fails as surely as a missing one.
    std::vector<std::string> auditSince(std::size_t before)
    {
        std::vector<std::string> summaries;
        for (const auto& event : company.auditLogSince(before))
            summaries.push_back(event.summary);
        return summaries;
    }
};

TEST_F(ArchiveViewTest, RowsNameTheYearAndItsKeepUntilDay)
{
    struct Case
    {
        FiscalYear year;
        const char* archiveEnd;
        const char* sieStart;
    };

    // The day is the end of the seventh calendar year after the one the fiscal year ends in. 2024
    // ends in 2024, so 2024 + 7 gives 2031-12-31; 2024-07-01 – 2025-06-30 ends in 2025, so 2025 +
    // 7 gives 2032-12-31. The second case also shows that a broken year is named by both its days,
    // not by one number.
    const std::vector<Case> cases{
        {FiscalYear::calendarYear(2024),
         "Spara den till och med 2031-12-31, gärna på två platser.",
         "Hela räkenskapsåret 2024 i SIE 4-format"},
        {FiscalYear{Uuid::random(), day("2024-07-01"), day("2025-06-30")},
         "Spara den till och med 2032-12-31, gärna på två platser.",
         "Hela räkenskapsåret 2024-07-01 – 2025-06-30 i SIE 4-format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year.title());
        EXPECT_TRUE(
            ArchiveView::archiveDescription(c.year).endsWith(QString::fromUtf8(c.archiveEnd)));
        EXPECT_TRUE(ArchiveView::sieDescription(c.year).startsWith(QString::fromUtf8(c.sieStart)));
    }

    auto view = makeView();
    EXPECT_EQ(view->title(), QStringLiteral("Export och arkiv"));
    ASSERT_EQ(view->sections().size(), 2u);
    QStringList buttons;
    for (QPushButton* button : view->buttons())
        buttons << button->text();
    // The order matters beyond this test, since the other tests pick their button by its index
    // here.
    EXPECT_EQ(buttons,
              (QStringList{QStringLiteral("Skapa årsarkiv…"),
                           QStringLiteral("Exportera SIE…"),
                           QStringLiteral("Exportera PDF…"),
                           QStringLiteral("Säkerhetskopiera…")}));
    // The archive stands alone in the first section; the three exports share the second.
    EXPECT_EQ(view->sections()[0]->findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(view->sections()[1]->findChildren<QPushButton*>().size(), 3);
}

TEST_F(ArchiveViewTest, WhileWorkingEveryButtonWaitsBehindTheOverlay)
{
    auto view = makeView();
    // Connected before the click, so that no end can slip by uncounted.
    QSignalSpy finished(view.get(), &ArchiveView::actionFinished);
    view->buttons()[1]->click();
    EXPECT_TRUE(view->isWorking());
    EXPECT_TRUE(view->overlay()->isVisible());
    EXPECT_EQ(view->overlay()->findChild<QLabel*>()->text(), QStringLiteral("Skapar…"));
    for (QPushButton* button : view->buttons())
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // A second click while working starts nothing.
    view->exportBackup();
    ASSERT_TRUE(finished.wait(60000));
    // The first wait ends with the SIE export. This one also lets a wrongly started backup run to
    // its end, so that it would show in the counts below as a second signal or a second offer.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(finished.size(), 1);
    // The one offer is the SIE export's. No answer is set, so the export ends as a cancelled save,
    // and the buttons must come back after that too.
    EXPECT_EQ(dialog.offers.size(), 1u);
    EXPECT_FALSE(view->overlay()->isVisible());
    for (QPushButton* button : view->buttons())
        EXPECT_TRUE(button->isEnabled());
}

// Long work is told on every screen while it runs (the window's line), and one runs at a time: a
// backup, recorded behind another program's write, keeps every button waiting on each screen
// made meanwhile, and no second backup is offered, not even while the first asks where to go.
TEST_F(ArchiveViewTest, ARunningBackupIsToldOnEveryScreenAndNotStartedTwice)
{
    RunningWorkLine line(nullptr, std::chrono::milliseconds(0));
    auto view = makeView();
    const fs::path saved = company.folder / "kopia.sqlite";
    dialog.answer = QString::fromStdString(saved.string());
    // Asks for a second backup from inside the first one's dialog. Were it let through, the picker
    // would be entered again and leave a second offer.
    dialog.whileOpen = [&] {
        for (QPushButton* button : view->buttons())
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        view->exportBackup();
    };
    const std::size_t before = company.auditLog().size();
    // Handed over in order: the start, which returns the sign that the backup is waiting, then the
    // sign that it has landed, then what to check in between. A fatal failure inside the helper
    // stops this test instead of letting it read half-done results.
    ASSERT_NO_FATAL_FAILURE(testing::writeBehindAnotherProgram(
        company.databaseFile(),
        [&] {
            view->buttons()[3]->click();
            return [&] {
                return view->isWorking() && line.text() == QStringLiteral("Säkerhetskopierar…");
            };
        },
        [&] { return !auditSince(before).empty() && !view->isWorking(); },
        [&] {
            for (QPushButton* button : view->buttons())
                EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
            view->exportBackup();
            view->buttons()[3]->click();
            // Made while the first view's backup waits, and given the same dialog, so an offer
            // from either view lands in the same list.
            const auto other = makeView();
            EXPECT_TRUE(other->isWorking());
            other->exportBackup();
        }));
    // Five tries were made: the first click, the call inside the dialog, a call and a click on the
    // same view, and a call on the other view. Only the first may reach the dialog.
    EXPECT_EQ(dialog.offers.size(), 1u) << "a second backup was offered";
    EXPECT_EQ(auditSince(before), std::vector<std::string>{"Säkerhetskopierade databasen"});
    // An SQLite database file begins with this text, so the target holds a real database and not
    // an empty or broken file.
    EXPECT_TRUE(testing::readFile(saved).starts_with("SQLite format 3"));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(line.text(), QString());
    for (QPushButton* button : view->buttons())
        EXPECT_TRUE(button->isEnabled());

    // Each action says what it makes.
    const QString working[] = {QStringLiteral("Skapar årsarkiv…"),
                               QStringLiteral("Exporterar SIE-fil…"),
                               QStringLiteral("Skapar systemdokumentation…")};
    // The hook belongs to the backup above and would ask for another one from each dialog below.
    // With the answer gone as well, the three actions end as cancelled saves.
    dialog.whileOpen = nullptr;
    dialog.answer.reset();
    // The number picks both the button and its text, so the array above keeps the buttons' order.
    for (int button : {0, 1, 2}) {
        view->buttons().at(static_cast<std::size_t>(button))->click();
        // Read straight after the click, so the work must be announced within the click itself and
        // not by a later event.
        EXPECT_EQ(RunningWork::instance().texts(), QStringList{working[button]});
        // Only one piece of work runs at a time, so the next click would be dropped if this one
        // had not ended.
        ASSERT_TRUE(testing::waitForBackgroundWork(60000));
        EXPECT_TRUE(RunningWork::instance().texts().isEmpty());
    }
}

// The archive is not thrown away when the user opens another screen while it is made: the screen
// made again shows it running, with every button waiting, and the save dialog still follows, also
// when no screen of it is left.
TEST_F(ArchiveViewTest, AnArchiveGoesOnWhenTheScreenGoesAndShowsWhenItComesBack)
{
    const fs::path saved = company.folder / "arkiv.zip";
    dialog.answer = QString::fromStdString(saved.string());
    const std::size_t before = company.auditLog().size();
    auto view = makeView();
    view->buttons()[0]->click();
    // The view goes straight after the click, while its archive is being made. The picker can
    // still be called, since it refers to the fixture's dialog and not to the view.
    view.reset();

    view = makeView();
    EXPECT_TRUE(view->isWorking());
    EXPECT_TRUE(view->overlay()->isVisible());
    for (QPushButton* button : view->buttons())
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // This view was never clicked. The signal shows that a view made later reports the end of work
    // that an earlier one started.
    QSignalSpy finished(view.get(), &ArchiveView::actionFinished);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(view->isWorking());
    EXPECT_TRUE(view->buttons()[0]->isEnabled());
    // The signature a ZIP file's first entry begins with.
    EXPECT_TRUE(testing::readFile(saved).starts_with("PK\x03\x04"));
    EXPECT_EQ(auditSince(before),
              std::vector<std::string>{"Skapade årsarkiv för räkenskapsår 2025"});

    // Left for good: the dialog is still offered and the file saved.
    fs::remove(saved);
    // The archive above has already left one offer. The answer still stands, so the SIE file goes
    // to the same path; the old ZIP was removed first so that it cannot be read in its place.
    dialog.offers.clear();
    view->buttons()[1]->click();
    view.reset();
    // No view is left to signal the end, so the wait is on the background work itself.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(dialog.offers.size(), 1u);
    EXPECT_TRUE(testing::readFile(saved).starts_with("#FLAGGA 0"));
}

TEST_F(ArchiveViewTest, EachExportIsOfferedUnderItsNameAndLogged)
{
    company.post(day("2025-02-01"), {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}});

    // An empty logged list means that the export leaves no trace in the history even when saved,
    // as with the system documentation, which holds none of the books' figures.
    struct Case
    {
        int button;
        QString proposed;
        QString filter;
        std::vector<std::string> logged;
        std::string startsWith;
    };

    // The expected names carry a fixed date, so they hold only because the fixture's company lives
    // on a fixed day, 2025-03-15.
    const std::vector<Case> cases{
        {0,
         QStringLiteral("Varnolt arkiv Exempel AB 2025.zip"),
         QStringLiteral("ZIP (*.zip)"),
         {"Skapade årsarkiv för räkenskapsår 2025"},
         "PK\x03\x04"},
        {1,
         QStringLiteral("Exempel AB 2025.se"),
         QStringLiteral("Alla filer (*)"),
         {"Exporterade SIE-fil för räkenskapsår 2025"},
         "#FLAGGA 0"},
        {2,
         QStringLiteral("Systemdokumentation 2025-03-15.pdf"),
         QStringLiteral("PDF (*.pdf)"),
         {},
         "%PDF"},
        {3,
         QStringLiteral("varnolt-2025-03-15.sqlite"),
         QStringLiteral("Alla filer (*)"),
         {"Säkerhetskopierade databasen"},
         "SQLite format 3"},
    };
    // One view serves all the cases, so each action must also leave the screen ready for the next.
    auto view = makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed.toStdString());
        const std::size_t before = company.auditLog().size();
        dialog.offers.clear();
        // The first press is cancelled and the second saves, so each export is seen both without
        // and with its log entry.
        dialog.answer.reset();
        press(*view, c.button);
        ASSERT_EQ(dialog.offers.size(), 1u);
        EXPECT_EQ(dialog.offers[0].proposed, c.proposed);
        EXPECT_EQ(dialog.offers[0].filter, c.filter);
        // Recorded only once the file is saved: a cancelled save is no export.
        EXPECT_EQ(auditSince(before), std::vector<std::string>{}) << "cancelled";

        // Counted anew after the cancelled round, so the second comparison covers the saved export
        // alone.
        const std::size_t saving = company.auditLog().size();
        // Has no file extension, and the file is read back under just this name, so the view must
        // use the chosen name as it is. The button's number keeps the cases from reading each
        // other's files.
        const fs::path saved = company.folder / ("sparad-" + std::to_string(c.button));
        dialog.answer = QString::fromStdString(saved.string());
        press(*view, c.button);
        EXPECT_EQ(auditSince(saving), c.logged);
        EXPECT_TRUE(testing::readFile(saved).starts_with(c.startsWith));
        EXPECT_FALSE(view->errorAlert()->hasError());
    }
}

// A save that is refused or fails is shown, and the history claims no export: the company's own
// file or folder as the target, a full disk, a folder that is not there.
TEST_F(ArchiveViewTest, ARefusedOrFailedSaveIsShownAndRecordsNothing)
{
    const std::string full = "Disken är full. Inget sparades.";

    // The message is matched from its start only, so a case can leave out a tail that varies. Each
    // of the four targets is tried with two buttons, which makes eight rounds.
    const struct
    {
        const char* name;
        fs::path target;
        std::string message;
        bool diskFull;
    } cases[] = {
        {"the company's database",
         company.databaseFile(),
         "Filen hör till Varnolts egna företagsfiler och kan inte skrivas över. Välj ett annat "
         "namn eller en annan mapp.",
         false},
        {"the company's documents",
         company.companyFolder() / "Underlag" / "kopia",
         "Mappen hör till Varnolts egna företagsfiler, och inget annat får sparas där. Välj en "
         "annan mapp.",
         false},
        {"a full disk", company.folder / "sparad", full, true},
        {"a folder that is not there",
         company.folder / "saknas" / "kopia",
         "Kunde inte spara filen: mappen finns inte",
         false},
    };

    auto view = makeView();
    // The books' bytes before any attempt. The last line compares them again, which shows that
    // neither a refused overwrite nor a failed save has changed the database file.
    const std::string books = testing::readFile(company.databaseFile());
    for (const auto& c : cases) {
        for (int button : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", button " + std::to_string(button));
            const std::size_t before = company.auditLog().size();
            dialog.answer = QString::fromStdString(c.target.string());
            {
                // Made only for the full disk, and gone at the end of this block, so the limit
                // covers the press but not the checks or the later rounds.
                std::optional<testing::FileSizeLimit> limit;
                if (c.diskFull)
                    limit.emplace(1);
                press(*view, button);
            }
            ASSERT_TRUE(view->errorAlert()->hasError());
            EXPECT_TRUE(ErrorAlert::message(view->errorAlert()->error()).starts_with(c.message))
                << ErrorAlert::message(view->errorAlert()->error());
            // Without this the next round's hasError could be met by this round's error.
            view->errorAlert()->clear();
            EXPECT_EQ(auditSince(before), std::vector<std::string>{});
            // The database is there before the attempt and must stay; any other target must not
            // have come into being.
            EXPECT_FALSE(fs::exists(c.target) && c.target != company.databaseFile());
            // Only the company's folder may be left, so a failed save leaves no half-written file
            // beside its target and does not create the folder that was not there.
            EXPECT_EQ(testing::namesIn(company.folder.path()),
                      (std::vector<std::string>{"company"}));
        }
    }
    EXPECT_EQ(testing::readFile(company.databaseFile()), books);
}

// A backup in place whose row in the history cannot be written (another program holds the books'
// write past the busy timeout) is saved: said so, with why the history lacks it.
TEST_F(ArchiveViewTest, ABackupWhoseHistoryRowFailsIsToldAsSaved)
{
    auto view = makeView();
    const fs::path saved = company.folder / "kopia.sqlite";
    dialog.answer = QString::fromStdString(saved.string());
    const std::size_t before = company.auditLog().size();
    {
        // The lock is held until the press has returned, so the history write has given up by
        // then. It is released before the log is read below.
        testing::HeldWrite held(company.databaseFile());
        press(*view, 3);
    }
    ASSERT_TRUE(view->errorAlert()->hasError());
    // The alert is used although the file is in place: its title tells the good news first, and
    // the message tells what is lacking.
    EXPECT_EQ(view->errorAlert()->title(), QStringLiteral("Säkerhetskopian är sparad"));
    EXPECT_EQ(ErrorAlert::message(view->errorAlert()->error()),
              "Säkerhetskopian är sparad, men den kunde inte föras in i historiken: Databasen "
              "används just nu av ett annat program. Vänta en stund och försök igen.");
    EXPECT_TRUE(testing::readFile(saved).starts_with("SQLite format 3"));
    EXPECT_EQ(auditSince(before), std::vector<std::string>{});
}

TEST_F(ArchiveViewTest, AYearThatIsGoneOffersNothingButTheBackup)
{
    // The fixture's database holds no year 2031, and the view's list of years lacks it too.
    FiscalYear gone = FiscalYear::calendarYear(2031);
    auto view = makeView(gone);
    for (int button : {0, 1, 2}) {
        SCOPED_TRACE(button);
        // A failing action must signal its end as well, or this press would wait out its full
        // minute.
        press(*view, button);
        ASSERT_TRUE(view->errorAlert()->hasError());
        EXPECT_EQ(ErrorAlert::message(view->errorAlert()->error()), "Hittades inte.");
        view->errorAlert()->clear();
    }
    // The year is looked up before the dialog opens, so the user is not asked to name a file that
    // cannot be made. The backup below copies the whole database and does not need the year.
    EXPECT_TRUE(dialog.offers.empty());
    press(*view, 3);
    EXPECT_EQ(dialog.offers.size(), 1u);
}

TEST_F(ArchiveViewTest, Screenshot)
{
    auto view = makeView();
    QSignalSpy finished(view.get(), &ArchiveView::actionFinished);
    view->buttons()[0]->click();
    const QString folder = QStringLiteral(VARNOLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Lets the overlay be laid out and painted before the picture is taken.
    QCoreApplication::processEvents();
    view->grab().save(folder + QStringLiteral("/archive-working.png"));
    // The events processed for the picture can already have ended the work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000));
    view->grab().save(folder + QStringLiteral("/archive.png"));
}

} // namespace
} // namespace varnolt
