/*
 * Drives the VAT screen through its buttons and confirmations against a fixture company's books,
 * and the detail pane alone with states made by hand. The view works out states and writes in the
 * background, so a test acts, waits for a visible result such as a status text, and only then
 * reads on. The fixture's clock decides which periods have ended, and tests that depend on the day
 * set it before making the view. Settling and declaring go through a message box first, while
 * export asks a replaceable picker for the file's place.
 */
#include "features/Vat/VatView.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "core/formats/VatDeclarationFile.h"
#include "features/Vat/PeriodDetail.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/TextStyle.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::showsBusyLine;
using testing::utc;

// Qt keeps handling events while it polls, which lets results from background work reach the main
// thread; a plain sleep would hold them up. It returns as soon as the condition is true, and false
// after 10 seconds, so callers assert on the result.
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

// The folder is created when missing, and pending events are handled before the grab so that the
// picture has the latest layout. The macro must expand to a string literal, because QStringLiteral
// accepts nothing else.
void screenshot(QWidget* widget, const char* name)
{
    const QString folder = QStringLiteral(VARNOLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    widget->grab().save(folder + QStringLiteral("/") + QString::fromLatin1(name)
                        + QStringLiteral(".png"));
}

// Finds the button by its exact visible text. The fatal checks end only this function, not the
// test that called it, unless the caller wraps it in ASSERT_NO_FATAL_FAILURE.
void press(QMessageBox* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << text.toStdString();
}

// A sale of 10 000 kr plus 25 % VAT paid into the bank.
void postSale(const CompanyFixture& company, const char* date, std::int64_t net = 10000)
{
    // The three rows sum to zero: a net of 10 000 gives 12 500 in the bank, −10 000 in sales and
    // −2 500 in VAT. The division is in whole kronor, so the VAT is exactly 25 % only when the net
    // is divisible by four.
    company.post(day(date),
                 {{1930, Money::kronor(net + net / 4)},
                  {3001, Money::kronor(-net)},
                  {2611, Money::kronor(-net / 4)}},
                 "Försäljning");
}

class VatViewTest : public ::testing::Test
{
protected:
    // Each test gets a new fixture object and so its own company. As a member it outlives the
    // views, which are local to the test bodies.
    CompanyFixture company;

    // The view starts computing as soon as it is made, so the clock should be set before this
    // call. It is also shown, since the isVisible checks would fail in a hidden window.
    std::unique_ptr<VatView> makeView()
    {
        auto view = std::make_unique<VatView>(company.database, company.company, company.year);
        view->resize(1000, 640);
        view->show();
        return view;
    }

    // Rebuilds the periods from the fixture's own company, so the row does not follow a changed
    // copy given to setCompany. The result is -1 when no period starts on that day.
    int rowOf(const char* start) const
    {
        const auto periods = VatReportingPeriod::periods(company.year, company.company.vatPeriod);
        for (std::size_t i = 0; i < periods.size(); ++i) {
            if (periods[i].interval.start == day(start))
                return static_cast<int>(i);
        }
        return -1;
    }
};

// Takes one quarter through "Att deklarera", "Avräknad", "Deklarerad" and "Ändrad efter
// deklaration". Each step builds on the books the step before left behind, so their order matters.
TEST_F(VatViewTest, SettlesExportsAndDeclaresAQuarterThenSeesItChange)
{
    postSale(company, "2025-02-10");
    // On 5 April the first quarter has ended and the second is running, which gives the selection
    // and the two statuses below.
    company.clock.set(utc("2025-04-05 10:00:00"));
    auto view = makeView();
    EXPECT_EQ(view->subtitle(), QStringLiteral("Kvartal · 2025"));
    EXPECT_EQ(view->selection(), day("2025-01-01"));
    // The settle button is null until the pane has a report to present, so its presence tells that
    // the amounts can be read.
    ASSERT_TRUE(waitFor([&] { return view->detail()->settleButton() != nullptr; }));
    const int q1 = rowOf("2025-01-01");
    EXPECT_EQ(view->statusText(q1), QStringLiteral("Att deklarera"));
    EXPECT_EQ(view->statusText(rowOf("2025-04-01")), QStringLiteral("Pågår"));
    // The thousands are split by a no-break space, which an ordinary space in the expected text
    // would not match. With no input VAT, box 49 equals box 10.
    EXPECT_EQ(view->detail()->boxRows(),
              (QStringList{QStringLiteral("05 Momspliktig försäljning som inte ingår i ruta 06, 07 "
                                          "eller 08 10\u00A0000 kr"),
                           QStringLiteral("10 Utgående moms 25 % 2\u00A0500 kr"),
                           QStringLiteral("49 Moms att betala 2\u00A0500 kr")}));
    screenshot(view.get(), "vat-quarter");
    // The period list at its default width shows each deadline whole.
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});

    // Settle: the confirmation, then the write, then the new state.
    ASSERT_TRUE(view->detail()->settleButton()->isEnabled());
    // The click only opens the confirmation; the write begins with "Bokför".
    view->detail()->settleButton()->click();
    press(view->confirmation(), QStringLiteral("Bokför"));
    ASSERT_TRUE(waitFor([&] { return view->statusText(q1) == QStringLiteral("Avräknad"); }));
    EXPECT_FALSE(view->detail()->settleButton()->isEnabled());
    EXPECT_EQ(view->detail()->settleButton()->toolTip(),
              QStringLiteral("Perioden är redan avräknad"));
    // Said in words in the kit's tone, not by a greyed button.
    EXPECT_FALSE(view->detail()->settleButton()->isVisible());
    ASSERT_NE(view->detail()->settledLabel(), nullptr);
    EXPECT_TRUE(view->detail()->settledLabel()->isVisible());
    EXPECT_EQ(view->detail()->settledLabel()->text(), QStringLiteral("Avräknad"));
    EXPECT_EQ(view->detail()->settledLabel()->palette().color(QPalette::WindowText),
              toneColor(Tone::accent));
    screenshot(view.get(), "vat-settled");

    // Export: the file holds exactly the core's bytes under its proposed name.
    const auto periods = VatReportingPeriod::periods(company.year, VatPeriod::quarter);
    const QString target = QString::fromStdString((company.folder / "moms.xml").string());
    QString proposed;
    // Stands in for the save dialog, which would otherwise wait for a person. It notes the
    // proposed name and answers with the target path. The name is compared straight after the
    // click, so the picker has to be called during it.
    view->setSaveLocationPicker([&](QWidget*, const QString& name, const QString&) {
        proposed = name;
        return std::optional<QString>(target);
    });
    view->detail()->exportButton()->click();
    EXPECT_EQ(proposed, QStringLiteral("Momsdeklaration Kvartal 1 2025.xml"));
    // The file can exist before its content is complete, so a second wait below compares the
    // bytes.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(target); }));
    const VatPeriodState* state = view->states().state(periods[0].interval);
    ASSERT_TRUE(state && state->report);
    ASSERT_TRUE(waitFor([&] {
        return testing::readFile(target.toStdString())
               == VatDeclarationFile::xml(state->report->boxes(), company.company, periods[0]);
    }));

    // Declare, then a later posting in the quarter changes boxes 05, 10 and 49.
    view->detail()->declareButton()->click();
    press(view->confirmation(), QStringLiteral("Markera som deklarerad"));
    // The clock stands at 10:00 UTC, which is the same day in Sweden, so the date reads 5 April.
    ASSERT_TRUE(
        waitFor([&] { return view->statusText(q1) == QStringLiteral("Deklarerad 2025-04-05"); }));
    // The declare button remains after a declaration, now for handing in a corrected one.
    EXPECT_EQ(view->detail()->declareButton()->text(),
              QStringLiteral("Markera rättad deklaration"));
    // The extra sale lifts box 05 from 10 000 to 12 000 kr, and boxes 10 and 49 from 2 500 to 3
    // 000 kr. The view is not told about the posting and has to notice the changed books by
    // itself.
    postSale(company, "2025-03-20", 2000);
    ASSERT_TRUE(waitFor(
        [&] { return view->statusText(q1) == QStringLiteral("Ändrad efter deklaration"); }));
    EXPECT_TRUE(view->detail()->notices().contains(
        QStringLiteral("Rutor som ändrats sedan deklarationen: 05, 10, 49. Lämna en rättad "
                       "momsdeklaration för perioden.")));
    EXPECT_FALSE(view->errorAlert()->hasError());
}

// Both writes while another program holds the books' write lock: each waits off the main thread
// with both writing actions disabled and the busy line under them, and lands once the lock goes.
TEST_F(VatViewTest, BothWritesWaitForAnotherProgramWithoutHoldingTheWindow)
{
    postSale(company, "2025-02-10");
    company.clock.set(utc("2025-04-05 10:00:00"));
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->detail()->settleButton() != nullptr; }));
    const int q1 = rowOf("2025-01-01");
    // Both actions wait and the pane says which one runs.
    const auto writes = [&](const QString& working) {
        // All four conditions must be true at the same moment, so that neither button can start a
        // second write while one is waiting.
        PeriodDetail* pane = view->detail();
        return view->working() == working && showsBusyLine(pane)
               && !pane->settleButton()->isEnabled() && !pane->declareButton()->isEnabled();
    };

    struct Case
    {
        const char* name;
        // A pointer to the getter rather than to a button: the button is fetched from the pane
        // when its case runs, not when the table is built.
        QPushButton* (PeriodDetail::*button)() const;
        QString confirm;
        QString working;
        QString landed;
    };

    // The order counts, since the second case declares the quarter that the first one has settled.
    const Case cases[] = {
        {"Bokför momsavräkning",
         &PeriodDetail::settleButton,
         QStringLiteral("Bokför"),
         QStringLiteral("Bokför momsavräkningen…"),
         QStringLiteral("Avräknad")},
        {"Markera som deklarerad",
         &PeriodDetail::declareButton,
         QStringLiteral("Markera som deklarerad"),
         QStringLiteral("Markerar som deklarerad…"),
         QStringLiteral("Deklarerad 2025-04-05")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clicks and confirms, then hands back the condition that tells the write is under way.
        // What that condition refers to lives in the loop and the test, so it stays valid after
        // this lambda has returned.
        const auto start = [&]() -> std::function<bool()> {
            (view->detail()->*c.button)()->click();
            press(view->confirmation(), c.confirm);
            return [&] {
                return writes(c.working);
            };
        };
        // The new status alone is not enough: the busy line is checked right after, so the view
        // must have finished as well.
        const auto landed = [&] {
            return view->statusText(q1) == c.landed && !view->isBusy();
        };
        // Without the wrapper, a fatal failure inside the helper or in press would end only that
        // function, and the loop would go on with the next case.
        ASSERT_NO_FATAL_FAILURE(
            testing::writeBehindAnotherProgram(company.databaseFile(), start, landed, [&] {
                EXPECT_NE(view->statusText(q1), c.landed);
            }));
        EXPECT_FALSE(showsBusyLine(view->detail()));
    }
    EXPECT_FALSE(view->errorAlert()->hasError());
}

TEST_F(VatViewTest, CancelledConfirmationsAndSaveDialogChangeNothing)
{
    postSale(company, "2025-02-10");
    company.clock.set(utc("2025-04-05 10:00:00"));
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->detail()->settleButton() != nullptr; }));
    // The length of the audit log is the measure of whether the books were touched.
    const std::size_t auditBefore = company.auditLog().size();
    view->detail()->settleButton()->click();
    // Posting cannot be undone: Return answers "Avbryt".
    ASSERT_TRUE(view->confirmation()->defaultButton());
    EXPECT_EQ(view->confirmation()->defaultButton()->text(), QStringLiteral("Avbryt"));
    press(view->confirmation(), QStringLiteral("Avbryt"));
    view->detail()->declareButton()->click();
    press(view->confirmation(), QStringLiteral("Avbryt"));
    // Shows that the export got as far as asking. Otherwise the unchanged log would also fit a
    // button that did nothing.
    bool asked = false;
    view->setSaveLocationPicker([&](QWidget*, const QString&, const QString&) {
        asked = true;
        // An empty optional is the picker's way to say that the dialog was cancelled.
        return std::optional<QString>();
    });
    view->detail()->exportButton()->click();
    // A write started by mistake could still be running, so background work has to end before the
    // log is counted.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_TRUE(asked);
    EXPECT_EQ(company.auditLog().size(), auditBefore);
    EXPECT_FALSE(view->errorAlert()->hasError());
}

TEST_F(VatViewTest, ASettlementWithNothingToSettleShowsTheMessage)
{
    // No sale is posted here, so the quarter has ended with nothing in it.
    company.clock.set(utc("2025-04-05 10:00:00"));
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->detail()->settleButton() != nullptr; }));
    // Box 49 is listed even at zero, while the boxes without an amount are left out.
    EXPECT_EQ(view->detail()->boxRows(), QStringList{QStringLiteral("49 Moms att betala 0 kr")});
    // The button is disabled; the confirmation's action still reaches the database's refusal.
    view->confirmSettlement();
    press(view->confirmation(), QStringLiteral("Bokför"));
    // The refusal comes back from background work, so it is waited for and not read directly after
    // the press.
    ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
    EXPECT_EQ(ErrorAlert::message(view->errorAlert()->error()),
              "Det finns inget att avräkna för perioden.");
    // Titled with what could not be done: a refusal, not a fault of the program.
    EXPECT_EQ(view->errorAlert()->title(), QStringLiteral("Kan inte bokföra momsavräkningen"));
}

TEST_F(VatViewTest, StatesComeFromAWorkerAndFollowThePeriodKind)
{
    postSale(company, "2025-02-10");
    company.clock.set(utc("2025-04-05 10:00:00"));
    auto view = makeView();
    // Busy until the books' states are worked out, not periods with made-up statuses.
    EXPECT_TRUE(view->showsLoading());
    // The cast gives null for a widget of another type, so this checks that the loading widget is
    // what the view displays.
    EXPECT_NE(qobject_cast<LoadingState*>(view->currentContent()), nullptr);
    const DayInterval quarter{day("2025-01-01"), day("2025-03-31")};
    ASSERT_TRUE(waitFor([&] { return view->states().state(quarter) != nullptr; }));
    EXPECT_FALSE(view->showsLoading());
    EXPECT_TRUE(view->periodList()->isVisible());

    // Monthly periods: the quarter's state is gone at once, January's is worked out anew.
    Company monthly = company.company;
    // Only the copy changes; the fixture's company keeps its quarters.
    monthly.vatPeriod = VatPeriod::month;
    view->setCompany(monthly);
    // Read with no wait in between: setCompany itself must drop the old states and start the new
    // computation, or the quarter's amounts would stay on screen under monthly periods.
    EXPECT_EQ(view->states().state(quarter), nullptr);
    EXPECT_TRUE(view->isComputing());
    EXPECT_TRUE(view->showsLoading());
    ASSERT_TRUE(waitFor([&] { return !view->isComputing(); }));
    EXPECT_FALSE(view->showsLoading());
    // Looks the state up anew on each call and gives null unless both the first and the last day
    // match, hence 28 February for 2025.
    const auto state = [&](const char* start, const char* end) {
        return view->states().state(DayInterval{day(start), day(end)});
    };
    ASSERT_TRUE(state("2025-01-01", "2025-01-31") && state("2025-02-01", "2025-02-28"));
    ASSERT_TRUE(state("2025-01-01", "2025-01-31")->report);
    ASSERT_TRUE(state("2025-02-01", "2025-02-28")->report);
    // The sale is dated 10 February, so January's report has no sales box at all rather than one
    // with zero. Box amounts are in whole kronor.
    EXPECT_FALSE(state("2025-01-01", "2025-01-31")->report->boxes().contains(VatBox::sales));
    EXPECT_EQ(state("2025-02-01", "2025-02-28")->report->boxes().at(VatBox::sales), 10000);
}

TEST_F(VatViewTest, ACompanyWithoutVatNumberSeesTheNotice)
{
    // The local copy hides the fixture member of the same name, which is why the member is reached
    // through this.
    Company company = this->company.company;
    // A number of blanks only counts as no number.
    company.vatNumber = "  ";
    VatView view(this->company.database, company, this->company.year);
    // Nothing is waited for, so the constructor must already have chosen the notice.
    EXPECT_EQ(view.currentContent(), view.notRegistered());
    EXPECT_EQ(view.notRegistered()->title(), QStringLiteral("Inte momsregistrerad"));
    // Names where the number is entered, as the other refusals do.
    EXPECT_TRUE(view.notRegistered()->description().contains(
        QStringLiteral("under Inställningar\u00a0→\u00a0Företag om det är registrerat")));
    view.resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    screenshot(&view, "vat-not-registered");
    company.vatNumber = "SE556677889901";
    company.vatPeriod = VatPeriod::month;
    // The same view has to leave the notice once a number is there. Its list then has the twelve
    // months at once, before their states are waited for.
    view.setCompany(company);
    EXPECT_NE(view.currentContent(), view.notRegistered());
    EXPECT_EQ(view.subtitle(), QStringLiteral("Månad · 2025"));
    EXPECT_EQ(view.periodList()->model()->rowCount(), 12);
}

// The pane on its own, with states made by hand.
class PeriodDetailTest : public ::testing::Test
{
protected:
    VatReportingPeriod q1{
        DayInterval{day("2025-01-01"), day("2025-03-31")}, VatPeriod::quarter, day("2025-05-12")};
    // Stands without a view or a database; what it displays comes from the arguments to present.
    PeriodDetail pane;
};

TEST_F(PeriodDetailTest, AStateWithoutReportShowsItsProblemOnly)
{
    // No state yet is not an error: the pane stays without notices and without a settle button.
    pane.present(q1, nullptr, day("2025-04-10"));
    EXPECT_TRUE(pane.notices().isEmpty());
    EXPECT_EQ(pane.settleButton(), nullptr);

    // Has a problem but no report, so there are no amounts to list and nothing to settle.
    VatPeriodState broken;
    broken.problem = "Konto 2611 hör till flera rutor.";
    pane.present(q1, &broken, day("2025-04-10"));
    EXPECT_EQ(pane.notices(), QStringList{QStringLiteral("Konto 2611 hör till flera rutor.")});
    EXPECT_EQ(pane.settleButton(), nullptr);
    EXPECT_TRUE(pane.boxRows().isEmpty());
}

TEST_F(PeriodDetailTest, ASettlementThatCannotBeComputedSaysWhy)
{
    VatPeriodState state;
    state.report = VatReport{};
    // Stays true in all the cases, so the button's state depends only on what each case puts into
    // the report and the settlement problem.
    state.needsSettlement = true;

    struct Case
    {
        const char* name;
        std::vector<std::int64_t> unmapped;
        std::optional<std::string> problem;
        QStringList notices;
        bool enabled;
        QString tooltip;
    };

    // Taken from the error itself, so the expected notice follows its wording. In the second case
    // the account is in the report's list and its message is also the settlement problem, yet only
    // one notice may appear.
    const std::string unmapped = VatError(VatError::UnmappedAccount{2640}).what();
    const std::string difference = "Skillnaden går inte att förklara med avrundning.";
    const Case cases[] = {
        {"settleable",
         {},
         std::nullopt,
         {},
         true,
         QStringLiteral("Flyttar periodens moms till 2650")},
        {"unmapped account, said once",
         {2640},
         unmapped,
         {QString::fromStdString(unmapped)},
         false,
         QString::fromStdString(unmapped)},
        {"another reason",
         {},
         difference,
         {QString::fromStdString(difference)},
         false,
         QString::fromStdString(difference)},
    };
    // State and pane are reused, so each round also shows that notices and tooltip from the round
    // before are replaced. On 10 April the quarter has ended, which keeps the notice about a
    // running period out of the lists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.report->unmappedVatAccounts = c.unmapped;
        state.settlementProblem = c.problem;
        pane.present(q1, &state, day("2025-04-10"));
        EXPECT_EQ(pane.notices(), c.notices);
        EXPECT_EQ(pane.settleButton()->isEnabled(), c.enabled);
        EXPECT_EQ(pane.settleButton()->toolTip(), c.tooltip);
    }
}

TEST_F(PeriodDetailTest, BoxesBelowOneKronaAndTheResultSectionAreNotListed)
{
    VatPeriodState state;
    state.report = VatReport{};
    // Money counts hundredths of a krona: 99 is 0.99 kr and falls below the one krona needed for a
    // row, while 50000 is 500 kr. With only input VAT left, box 49 becomes −500 kr and its label
    // turns to money back.
    state.report->exact[VatBox::sales] = Money{99};
    state.report->exact[VatBox::inputVat] = Money{50000};
    // The last day of the quarter still belongs to it, so the amounts may change and declaring has
    // to wait.
    pane.present(q1, &state, day("2025-03-31"));
    EXPECT_EQ(pane.boxRows(),
              (QStringList{QStringLiteral("48 Ingående moms att dra av 500 kr"),
                           QStringLiteral("49 Moms att få tillbaka −500 kr")}));
    EXPECT_EQ(pane.notices(),
              QStringList{QStringLiteral("Perioden är inte slut än. Beloppen kan ändras.")});
    EXPECT_FALSE(pane.declareButton()->isEnabled());
    // Only the day differs from the call above, so the calendar alone removes the notice and
    // enables the button.
    pane.present(q1, &state, day("2025-04-01"));
    EXPECT_TRUE(pane.notices().isEmpty());
    EXPECT_TRUE(pane.declareButton()->isEnabled());
    EXPECT_TRUE(pane.exportButton()->isEnabled());
}

} // namespace
} // namespace varnolt
