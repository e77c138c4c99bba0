// Every write of the settings tabs and sheets while another program holds the books' write lock:
// each waits off the main thread with its action disabled and the busy line shown, and lands once
// the lock goes.
#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "features/Settings/AccountEditor.h"
#include "features/Settings/AccountsView.h"
#include "features/Settings/FiscalYearsView.h"
#include "features/Settings/OpeningBalancesEditor.h"
#include "features/Settings/TemplateEditor.h"
#include "features/Settings/TemplatesView.h"
#include "features/Settings/VatCodesView.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/MoneyField.h"
#include "ui/SavingState.h"

namespace varnolt {
namespace {

using testing::showsBusyLine;
using testing::waitFor;

// Runs eight writes in order against one shared company database, each started by `start` and
// judged by `landed`. The order matters: the account 1388 created by one case is switched off by
// the next, and `first` is switched off before it is deleted. For each case the loop turns the
// widgets returned by `start` into a check of the waiting state, and hands that check and `landed`
// to the helper that works against the database file. The screens are created once and shown
// before the first case, so a later case also relies on the earlier ones leaving them usable.
TEST(SettingsWritesTest, EveryWriteWaitsForAnotherProgramWithoutHoldingTheWindow)
{
    testing::CompanyFixture company;
    const AppDatabase& db = company.database;
    // An unknown number gives a default Account, so the name check for 1388 stays false until the
    // row is stored.
    const auto account = [&](std::int64_t number) {
        for (const Account& stored : db.observeAccounts().current())
            if (stored.number == number)
                return stored;
        return Account{};
    };
    // This is optional because the delete case must tell a missing template from a stored one. The
    // case that switches `first` off dereferences it unchecked, which holds only because that case
    // runs before the deletion.
    const auto storedTemplate = [&](const Uuid& id) -> std::optional<BookingTemplate> {
        for (const BookingTemplate& stored : db.observeTemplates().current())
            if (stored.id == id)
                return stored;
        return std::nullopt;
    };
    const auto vatCode = [&](const std::string& id) {
        for (const VatCode& stored : db.observeVatCodes().current())
            if (stored.id == id)
                return stored;
        return VatCode{};
    };
    // This copy is taken before any write, so its id still finds the template after later cases
    // have changed or removed the stored one.
    const BookingTemplate first = db.observeTemplates().current().front();

    AccountsView accounts(db);
    TemplatesView templates(db);
    FiscalYearsView years(db);
    VatCodesView vatCodes(db);
    OpeningBalancesEditor balances(db, company.year);
    for (QWidget* screen :
         std::initializer_list<QWidget*>{&accounts, &templates, &years, &vatCodes, &balances}) {
        screen->resize(820, 560);
        screen->show();
    }
    // The cases reach straight for field 1930, the MP1 switch and the next-year button, so all of
    // them must be there before the first case starts.
    ASSERT_TRUE(waitFor([&] {
        return !accounts.accounts().empty() && balances.hasLoaded() && balances.field(1930)
               && vatCodes.activeSwitch("MP1") && years.nextButton()->isEnabled();
    }));

    // What a started write shows: the screen with its busy line, the action it disables, and for a
    // sheet the form that takes no input meanwhile.
    struct Started
    {
        QWidget* screen;
        QAbstractButton* action;
        // Null means there is no form to check; only the opening balances and template cases set
        // it.
        QWidget* form = nullptr;
    };

    struct Case
    {
        const char* name;
        std::function<Started()> start;
        std::function<bool()> landed;
    };

    const Case cases[] = {
        {"Ingående balanser: Spara",
         [&] {
             // The test emits `valueEdited` itself after `setValue`, to stand for a user's edit.
             // The amounts, 100 and -100 kronor, sum to zero.
             balances.field(1930)->setValue(Money::kronor(100));
             emit balances.field(1930)->valueEdited(Money::kronor(100));
             balances.field(2081)->setValue(Money::kronor(-100));
             emit balances.field(2081)->valueEdited(Money::kronor(-100));
             balances.saveButton()->click();
             return Started{&balances, balances.saveButton(), balances.form()};
         },
         [&] {
             // Two stored balances, one for 1930 and one for 2081, and a closed sheet are both
             // needed to count as landed.
             return db.observeOpeningBalances(company.year.id).current().size() == 2
                    && !balances.isVisible();
         }},
        {"Kontoplan: Nytt konto",
         [&] {
             AccountEditor* editor = accounts.openEditor(std::nullopt);
             editor->numberField()->setText(QStringLiteral("1388"));
             editor->nameField()->setText(QStringLiteral("Depositioner"));
             editor->saveButton()->click();
             return Started{editor, editor->saveButton()};
         },
         [&] {
             // The editor is asked for through the view, not through the pointer from `start`,
             // since the sheet is expected to be gone by now.
             return account(1388).name == "Depositioner" && !accounts.editor();
         }},
        {"Kontoplan: Aktiv",
         [&] {
             accounts.setActive(account(1388), false);
             return Started{&accounts, accounts.newButton()};
         },
         [&] {
             return !account(1388).isActive && accounts.newButton()->isEnabled();
         }},
        {"Mallar: Ny mall",
         [&] {
             templates.newButton()->click();
             TemplateEditor* editor = templates.editor();
             editor->nameField()->setText(QStringLiteral("Porto"));
             editor->saveButton()->click();
             return Started{editor, editor->saveButton(), editor->form()};
         },
         [&] {
             const auto all = db.observeTemplates().current();
             return std::any_of(all.begin(),
                                all.end(),
                                [](const BookingTemplate& t) { return t.name == "Porto"; })
                    && !templates.editor();
         }},
        {"Mallar: Aktiv",
         [&] {
             templates.setActive(first, false);
             return Started{&templates, templates.newButton()};
         },
         [&] {
             return !storedTemplate(first.id)->isActive && templates.newButton()->isEnabled();
         }},
        {"Mallar: Ta bort",
         [&] {
             templates.askToDelete(first);
             templates.deleteButton()->click();
             return Started{&templates, templates.newButton()};
         },
         [&] {
             return !storedTemplate(first.id) && templates.newButton()->isEnabled();
         }},
        {"Räkenskapsår: Skapa nästa",
         [&] {
             years.nextButton()->click();
             return Started{&years, years.nextButton()};
         },
         [&] {
             // The two are the fixture's own year and the one created here.
             return db.observeFiscalYears().current().size() == 2;
         }},
        {"Momskoder: Aktiv",
         [&] {
             vatCodes.setActive(vatCode("MP1"), false);
             // The switch is looked up after `setActive`, so the check looks at the one the view
             // holds once the write has started.
             return Started{&vatCodes, vatCodes.activeSwitch("MP1")};
         },
         [&] {
             return !vatCode("MP1").isActive && !vatCodes.isSaving();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The write starts when this is called, and the returned check can then be polled
        // repeatedly without starting it again. `started` is captured by value because the local
        // is gone by the time the check runs.
        const auto start = [&]() -> std::function<bool()> {
            const Started started = c.start();
            return [started] {
                return showsBusyLine(started.screen) && !started.action->isEnabled()
                       && (!started.form || isSaving(started.form));
            };
        };
        // A fatal failure inside the helper only returns from the helper. The macro ends the whole
        // test as well, since later cases build on what this one stored.
        ASSERT_NO_FATAL_FAILURE(
            testing::writeBehindAnotherProgram(company.databaseFile(), start, c.landed));
        // Nothing may still be running when the next case begins, or its waiting state could come
        // from the previous write.
        ASSERT_TRUE(testing::waitForBackgroundWork());
    }
}

} // namespace
} // namespace varnolt
