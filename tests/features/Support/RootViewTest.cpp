#include "features/Support/RootView.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include "ShellFixture.h"
#include "database/AppDatabase.h"
#include "database/AttachmentStore.h"
#include "database/internal/Access.h"
#include "database/internal/sqlite/Pool.h"
#include "features/Support/Screen.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::day;

using testing::waitMs;

FiscalYear yearOf(int y)
{
    return FiscalYear::calendarYear(y);
}

TEST(RootViewYearRuleTest, KeepsTheChoiceWhileListedElseTodaysYearElseTheNewest)
{
    const FiscalYear y2027 = yearOf(2027), y2026 = yearOf(2026), y2025 = yearOf(2025);
    const std::vector<FiscalYear> years{y2027, y2026, y2025};

    struct Case
    {
        const char* name;
        std::vector<FiscalYear> years;
        std::optional<Uuid> chosen;
        const char* today;
        std::optional<Uuid> expected;
    } cases[] = {
        {"nothing chosen: today's year", years, std::nullopt, "2026-05-01", y2026.id},
        {"today in none: the newest", years, std::nullopt, "2030-01-01", y2027.id},
        {"a listed choice stays", years, y2025.id, "2026-05-01", y2025.id},
        {"a choice no longer listed", years, Uuid::random(), "2025-12-31", y2025.id},
        {"no years", {}, y2026.id, "2026-05-01", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseFiscalYear(c.years, c.chosen, day(c.today)), c.expected);
    }
}

// A root view on a company file that starts empty, as after the first start.
class RootViewTest : public ::testing::Test
{
protected:
    testing::TempDir temp;
    testing::FakeClock clock{testing::utc("2026-03-15 09:00:00")};
    AppDatabase database = AppDatabase::onDisk(temp / "company", clock);

    struct Built
    {
        SidebarItem item;
        std::string year;
    };

    std::vector<Built> built;
    std::function<void(SidebarItem)> navigate;
    LegalForm seenLegalForm = LegalForm::soleProprietorship;

    std::unique_ptr<RootView> view()
    {
        WindowContext context(database);
        ScreenFactory factory;
        factory.screen = [this](const ScreenRequest& request) -> QWidget* {
            built.push_back({request.item, request.year.title()});
            navigate = request.onNavigate;
            seenLegalForm = request.context.legalForm;
            auto* screen = new Screen;
            screen->setTitle(QStringLiteral("Skärm"));
            return screen;
        };
        factory.setup = [](const WindowContext&) -> QWidget* {
            auto* setup = new QLabel(QStringLiteral("Välkommen"));
            setup->setObjectName(QStringLiteral("setup"));
            return setup;
        };
        auto root = std::make_unique<RootView>(context, factory);
        root->resize(1000, 700);
        return root;
    }
};

TEST_F(RootViewTest, GoesFromLoadingToSetUpToTheOverviewOfTheNewYearByItself)
{
    auto root = view();
    EXPECT_EQ(root->content(), RootView::Content::loading);
    root->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return root->content() == RootView::Content::setup; }, waitMs));
    EXPECT_TRUE(built.empty());

    database.setUp(testing::exampleCompany(), yearOf(2026));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !built.empty(); }, waitMs));
    EXPECT_EQ(root->content(), RootView::Content::main);
    EXPECT_EQ(built.back().item, SidebarItem::overview);
    EXPECT_EQ(built.back().year, "2026");
    EXPECT_EQ(root->windowTitleText(), QStringLiteral("Exempel AB"));
    EXPECT_EQ(root->rowTitle(SidebarItem::taxForm), QStringLiteral("INK2"));
    EXPECT_EQ(seenLegalForm, LegalForm::limitedCompany);
    EXPECT_EQ(root->yearPicker()->count(), 1);
    EXPECT_EQ(root->yearPicker()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(root->sidebar()->currentIndex().data().toString(), QStringLiteral("Översikt"));
}

// The company row and the years are read apart, often the company first: the detail column says
// that there is no year only once the years have been read, and a company with a year shows its
// screen as the first detail, never the placeholder before it.
TEST_F(RootViewTest, SaysThereIsNoYearOnlyOnceTheYearsAreRead)
{
    // The class of every widget the detail column shows, in order.
    const auto recordDetails = [](RootView& root) {
        auto shown = std::make_shared<std::vector<std::string>>();
        QObject::connect(&root, &RootView::detailChanged, &root, [&root, shown] {
            shown->push_back(root.detail()->metaObject()->className());
        });
        return shown;
    };
    database.save(testing::exampleCompany());
    auto root = view();
    const auto shown = recordDetails(*root);
    root->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->empty(); }, waitMs));
    EXPECT_EQ(*shown, std::vector<std::string>{"varnolt::EmptyState"});
    const auto* placeholder = qobject_cast<EmptyState*>(root->detail());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->title(), QStringLiteral("Inget räkenskapsår"));
    root.reset();

    database.create(yearOf(2026));
    // Which of the two reads comes first varies from one opening to the next.
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        auto again = view();
        const auto shownAgain = recordDetails(*again);
        again->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownAgain->empty(); }, waitMs));
        EXPECT_EQ(*shownAgain, std::vector<std::string>{"varnolt::Screen"});
        EXPECT_EQ(again->content(), RootView::Content::main);
    }
}

// A file found damaged before the window's first read of it: the page says why, with the alert,
// instead of a busy bar that would wait for good.
TEST_F(RootViewTest, ACompanyFoundDamagedBeforeItsFirstReadIsToldOnThePage)
{
    database.setUp(testing::exampleCompany(), yearOf(2026));
    testing::damage(AppDatabaseAccess::writer(database).path());
    ASSERT_TRUE(database.checkBooks().damaged);

    auto root = view();
    root->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return root->content() == RootView::Content::unreadable; }, waitMs));
    const auto* page = root->findChild<EmptyState*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->description().startsWith(QStringLiteral("Företagets databas är skadad")))
        << page->description().toStdString();
    EXPECT_TRUE(built.empty());
}

class SetUpRootViewTest : public RootViewTest
{
protected:
    void SetUp() override
    {
        database.setUp(testing::exampleCompany(LegalForm::soleProprietorship), yearOf(2026));
        root = view();
        root->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !built.empty(); }, waitMs));
    }

    std::unique_ptr<RootView> root;
};

TEST_F(SetUpRootViewTest, NavigationAndTheYearPickerRebuildOnlyTheDetail)
{
    EXPECT_EQ(root->rowTitle(SidebarItem::taxForm), QStringLiteral("NE-bilaga"));

    // The overview asks for the inbox: its row is highlighted, same year.
    navigate(SidebarItem::attachments);
    EXPECT_EQ(root->sidebar()->currentIndex().data().toString(), QStringLiteral("Underlag"));
    EXPECT_EQ(built.back().item, SidebarItem::attachments);
    EXPECT_EQ(built.back().year, "2026");

    // A new year, created in advance, is offered but not chosen.
    database.create(yearOf(2027));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->yearPicker()->count() == 2; }, waitMs));
    EXPECT_EQ(root->yearPicker()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(root->yearPicker()->itemText(0), QStringLiteral("2027"));
    const std::size_t before = built.size();

    root->yearPicker()->setCurrentIndex(0);
    ASSERT_EQ(built.size(), before + 1);
    EXPECT_EQ(built.back().item, SidebarItem::attachments);
    EXPECT_EQ(built.back().year, "2027");

    // No row selected: the overview.
    root->select(std::nullopt);
    EXPECT_FALSE(root->sidebar()->currentIndex().isValid());
    EXPECT_EQ(built.back().item, SidebarItem::overview);
}

TEST_F(SetUpRootViewTest, TheInboxCountIsTheBadgeOfUnderlag)
{
    EXPECT_EQ(root->rowBadge(SidebarItem::attachments), QString());
    const std::vector<std::uint8_t> bytes{'%', 'P', 'D', 'F'};
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        std::vector<std::uint8_t> content = bytes;
        content.push_back(static_cast<std::uint8_t>(name[0]));
        database.importAttachment(content, name, UniformType::pdf());
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return root->rowBadge(SidebarItem::attachments) == QStringLiteral("3"); }, waitMs));
    EXPECT_EQ(root->inboxCount(), 3);
}

TEST_F(SetUpRootViewTest, ScreenshotOfTheMainContent)
{
    // Every row's label starts at one x, whatever size of icon the style had for it.
    const int left = root->rowLabelRect(SidebarItem::overview).left();
    EXPECT_GT(left, root->sidebar()->visualRect(root->sidebar()->model()->index(0, 0)).left());
    for (const SidebarRow& row : sidebarRows()) {
        SCOPED_TRACE(row.icon);
        EXPECT_EQ(root->rowLabelRect(row.item).left(), left);
    }
    const QDir folder(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
    folder.mkpath(QStringLiteral("."));
    EXPECT_TRUE(root->grab().save(folder.filePath(QStringLiteral("root-view.png"))));
}

} // namespace
} // namespace varnolt

namespace varnolt {
namespace {

TEST(WindowContextTest, OutsideTheAppsWindowsAScreenReadsTheGivenDatabaseOfASoleProprietorship)
{
    // A test hands down a company of its own making; the context adds no session and no sheets.
    const WindowContext context(AppDatabase::inMemory());
    EXPECT_EQ(context.legalForm, LegalForm::soleProprietorship);
    EXPECT_EQ(context.session, nullptr);
    EXPECT_FALSE(context.voucherEditor);
    EXPECT_FALSE(context.phoneCameraSheet);
    EXPECT_FALSE(context.database.observeCompany().current().has_value());
    EXPECT_FALSE(
        context.database.observeAccounts().current().empty()); // migrated: the chart is there
}

} // namespace
} // namespace varnolt
