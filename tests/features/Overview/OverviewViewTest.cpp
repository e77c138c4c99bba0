#include "features/Overview/OverviewView.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "database/internal/sqlite/Connection.h"
#include "features/Overview/OverviewCharts.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/MoneyField.h"
#include "ui/PassedOverLine.h"
#include "ui/TextStyle.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;

// The view's derivations run in its background work and read the fixture's clock: a test waits
// for them before its fixture goes.
struct WorkDrain
{
    WorkDrain() = default;
    WorkDrain(const WorkDrain&) = delete;
    WorkDrain& operator=(const WorkDrain&) = delete;

    ~WorkDrain() { EXPECT_TRUE(testing::waitForBackgroundWork()); }
};

using testing::day;

QStringList amounts(QWidget* row)
{
    QStringList texts;
    for (auto* label : row->findChildren<QLabel*>(QStringLiteral("amount")))
        texts << label->text();
    return texts;
}

TEST(OverviewViewTest, EmptyYearShowsZeroFiguresAndTheChartText)
{
    CompanyFixture fixture;
    WorkDrain drain;
    OverviewView view(fixture.database, fixture.company, fixture.year, {});
    EXPECT_EQ(view.title(), QStringLiteral("Översikt"));
    view.resize(1000, 800);
    // Listening before the view is shown: its first results can arrive while it is exposed.
    QSignalSpy shown(&view, &OverviewView::shown);
    // Until every observation has delivered a busy bar stands where the figures go: no zero that
    // is not the books'.
    EXPECT_TRUE(view.showsLoading());
    EXPECT_FALSE(view.figuresRow()->isVisibleTo(&view));
    EXPECT_EQ(amounts(view.figuresRow()), QStringList{});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_FALSE(view.showsLoading());
    EXPECT_TRUE(view.figuresRow()->isVisible());
    EXPECT_EQ(amounts(view.figuresRow()),
              QStringList({QString::fromStdString(Money::zero.formatted()),
                           QString::fromStdString(Money::zero.formatted())}));
    const auto labels = view.chartsArea()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(),
              QStringLiteral("Diagrammen fylls i när du har bokfört något i år."));
    EXPECT_FALSE(view.passedOverLine()->isVisible());
}

// Another program renames the company while Översikt shows: the heading follows once the session
// has seen the write, without leaving the screen.
TEST(OverviewViewTest, TheHeadingFollowsARenameByAnotherProgram)
{
    CompanyFixture fixture;
    WorkDrain drain;
    OverviewView view(fixture.database, fixture.company, fixture.year, {});
    view.resize(1000, 800);
    QSignalSpy shown(&view, &OverviewView::shown);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(view.heading()->text(), QString::fromStdString(fixture.company.name));

    sqlite::Connection::open(fixture.databaseFile())
        .execute("UPDATE company SET name = 'Omdöpt Handelsbolag AB'");
    // What the session does on the other program's signal, or when it finds the file changed.
    fixture.database.refreshAfterExternalChange();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.heading()->text() == QStringLiteral("Omdöpt Handelsbolag AB"); }, 20000));
    EXPECT_FALSE(view.errorAlert().hasError());
}

TEST(OverviewViewTest, FiguresChartsAndToDoRowsThatNavigate)
{
    CompanyFixture fixture;
    WorkDrain drain;
    fixture.post(day("2025-01-15"),
                 {{1930, Money::kronor(20000)}, {3001, Money::kronor(-20000)}},
                 "Försäljning");
    fixture.post(
        day("2025-02-03"), {{5010, Money::kronor(6000)}, {1930, Money::kronor(-6000)}}, "Hyra");
    fixture.post(day("2025-03-01"),
                 {{6110, Money::kronor(1500)}, {1910, Money::kronor(-1500)}},
                 "Kontorsmaterial");
    fixture.database.saveDraft(
        fixture.draft(day("2025-03-10"), {{1930, Money(-100)}, {6110, Money(100)}}));
    // A draft another program wrote in a form this one does not read: the rest is listed and the
    // draft named under the rows.
    const auto foreign =
        fixture.draft(day("2025-03-11"), {{1930, Money(-200)}, {6110, Money(200)}});
    fixture.database.saveDraft(foreign);
    sqlite::Connection::open(fixture.databaseFile())
        .execute("UPDATE voucher SET createdAt = '2026-03-01T00:00:00Z' WHERE id = ?",
                 foreign.id());

    std::vector<SidebarItem> navigated;
    OverviewView view(fixture.database, fixture.company, fixture.year, [&](SidebarItem item) {
        navigated.push_back(item);
    });
    view.resize(1200, 1000);
    view.show();
    // The charts follow the figures a turn of the event loop apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view.derived().figures.bank == Money::kronor(14000)
                   && !view.derived().toDo.empty() && view.chartsBuilt();
        },
        20000));
    EXPECT_EQ(amounts(view.figuresRow()),
              QStringList({QString::fromStdString(Money::kronor(12500).formatted()),
                           QString::fromStdString(Money::kronor(14000).formatted()),
                           QString::fromStdString(Money::kronor(-1500).formatted())}));
    ASSERT_EQ(view.chartsArea()->findChildren<MonthlyChart*>().size(), 1);
    ASSERT_EQ(view.chartsArea()->findChildren<CashChart*>().size(), 1);
    auto* ring = view.chartsArea()->findChild<CostRing*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->totalText(), QString::fromStdString(Overview::axisKronor(7500)));

    auto* monthly = view.chartsArea()->findChild<MonthlyChart*>();
    monthly->select(2);
    EXPECT_TRUE(monthly->readOut().startsWith(QStringLiteral("<b>Mars</b>")));
    EXPECT_TRUE(monthly->readOut().contains(QStringLiteral("Kostnader ")));
    monthly->select(40);
    EXPECT_FALSE(monthly->selectedMonth().has_value());
    testing::settleEvents(); // the chart lays out its plot
    monthly->select(0);
    testing::screenshot(&view, "overview");
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    auto* drafts = view.toDoArea()->findChild<QPushButton*>(QStringLiteral("1 utkast att bokföra"));
    ASSERT_NE(drafts, nullptr);
    EXPECT_TRUE(view.passedOverLine()->isVisible());
    EXPECT_EQ(view.passedOverLine()->text().toStdString(),
              "En rad kunde inte läsas och visas inte i listan. Raden med id " + foreign.id().text()
                  + " i tabellen voucher kan inte läsas: kolumnen createdAt innehåller texten "
                    "”2026-03-01T00:00:00Z”, men Varnolt väntar sig en tidpunkt (ÅÅÅÅ-MM-DD "
                    "TT:MM:SS.mmm).");
    EXPECT_FALSE(view.errorAlert().hasError());
    QTest::mouseClick(drafts, Qt::LeftButton);
    EXPECT_EQ(navigated, std::vector<SidebarItem>{SidebarItem::vouchers});
}

// The ring's total stands whole in its hole, set smaller where it is long, and cut with an ellipsis
// (whole on hover) only past the smallest size; each group's amount beside it stays whole, the
// group's title giving way. From 0,01 to the largest amount the books hold.
TEST(OverviewViewTest, TheCostRingShowsItsTotalAndAmountsWhole)
{
    for (const std::int64_t ore : std::initializer_list<std::int64_t>{
             1, 12'345, 1'234'567'890, 123'456'789'012, 1'234'567'890'123'456, largestAmount.ore}) {
        const Money total(ore);
        SCOPED_TRACE(total.formattedAmount());
        // The largest group first, "Övrigt" last, summing to the total.
        const Money part = total.multiplied(1, 3);
        const std::vector<OverviewFigures::CostShare> costs{
            {"Lokalkostnader och fastighetskostnader för verksamheten", total - part},
            {"Övrigt", part}};
        QWidget window;
        auto* ring = new CostRing(costs.back().amount.isZero()
                                      ? std::vector<OverviewFigures::CostShare>{costs.front()}
                                      : costs,
                                  total,
                                  &window);
        window.resize(testing::defaultScreenWidth, CostRing::side);
        ring->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(ring->totalText(),
                  QString::fromStdString(Overview::axisKronor(static_cast<double>(ore) / 100)));
        EXPECT_EQ(testing::cutTexts(&window).join(QLatin1Char('\n')).toStdString(), "");
        for (const auto& cost : costs) {
            if (cost.amount.isZero())
                continue;
            const QString amount = QString::fromStdString(cost.amount.formatted());
            bool found = false;
            for (const QLabel* label : ring->findChildren<QLabel*>())
                found = found || label->text() == amount;
            EXPECT_TRUE(found) << amount.toStdString();
        }
        testing::screenshot(&window, QStringLiteral("cost-ring-%1").arg(ore));
    }
}

// A to-do row's symbol takes its row's colour: the drafts' is blue while the oldest is recent and
// orange once it has waited more than 30 days.
TEST(OverviewViewTest, AToDoRowsSymbolIsDrawnInItsColour)
{
    const struct
    {
        const char* draftDay;
        Tone tone;
    } cases[] = {{"2025-03-10", Tone::accent}, {"2025-02-01", Tone::waiting}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.draftDay);
        CompanyFixture fixture;
        WorkDrain drain;
        fixture.database.saveDraft(
            fixture.draft(day(c.draftDay), {{1930, Money(-100)}, {6110, Money(100)}}));
        OverviewView view(fixture.database, fixture.company, fixture.year, {});
        view.resize(1200, 760);
        view.show();
        QPushButton* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                row = view.toDoArea()->findChild<QPushButton*>(
                    QStringLiteral("1 utkast att bokföra"));
                return row != nullptr;
            },
            20000));
        const QLabel* symbol = row->findChild<QLabel*>();
        ASSERT_NE(symbol, nullptr);
        ASSERT_FALSE(symbol->pixmap().isNull());
        // Its colour's shades when the symbol is a picture in colours (there is no icon theme
        // here).
        EXPECT_NEAR(
            testing::dominantColour(symbol->pixmap()).hsvHue(), toneColor(c.tone).hsvHue(), 8);
        if (c.tone == Tone::waiting)
            testing::screenshot(&view, "overview-old-drafts");
    }
}

TEST(OverviewViewTest, AnOverflowingResultShowsTheAlertAndKeepsTheLastValues)
{
    CompanyFixture fixture;
    WorkDrain drain;
    fixture.post(
        day("2025-01-10"), {{1930, Money::kronor(100)}, {3001, Money::kronor(-100)}}, "Liten");
    OverviewView view(fixture.database, fixture.company, fixture.year, {});
    view.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.derived().figures.bank == Money::kronor(100); }, 20000));

    // The first large voucher still sums; wait for it, so the last values are known.
    const Money resultBefore = Money::kronor(100) + Money::largestInBooks;
    fixture.postAtTheBound(day("2025-01-11"), 0, 1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.derived().figures.result == resultBefore; }, 20000));
    ASSERT_FALSE(view.errorAlert().hasError());

    fixture.postAtTheBound(day("2025-01-12"), 1, 92);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.errorAlert().hasError(); }, 20000));
    EXPECT_EQ(ErrorAlert::message(view.errorAlert().error()), "Beloppet är för stort.");
    EXPECT_EQ(view.derived().figures.result, resultBefore);
    view.errorAlert().clear();
}

} // namespace
} // namespace varnolt
