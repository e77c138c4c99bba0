/*
 * Tests the templates tab from both ends: templates are written to the database and awaited in the
 * view's model, or the view is operated and the result is read from the database and its audit
 * log. Changes reach the view asynchronously, so the tests wait for the expected sections or cell
 * data before relying on them. The fixture first empties the database of templates, which lets
 * each test state the complete list of sections it expects.
 */
#include "features/Settings/TemplatesView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "SettingsTabTesting.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::waitFor;
using Sections = std::vector<std::pair<QString, QStringList>>;

// Starts from a new template, so each call gives a complete template to save. An empty `lines`
// keeps the default lines; it doesn't make a template without lines.
BookingTemplate
named(const std::string& name, TemplateCategory category, std::vector<TemplateLine> lines = {})
{
    BookingTemplate made = TemplateEditor::newTemplate();
    made.name = name;
    made.category = category;
    if (!lines.empty())
        made.lines = std::move(lines);
    return made;
}

// `company` is declared before `view`, so the view is destroyed first and never outlives the
// database it was given.
class TemplatesViewTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company{LegalForm::soleProprietorship};
    std::unique_ptr<TemplatesView> view;

    void SetUp() override
    {
        // Only this test's own templates.
        for (const auto& stored : company.database.observeTemplates().current())
            company.database.deleteTemplate(stored.id);
        // The view is created after the deletions, so the templates the fixture came with
        // shouldn't turn up in its sections.
        view = std::make_unique<TemplatesView>(company.database);
        testing::showTab(*view);
    }

    // Compares the whole list, including the order of sections and of names within them, so an
    // extra or misplaced template fails it too. The wait covers the delay between a write and the
    // model's update.
    bool shows(const Sections& sections)
    {
        return waitFor([&] { return view->model()->sections() == sections; });
    }

    // `indexOf` finds the template's row, and `sibling` moves to the wanted column under the same
    // section header. The index is fetched anew on each call, because a model update can make an
    // older one invalid.
    QModelIndex cell(const Uuid& id, int column) const
    {
        const QModelIndex row = view->indexOf(id);
        return row.sibling(row.row(), column);
    }
};

// Order is checked in two ways. Templates are saved as other, purchase and then sale, yet the
// sections come out as purchase, sale and other. Within a section the order is that of saving, not
// the alphabet: "Annonser" is saved last and stays last.
TEST_F(TemplatesViewTest, SectionsFollowTheCatalogueAndNewTemplatesGoLast)
{
    // Background work is finished first, so the zero rows aren't just a list that hasn't arrived
    // yet.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(view->model()->rowCount(), 0) << "no templates, no sections";

    const BookingTemplate materials =
        named("Förbrukningsmaterial",
              TemplateCategory::sale,
              {{5410, TemplateLine::Side::debit, TemplateLine::Part::amountExcludingVat, false},
               {2640, TemplateLine::Side::debit, TemplateLine::Part::vatIncluded, false},
               {1930, TemplateLine::Side::credit, TemplateLine::Part::amount, true}});
    company.database.save(materials);
    company.database.save(named("Kontantförsäljning", TemplateCategory::sale));
    ASSERT_TRUE(
        shows({{QStringLiteral("Försäljning"),
                {QStringLiteral("Förbrukningsmaterial"), QStringLiteral("Kontantförsäljning")}}}));
    // The summary shows each line as its side and account: D for debit, K for credit. The parts of
    // the amount aren't shown.
    EXPECT_EQ(view->model()->data(cell(materials.id, TemplatesModel::summaryColumn)).toString(),
              QStringLiteral("D 5410  D 2640  K 1930"));

    company.database.save(named("Bankavgift", TemplateCategory::other));
    company.database.save(named("Hyra", TemplateCategory::purchase));
    company.database.save(named("Annonser", TemplateCategory::sale));
    ASSERT_TRUE(shows({{QStringLiteral("Inköp och kostnader"), {QStringLiteral("Hyra")}},
                       {QStringLiteral("Försäljning"),
                        {QStringLiteral("Förbrukningsmaterial"),
                         QStringLiteral("Kontantförsäljning"),
                         QStringLiteral("Annonser")}},
                       {QStringLiteral("Övrigt"), {QStringLiteral("Bankavgift")}}}));
    testing::screenshot(view.get(), QStringLiteral("templates"));
}

TEST_F(TemplatesViewTest, TheActiveCheckboxSavesAtOnceAndShowsTheStoredValueUntilItComesBack)
{
    const BookingTemplate rent = named("Hyra", TemplateCategory::purchase);
    company.database.save(rent);
    ASSERT_TRUE(shows({{QStringLiteral("Inköp och kostnader"), {QStringLiteral("Hyra")}}}));
    // The colour of an active template's name is kept as the reference for the dimmed and restored
    // states below.
    const QVariant primary = view->model()->data(cell(rent.id, 0), Qt::ForegroundRole);

    // `setData` returns false because the model doesn't take the new value itself. It only starts
    // the save, so the checkbox still reads as checked straight afterwards.
    EXPECT_FALSE(view->model()->setData(
        cell(rent.id, TemplatesModel::activeColumn), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(view->model()
                  ->data(cell(rent.id, TemplatesModel::activeColumn), Qt::CheckStateRole)
                  .toInt(),
              Qt::Checked);
    // The database is checked once the background write is done. The model gets its own wait
    // further down, since it changes only when the stored list comes back.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_FALSE(company.database.observeTemplates().current().front().isActive);
    EXPECT_EQ(company.auditSummaries().back(), "Inaktiverade mallen Hyra");
    ASSERT_TRUE(waitFor([&] {
        return view->model()
                   ->data(cell(rent.id, TemplatesModel::activeColumn), Qt::CheckStateRole)
                   .toInt()
               == Qt::Unchecked;
    }));
    EXPECT_NE(view->model()->data(cell(rent.id, 0), Qt::ForegroundRole), primary)
        << "an inactive template is dimmed and stays in its section";

    // Switching back on must bring the original colour back, which shows that the dimming follows
    // the flag.
    view->model()->setData(
        cell(rent.id, TemplatesModel::activeColumn), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(waitFor(
        [&] { return view->model()->data(cell(rent.id, 0), Qt::ForegroundRole) == primary; }));
}

// The dialog is first dismissed and then accepted. Dismissing must leave both templates stored,
// and accepting must remove the only purchase template together with its section header.
TEST_F(TemplatesViewTest, DeleteAsksFirstAndTakesTheEmptySectionAlong)
{
    const BookingTemplate rent = named("Hyra", TemplateCategory::purchase);
    company.database.save(rent);
    company.database.save(named("Bankavgift", TemplateCategory::other));
    ASSERT_TRUE(shows({{QStringLiteral("Inköp och kostnader"), {QStringLiteral("Hyra")}},
                       {QStringLiteral("Övrigt"), {QStringLiteral("Bankavgift")}}}));
    // Neither an empty spot in the list nor an id the view doesn't know gets a menu.
    EXPECT_EQ(view->contextMenuFor(std::nullopt), nullptr);
    EXPECT_EQ(view->contextMenuFor(Uuid::random()), nullptr);

    QMenu* menu = view->contextMenuFor(rent.id);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Redigera…"));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Ta bort…"));

    // The entry only opens the question; nothing is deleted until its button is clicked.
    menu->actions().at(1)->trigger();
    ASSERT_NE(view->deleteQuestion(), nullptr);
    EXPECT_EQ(view->deleteQuestion()->text(), QStringLiteral("Ta bort mallen?"));
    EXPECT_EQ(view->deleteQuestion()->informativeText(),
              QStringLiteral("Redan bokförda verifikationer påverkas inte. Vill du bara dölja "
                             "mallen kan du stänga av den i stället."));
    EXPECT_EQ(view->deleteButton()->text(), QStringLiteral("Ta bort Hyra"));
    testing::screenshot(view->deleteQuestion(), QStringLiteral("template-delete"));
    view->deleteQuestion()->reject();
    EXPECT_EQ(company.database.observeTemplates().current().size(), 2u);

    // The second time the question is opened directly, since the menu path has been covered above.
    view->askToDelete(rent);
    view->deleteButton()->click();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(company.auditSummaries().back(), "Tog bort mallen Hyra");
    ASSERT_TRUE(shows({{QStringLiteral("Övrigt"), {QStringLiteral("Bankavgift")}}}));
}

// Each way in is checked by the id in the editor: the stored id for double-click and menu, a
// different one for the new button.
TEST_F(TemplatesViewTest, DoubleClickAndRedigeraOpenTheSameTemplateAndNyMallANewOne)
{
    const BookingTemplate rent = named("Hyra", TemplateCategory::purchase);
    company.database.save(rent);
    ASSERT_TRUE(shows({{QStringLiteral("Inköp och kostnader"), {QStringLiteral("Hyra")}}}));

    // The signal is emitted directly, so no mouse position is needed. It uses the summary column
    // to show that any part of the row will do, not just the name.
    emit view->tree()->doubleClicked(cell(rent.id, TemplatesModel::summaryColumn));
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(view->editor()->edited().id, rent.id);
    EXPECT_EQ(view->editor()->nameField()->text(), QStringLiteral("Hyra"));
    // Nothing was edited, so cancelling asks no question and the next way in starts without an
    // open sheet.
    view->editor()->cancelButton()->click();

    view->contextMenuFor(rent.id)->actions().at(0)->trigger();
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_EQ(view->editor()->edited().id, rent.id);
    view->editor()->cancelButton()->click();

    // An index without a parent is a section header, not a template.
    emit view->tree()->doubleClicked(view->model()->index(0, 0));
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // The cancelled editor may still exist for a while, so either no editor or a hidden one is
    // accepted.
    EXPECT_TRUE(view->editor() == nullptr || !view->editor()->isVisible())
        << "a section header opens nothing";

    view->newButton()->click();
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_NE(view->editor()->edited().id, rent.id);
    view->editor()->nameField()->setText(QStringLiteral("Porto"));
    view->editor()->saveButton()->click();
    // The new template keeps the default category, so it joins "Hyra" under purchases and comes
    // after it.
    ASSERT_TRUE(shows({{QStringLiteral("Inköp och kostnader"),
                        {QStringLiteral("Hyra"), QStringLiteral("Porto")}}}));
}

} // namespace
} // namespace varnolt
