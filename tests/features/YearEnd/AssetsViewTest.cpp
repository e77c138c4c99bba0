/*
 * Drives the asset register screen against a fixture company's database and checks what the user
 * sees: the table, the editor sheet, the context menu and the delete confirmation. Saves and reads
 * finish after the call that starts them, so the tests act, wait until the view's asset list or
 * alert shows the result, and then compare cells and audit rows. Expected dates rest on the
 * fixture's clock, which stands at 2025-03-15 until a test moves it. The view picks up assets
 * written straight to the database, so most tests seed the register that way instead of through
 * the sheet.
 */
#include "features/YearEnd/AssetsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include "TestWidgets.h"
#include "features/YearEnd/AssetEditor.h"
#include "support/CompanyFixture.h"
#include "ui/DayEdit.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/MoneyField.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::utc;
using testing::waitFor;

// Sample asset whose numbers give even depreciation: 50 000 kr over 5 years is 10 000 kr a year.
// The id is random, so two calls give two different assets; a test that compares for equality must
// keep the one it saved.
FixedAsset bandsaw(std::int64_t account = 1220)
{
    FixedAsset asset;
    asset.id = Uuid::random();
    asset.name = "Bandsåg";
    asset.account = account;
    asset.acquisitionDate = day("2025-01-10");
    asset.cost = Money::kronor(50000);
    asset.usefulLifeYears = 5;
    return asset;
}

class AssetsViewTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    // Declared after the company because the view uses its database: members are built in this
    // order and destroyed in reverse, so the database outlives the view.
    AssetsView view{company.database};

    void SetUp() override
    {
        // Qt reports a child widget as visible only while its window is shown, so the isVisible()
        // checks depend on this show().
        view.resize(900, 500);
        view.show();
    }

    QString cell(int row, int column) const
    {
        return view.table()->model()->index(row, column).data().toString();
    }
};

TEST_F(AssetsViewTest, InformationTextFollowsTodaysYear)
{
    // The amount is half the year's prisbasbelopp: 28 650 is half of 57 300 for 2024. The last day
    // of 2024 and the first of 2026 pin the switch to the calendar year, and 2031 shows that a
    // later year keeps the 2026 amount while the text still names the year asked for.
    const struct
    {
        const char* today;
        const char* amount;
        const char* year;
    } cases[] = {
        {"2024-12-31", "28\u00A0650,00 kr", "2024"},
        {"2025-06-01", "29\u00A0400,00 kr", "2025"},
        {"2026-01-01", "29\u00A0600,00 kr", "2026"},
        {"2031-03-03", "29\u00A0600,00 kr", "2031"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.today);
        EXPECT_EQ(AssetsView::informationText(day(c.today)),
                  QStringLiteral("Inventarier som kostar mindre än ett halvt prisbasbelopp (")
                      + QString::fromUtf8(c.amount) + QStringLiteral(" år ")
                      + QString::fromUtf8(c.year)
                      + QStringLiteral(
                          ") eller håller under tre år får kostnadsföras direkt på 5410. Dyrare "
                          "inventarier bokförs på 1220 med mallen \u201DInventarie som skrivs "
                          "av\u201D och läggs in här; avskrivningen bokförs vid bokslutet."));
    }
    // The view itself takes today from the fixture's clock, not from the computer's.
    EXPECT_EQ(view.information()->text(), AssetsView::informationText(day("2025-03-15")));
}

TEST_F(AssetsViewTest, ANewAssetNeedsANameAndAPositiveAmount)
{
    // "Inga inventarier" only once the register has been read.
    EXPECT_TRUE(view.showsLoading());
    EXPECT_FALSE(view.emptyState()->isVisible());
    ASSERT_TRUE(waitFor([&] { return view.emptyState()->isVisible(); }));
    EXPECT_FALSE(view.showsLoading());
    // With no row selected there is nothing to act on, so no menu is built.
    EXPECT_EQ(view.contextMenuFor({}), nullptr);
    view.newAsset();
    AssetEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->accountPicker()->currentText(),
              QStringLiteral("1220 Inventarier, verktyg och installationer"));
    EXPECT_EQ(editor->acquisitionField()->day(), day("2025-03-15"));
    EXPECT_EQ(editor->lifeField()->text(), QStringLiteral("Nyttjandeperiod: 5 år"));
    EXPECT_EQ(editor->costField()->text(), QString());
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    // A blank name counts as missing even when it holds spaces and tabs, and the cost must parse
    // to more than zero. The valid row has to stay last: the loop leaves its values in the fields,
    // and they are what gets saved further down.
    const struct
    {
        const char* name;
        const char* cost;
        bool enabled;
    } cases[] = {
        {"Bandsåg", "", false},
        {" \t ", "12 000", false},
        {"Bandsåg", "0", false},
        {"Bandsåg", "-5", false},
        {"Bandsåg", "tolv", false},
        {"Bandsåg", "12 000,50", true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.cost);
        editor->nameField()->setText(QString::fromUtf8(c.name));
        editor->costField()->setText(QString::fromUtf8(c.cost));
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.enabled);
    }
    // The field clamps to 3 to 20 years: 1 becomes 3 and 25 becomes 20. The 20 left here is the
    // life the saved row shows in its last checked column.
    editor->lifeField()->setValue(1);
    EXPECT_EQ(editor->lifeField()->value(), 3);
    editor->lifeField()->setValue(25);
    EXPECT_EQ(editor->lifeField()->value(), 20);

    testing::screenshot(editor, "asset-editor");
    EXPECT_EQ(testing::cutTexts(editor), QStringList{});
    // Counted right before the save, so the later check proves that adding an asset writes exactly
    // one audit row.
    const std::size_t before = company.auditLog().size();
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.assets().size() == 1; }));
    // Waited for separately, since the list can show the new asset before the sheet has closed.
    EXPECT_TRUE(waitFor([&] { return !view.editor(); }));
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_EQ(cell(0, 0), QStringLiteral("Bandsåg"));
    // Cost, depreciation so far and remaining value: with nothing booked, 12 000,50 less 0,00
    // leaves 12 000,50.
    EXPECT_EQ(cell(0, 3), QStringLiteral("12\u00A0000,50"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("0,00"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("12\u00A0000,50"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("20"));
    ASSERT_EQ(company.auditLog().size(), before + 1);
    EXPECT_EQ(company.auditSummaries().back(),
              "Lade till inventarien Bandsåg, 12000.50 kr, anskaffad 2025-03-15");
    testing::screenshot(&view, "assets");
    view.resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    // Lets the layout settle at the new size before the texts are measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});
}

TEST_F(AssetsViewTest, DisposalIsTodayWhenSetAndGoneWhenCleared)
{
    company.database.save(bandsaw());
    ASSERT_TRUE(waitFor([&] { return view.assets().size() == 1; }));
    AssetEditor* editor = view.edit(EditTarget<FixedAsset>::make(view.assets()[0].asset));
    // Ticking the box is enough: no date is entered, and the disposal date becomes the clock's
    // today.
    editor->disposedBox()->setChecked(true);
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.assets()[0].asset.disposedDate == day("2025-03-15"); }));
    // A disposed asset's row has a text colour of its own; a row without one would return an empty
    // QVariant.
    EXPECT_NE(view.table()->model()->index(0, 0).data(Qt::ForegroundRole), QVariant());
    // The list may show the write before the sheet has heard it ended; until then the sheet stays
    // and no other opens.
    ASSERT_TRUE(waitFor([&] { return !view.editor(); }));

    editor = view.edit(EditTarget<FixedAsset>::make(view.assets()[0].asset));
    EXPECT_TRUE(editor->disposedBox()->isChecked());
    editor->disposedBox()->setChecked(false);
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !view.assets()[0].asset.disposedDate; }));
}

TEST_F(AssetsViewTest, AnAccountOutsideThePickerIsKept)
{
    // Account 1250 exists in the company, yet the picker does not offer it, which is why its index
    // is -1 below.
    company.database.save(Account{1250, "Datorer och kringutrustning", true});
    const FixedAsset odd = bandsaw(1250);
    company.database.save(odd);
    ASSERT_TRUE(waitFor([&] { return view.assets().size() == 1; }));
    AssetEditor* editor = view.edit(EditTarget<FixedAsset>::make(view.assets()[0].asset));
    EXPECT_EQ(editor->accountPicker()->currentIndex(), -1);
    // Without a picker choice the editor must hand back the asset's own account. Comparing the
    // whole asset also shows that opening the sheet alters no other field.
    EXPECT_EQ(editor->finished(), odd);
}

TEST_F(AssetsViewTest, BookedDepreciationRefusesCostChangesAndDeletion)
{
    company.database.save(bandsaw());
    // Moves today past the end of 2025 before that year's depreciation is booked.
    company.clock.set(utc("2026-01-10 10:00:00"));
    (void)company.database.bookDepreciation(company.year.id);
    ASSERT_TRUE(waitFor(
        [&] { return view.assets().size() == 1 && !view.assets()[0].depreciations.empty(); }));
    // One year of five is booked: 50 000 / 5 = 10 000, which leaves 40 000.
    EXPECT_EQ(cell(0, 4), QStringLiteral("10\u00A0000,00"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("40\u00A0000,00"));

    // A new cost is refused in the sheet, which keeps what was typed.
    AssetEditor* editor = view.edit(EditTarget<FixedAsset>::make(view.assets()[0].asset));
    editor->costField()->setText(QStringLiteral("60 000"));
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor->errorAlert()->hasError(); }));
    EXPECT_EQ(ErrorAlert::message(editor->errorAlert()->error()),
              "Avskrivningar på inventarien är redan bokförda för året.");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->finished().cost, Money::kronor(60000));
    editor->errorAlert()->clear();
    // The name alone may change.
    editor->costField()->setText(QStringLiteral("50 000"));
    editor->nameField()->setText(QStringLiteral("Bandsåg stor"));
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return view.assets()[0].asset.name == "Bandsåg stor"; }));

    // Deletion: cancelled changes nothing, confirmed is refused.
    QMenu* menu = view.contextMenuFor({view.table()->model()->index(0, 2)});
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Ta bort…"));
    menu->actions()[1]->trigger();
    testing::press(view.confirmation(), QStringLiteral("Avbryt"));
    // Opens the same question without the menu. The button carries the asset's name, so pressing
    // it also shows that the rename has reached the view.
    view.confirmDelete(view.assets()[0].asset);
    testing::press(view.confirmation(), QStringLiteral("Ta bort Bandsåg stor"));
    // The refusal of a deletion lands in the view's own alert, as no sheet is open to show it; a
    // refused save uses the editor's.
    ASSERT_TRUE(waitFor([&] { return view.errorAlert()->hasError(); }));
    EXPECT_EQ(ErrorAlert::message(view.errorAlert()->error()),
              "Avskrivningar är redan bokförda för året.");
    EXPECT_EQ(view.assets().size(), 1u);
}

TEST_F(AssetsViewTest, AnAssetWithoutDepreciationIsDeleted)
{
    company.database.save(bandsaw());
    ASSERT_TRUE(waitFor([&] { return view.assets().size() == 1; }));
    view.confirmDelete(view.assets()[0].asset);
    testing::press(view.confirmation(), QStringLiteral("Ta bort Bandsåg"));
    // The row leaves the list after the database has removed it, so the audit log is read once
    // this wait is over.
    ASSERT_TRUE(waitFor([&] { return view.assets().empty(); }));
    EXPECT_EQ(company.auditSummaries().back(), "Tog bort inventarien Bandsåg");
}

} // namespace
} // namespace varnolt
