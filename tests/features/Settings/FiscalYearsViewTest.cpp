/*
 * Runs the fiscal years tab against real company databases and checks the years it creates, the
 * rows it shows and the editor it opens. The tab reads and writes in the background, so a test
 * shows it, waits until the expected years have arrived, and only then clicks or compares. The
 * list is ordered newest first, and the tests use its front and back as the latest and the
 * earliest year. The legal form is not read by the tab itself: the settings window, or here the
 * test, hands it over.
 */
#include "features/Settings/FiscalYearsView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "SettingsTabTesting.h"
#include "features/Settings/SettingsView.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::waitFor;

// The optional result is dereferenced unchecked, so only dates that exist may be passed.
Day day(int y, int m, int d)
{
    return *Day::fromYmd(y, m, d);
}

// Holds just the two dates of a year. Years made by the tab get ids that a test can't foretell, so
// whole FiscalYear values couldn't be compared with expected ones.
struct YearDays
{
    Day start;
    Day end;
    friend bool operator==(const YearDays&, const YearDays&) = default;
};

std::vector<YearDays> daysOf(const std::vector<FiscalYear>& years)
{
    std::vector<YearDays> result;
    for (const FiscalYear& year : years)
        result.push_back({year.start, year.end});
    return result;
}

// A company of the legal form whose only year is `first`, on a real file.
struct TestCompany
{
    // The folder must stand before the database: members are built in this order, and the database
    // path comes from the folder. Destruction runs the other way, so the database goes first.
    testing::TempDir folder;
    AppDatabase database;

    TestCompany(LegalForm form, const FiscalYear& first)
        : database(AppDatabase::onDisk(folder / "company"))
    {
        database.setUp(testing::exampleCompany(form), first);
    }
};

FiscalYear yearOf(Day start, Day end)
{
    return FiscalYear{Uuid::random(), start, end, FiscalYearStatus::open};
}

// The neighbouring years join the first one without a gap. In the leap day case the previous year
// must end on 2024-02-29, the day before 2024-03-01; moving the end 2025-02-28 back by a year
// would miss a day. A calendar year is titled by its number, a broken year by its dates.
TEST(FiscalYearsViewTest, NextAndPreviousYearsFollowTheLegalForm)
{
    const struct
    {
        const char* name;
        LegalForm form;
        FiscalYear first;
        YearDays next;
        YearDays previous;
        std::string nextTitle;
    } cases[] = {
        {"sole proprietorship",
         LegalForm::soleProprietorship,
         FiscalYear::calendarYear(2025),
         {day(2026, 1, 1), day(2026, 12, 31)},
         {day(2024, 1, 1), day(2024, 12, 31)},
         "2026"},
        {"limited company, broken year",
         LegalForm::limitedCompany,
         yearOf(day(2024, 7, 1), day(2025, 6, 30)),
         {day(2025, 7, 1), day(2026, 6, 30)},
         {day(2023, 7, 1), day(2024, 6, 30)},
         "2025-07-01 – 2026-06-30"},
        {"limited company, leap day",
         LegalForm::limitedCompany,
         yearOf(day(2024, 3, 1), day(2025, 2, 28)),
         {day(2025, 3, 1), day(2026, 2, 28)},
         {day(2023, 3, 1), day(2024, 2, 29)},
         "2025-03-01 – 2026-02-28"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCompany company(c.form, c.first);
        FiscalYearsView view(company.database);
        // Needed for the limited companies, since the tab starts out with the sole proprietorship.
        view.setLegalForm(c.form);
        testing::showTab(view);
        ASSERT_TRUE(waitFor([&] { return view.years().size() == 1; }));

        ASSERT_TRUE(testing::clickWhenEnabled(view.nextButton()));
        ASSERT_TRUE(waitFor([&] { return view.years().size() == 2; }));
        EXPECT_EQ(daysOf(view.years()).front(), c.next) << "newest first";
        EXPECT_EQ(view.years().front().title(), c.nextTitle);
        const QWidget* row = view.row(view.years().front().id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("title"))->text(),
                  QString::fromStdString(c.nextTitle));
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("status"))->text(),
                  QStringLiteral("Öppet"));

        // The year is listed before the write that made it has ended: the button is still
        // greyed by it then, as a user sees.
        ASSERT_TRUE(testing::clickWhenEnabled(view.previousButton()));
        ASSERT_TRUE(waitFor([&] { return view.years().size() == 3; }));
        EXPECT_EQ(daysOf(view.years()).back(), c.previous);
        EXPECT_FALSE(view.errorAlert()->hasError());
    }
}

TEST(FiscalYearsViewTest, WithoutYearsTheButtonsDoNothing)
{
    testing::TempDir folder;
    AppDatabase database = AppDatabase::onDisk(folder / "company");
    FiscalYearsView view(database);
    testing::showTab(view);
    // Waits until loading is over, so that the list is known to be empty and not merely unread.
    // The buttons are enabled all the same, and a click has to pass without an error or a new
    // year.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_TRUE(view.nextButton()->isEnabled());
    view.nextButton()->click();
    view.previousButton()->click();
    EXPECT_FALSE(view.errorAlert()->hasError());
    EXPECT_TRUE(database.observeFiscalYears().current().empty());
}

TEST(FiscalYearsViewTest, AClosedYearShowsStängtAndOffersNoOpeningBalances)
{
    testing::CompanyFixture company(LegalForm::soleProprietorship);
    company.database.create(FiscalYear::calendarYear(2024));
    // The fixture already has the year 2025, so the 2024 just added is the last in the list.
    const FiscalYear closed = company.database.observeFiscalYears().current().back();
    // Closing returns the year that follows, which is the one whose opening balances can still be
    // edited.
    const FiscalYear next = company.database.closeFiscalYear(closed.id);
    FiscalYearsView view(company.database);
    testing::showTab(view);
    ASSERT_TRUE(waitFor([&] { return view.openingBalancesButton(closed.id) != nullptr; }));

    EXPECT_EQ(view.row(closed.id)->findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Stängt"));
    EXPECT_EQ(view.row(closed.id)->findChild<QLabel*>(QStringLiteral("days"))->text(),
              QStringLiteral("2024-01-01 – 2024-12-31"));
    // The button stays in the row of a closed year but is disabled, so a lookup by id still finds
    // it.
    EXPECT_FALSE(view.openingBalancesButton(closed.id)->isEnabled());
    ASSERT_TRUE(view.openingBalancesButton(next.id)->isEnabled());
    testing::screenshot(&view, QStringLiteral("fiscal-years"));
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    view.openingBalancesButton(next.id)->click();
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->year(), next);
}

TEST(FiscalYearsViewTest, TheWindowHandsItsLegalFormToTheTab)
{
    testing::CompanyFixture company(LegalForm::limitedCompany);
    SettingsView window(company.database, nullptr);
    window.show();
    ASSERT_NE(window.fiscalYearsView(), nullptr);
    // The company is not loaded yet, so the tab shows its starting value. The fixture is a limited
    // company on purpose: with a sole proprietorship the check after loading would pass even if
    // nothing had been handed over.
    EXPECT_EQ(window.fiscalYearsView()->legalForm(), LegalForm::soleProprietorship);
    ASSERT_TRUE(waitFor([&] { return window.company().has_value(); }));
    EXPECT_EQ(window.fiscalYearsView()->legalForm(), LegalForm::limitedCompany);
}

} // namespace
} // namespace varnolt
