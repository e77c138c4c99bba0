/*
 * Runs the set-up screen against a session and its database, with a local HTTP server in place of
 * the EU VAT register. Each test puts the session on a new company, builds the view and acts
 * through its fields and buttons, then reads the outcome from the widgets, the view's model or the
 * database. Lookups and the set-up finish in the background, so the tests wait before reading
 * results. startOnNewCompany must come before view, which takes its database from the session.
 */
#include "features/Setup/SetupView.h"

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/vat/VatLookup.h"
#include "features/Support/CompanySession.h"
#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/qt/LoopbackServer.h"
#include "support/qt/WidgetTesting.h"
#include "ui/CompanyForm.h"
#include "ui/DayEdit.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::screenshot;
using testing::waitFor;

// The order of the members matters: the library is built on the temporary folder and the session
// on the library, so the session is destroyed before either. The counters and the flag are atomic
// because the server's handler waits on the flag while the test goes on.
class SetupViewTest : public ::testing::Test
{
protected:
    testing::TempDir temp;
    CompanyLibrary library{temp / "data"};
    std::unique_ptr<CompanySession> session;

    std::string setUpCompany(const std::string& name)
    {
        return testing::setUpCompany(library, name);
    }

    // The app's session on a new, empty company, as at the first start.
    void startOnNewCompany()
    {
        // The new company has to be the active one before the session is built, since that is the
        // one the session opens.
        library.setActiveId(library.create());
        session = std::make_unique<CompanySession>(library);
        // The other companies, which the title and "Avbryt" depend on, are listed in the
        // background.
        EXPECT_TRUE(testing::waitForBackgroundWork());
    }

    // The EU VAT register's stand-in: Alfa AB for 556677-8899, no one else.
    testing::LoopbackServer server;
    std::atomic<int> requests{0};
    // While held, the register answers only once the test lets go.
    std::atomic<bool> held{false};
    std::atomic<int> answered{0};

    void SetUp() override
    {
        // requests rises before the wait and answered after it, so a test can tell a lookup that
        // has arrived from one that has been let go. The known path is SE, the ten digits and 01,
        // so 556677-8899 is asked for as 556677889901. Other numbers get a normal 200 reply with
        // isValid false, which the view reports as not registered.
        server.onHttp([this](const testing::HttpRequest& request) {
            ++requests;
            testing::eventually([this] { return !held; });
            ++answered;
            // The line break in the address is JSON's own escape inside the raw string. The
            // address arrives as two lines, and Göteborg on the second becomes the registered
            // office.
            if (request.target == "/taxation_customs/vies/rest-api/ms/SE/vat/556677889901")
                return testing::HttpResponse{
                    200,
                    R"({"isValid":true,"name":"Alfa AB","address":"Storgatan 1\n411 01 Göteborg"})",
                    {}};
            return testing::HttpResponse{200, R"({"isValid":false})", {}};
        });
    }

    // Lets a waiting handler go even when a test ends early on a failed ASSERT with the flag set.
    void TearDown() override { held = false; }

    std::unique_ptr<SetupView> view()
    {
        using namespace std::chrono_literals;
        // The caller owns the view and must destroy it before the session whose database it uses,
        // as a local in the test does. The address is the local server's, so lookups stay on this
        // machine.
        auto made = std::make_unique<SetupView>(
            session->database(),
            session.get(),
            VatRegisterClient::Settings{QUrl(QString::fromStdString(server.url())), 10ms, 5000ms});
        made->resize(1000, 760);
        made->show();
        QApplication::setActiveWindow(made.get());
        return made;
    }
};

TEST_F(SetupViewTest, FoundCompanyIsSetUpWithItsFirstYear)
{
    startOnNewCompany();
    auto shown = view();
    SetupView& view = *shown;
    EXPECT_EQ(view.title()->text(), QStringLiteral("Välkommen till Varnolt"));
    EXPECT_FALSE(view.lookupCancelButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.largeArrow()->isEnabled()) << "nothing typed";
    screenshot(&view, QStringLiteral("lookup"));
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    QTest::keyClicks(view.largeField(), QStringLiteral("556677-8899"));
    EXPECT_EQ(view.smallField()->text(), QStringLiteral("556677-8899"));
    QTest::keyClick(view.largeField(), Qt::Key_Return);
    // Checked straight after the key press: the reply is handled only once waitFor runs the event
    // loop, so the busy state is still there to see.
    EXPECT_TRUE(view.model().isLoading());
    EXPECT_FALSE(view.largeField()->isEnabled());
    EXPECT_TRUE(view.largeBusy()->isVisibleTo(&view));
    ASSERT_TRUE(waitFor([&] { return !view.model().isLoading(); }));
    EXPECT_EQ(requests.load(), 1);
    EXPECT_EQ(view.pages()->currentIndex(), 1);
    EXPECT_EQ(
        view.banner()->text(),
        QStringLiteral(
            "Hittade Alfa AB i EU:s momsregister. Kontrollera uppgifterna och fyll i resten."));
    EXPECT_EQ(view.form()->field(QStringLiteral("Företagsnamn"))->text(),
              QStringLiteral("Alfa AB"));
    EXPECT_EQ(view.form()->field(QStringLiteral("Styrelsens säte"))->text(),
              QStringLiteral("Göteborg"));
    EXPECT_TRUE(view.endMonthPicker()->isVisibleTo(&view))
        << "a limited company chooses its year end";

    view.firstDayPicker()->setDay(testing::day("2026-08-15"));
    emit view.firstDayPicker()->dayEdited(testing::day("2026-08-15"));
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test does
    // both. Index 5 is June, which from 15 August gives a year to 2027-06-30.
    view.endMonthPicker()->setCurrentIndex(5);
    emit view.endMonthPicker()->activated(5);
    EXPECT_EQ(view.yearLabel()->text(), QStringLiteral("2026-08-15 – 2027-06-30"));
    screenshot(&view, QStringLiteral("details"));
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    view.startButton()->click();
    // The click only starts the set-up; a read before the background work is done could find no
    // company.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    const auto stored = session->database().observeCompany().current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Alfa AB");
    EXPECT_EQ(stored->legalForm, LegalForm::limitedCompany);
    const auto years = session->database().observeFiscalYears().current();
    ASSERT_EQ(years.size(), 1U);
    EXPECT_EQ(years[0].end, testing::day("2027-06-30"));
    const auto log = session->database().observeAuditLog().current();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AuditEvent& event) {
        return event.summary == "Registrerade Alfa AB (Aktiebolag, Kontantmetoden)";
    }));
}

TEST_F(SetupViewTest, FailedLookupOpensTheDetailsWithTheTypedNumber)
{
    startOnNewCompany();
    auto shown = view();
    SetupView& view = *shown;
    // The check digit is right but the register does not know the number. Its third and fourth
    // digits, 21, are no month, so it is not read as a birth date.
    QTest::keyClicks(view.largeField(), QStringLiteral("202100-5448"));
    view.largeArrow()->click();
    ASSERT_TRUE(waitFor([&] { return !view.model().isLoading(); }));
    EXPECT_EQ(view.pages()->currentIndex(), 1);
    EXPECT_EQ(view.model().company().organizationNumber, "202100-5448");
    EXPECT_EQ(view.model().company().legalForm, LegalForm::soleProprietorship)
        << "digits that fit neither rule leave the legal form";
    EXPECT_EQ(
        view.banner()->text(),
        QStringLiteral("Numret finns inte i EU:s momsregister (VIES). Företaget är kanske inte "
                       "momsregistrerat – fyll i uppgifterna för hand."));
    EXPECT_FALSE(view.startButton()->isEnabled()) << "no name yet";

    QTest::keyClicks(view.form()->field(QStringLiteral("Företagsnamn")), QStringLiteral("Alfa AB"));
    ASSERT_TRUE(view.startButton()->isEnabled());
    view.startButton()->click();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    const auto stored = session->database().observeCompany().current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Alfa AB");
    EXPECT_EQ(session->database().observeFiscalYears().current().at(0).end.month(), 12)
        << "the default year: to 31 December";
    const auto log = session->database().observeAuditLog().current();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AuditEvent& event) {
        return event.summary == "Registrerade Alfa AB (Enskild firma, Kontantmetoden)";
    }));
}

TEST_F(SetupViewTest, InvalidNumberIsRefusedWithoutARequest)
{
    startOnNewCompany();
    auto shown = view();
    SetupView& view = *shown;
    for (const QString& typed : {QString{}, QStringLiteral("556677-8898")}) {
        SCOPED_TRACE(typed.toStdString());
        // QLineEdit does not emit textEdited for setText, so the test emits it as typing would.
        // The empty string could not be typed at all.
        view.largeField()->setText(typed);
        emit view.largeField()->textEdited(typed);
        QApplication::setActiveWindow(&view);
        view.largeField()->setFocus();
        QTest::keyClick(view.largeField(), Qt::Key_Return);
        EXPECT_EQ(requests.load(), 0);
        EXPECT_EQ(view.pages()->currentIndex(), 0);
        EXPECT_TRUE(view.refusal()->isVisibleTo(&view));
        EXPECT_EQ(view.refusal()->text(),
                  QStringLiteral("Ange ett giltigt organisationsnummer, personnummer eller "
                                 "momsregistreringsnummer."));
        // Lets the layout make room for the refusal before the texts are measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(testing::cutTexts(&view), QStringList{});
    }
    screenshot(&view, QStringLiteral("refusal"));
    view.manualButton()->click();
    EXPECT_EQ(view.pages()->currentIndex(), 1);
    EXPECT_TRUE(view.banner()->text().startsWith(QStringLiteral("Ange ett giltigt")))
        << "the refusal moves above the form";
    EXPECT_EQ(view.model().company().organizationNumber, "") << "nothing is copied by hand-filling";
}

TEST_F(SetupViewTest, RefusedSetUpShowsTheAlertAndKeepsTheInput)
{
    startOnNewCompany();
    auto shown = view();
    SetupView& view = *shown;
    view.manualButton()->click();
    QTest::keyClicks(view.form()->field(QStringLiteral("Företagsnamn")), QStringLiteral("Beta"));
    // A second company row is refused by the database.
    Company other = SetupModel::initialCompany();
    other.name = "Annan";
    // Stores a company directly, without the view, so that the view's own set-up meets a database
    // that is already taken.
    session->database().setUp(other, FiscalYear::calendarYear(2026));
    view.startButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.errorAlert()->box() != nullptr; }));
    EXPECT_EQ(
        view.errorAlert()->box()->text(),
        QStringLiteral("Databasen har redan ett företag. Lägg till ett nytt företag i stället."));
    EXPECT_EQ(view.form()->field(QStringLiteral("Företagsnamn"))->text(), QStringLiteral("Beta"));
}

TEST_F(SetupViewTest, CancelOpensAnotherSetUpCompanyAndRemovesTheUnfinishedOne)
{
    const std::string beta = setUpCompany("Beta AB");
    startOnNewCompany();
    const std::string fresh = session->activeId();
    auto shown = view();
    SetupView& view = *shown;
    EXPECT_EQ(view.title()->text(), QStringLiteral("Nytt företag"));
    ASSERT_TRUE(view.lookupCancelButton()->isVisibleTo(&view));

    // While the other company cannot be opened, the set-up stays, titled with what failed.
    const fs::path betaFile = library.folder(beta) / AppDatabase::databaseFilename;
    // Beta's file is moved aside unchanged and 4096 bytes of x take its place, so opening Beta
    // fails until the file is put back.
    const fs::path aside = temp / "beta-aside";
    fs::rename(betaFile, aside);
    testing::writeFile(betaFile, std::string(4096, 'x'));
    view.lookupCancelButton()->click();
    ASSERT_TRUE(view.errorAlert()->box());
    EXPECT_EQ(view.errorAlert()->box()->windowTitle(),
              QStringLiteral("Kan inte lämna det nya företaget"));
    screenshot(view.errorAlert()->box(), QStringLiteral("setup-cancel-refused"));
    // Beta has to open before the unfinished company is removed; the other order would leave the
    // user with neither when opening fails.
    EXPECT_EQ(session->activeId(), fresh);
    EXPECT_TRUE(fs::exists(library.folder(fresh)));
    view.errorAlert()->clear();
    fs::remove(betaFile);
    fs::rename(aside, betaFile);

    view.lookupCancelButton()->click();
    EXPECT_EQ(session->activeId(), beta);
    EXPECT_FALSE(fs::exists(library.folder(fresh)));
    EXPECT_TRUE(fs::exists(library.folder(beta)));
}

TEST_F(SetupViewTest, LookupReplyAfterTheScreenIsGoneIsDropped)
{
    startOnNewCompany();
    auto shown = view();
    QTest::keyClicks(shown->largeField(), QStringLiteral("5566778899"));
    // Held before the lookup starts, so the reply cannot come while the view still exists.
    held = true;
    shown->lookUp();
    ASSERT_TRUE(shown->model().isLoading());
    // The request must have reached the server first: destroying the view earlier could stop it
    // from being sent, and there would be no late reply to test.
    ASSERT_TRUE(waitFor([&] { return requests.load() == 1; }));
    shown.reset();
    held = false;
    // answered rises just before the reply is returned, so the background work is waited for too
    // before the database is read.
    ASSERT_TRUE(waitFor([&] { return answered.load() == 1; }));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_FALSE(session->database().observeCompany().current());
}

} // namespace
} // namespace varnolt
