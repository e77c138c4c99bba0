/*
 * Drives the settings window and its parts against real company databases in a temporary folder:
 * what the tabs show, how typed edits are compared with the stored record, saved, reverted or
 * refused, and how one company is left for another. A test sets up companies, starts a session on
 * one of them and builds the view or a single widget on that session; two tests use a database
 * fixture without a session instead. Records, company lists and saves arrive through background
 * work, so the tests wait for a visible result before they read it. Swedish field labels and
 * button texts are how widgets are found.
 */
#include "features/Settings/SettingsView.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/Settings/AccountsView.h"
#include "features/Settings/CompanySettingsView.h"
#include "features/Settings/CompanySwitcher.h"
#include "features/Support/CompanySession.h"
#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/LoopbackServer.h"
#include "support/qt/WidgetTesting.h"
#include "ui/Background.h"
#include "ui/CompanyForm.h"
#include "ui/CompanyLookup.h"
#include "ui/ErrorAlert.h"
#include "ui/SavingState.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::screenshot;
using testing::waitFor;

// A company library in a temporary data root, with companies set up on demand and the app's
// session on it.
class SettingsViewTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the session closes before the library and the
    // folder beneath them go. Moving this below the others would remove the files while databases
    // are still open.
    testing::TempDir temp;
    CompanyLibrary library{temp / "data"};
    std::unique_ptr<CompanySession> session;

    std::string setUpCompany(const std::string& name, LegalForm form = LegalForm::limitedCompany)
    {
        return testing::setUpCompany(library, name, form);
    }

    // The active id is set before the session is built, because the session takes the company it
    // opens from the library. Calling this again would replace the session and leave any view
    // built on the old one with a dangling pointer.
    void startSession(const std::string& activeId)
    {
        library.setActiveId(activeId);
        session = std::make_unique<CompanySession>(library);
    }

    // The EU VAT register's stand-in: it knows 556677-8899 as Alfa Holding AB.
    testing::LoopbackServer server;

    void SetUp() override
    {
        // The match is on the whole target: 556677-8899 is asked for as its ten digits followed by
        // 01. Any other number gets status 200 with isValid false, so it counts as an unknown
        // company and not as a failed request.
        server.onHttp([](const testing::HttpRequest& request) {
            if (request.target == "/taxation_customs/vies/rest-api/ms/SE/vat/556677889901")
                return testing::HttpResponse{
                    200,
                    R"({"isValid":true,"name":"Alfa Holding AB","address":"Hamngatan 2\n211 22 Malmö"})",
                    {}};
            return testing::HttpResponse{200, R"({"isValid":false})", {}};
        });
    }

    // The view gets a plain pointer to the session, so startSession must come first and the view
    // must go before the session does. A local unique_ptr in the test body does that, since the
    // body ends before the fixture's members are destroyed.
    std::unique_ptr<SettingsView> shown()
    {
        using namespace std::chrono_literals;
        auto view = std::make_unique<SettingsView>(
            session->database(),
            session.get(),
            VatRegisterClient::Settings{QUrl(QString::fromStdString(server.url())), 10ms, 5000ms});
        view->resize(view->sizeHint());
        view->show();
        return view;
    }
};

TEST_F(SettingsViewTest, SixTabsInOrderAndTheCompanyTabOnceTheRowArrives)
{
    startSession(setUpCompany("Alfa AB"));
    auto view = shown();
    // The stored company is a limited company, so this value can only be the fallback used until
    // the record is delivered. The check has to stay ahead of the first waitFor.
    EXPECT_EQ(view->legalForm(), LegalForm::soleProprietorship) << "before the first delivery";
    ASSERT_EQ(view->count(), 6);
    const QStringList titles{QStringLiteral("Företag"),
                             QStringLiteral("Räkenskapsår"),
                             QStringLiteral("Kontoplan"),
                             QStringLiteral("Momskoder"),
                             QStringLiteral("Konteringsmallar"),
                             QStringLiteral("Anslutningar")};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view->tabText(i), titles[i]);
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_EQ(view->minimumSize(), QSize(720, 480));

    // companyView() is null until the company's record has arrived, so each test that uses it
    // waits here first and only then follows the pointer.
    ASSERT_TRUE(waitFor([&] { return view->companyView() != nullptr; }));
    EXPECT_EQ(view->legalForm(), LegalForm::limitedCompany);
    // The chart names the selection this company was given.
    EXPECT_EQ(view->accountsView()->selectionLabel()->text(),
              QStringLiteral("BAS 2026, urval för aktiebolag"));
    EXPECT_FALSE(view->companyView()->saveButton()->isEnabled());
    EXPECT_FALSE(view->companyView()->revertButton()->isEnabled());
    // Each tab is made current before it is checked, so the check for cut texts runs on the page
    // on display. The pictures are numbered from one: index 0 gives tab-1 and index 5 gives tab-6.
    for (int i = 0; i < 6; ++i) {
        view->setCurrentIndex(i);
        screenshot(view.get(), QStringLiteral("tab-%1").arg(i + 1));
        EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    }

    // The connections area puts its own tab in place of the placeholder, keeping title and place.
    auto* connections = new QLabel(QStringLiteral("anslutningar"));
    view->setConnectionsTab(connections);
    // Still six: the new page took over index 5. Had it been added beside the placeholder, the
    // count would be seven.
    ASSERT_EQ(view->count(), 6);
    EXPECT_EQ(view->widget(5), connections);
    EXPECT_EQ(view->tabText(5), titles[5]);
}

TEST_F(SettingsViewTest, EditSaveAndRevertFollowTheStoredRecord)
{
    const std::string id = setUpCompany("Alfa AB");
    startSession(id);
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->companyView() != nullptr; }));
    CompanySettingsView* tab = view->companyView();
    QLineEdit* name = tab->form()->field(QStringLiteral("Företagsnamn"));
    ASSERT_NE(name, nullptr);

    name->setFocus();
    // End puts the cursor after the stored name, so the X is appended and the Backspace below
    // removes exactly that X.
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral("X"));
    EXPECT_TRUE(tab->saveButton()->isEnabled());
    EXPECT_TRUE(tab->revertButton()->isEnabled());
    QTest::keyClick(name, Qt::Key_Backspace);
    // The buttons follow a comparison with the stored record, not the fact that something was
    // typed: "Alfa ABX" differs from "Alfa AB", and without the X the two are equal again.
    EXPECT_FALSE(tab->saveButton()->isEnabled()) << "typed back to the stored name";

    QTest::keyClick(name, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(session->database().observeCompany().current()->name, "Alfa AB")
        << "Return with nothing changed saves nothing";

    // The cursor is still at the end of the field, so the name becomes "Alfa AB Holding".
    QTest::keyClicks(name, QStringLiteral(" Holding"));
    tab->form()->vatSwitch()->click();
    QTest::keyClick(name, Qt::Key_Return);
    // The save runs in the background and the form learns of it afterwards. Waiting for both keeps
    // the reads below from seeing the old record.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    ASSERT_TRUE(waitFor([&] { return !tab->saveButton()->isEnabled(); }));
    const auto stored = session->database().observeCompany().current();
    EXPECT_EQ(stored->name, "Alfa AB Holding");
    EXPECT_EQ(stored->vatNumber, std::nullopt) << "switched off, stored without a number";
    // rowTitle can give null for a row that is not there, so the condition treats that as "not
    // yet" and polls on instead of reading through it.
    ASSERT_TRUE(waitFor([&] {
        const QLabel* title = tab->switcher()->rowTitle(id);
        return title != nullptr && title->text() == QStringLiteral("Alfa AB Holding");
    })) << "the switcher follows a new name";

    QLineEdit* city = tab->form()->field(QStringLiteral("Ort"));
    QTest::keyClicks(city, QStringLiteral("berg"));
    tab->revertButton()->click();
    EXPECT_EQ(city->text().toStdString(), stored->city);
    EXPECT_FALSE(tab->saveButton()->isEnabled());
    // The whole record is compared, not just the city, so a revert that left some other field
    // changed would fail here.
    EXPECT_EQ(tab->draft().draft(), *stored);
}

TEST_F(SettingsViewTest, LookupFillsTheCopyButStoresNothingUntilSaved)
{
    startSession(setUpCompany("Alfa AB"));
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->companyView() != nullptr; }));
    CompanySettingsView* tab = view->companyView();
    // Taken as a copy, because the draft moves on during the test and this has to stay the record
    // as it was before the lookup.
    const Company stored = tab->draft().stored();
    CompanyLookupField* lookup = tab->form()->lookupField();
    ASSERT_NE(lookup, nullptr);

    // Qt gives keyboard focus only to a widget in the active window, so the window is made active
    // before the lookup field asks for focus.
    QApplication::setActiveWindow(view.get());
    lookup->input()->setFocus();
    QTest::keyClicks(lookup->input(), QStringLiteral("556677-8899"));
    QTest::keyClick(lookup->input(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return tab->draft().draft().name == "Alfa Holding AB"; }))
        << "Return in the lookup field looks up";
    // The register sends the address as one text, "Hamngatan 2\n211 22 Malmö". The city is what
    // follows the postal code on its last line.
    EXPECT_EQ(tab->draft().draft().city, "Malmö");
    EXPECT_EQ(tab->draft().draft().email, stored.email) << "a lookup leaves the contact details";
    EXPECT_EQ(tab->form()->field(QStringLiteral("Företagsnamn"))->text(),
              QStringLiteral("Alfa Holding AB"));
    EXPECT_TRUE(tab->saveButton()->isEnabled());
    EXPECT_EQ(session->database().observeCompany().current(), stored) << "nothing stored yet";

    // Revert goes back to the stored record for looked-up values just as for typed ones, in the
    // draft as well as in the fields.
    tab->revertButton()->click();
    EXPECT_EQ(tab->draft().draft(), stored);
    EXPECT_EQ(tab->form()->field(QStringLiteral("Ort"))->text().toStdString(), stored.city);
}

// Another writer's record comes into the tab without taking what was typed: the typed field keeps
// its text, the others show the new record.
TEST_F(SettingsViewTest, RecordStoredByAnotherWriterKeepsUnsavedEdits)
{
    startSession(setUpCompany("Alfa AB"));
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->companyView() != nullptr; }));
    CompanySettingsView* tab = view->companyView();
    QTest::keyClicks(tab->form()->field(QStringLiteral("Telefon")), QStringLiteral("99"));
    // Read back from the field after typing, so the test holds whatever phone number the company
    // was set up with.
    const QString typed = tab->form()->field(QStringLiteral("Telefon"))->text();
    ASSERT_TRUE(tab->saveButton()->isEnabled());

    // Only the email differs from the stored record. The phone number in it is still the old one,
    // so the typed number can survive only if the tab keeps the edit over the incoming value.
    Company elsewhere = *session->database().observeCompany().current();
    elsewhere.email = "ny@alfa.se";
    // This writes through a second database object on the same folder. The session's own database
    // is then told to read again, which is what brings the new record to the tab.
    AppDatabase::onDisk(library.folder(session->activeId())).save(elsewhere);
    session->database().refreshAfterExternalChange();
    ASSERT_TRUE(waitFor([&] {
        return tab->form()->field(QStringLiteral("E-post"))->text() == QStringLiteral("ny@alfa.se");
    }));
    // The stored side is now the other writer's record, while the phone in the draft still differs
    // from it. That difference is why Save stays enabled below.
    EXPECT_EQ(tab->draft().stored(), elsewhere);
    EXPECT_EQ(tab->form()->field(QStringLiteral("Telefon"))->text(), typed);
    EXPECT_TRUE(tab->saveButton()->isEnabled());
}

// The settings window does not close over unsaved company details without an answer, whether its
// own close button or "Avsluta" (every window closed) closes it.
TEST_F(SettingsViewTest, UnsavedDetailsAreAskedAboutWhenTheWindowCloses)
{
    startSession(setUpCompany("Alfa AB"));
    // The window the main window makes for the settings.
    QWidget window(nullptr, Qt::Window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of the window, which deletes it. The window is a local, so
    // both are gone before the fixture's session.
    auto* view = new SettingsView(session->database(), session.get());
    layout->addWidget(view);
    window.resize(1200, 760);
    window.show();
    ASSERT_TRUE(waitFor([&] { return view->companyView() != nullptr; }));
    CompanySettingsView* tab = view->companyView();
    QLineEdit* phone = tab->form()->field(QStringLiteral("Telefon"));
    const QString stored = phone->text();

    // Closing only hides this window, since it is not set to delete itself on close. That lets the
    // test show it again and go on with the same view and field pointers.
    window.close();
    ASSERT_FALSE(window.isVisible()) << "nothing typed: it closes";
    window.show();

    QTest::keyClicks(phone, QStringLiteral("99"));
    // Leaves the company tab on purpose: the question must bring it back, and the check on
    // currentWidget below would prove nothing if it were already in front.
    view->setCurrentIndex(2);
    // The call returns with the question still open, so the box does not block. The close is
    // refused at first, and the answer decides whether the window closes after all.
    QApplication::closeAllWindows();
    EXPECT_TRUE(window.isVisible());
    QMessageBox* question = testing::openBox(view);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("Spara ändringarna i företagsuppgifterna?"));
    EXPECT_EQ(view->currentWidget(), tab->parentWidget()) << "the company tab shows what is asked";
    screenshot(&window, "settings-under-unsaved-question");
    screenshot(question, "settings-unsaved-question");
    testing::buttonNamed(question, QStringLiteral("Avbryt"))->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(phone->text(), stored + QStringLiteral("99"));

    window.close();
    // Discarding needs no write, so the window is hidden as soon as the click returns and no wait
    // is needed.
    testing::buttonNamed(testing::openBox(view), QStringLiteral("Släng"))->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(tab->draft().hasChanges()) << "opened again, it shows the stored record";

    window.show();
    // The discard put the stored number back, so this gives the stored number followed by 77, not
    // by 9977.
    QTest::keyClicks(phone, QStringLiteral("77"));
    window.close();
    // Here the close depends on a background save, so both the window and the stored phone number
    // are waited for.
    testing::buttonNamed(testing::openBox(view), QStringLiteral("Spara"))->click();
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
    ASSERT_TRUE(waitFor([&] {
        return session->database().observeCompany().current()->phone
               == (stored + QStringLiteral("77")).toStdString();
    }));
}

TEST_F(SettingsViewTest, RefusedSaveShowsTheAlertAndKeepsTheEdits)
{
    testing::CompanyFixture fixture;
    // A record whose legal form differs from the stored one: the database refuses to save it.
    Company handedIn = fixture.company;
    // Only the legal form is changed, and the tab takes this record as its stored one. It
    // therefore starts with nothing to save, and the x typed below is what enables the button.
    handedIn.legalForm = LegalForm::soleProprietorship;
    CompanySettingsView tab(fixture.database, nullptr, handedIn);
    tab.show();
    QTest::keyClicks(tab.form()->field(QStringLiteral("Ort")), QStringLiteral("x"));
    tab.saveButton()->click();
    // The refusal comes back from the background, and there is no box until it does.
    ASSERT_TRUE(waitFor([&] { return tab.errorAlert()->box() != nullptr; }));
    EXPECT_EQ(tab.errorAlert()->box()->text(),
              QStringLiteral("Företagsformen kan inte ändras efter att bokföringen har startat. "
                             "Lägg till ett nytt företag i stället."));
    // A refused save leaves the draft as typed and the button enabled, so the user can correct the
    // details or try again without retyping.
    EXPECT_EQ(tab.draft().draft().city, fixture.company.city + "x");
    EXPECT_TRUE(tab.saveButton()->isEnabled());
    EXPECT_FALSE(tab.switcher()->isVisibleTo(&tab)) << "no session, no switcher";
}

// What the form marks as wrong is never stored: "Spara" waits for a postal code the
// tax agency's file takes.
TEST_F(SettingsViewTest, APostalCodeTheFormMarksIsNotSaved)
{
    testing::CompanyFixture fixture;
    CompanySettingsView tab(fixture.database, nullptr, fixture.company);
    tab.show();
    QLineEdit* postalCode = tab.form()->field(QStringLiteral("Postnummer"));
    // Three ways to be wrong: too few digits, a leading zero, and letters. The field is cleared
    // each round, or the second value would be typed after the first as "123401234".
    for (const char* wrong : {"1234", "01234", "ABCDE"}) {
        postalCode->clear();
        QTest::keyClicks(postalCode, QString::fromUtf8(wrong));
        EXPECT_FALSE(tab.form()->postalCodeHint()->isHidden()) << wrong;
        EXPECT_FALSE(tab.saveButton()->isEnabled()) << wrong;
        EXPECT_TRUE(tab.revertButton()->isEnabled()) << wrong;
        // Called directly because a disabled button ignores clicks: save() itself has to refuse a
        // marked postal code. The wait after it gives a write started by mistake time to land
        // before the record is read.
        tab.save();
        ASSERT_TRUE(testing::waitForBackgroundWork());
        EXPECT_EQ(fixture.database.observeCompany().current()->postalCode,
                  fixture.company.postalCode)
            << wrong;
    }
    postalCode->clear();
    // The form with a space is accepted too, and it is stored as typed, space included.
    QTest::keyClicks(postalCode, QStringLiteral("123 45"));
    ASSERT_TRUE(tab.saveButton()->isEnabled());
    tab.save();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    ASSERT_TRUE(waitFor(
        [&] { return fixture.database.observeCompany().current()->postalCode == "123 45"; }));
}

// While "Spara" waits for another program's write the form takes no typing: what is saved is what
// the form shows, and once stored the form shows it with nothing left unsaved.
TEST_F(SettingsViewTest, SaveBehindAHeldLockTakesNoTypingMeanwhile)
{
    testing::CompanyFixture fixture;
    CompanySettingsView tab(fixture.database, nullptr, fixture.company);
    tab.resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    tab.show();
    QLineEdit* city = tab.form()->field(QStringLiteral("Ort"));
    QTest::keyClicks(city, QStringLiteral("x"));
    const QString saved = QString::fromStdString(fixture.company.city) + QStringLiteral("x");
    // The first function starts the save and returns the condition for "now waiting", the second
    // says when the save is over, and the third acts while the save waits. The macro is needed
    // because a fatal failure inside the helper would only leave the helper, not this test.
    ASSERT_NO_FATAL_FAILURE(testing::writeBehindAnotherProgram(
        fixture.databaseFile(),
        [&]() -> std::function<bool()> {
            tab.saveButton()->click();
            return [&] {
                return testing::showsBusyLine(&tab) && isSaving(tab.form());
            };
        },
        [&] {
            // An error also ends the wait, so the test reports the alert's text instead of polling
            // for a city that will never be stored.
            if (tab.errorAlert()->hasError()) {
                ADD_FAILURE() << tab.errorAlert()->box()->text().toStdString();
                return true;
            }
            return fixture.database.observeCompany().current()->city == saved.toStdString()
                   && !testing::showsBusyLine(&tab);
        },
        [&] {
            // The y must be dropped, not queued: the field has to equal what is being saved now,
            // and again after the save is done.
            city->setFocus();
            QTest::keyClicks(city, QStringLiteral("y"));
            EXPECT_EQ(city->text(), saved);
            // As it is while the write waits (the kit's screenshot waits for the write).
            QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
            tab.grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/company-saving.png"));
        }));
    ASSERT_TRUE(waitFor([&] { return !isSaving(tab.form()); }));
    EXPECT_EQ(city->text(), saved);
    // The window hands the stored record back, as its observation delivers it.
    tab.setCompany(*fixture.database.observeCompany().current());
    EXPECT_EQ(city->text(), saved);
    // The record handed back equals the draft, so nothing differs and Save goes off.
    EXPECT_FALSE(tab.saveButton()->isEnabled()) << "nothing left unsaved";
    QTest::keyClicks(city, QStringLiteral("z"));
    EXPECT_EQ(city->text(), saved + QStringLiteral("z")) << "typable again";
}

TEST_F(SettingsViewTest, UnfinishedCompanyShowsTheSwitcherAndTheNote)
{
    const std::string alfa = setUpCompany("Alfa AB");
    // create() makes a company without any details, so there is no record to deliver and the view
    // stays on its switcher and note.
    const std::string fresh = library.create();
    startSession(fresh);
    auto view = shown();
    ASSERT_TRUE(waitFor([&] { return view->noCompanySwitcher()->rowCount() == 2; }));
    // Runs the events still queued, so the null check below does not pass merely because a
    // delivery had yet to be handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->companyView(), nullptr);
    const auto* note = view->findChild<QLabel*>(QStringLiteral("noCompanyNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(),
              QStringLiteral("Fyll i uppgifterna om det nya företaget i huvudfönstret."));
    CompanySwitcher* switcher = view->noCompanySwitcher();
    EXPECT_EQ(switcher->rowTitle(fresh)->text(), QStringLiteral("Nytt företag (inte klart)"));
    EXPECT_NE(switcher->openMark(fresh), nullptr);
    // An unfinished company has no number yet, so its row has no number label, and no further
    // company can be added while it is the open one.
    EXPECT_EQ(switcher->rowNumber(fresh), nullptr);
    EXPECT_FALSE(switcher->addButton()->isEnabled());
    screenshot(view.get(), QStringLiteral("no-company"));

    // Leaving it removes the unfinished company through the session's switch.
    switcher->openButton(alfa)->click();
    // No wait here: when the click returns, the session has switched and the unfinished company's
    // folder is gone.
    EXPECT_EQ(session->activeId(), alfa);
    EXPECT_FALSE(fs::exists(library.folder(fresh)));
}

TEST_F(SettingsViewTest, SwitcherOpensAddsAndRevealsCompanies)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");
    startSession(alfa);
    std::vector<fs::path> revealed;
    bool revealFails = false;
    QWidget screen;
    ErrorAlert alert(&screen);
    // The switcher uses the session and the alert through pointers. Declared last, it is destroyed
    // first, while both still exist.
    CompanySwitcher switcher(session.get(), &alert);
    // Takes the place of the real file manager. Both locals are captured by reference, so the test
    // can turn failure on and off later without setting a new revealer.
    switcher.setFolderRevealer([&](const fs::path& folder, const HandoffFailed& failed) {
        revealed.push_back(folder);
        if (revealFails)
            failed(std::make_exception_ptr(HandoffError("Mappen kunde inte öppnas.")));
    });

    // The list comes from the background; the open company shows meanwhile.
    ASSERT_TRUE(waitFor([&] { return switcher.rowCount() == 2; }));
    EXPECT_EQ(switcher.rowTitle(alfa)->text(), QStringLiteral("Alfa AB"));
    EXPECT_EQ(switcher.rowNumber(alfa)->text(), QStringLiteral("556677-8899"));
    // A row has either the open mark or an open button: the open company has the mark and no
    // button, the others the reverse.
    EXPECT_NE(switcher.openMark(alfa), nullptr);
    EXPECT_EQ(switcher.openButton(alfa), nullptr);
    EXPECT_NE(switcher.openButton(beta), nullptr);
    EXPECT_EQ(switcher.revealButton(beta)->toolTip(), QStringLiteral("Visa i filhanteraren"));
    switcher.revealButton(beta)->click();
    EXPECT_EQ(revealed, std::vector<fs::path>{library.folder(beta)});
    EXPECT_FALSE(alert.hasError());

    // What fails is told with what could not be done: the folder not shown, a company that
    // cannot be read not opened (and the open one stays).
    revealFails = true;
    switcher.revealButton(beta)->click();
    ASSERT_TRUE(alert.hasError());
    EXPECT_EQ(alert.title(), QStringLiteral("Kan inte visa mappen"));
    // Cleared after each expected error, so that the next hasError() can only speak of the step
    // just before it.
    alert.clear();
    revealFails = false;
    const fs::path betaFile = library.folder(beta) / AppDatabase::databaseFilename;
    const fs::path aside = temp / "beta-aside";
    // The real database is moved aside, not overwritten, because the same company is opened
    // successfully further down. The 4096 x's in its place make a file that exists but cannot be
    // read as a database.
    fs::rename(betaFile, aside);
    testing::writeFile(betaFile, std::string(4096, 'x'));
    // As a user would, once nothing is being saved: a write still underway (one of the opening's
    // own) is asked about first.
    const auto nothingSaving = [] {
        return waitFor([] { return AppDatabase::writesUnderway() == 0; });
    };
    ASSERT_TRUE(nothingSaving());
    switcher.openButton(beta)->click();
    ASSERT_TRUE(alert.hasError());
    EXPECT_EQ(alert.title(), QStringLiteral("Kan inte öppna företaget"));
    EXPECT_EQ(session->activeId(), alfa);
    alert.clear();
    fs::remove(betaFile);
    fs::rename(aside, betaFile);

    ASSERT_TRUE(nothingSaving());
    switcher.openButton(beta)->click();
    EXPECT_EQ(session->activeId(), beta);
    EXPECT_NE(switcher.openMark(beta), nullptr);
    EXPECT_NE(switcher.openButton(alfa), nullptr);

    ASSERT_TRUE(switcher.addButton()->isEnabled());
    ASSERT_TRUE(nothingSaving());
    switcher.addButton()->click();
    ASSERT_FALSE(alert.hasError());
    const std::string added = session->activeId();
    EXPECT_NE(added, beta);
    EXPECT_TRUE(fs::is_regular_file(library.folder(added) / "varnolt.sqlite"));
    // The new company has a database file but no company record, which is what makes its row read
    // as not finished.
    EXPECT_FALSE(session->database().observeCompany().current());
    // The list after a switch is made in the background.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // Alfa, Beta and the new one. Adding is off again until the new company has been set up.
    ASSERT_EQ(switcher.rowCount(), 3);
    EXPECT_EQ(switcher.rowTitle(added)->text(), QStringLiteral("Nytt företag (inte klart)"));
    EXPECT_NE(switcher.openMark(added), nullptr);
    EXPECT_FALSE(switcher.addButton()->isEnabled());
    EXPECT_TRUE(fs::exists(library.folder(beta))) << "a set-up company is never removed";
}

// Opening another company while a write waits for another program's lock cuts the write off:
// the switcher asks first, as closing the window does. "Vänta" keeps the company and the write;
// "Byt företag ändå" opens the other one, and the write ends unsaved, told as failed, never as
// saved, and lands in no file.
TEST_F(SettingsViewTest, SwitchingWhileAWriteWaitsAsksToWaitOrLeave)
{
    const std::string alfa = setUpCompany("Alfa AB");
    const std::string beta = setUpCompany("Beta AB");
    startSession(alfa);
    QWidget screen;
    screen.resize(1200, 760);
    ErrorAlert alert(&screen);
    auto* switcher = new CompanySwitcher(session.get(), &alert, &screen);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return switcher->rowCount() == 2; }));
    // The opening's own writes (its launch row) have ended before another program takes the lock.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // Counts launch rows through a database object of its own on the company's folder, so it also
    // works for a company the session has left.
    const auto launches = [&](const std::string& id) {
        std::size_t count = 0;
        for (const auto& event :
             AppDatabase::onDisk(library.folder(id)).observeAuditLog().current())
            count += event.summary.starts_with("Startade ") ? 1 : 0;
        return count;
    };
    // Opening the company may already have logged launches, so the end of the test compares with
    // this count and not with zero.
    const std::size_t before = launches(alfa);

    // Held in an optional so that reset() can release the lock at a chosen point, in the middle of
    // the test.
    std::optional<testing::HeldWrite> held(std::in_place,
                                           library.folder(alfa) / AppDatabase::databaseFilename);
    BackgroundWork work;
    int settled = 0;
    std::exception_ptr failure;
    // The job keeps its own copy of the database object, since the session moves to another one
    // when the company is switched. The callback writes to locals, so the test must not end before
    // it has run.
    work.write([database = session->database()] { database.logLaunch(); },
               [&](std::exception_ptr error) {
                   ++settled;
                   failure = error;
               });
    ASSERT_GT(AppDatabase::writesUnderway(), 0);

    // Clicks open and returns the box. ASSERT macros cannot be used in a function that returns a
    // value, so the box may come back null and each caller asserts it before use.
    const auto question = [&]() -> QMessageBox* {
        switcher->openButton(beta)->click();
        EXPECT_EQ(session->activeId(), alfa);
        QMessageBox* box = switcher->leavingQuestion();
        EXPECT_TRUE(box && box->isVisible());
        return box;
    };
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("En ändring väntar på att sparas."));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Varnolt sparar den just nu, eller väntar på ett annat program som "
                             "använder bokföringen. Vänta tills ändringen är sparad, eller byt "
                             "företag ändå: ändringen avbryts, om den inte redan hunnit sparas."));
    QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
    box->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/switch-while-saving.png"));
    testing::buttonNamed(box, QStringLiteral("Vänta"))->click();
    ASSERT_TRUE(waitFor([&] { return switcher->leavingQuestion() == nullptr; }));
    EXPECT_EQ(session->activeId(), alfa);
    // Neither finished nor failed: after "Vänta" the write is still in line behind the lock.
    EXPECT_EQ(settled, 0);

    // The answer is not remembered: a new click while the write still waits asks again.
    box = question();
    ASSERT_TRUE(box);
    testing::buttonNamed(box, QStringLiteral("Byt företag ändå"))->click();
    ASSERT_TRUE(waitFor([&] { return session->activeId() == beta; }));
    // Cut off at once, not when the other program lets go.
    ASSERT_TRUE(waitFor([&] { return settled == 1; }));
    // The lock is still held at this point, so the write can only have ended by being cut off, and
    // it must report an error.
    EXPECT_NE(failure, nullptr);
    // The lock is released only now, and the wait gives a write that somehow survived the chance
    // to land. An unchanged launch count then shows that it did not.
    held.reset();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(launches(alfa), before);
    EXPECT_EQ(AppDatabase::writesUnderway(), 0);
}

} // namespace
} // namespace varnolt
