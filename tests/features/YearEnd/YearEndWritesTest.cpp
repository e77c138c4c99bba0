// The year-end writes while another program holds the books' write lock: the asset register and
// its sheet, depreciation, the tax, closing the year and the logged SRU export each wait off the
// main thread with their action disabled and the busy line shown, and land once the lock goes, or
// say in Swedish that the books are busy and keep what was typed.
#include <algorithm>
#include <functional>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include "TestWidgets.h"
#include "features/YearEnd/AssetEditor.h"
#include "features/YearEnd/AssetsView.h"
#include "features/YearEnd/CorporateTaxStep.h"
#include "features/YearEnd/TaxFormView.h"
#include "features/YearEnd/YearEndView.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include "support/qt/HeldWriteTesting.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::showsBusyLine;
using testing::utc;
using testing::waitFor;

class YearEndWritesTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    AssetsView assets{company.database};

    YearEndWritesTest()
    {
        assets.resize(900, 500);
        assets.show();
    }

    const FixedAssetStatus* stored(const std::string& name) const
    {
        for (const FixedAssetStatus& status : assets.assets()) {
            if (status.asset.name == name)
                return &status;
        }
        return nullptr;
    }

    // The register's "Ta bort…" for the first row.
    bool canDelete()
    {
        std::unique_ptr<QMenu> menu(assets.contextMenuFor({assets.table()->model()->index(0, 0)}));
        return menu && menu->actions()[1]->isEnabled();
    }

    // Opens a new asset's sheet and fills in a name and a cost.
    AssetEditor* newAsset(const QString& name)
    {
        AssetEditor* editor = assets.edit(EditTarget<FixedAsset>::make(std::nullopt));
        editor->nameField()->setText(name);
        editor->costField()->setText(QStringLiteral("20 000"));
        return editor;
    }
};

TEST_F(YearEndWritesTest, EveryWriteWaitsForAnotherProgramWithoutHoldingTheWindow)
{
    // A year with a profit and a band saw to write off, looked at after its end.
    company.post(day("2025-06-30"),
                 {{1930, Money::kronor(300000)}, {3001, Money::kronor(-300000)}});
    FixedAsset bandsaw;
    bandsaw.id = Uuid::random();
    bandsaw.name = "Bandsåg";
    bandsaw.account = 1220;
    bandsaw.acquisitionDate = day("2025-01-10");
    bandsaw.cost = Money::kronor(50000);
    bandsaw.usefulLifeYears = 5;
    company.database.save(bandsaw);
    company.clock.set(utc("2026-01-15 09:00:00"));
    YearEndView view(company.database, company.year, [](SidebarItem) {});
    view.resize(860, 900);
    view.show();
    ASSERT_TRUE(waitFor([&] {
        return view.status() && view.button(QStringLiteral("Bokför avskrivningar"))
               && stored("Bandsåg");
    }));
    CorporateTaxStep* tax = view.taxStep();
    QPointer<AssetEditor> editor;
    testing::TempDir folder;
    TaxFormView form(company.database, company.company, company.year);
    form.setFolderPicker([&](QWidget*) {
        return std::optional<QString>(QString::fromStdString(folder.path().string()));
    });
    form.setItemRevealer([](const QString&, const HandoffFailed&) {});
    form.resize(900, 700);
    form.show();
    const auto exports = [&] {
        const auto log = company.auditLog();
        return std::count_if(log.begin(), log.end(), [](const AuditEvent& event) {
            return event.kind == AuditKind::exported;
        });
    };

    struct Case
    {
        const char* name;
        // Before the lock is taken; may be empty.
        std::function<void()> prepare;
        // Starts the write; then holds while it runs and shows so.
        std::function<std::function<bool()>()> start;
        std::function<bool()> landed;
    };

    const Case cases[] = {
        {"Ny inventarie",
         {},
         [&]() -> std::function<bool()> {
             editor = newAsset(QStringLiteral("Skrivare"));
             editor->saveButton()->click();
             return [&] {
                 return editor->isSaving() && !editor->saveButton()->isEnabled()
                        && showsBusyLine(editor);
             };
         },
         [&] {
             return stored("Skrivare") && !editor;
         }},
        {"Ta bort inventarie",
         {},
         [&]() -> std::function<bool()> {
             assets.confirmDelete(stored("Skrivare")->asset);
             testing::press(assets.confirmation(), QStringLiteral("Ta bort Skrivare"));
             return [&] {
                 return assets.isDeleting() && showsBusyLine(&assets) && !canDelete();
             };
         },
         [&] {
             return !stored("Skrivare") && !assets.isDeleting();
         }},
        {"Bokför avskrivningar",
         {},
         [&]() -> std::function<bool()> {
             view.button(QStringLiteral("Bokför avskrivningar"))->click();
             return [&] {
                 return view.working() == QStringLiteral("Bokför avskrivningar…")
                        && showsBusyLine(&view)
                        && !view.button(QStringLiteral("Bokför avskrivningar"));
             };
         },
         [&] {
             return view.status()->pendingDepreciation().isZero() && !view.isBusy();
         }},
        {"Bokför skatt",
         {},
         [&]() -> std::function<bool()> {
             tax->bookButton()->click();
             return [&] {
                 return view.isBusy() && tax->bookButton()->isHidden()
                        && tax->bookingState()->isVisible();
             };
         },
         [&] {
             return tax->isDone() && !view.isBusy();
         }},
        {"Stäng räkenskapsåret",
         [&] {
             view.bankBox()->setChecked(true);
             ASSERT_TRUE(waitFor([&] {
                 QPushButton* close = view.button(QStringLiteral("Stäng räkenskapsåret…"));
                 return close && close->isEnabled();
             }));
         },
         [&]() -> std::function<bool()> {
             view.button(QStringLiteral("Stäng räkenskapsåret…"))->click();
             EXPECT_TRUE(waitFor([&] { return view.confirmation() != nullptr; }));
             testing::press(view.confirmation(), QStringLiteral("Stäng räkenskapsåret"));
             return [&] {
                 return view.working() == QStringLiteral("Stänger räkenskapsåret…")
                        && showsBusyLine(&view)
                        && !view.button(QStringLiteral("Stäng räkenskapsåret…"));
             };
         },
         [&] {
             return view.showsClosedSummary() && !view.isBusy();
         }},
        {"Exportera SRU-filer",
         [&] { ASSERT_TRUE(waitFor([&] { return form.exportAction()->isEnabled(); })); },
         [&]() -> std::function<bool()> {
             form.exportAction()->trigger();
             return [&] {
                 return form.isExporting() && showsBusyLine(&form)
                        && !form.exportAction()->isEnabled();
             };
         },
         [&] {
             return exports() == 1 && !form.isExporting();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) {
            c.prepare();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_NO_FATAL_FAILURE(
            testing::writeBehindAnotherProgram(company.databaseFile(), c.start, c.landed));
    }
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_FALSE(view.errorAlert()->hasError());
    EXPECT_FALSE(assets.errorAlert()->hasError());
    EXPECT_FALSE(form.errorAlert()->hasError());
}

// A lock held past the busy timeout: the sheet says in Swedish that the books are busy, keeps all
// that was typed before (while it waited it is read-only) and saves once tried again.
TEST_F(YearEndWritesTest, ASaveThatOutwaitsTheBusyTimeoutKeepsWhatWasTyped)
{
    AssetEditor* editor = newAsset(QStringLiteral("Skrivare"));
    {
        testing::HeldWrite held(company.databaseFile());
        editor->saveButton()->click();
        ASSERT_TRUE(editor->isSaving());
        // Escape while it waits closes nothing.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_TRUE(editor->isVisible());
        // The form is read-only meanwhile: what is typed now could not be in what is stored.
        QTest::keyClicks(editor->noteField(), QStringLiteral("I kontoret"));
        EXPECT_EQ(editor->noteField()->text(), QString());
        ASSERT_TRUE(waitFor([&] { return editor->errorAlert()->hasError(); }, 30000));
        EXPECT_EQ(ErrorAlert::message(editor->errorAlert()->error()),
                  "Databasen används just nu av ett annat program. Vänta en stund och försök "
                  "igen.");
        editor->errorAlert()->clear();
    }
    ASSERT_EQ(assets.editor(), editor);
    EXPECT_FALSE(editor->isSaving());
    EXPECT_FALSE(showsBusyLine(editor));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Skrivare"));
    EXPECT_EQ(editor->finished().cost, Money::kronor(20000));
    QTest::keyClicks(editor->noteField(), QStringLiteral("I kontoret"));
    EXPECT_EQ(editor->noteField()->text(), QStringLiteral("I kontoret"));
    EXPECT_TRUE(company.database.observeAssets().current().empty());

    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !assets.editor(); }));
    const auto saved = company.database.observeAssets().current();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].asset.note, "I kontoret");
}

} // namespace
} // namespace varnolt
