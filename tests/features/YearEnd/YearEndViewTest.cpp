/*
 * Tests the year-end screen against a company database: its numbered cards, the tax calculation,
 * the bank check, the closing with its confirmation, and how they react when the books change. As
 * a rule a test posts its vouchers and sets the clock, then builds the view, whose first status
 * arrives later. Clicks start writes whose results also come back later, so the tests poll with
 * waitFor before they look. The fixture owns the company, the recorded navigation and the screen
 * memory, while a view is local to its test and is gone before them. The first two tests need no
 * view.
 */
#include "features/YearEnd/YearEndView.h"

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include "TestWidgets.h"
#include "database/internal/sqlite/Connection.h"
#include "features/YearEnd/CorporateTaxStep.h"
#include "features/YearEnd/StepCard.h"
#include "features/YearEnd/YearEndChecklist.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/MoneyField.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::utc;
using testing::waitFor;
using YearEndChecklist::StepNumbers;

// Numbers run without gaps over the steps that apply, and a step that does not apply has nullopt
// instead of a number. The invoice method drops the second and third steps, so the fourth becomes
// 2; without tax the seventh is empty and the last moves up by one. Invoice with tax thus ends at
// 6, cash with tax at 8.
TEST(StepNumbersTest, FollowTheMethodAndTheLegalForm)
{
    struct Case
    {
        AccountingMethod method;
        bool tax;
        StepNumbers expected;
    };

    const Case cases[] = {
        {AccountingMethod::cash, false, {1, 2, 3, 4, 5, 6, std::nullopt, 7}},
        {AccountingMethod::cash, true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {AccountingMethod::invoice,
         false,
         {1, std::nullopt, std::nullopt, 2, 3, 4, std::nullopt, 5}},
        {AccountingMethod::invoice, true, {1, std::nullopt, std::nullopt, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all four run through the same expectation: the
        // method's number, followed by "tax" where the row has it.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + (c.tax ? " tax" : ""));
        EXPECT_EQ(StepNumbers::of(c.method, c.tax), c.expected);
    }
}

// Condensing may drop single lines but no sum: balances, result, tax and pending depreciation must
// come out the same as from the full ledger. The same voucher is posted three times, so accounts
// have several lines to merge; 1930 gets 1 000 kr three times and is left with one line.
TEST(YearEndChecklistTest, ACondensedStatusKeepsEveryBalanceAndFigureWithALinePerAccount)
{
    CompanyFixture company(LegalForm::limitedCompany);
    for (int i = 0; i < 3; ++i)
        company.post(day("2025-03-10"),
                     {{1930, Money::kronor(1000)},
                      {3001, Money::kronor(-1000)},
                      {6072, Money::kronor(50)},
                      {2440, Money::kronor(-50)}});
    // Lines that cancel out keep their account.
    company.post(day("2025-04-01"), {{1910, Money::kronor(10)}, {1930, Money::kronor(-10)}});
    // The reverse of the voucher before it: 1910 goes up by 10 kr and down by 10 kr, ending at
    // zero, and 1930 is back at 3 000 kr.
    company.post(day("2025-04-02"), {{1910, Money::kronor(-10)}, {1930, Money::kronor(10)}});
    const YearEndStatus observed = company.database.observeYearEnd(company.year.id).current();
    // The status with every line, as the bookings read it.
    YearEndStatus status = observed;
    // The observed status carries a ledger that is condensed already, so the full one is read
    // separately and put in its place. Without this the comparison below would condense something
    // already condensed and prove nothing.
    status.ledger = company.database.observeLedger(company.year.id).current();
    // Three vouchers of four lines and two of two lines: 12 + 4 = 16. This shows that the ledger
    // really is the uncondensed one.
    ASSERT_EQ(status.ledger.lines().size(), 16u);

    const YearEndStatus condensed = YearEndChecklist::condensed(status);
    EXPECT_EQ(condensed.ledger.balances(), status.ledger.balances());
    EXPECT_EQ(condensed.ledger.lines().size(), status.ledger.balances().size());
    EXPECT_EQ(condensed.ledger.yearResult(), status.result);
    EXPECT_EQ(condensed.corporateTax(), status.corporateTax());
    EXPECT_EQ(condensed.pendingDepreciation(), status.pendingDepreciation());
    // The observation delivers it condensed already, made from the kept sums.
    EXPECT_EQ(observed.ledger.lines(), condensed.ledger.lines());
    EXPECT_EQ(observed.ledger.balances(), condensed.ledger.balances());
    EXPECT_EQ(observed.vatBalance, status.vatBalance);
}

// Shared ground for the view tests. Each test gets its own company, and the members outlive the
// views the test makes, which matters because the navigation callback holds a pointer to the
// fixture.
class YearEndViewTest : public ::testing::Test
{
protected:
    // The legal form is fixed when the company is created, so a derived fixture passes another one
    // here instead of changing it later.
    explicit YearEndViewTest(LegalForm form = LegalForm::limitedCompany)
        : company(form)
    {}

    CompanyFixture company;
    // Filled by the view's navigation callback in the order of the clicks; it is not emptied
    // between views made in the same test.
    std::vector<SidebarItem> navigated;
    // The window's, shared by every screen it builds.
    std::shared_ptr<ScreenMemory> memory = std::make_shared<ScreenMemory>();

    // Returns a shown view whose first status has arrived, so callers may use the cards and the
    // tax step at once. Vouchers and the clock that the first status should reflect must be set
    // before the call. The loading state is checked before any wait here lets the status come in.
    std::unique_ptr<YearEndView> makeView()
    {
        auto view = std::make_unique<YearEndView>(
            company.database,
            company.year,
            [this](SidebarItem item) { navigated.push_back(item); },
            memory);
        view->resize(860, 900);
        // A busy bar, no cards, until the first status has arrived.
        EXPECT_TRUE(view->showsLoading());
        EXPECT_TRUE(view->cards().isEmpty());
        view->show();
        EXPECT_TRUE(waitFor([&] { return view->status().has_value(); }));
        return view;
    }

    // Pairs each card's number with its title in the order the view lists them, so one comparison
    // covers numbering, wording and order.
    static std::vector<std::pair<int, QString>> numbered(const YearEndView& view)
    {
        std::vector<std::pair<int, QString>> cards;
        for (StepCard* card : view.cards())
            cards.emplace_back(card->number(), card->title());
        return cards;
    }

    // A year with a result before tax of 480 000 kr, 1 200 kr of it not deductible and 500 kr
    // not taxable.
    void postTaxExampleYear() const
    {
        // Income of 480 700 + 500 kr less the cost of 1 200 kr gives 480 000 kr. Credits are
        // negative, and the four lines add up to zero.
        company.post(day("2025-06-30"),
                     {{1930, Money::kronor(480000)},
                      {3001, Money::kronor(-480700)},
                      {6072, Money::kronor(1200)},
                      {8314, Money::kronor(-500)}},
                     "Årets affärer");
    }
};

// Follows one year from the untouched cards to the closed summary. The order matters: the tax is
// booked first, then the bank check is ticked, and only with both does the closing button open.
// The confirmation is first declined and then accepted.
TEST_F(YearEndViewTest, ClosesALimitedCompanysYearWithItsTax)
{
    postTaxExampleYear();
    // After the last day of 2025, so the texts speak of the year's end as past.
    company.clock.set(utc("2026-01-15 09:00:00"));
    auto view = makeView();
    const std::vector<std::pair<int, QString>> cards{
        {1, QStringLiteral("Bokför alla utkast")},
        {2, QStringLiteral("Obetalda kundfakturor")},
        {3, QStringLiteral("Obetalda leverantörsfakturor")},
        {4, QStringLiteral("Avskrivningar")},
        {5, QStringLiteral("Momsredovisning")},
        {6, QStringLiteral("Stäm av bank och kassa")},
        {7, QStringLiteral("Skatt och periodiseringsfond")},
        {8, QStringLiteral("Stäng räkenskapsåret")},
    };
    EXPECT_EQ(numbered(*view), cards);
    EXPECT_TRUE(view->texts().contains(
        QStringLiteral("Aktiebolag · Kontantmetoden · årsredovisning (K2)")));
    EXPECT_TRUE(
        view->texts().contains(QStringLiteral("Alla kundfakturor var betalda vid årets slut.")));
    EXPECT_TRUE(view->texts().contains(
        QStringLiteral("Inga obetalda leverantörsfakturor vid årets slut.")));
    EXPECT_TRUE(view->texts().contains(QStringLiteral(
        "Resultatet förs till 2099 Årets resultat, året låses och 2026 öppnas med ingående "
        "balanser där resultatet är fört till 2091 Balanserad vinst eller förlust. Årsstämman "
        "beslutar sedan om vinsten.")));
    QPushButton* close = view->button(QStringLiteral("Stäng räkenskapsåret…"));
    ASSERT_NE(close, nullptr);
    // Neither the tax nor the bank check is done yet, so the button is shown but cannot be
    // pressed.
    EXPECT_FALSE(close->isEnabled());

    CorporateTaxStep* tax = view->taxStep();
    tax->standardIncomeField()->setText(QStringLiteral("1 250"));
    tax->standardIncomeField()->commit();
    // The surplus is 480 000 + 1 200 − 500 + 1 250 = 481 950 kr. A quarter of it is 120 487,50 kr,
    // cut to whole kronor.
    EXPECT_EQ(tax->maximumButton()->text(), QStringLiteral("högst 120\u00A0487,00 kr"));
    tax->maximumButton()->click();
    // The remaining steps of the sum: 481 950 − 120 487 = 361 463 kr, which is rounded down to 361
    // 400 kr before the tax is taken. 20,6 % of that is 74 448,40 kr, shown as 74 448 kr. The
    // deficit was left empty, so its line has a label and a dash but no amount.
    EXPECT_EQ(tax->lines(),
              (QStringList{
                  QStringLiteral("Resultat före skatt och periodiseringsfond: 480\u00A0000,00 kr"),
                  QStringLiteral("+ Ej avdragsgilla kostnader: 1\u00A0200,00 kr"),
                  QStringLiteral("\u2212 Ej skattepliktiga intäkter: 500,00 kr"),
                  QStringLiteral("+ Schablonintäkt på periodiseringsfonder: 1\u00A0250,00"),
                  QStringLiteral("\u2212 Underskott från föregående år: "),
                  QStringLiteral("—"),
                  QStringLiteral("Överskott före periodiseringsfond: 481\u00A0950,00 kr"),
                  QStringLiteral("\u2212 Avsättning till periodiseringsfond: 120\u00A0487,00"),
                  QStringLiteral("—"),
                  QStringLiteral("Skattepliktigt överskott: 361\u00A0463,00 kr"),
                  QStringLiteral("Bolagsskatt 20,6 % på 361\u00A0400,00 kr: 74\u00A0448,00 kr"),
              }));
    // One öre over the maximum cannot be booked.
    tax->allocationField()->setValue(Money::kronor(120487) + Money{1});
    tax->standardIncomeField()->commit();
    // The value was set from code, so the signal is emitted by hand to stand for an edit by the
    // user.
    emit tax->allocationField()->valueEdited(tax->allocationField()->value());
    EXPECT_FALSE(tax->bookButton()->isEnabled());
    // Puts the allocation back to exactly 120 487 kr, which makes the tax bookable again.
    tax->maximumButton()->click();
    ASSERT_TRUE(tax->bookButton()->isEnabled());
    EXPECT_EQ(tax->bookButton()->text(), QStringLiteral("Bokför skatt"));
    testing::screenshot(view.get(), "year-end-tax");
    // At the room the window gives the screen, every card reads whole.
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    // Taken while the full calculation is still shown; after the booking there is nothing left to
    // measure it against.
    const int calculating = tax->card()->sizeHint().height();
    tax->bookButton()->click();
    ASSERT_TRUE(waitFor([&] { return tax->isDone(); }));
    // The card fits its one summary line, not the calculation it showed before.
    EXPECT_TRUE(waitFor([&] { return tax->card()->sizeHint().height() < calculating / 2; }));
    QCoreApplication::processEvents();
    testing::screenshot(view.get(), "year-end-tax-booked");
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    EXPECT_EQ(tax->bookedTexts(),
              QStringList{QStringLiteral("Bolagsskatt 74\u00A0448,00 kr och periodiseringsfond "
                                         "120\u00A0487,00 kr är bokförda (8910 och 8811).")});

    // The bank confirmation is the last condition.
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
    // The view is idle and the tax is booked, so a disabled button here can only be due to the
    // unticked bank check, not to a write in progress.
    EXPECT_FALSE(view->button(QStringLiteral("Stäng räkenskapsåret…"))->isEnabled());
    view->bankBox()->setChecked(true);
    ASSERT_TRUE(waitFor([&] {
        // Looked up anew in each poll, since the view can take the button away, as it does while
        // it closes the year, and a pointer from before the booking need not be the button now
        // shown.
        close = view->button(QStringLiteral("Stäng räkenskapsåret…"));
        return close && close->isEnabled();
    }));
    close->click();
    // Asked once what the closing replaces has been read.
    ASSERT_TRUE(waitFor([&] { return view->confirmation() != nullptr; }));
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("Stäng räkenskapsåret 2025?"));
    // No 2026 yet, so nothing is replaced and nothing is listed.
    EXPECT_EQ(view->confirmation()->informativeText(),
              QStringLiteral("Årets resultat förs till eget kapital, året låses och nästa års "
                             "ingående balanser skapas. Det går inte att ångra; fel efter "
                             "stängningen rättas i nästa år."));
    // A year closes for good: "Avbryt" is the default and has the focus, so Return answers it.
    EXPECT_EQ(view->confirmation()->defaultButton()->text(), QStringLiteral("Avbryt"));
    testing::pressReturn(view->confirmation()->defaultButton());
    ASSERT_TRUE(waitFor([&] { return !view->confirmation(); }));
    // Declining must leave the view as it was: no write running, no closed summary, and the button
    // ready to be pressed a second time.
    EXPECT_FALSE(view->isBusy());
    EXPECT_FALSE(view->showsClosedSummary());
    view->button(QStringLiteral("Stäng räkenskapsåret…"))->click();
    ASSERT_TRUE(waitFor([&] { return view->confirmation() != nullptr; }));
    testing::press(view->confirmation(), QStringLiteral("Stäng räkenskapsåret"));
    // Closing shows that it works, in place of the button, until the year reads closed.
    EXPECT_EQ(view->working(), QStringLiteral("Stänger räkenskapsåret…"));
    // Delivers just the calls queued for the view, which is enough for it to show the working
    // state. Running the whole event loop here could let the closing finish before that state has
    // been looked at.
    QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall);
    EXPECT_TRUE(view->texts().contains(QStringLiteral("Stänger räkenskapsåret…")));
    EXPECT_EQ(view->button(QStringLiteral("Stäng räkenskapsåret…")), nullptr);
    // Where the user pressed: the closing card at the foot of the page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The pending layout requests are delivered first, because the scroll bar's maximum is out of
    // date until the changed page has been laid out.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    testing::screenshot(view.get(), "year-end-closing");
    ASSERT_TRUE(waitFor([&] { return view->showsClosedSummary(); }));
    EXPECT_FALSE(view->isBusy());
    EXPECT_TRUE(view->working().isEmpty());
    EXPECT_FALSE(view->errorAlert()->hasError());
    EXPECT_TRUE(view->texts().contains(QStringLiteral("Räkenskapsåret är stängt.")));
    EXPECT_TRUE(view->texts().contains(QStringLiteral(
        "Årsredovisningen (K2) görs utanför Varnolt, till exempel av en redovisningskonsult med "
        "SIE-filen. Den fastställs på årsstämman och ska vara hos Bolagsverket senast sju månader "
        "efter räkenskapsårets slut.")));
    view->button(QStringLiteral("INK2"))->click();
    view->button(QStringLiteral("Skapa årsarkiv"))->click();
    // Both buttons lead to other screens through the callback, so the recorded items must match in
    // kind and in order.
    EXPECT_EQ(navigated, (std::vector{SidebarItem::taxForm, SidebarItem::archive}));
    testing::screenshot(view.get(), "year-end-closed");
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
}

// With no vouchers the tax is 0 kr, but the step still has to be confirmed, and that confirmation
// is stored as a record. The test shows that such a record holds just as long as the result it was
// made for.
TEST_F(YearEndViewTest, ANothingToBookRecordReopensWhenTheResultChanges)
{
    company.clock.set(utc("2026-01-15 09:00:00"));
    auto view = makeView();
    CorporateTaxStep* tax = view->taxStep();
    EXPECT_EQ(tax->bookButton()->text(), QStringLiteral("Klar, inget att bokföra"));
    // Without a surplus there is no room for an allocation, so there is no maximum to fill in.
    EXPECT_FALSE(tax->maximumButton()->isEnabled());
    tax->bookButton()->click();
    ASSERT_TRUE(waitFor([&] { return tax->isDone(); }));
    EXPECT_EQ(tax->bookedTexts(),
              QStringList{QStringLiteral("Bolagsskatt 0,00 kr och periodiseringsfond 0,00 kr är "
                                         "bokförda (8910 och 8811).")});
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
    view->bankBox()->setChecked(true);
    EXPECT_TRUE(waitFor(
        [&] { return view->button(QStringLiteral("Stäng räkenskapsåret…"))->isEnabled(); }));

    // A profit booked afterwards: the record names no voucher to correct, so the step opens
    // again and closing waits for a new booking.
    company.post(day("2025-12-30"), {{1930, Money::kronor(10000)}, {3001, Money::kronor(-10000)}});
    // The posting goes straight to the database; the open view learns of it through its
    // observation, so the change has to be waited for.
    ASSERT_TRUE(waitFor([&] { return !tax->isDone(); }));
    EXPECT_EQ(tax->bookButton()->text(), QStringLiteral("Bokför skatt"));
    EXPECT_FALSE(view->button(QStringLiteral("Stäng räkenskapsåret…"))->isEnabled());
    tax->bookButton()->click();
    ASSERT_TRUE(waitFor([&] { return tax->isDone() && !view->isBusy(); }));
    // Lets work that is still running finish, so that a late error would be seen by the check that
    // follows.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_FALSE(view->errorAlert()->hasError());
    // The allocation was left empty, so the whole profit is taxed: 20,6 % of 10 000 kr is 2 060
    // kr.
    EXPECT_EQ(tax->bookedTexts(),
              QStringList{QStringLiteral("Bolagsskatt 2\u00A0060,00 kr och periodiseringsfond "
                                         "0,00 kr är bokförda (8910 och 8811).")});
    EXPECT_TRUE(view->button(QStringLiteral("Stäng räkenskapsåret…"))->isEnabled());

    // Away to Moms and back: the window builds the screen anew and the bank check stays ticked.
    view.reset();
    view = makeView();
    ASSERT_TRUE(view->bankBox());
    EXPECT_TRUE(view->bankBox()->isChecked());
    EXPECT_TRUE(view->button(QStringLiteral("Stäng räkenskapsåret…"))->isEnabled());
    view->bankBox()->setChecked(false);
    // Unticking must also remove the year from the shared memory, or the next view would come up
    // ticked again.
    EXPECT_TRUE(memory->bankConfirmedYears.empty());
}

// A booked tax the result has since outgrown is not ticked: its card says it must be corrected.
TEST_F(YearEndViewTest, ABookedTaxThatIsOutOfDateIsNotTicked)
{
    company.clock.set(utc("2026-01-15 09:00:00"));
    company.post(day("2025-12-01"), {{1930, Money::kronor(10000)}, {3001, Money::kronor(-10000)}});
    auto view = makeView();
    CorporateTaxStep* tax = view->taxStep();
    ASSERT_TRUE(waitFor([&] { return tax->bookButton()->isEnabled(); }));
    tax->bookButton()->click();
    ASSERT_TRUE(waitFor([&] { return tax->isDone() && !view->isBusy(); }));
    EXPECT_TRUE(tax->card()->isDone());

    company.post(day("2025-12-30"), {{1930, Money::kronor(10000)}, {3001, Money::kronor(-10000)}});
    // The second line appears when the new posting has reached the view. The profit is now 20 000
    // kr, for which 20,6 % is 4 120 kr; the test matches only the start of the sentence, not the
    // amount.
    ASSERT_TRUE(waitFor([&] { return tax->bookedTexts().size() == 2; }));
    EXPECT_TRUE(tax->bookedTexts()[1].startsWith(
        QStringLiteral("Resultatet har ändrats sedan dess; skatten borde vara")));
    EXPECT_FALSE(tax->card()->isDone());
    testing::screenshot(view.get(), "year-end-tax-out-of-date");
}

// A write the books refuse is titled with what could not be done, not "Något gick fel": the user
// can mend it.
TEST_F(YearEndViewTest, ARefusedWriteSaysWhatCouldNotBeDone)
{
    const FiscalYear next = company.year.next();
    company.database.create(next);
    company.clock.set(utc("2027-01-15 09:00:00"));

    const struct
    {
        const char* name;
        std::function<void(YearEndView&)> refused;
        QString title;
    } cases[] = {
        {"the tax, booked by another program before the screen heard of it",
         [&](YearEndView& view) {
             (void)company.database.bookCorporateTax(next.id, {}, {}, {});
             view.taxStep()->bookButton()->click();
         },
         QStringLiteral("Kan inte bokföra skatten")},
        {"the closing, with an earlier year still open",
         [&](YearEndView& view) {
             // The first case has normally booked this tax already; booking it here when needed
             // lets the case reach the closing without relying on that.
             if (!view.taxStep()->isDone())
                 view.taxStep()->bookButton()->click();
             ASSERT_TRUE(waitFor([&] { return view.taxStep()->isDone() && !view.isBusy(); }));
             view.bankBox()->setChecked(true);
             QPushButton* close = nullptr;
             ASSERT_TRUE(waitFor([&] {
                 close = view.button(QStringLiteral("Stäng räkenskapsåret…"));
                 return close && close->isEnabled();
             }));
             close->click();
             ASSERT_TRUE(waitFor([&] { return view.confirmation() != nullptr; }));
             testing::press(view.confirmation(), QStringLiteral("Stäng räkenskapsåret"));
         },
         QStringLiteral("Kan inte stänga räkenskapsåret")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built directly, because makeView opens the fixture's own year and these cases need the
        // one after it.
        auto view = std::make_unique<YearEndView>(
            company.database, next, [](SidebarItem) {}, memory);
        view->resize(860, 900);
        view->show();
        ASSERT_TRUE(waitFor([&] { return view->status().has_value(); }));
        c.refused(*view);
        ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
        ASSERT_TRUE(view->errorAlert()->box());
        // Only the title is compared, as it differs by case; the body just has to say something.
        EXPECT_EQ(view->errorAlert()->box()->windowTitle(), c.title);
        EXPECT_FALSE(view->errorAlert()->box()->text().isEmpty());
        EXPECT_FALSE(view->showsClosedSummary());
        view->errorAlert()->clear();
    }
}

// Each figure fits the amount type on its own, but their sum does not. Half the 64-bit maximum
// plus one is 2^62, and subtracting a deficit of −2^62 adds as much again: 2^63, one more than the
// type can hold.
TEST_F(YearEndViewTest, FiguresBeyondTheAmountRangeCannotBeBooked)
{
    company.clock.set(utc("2026-01-15 09:00:00"));
    auto view = makeView();
    CorporateTaxStep* tax = view->taxStep();
    tax->standardIncomeField()->setValue(Money{std::numeric_limits<std::int64_t>::max() / 2 + 1});
    tax->deficitField()->setValue(Money{-(std::numeric_limits<std::int64_t>::max() / 2 + 1)});
    emit tax->deficitField()->valueEdited(tax->deficitField()->value());
    EXPECT_EQ(tax->overflowText(), QStringLiteral("Beloppet är för stort."));
    EXPECT_FALSE(tax->bookButton()->isEnabled());
    // An empty deficit and an ordinary income bring the sum back in range; the message must then
    // go and booking open again, with nothing left over from the overflow.
    tax->deficitField()->setValue(std::nullopt);
    tax->standardIncomeField()->setValue(Money::kronor(1250));
    emit tax->deficitField()->valueEdited(std::nullopt);
    EXPECT_TRUE(tax->overflowText().isEmpty());
    EXPECT_TRUE(tax->bookButton()->isEnabled());
}

// Dated in December 2025 and due in January 2026, the bill is unpaid at the year's end and needs a
// template before it can be booked as a debt. The test follows the choice from none, through one
// that is later deactivated, to a booking.
TEST_F(YearEndViewTest, OnlyOfferedTemplatesCountForUnpaidBills)
{
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Elbolaget i Mellersta Norrland & Jämtlands Kraftförsäljning AB";
    bill.invoiceNumber = "4711";
    bill.invoiceDate = day("2025-12-10");
    bill.dueDate = day("2026-01-09");
    bill.amount = Money::kronor(1250);
    bill.createdAt = company.clock.now();
    company.database.save(bill);
    company.clock.set(utc("2026-01-15 09:00:00"));
    auto view = makeView();
    // The bills and the templates arrive apart: wait for both.
    ASSERT_TRUE(waitFor([&] {
        const QComboBox* shown = view->templatePicker(bill.id);
        return shown != nullptr && shown->count() > 1;
    }));
    QComboBox* picker = view->templatePicker(bill.id);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Välj mall"));
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    QCoreApplication::processEvents();
    testing::screenshot(view.get(), "year-end-unpaid-bill");
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    EXPECT_FALSE(view->button(QStringLiteral("Bokför leverantörsskulder"))->isEnabled());

    // Everything offered is an active purchase template with a payment line.
    std::vector<BookingTemplate> all;
    {
        testing::QueueExecutor queue;
        testing::ObservationRecorder<std::vector<BookingTemplate>> recorder;
        auto subscription = recorder.start(company.database.observeTemplates(), queue);
        queue.settle(company.database);
        // The first value recorded is the full list of templates. The block ends the subscription,
        // so later changes to templates do not reach this recorder.
        all = recorder.values.at(0);
    }
    const auto offered = YearEndChecklist::offeredTemplates(all);
    // One more than the offered templates, for the prompt in front of them. Index 1 is therefore
    // the first offered template, which the steps below rely on.
    ASSERT_EQ(picker->count(), static_cast<int>(offered.size()) + 1);
    for (const BookingTemplate& t : offered) {
        EXPECT_TRUE(t.isActive && t.category == TemplateCategory::purchase && t.hasPaymentLine());
    }
    // Some templates must be left out, or the loop above would pass without any filtering.
    EXPECT_LT(offered.size(), all.size());

    const auto choose = [&](int index) {
        QComboBox* current = view->templatePicker(bill.id);
        current->setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand. The picker is fetched anew at each choice rather than kept.
        emit current->activated(index);
        ASSERT_TRUE(testing::waitForBackgroundWork());
    };
    const auto bookEnabled = [&] {
        return view->button(QStringLiteral("Bokför leverantörsskulder"))->isEnabled();
    };
    choose(1);
    EXPECT_TRUE(bookEnabled());
    // Going back to the prompt takes the choice away, and with it the right to book.
    choose(0);
    EXPECT_FALSE(bookEnabled());

    // A chosen template that is deactivated afterwards no longer counts.
    choose(1);
    // The template just chosen, saved again as inactive. The view hears of it as a change in the
    // database, and its picker falls back to the prompt.
    BookingTemplate chosen = offered.front();
    chosen.isActive = false;
    company.database.save(chosen);
    ASSERT_TRUE(waitFor([&] {
        QComboBox* current = view->templatePicker(bill.id);
        return current && current->currentIndex() == 0;
    }));
    EXPECT_EQ(view->templatePicker(bill.id)->currentText(), QStringLiteral("Välj mall"));
    EXPECT_FALSE(bookEnabled());
    // The choice itself is still remembered although its template is no longer offered. An entry
    // in this map is thus not enough to allow a booking; the template must also be among those
    // offered.
    EXPECT_TRUE(view->billTemplates().contains(bill.id));

    // Chosen again from what is offered, the bill is booked.
    choose(1);
    view->button(QStringLiteral("Bokför leverantörsskulder"))->click();
    ASSERT_TRUE(waitFor([&] {
        return view->texts().contains(
            QStringLiteral("Bokförda som leverantörsskulder. De återförs automatiskt nästa år."));
    }));
    EXPECT_FALSE(view->errorAlert()->hasError());
}

class SoleProprietorYearEndTest : public YearEndViewTest
{
protected:
    SoleProprietorYearEndTest()
        : YearEndViewTest(LegalForm::soleProprietorship)
    {}
};

// The clock stands at noon on the last day of 2025, so the year has not ended and the texts must
// say "hittills". The cards run from 1 to 7, as in the cash row without tax in the step number
// test.
TEST_F(SoleProprietorYearEndTest, HasNoTaxCardAndWaitsForTheYearToEnd)
{
    company.post(day("2025-03-01"), {{1930, Money::kronor(100)}, {3001, Money::kronor(-100)}});
    company.database.saveDraft(company.draft(day("2025-03-02"), {{1930, Money::kronor(1)}}));
    // A draft another program wrote in a form this one does not read: counted apart, and named.
    const VoucherDetail foreign = company.draft(day("2025-03-03"), {{1930, Money::kronor(2)}});
    company.database.saveDraft(foreign);
    // Changes the stored row directly, since the program's own save would write the time in its
    // own form. The id stays intact, and it is what the message can name.
    sqlite::Connection::open(company.databaseFile())
        .execute("UPDATE voucher SET createdAt = '17/12/2026 10:00' WHERE id = ?", foreign.id());
    company.clock.set(utc("2025-12-31 12:00:00"));
    auto view = makeView();
    std::vector<int> numbers;
    for (StepCard* card : view->cards())
        numbers.push_back(card->number());
    EXPECT_EQ(numbers, (std::vector{1, 2, 3, 4, 5, 6, 7}));
    // The tax step exists for this legal form too, but it has no parent and so is not part of the
    // page.
    EXPECT_EQ(view->taxStep()->parent(), nullptr);
    const QStringList texts = view->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Räkenskapsåret är inte slut än. Stegen kan förberedas, men bokslutet görs efter "
        "2025-12-31.")));
    // Two drafts are saved but the count says 1: the unreadable one is left out of it and reported
    // by its id. The sentence is searched for as part of a text, and exactly one text may hold it.
    EXPECT_EQ(texts
                  .filter(QStringLiteral("1 utkast måste bokföras eller tas bort. Ett utkast i "
                                         "räkenskapsåret kan inte läsas, eftersom ett annat "
                                         "program har skrivit det i en form som Varnolt inte "
                                         "läser, och kan därför varken bokföras eller tas bort "
                                         "här. Raden med id ")
                          + QString::fromStdString(foreign.id().text()))
                  .size(),
              1);
    // Of a year that has not ended, nothing is said of its end.
    EXPECT_TRUE(texts.contains(QStringLiteral("Alla kundfakturor är betalda hittills.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Inga obetalda leverantörsfakturor hittills.")));
    // Also catches "obetalda", which contains "betalda", so neither the customer nor the supplier
    // sentence may speak of the year's end.
    EXPECT_TRUE(
        texts.filter(QStringLiteral("årets slut")).filter(QStringLiteral("betalda")).empty());
    // Only the posted voucher counts; the drafts of 1 kr and 2 kr on the same account do not
    // change the balance.
    EXPECT_TRUE(texts.contains(QStringLiteral("1930 Företagskonto: 100,00 kr")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Inga inventarier i anläggningsregistret.")));
    view->button(QStringLiteral("Visa verifikationer"))->click();
    view->button(QStringLiteral("Anläggningsregister"))->click();
    EXPECT_EQ(navigated, (std::vector{SidebarItem::vouchers, SidebarItem::assets}));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Resultatet förs till 2019 Årets resultat, året låses och 2026 öppnas med ingående "
        "balanser där eget kapital är samlat på 2010.")));
    testing::screenshot(view.get(), "year-end-sole-proprietor");
}

// Balances typed for 2026 before 2025 was added: the closing's question names each one it
// replaces with both amounts; "Avbryt", the default, keeps them, closing writes the carried ones.
TEST_F(SoleProprietorYearEndTest, TheClosingNamesTheTypedBalancesItReplaces)
{
    const FiscalYear next = company.year.next();
    company.database.create(next);
    // Debits are positive and credits negative, and the three add up to zero: 85 000 − 70 000 − 15
    // 000.
    const AccountAmounts typed{
        {1930, Money::kronor(85000)}, {2010, Money::kronor(-70000)}, {2440, Money::kronor(-15000)}};
    company.database.setOpeningBalances(typed, next.id);
    company.post(day("2025-12-20"), {{6110, Money::kronor(600)}, {1930, Money::kronor(-600)}});
    company.clock.set(utc("2026-01-15 09:00:00"));
    auto view = makeView();
    view->bankBox()->setChecked(true);
    // Waits for the button, presses it and waits for the question. Used twice, since declining
    // takes the box away and the second round needs a new one.
    const auto ask = [&] {
        QPushButton* close = nullptr;
        ASSERT_TRUE(waitFor([&] {
            close = view->button(QStringLiteral("Stäng räkenskapsåret…"));
            return close && close->isEnabled();
        }));
        close->click();
        ASSERT_TRUE(waitFor([&] { return view->confirmation() != nullptr; }));
    };
    const auto stored = [&] {
        return company.database.observeOpeningBalances(next.id).current();
    };

    ask();
    MessageBox* box = view->confirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Stäng räkenskapsåret 2025?"));
    // The year's only voucher leaves 1930 at −600 kr, and the loss of 600 kr ends up on 2010.
    // Nothing was posted to 2440, so its typed balance is replaced with zero, and it must be named
    // all the same.
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Årets resultat förs till eget kapital, året låses och nästa års "
                             "ingående balanser skapas. Det går inte att ångra; fel efter "
                             "stängningen rättas i nästa år.\n\n"
                             "Ingående balanser som redan finns för 2026 ersätts med dem som "
                             "bokslutet för över:\n"
                             "1930 Företagskonto: 85\u00A0000,00 kr ersätts med \u2212600,00 kr\n"
                             "2010 Eget kapital: \u221270\u00A0000,00 kr ersätts med 600,00 kr\n"
                             "2440 Leverantörsskulder: \u221215\u00A0000,00 kr ersätts med "
                             "0,00 kr"));
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Avbryt"));
    testing::screenshot(box, "year-end-close-replaces-balances");
    testing::press(box, QStringLiteral("Avbryt"));
    // A write started by mistake would have landed by now, so the unchanged balances below really
    // show that declining wrote nothing.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(stored(), typed);
    EXPECT_EQ(view->status()->year.status, FiscalYearStatus::open);

    ask();
    testing::press(view->confirmation(), QStringLiteral("Stäng räkenskapsåret"));
    ASSERT_TRUE(waitFor([&] { return view->showsClosedSummary(); }));
    // The carried balances replace the typed set as a whole rather than being added to it: 2440,
    // now zero, has no entry left.
    EXPECT_EQ(stored(), (AccountAmounts{{1930, Money::kronor(-600)}, {2010, Money::kronor(600)}}));
}

} // namespace
} // namespace varnolt
