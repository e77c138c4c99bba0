/*
 * Drives the account settings tab over a real company database and checks what it lists, what it
 * writes and what it refuses. Changes go one way round: a press in the view or its editor sheet
 * starts a write, the database sends its accounts out again, and the view shows them. A test
 * therefore waits between acting and checking, either for the background work, when it then reads
 * the database or the audit log, or for the view to receive the new account, when it reads the
 * table. The fixture gives each test its own company and a view whose accounts have already
 * arrived.
 */
#include "features/Settings/AccountsView.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include "SettingsTabTesting.h"
#include "features/Settings/AccountEditor.h"
#include "support/CompanyFixture.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::waitFor;

// Keeps the order it is given, so the sorting and equality checks on the result are checks on the
// order of the rows.
std::vector<std::int64_t> numbers(const std::vector<Account>& accounts)
{
    std::vector<std::int64_t> result;
    for (const Account& account : accounts)
        result.push_back(account.number);
    return result;
}

// Reads the database's own accounts, not the view's, so a test can tell what was written from what
// is shown. Gives nullopt when no account has the number.
std::optional<Account> stored(const AppDatabase& database, std::int64_t number)
{
    for (const Account& account : database.observeAccounts().current())
        if (account.number == number)
            return account;
    return std::nullopt;
}

class AccountsViewTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company{LegalForm::soleProprietorship};
    // Declared after the company because it is built on its database; being destroyed in reverse
    // order, the view goes before the database does.
    AccountsView view{company.database};

    void SetUp() override
    {
        testing::showTab(view);
        // The accounts arrive some time after the tab is shown. Without this wait a test could
        // search or edit an empty list.
        ASSERT_TRUE(waitFor([&] { return !view.accounts().empty(); }));
    }

    // The table's rows, which the search narrows, whereas view.accounts() goes on holding the
    // whole chart.
    std::vector<std::int64_t> shown() const { return numbers(view.model()->accounts()); }

    bool lists(std::int64_t number) const
    {
        const auto& accounts = view.model()->accounts();
        return std::ranges::any_of(
            accounts, [&](const Account& account) { return account.number == number; });
    }

    // Waits until the view itself has the account in the state that `holds` asks for. The number
    // is not enough for an account that was there before: 1930 is in the list all along while its
    // active flag changes. The list is fetched again at each try, since a delivery may replace it.
    bool delivered(std::int64_t number, const std::function<bool(const Account&)>& holds)
    {
        return waitFor([&] {
            const auto& accounts = view.accounts();
            return std::any_of(accounts.begin(), accounts.end(), [&](const Account& account) {
                return account.number == number && holds(account);
            });
        });
    }
};

TEST_F(AccountsViewTest, SearchMatchesANumberPrefixOrAFoldedName)
{
    EXPECT_EQ(view.selectionLabel()->text(), QStringLiteral("BAS 2026"));
    for (const auto& [form, text] :
         {std::pair{LegalForm::soleProprietorship, "BAS 2026, urval för enskild firma"},
          std::pair{LegalForm::limitedCompany, "BAS 2026, urval för aktiebolag"}}) {
        view.setLegalForm(form);
        EXPECT_EQ(view.selectionLabel()->text(), QString::fromUtf8(text));
    }
    // 2350 has 19 in its name but not at the start of its number, so a search for 19 can find it
    // by name alone.
    company.database.save(Account{2350, "Lån 19 år", true});
    company.database.save(Account{1920, "PlusGiro", false});
    ASSERT_TRUE(delivered(1920, [](const Account& account) { return !account.isActive; }));
    ASSERT_TRUE(
        delivered(2350, [](const Account& account) { return account.name == "Lån 19 år"; }));
    // Counted once both saves have arrived; taken earlier, the number could be short of the
    // accounts just added.
    const std::size_t all = view.accounts().size();

    // A space, a tab and a no-break space: all three count as blank.
    view.searchField()->setText(QStringLiteral(" \t\u00a0"));
    EXPECT_EQ(shown().size(), all) << "a blank search shows every account, inactive ones too";
    EXPECT_TRUE(std::ranges::is_sorted(shown()));
    testing::screenshot(&view, QStringLiteral("accounts"));
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    view.searchField()->setText(QStringLiteral("  19 "));
    // This loop would also pass over an empty list, so the three checks after it name accounts
    // that must be there.
    for (const std::int64_t number : shown())
        EXPECT_TRUE(std::to_string(number).starts_with("19") || number == 2350) << number;
    EXPECT_TRUE(lists(1930));
    EXPECT_TRUE(lists(1920)) << "inactive";
    EXPECT_TRUE(lists(2350)) << "by its name";

    // Typed without the dots of the ö, and with no digits that could match 1710 by its number.
    view.searchField()->setText(QStringLiteral("forutbetalda"));
    EXPECT_TRUE(lists(1710));

    view.searchField()->setText(QStringLiteral("30"));
    EXPECT_FALSE(lists(1930)) << "30 is not where 1930 starts";
    for (const std::int64_t number : shown())
        EXPECT_TRUE(std::to_string(number).starts_with("30")) << number;
}

TEST_F(AccountsViewTest, TheActiveCheckboxSavesAtOnceAndShowsTheStoredValueUntilItComesBack)
{
    view.searchField()->setText(QStringLiteral("1930"));
    ASSERT_EQ(shown(), std::vector<std::int64_t>{1930});
    const QModelIndex active = view.model()->index(0, AccountsTableModel::active);
    const QModelIndex name = view.model()->index(0, AccountsTableModel::name);
    // The colour of an active account's name, kept for comparison after the account is switched
    // off and on again.
    const QVariant primary = view.model()->data(name, Qt::ForegroundRole);

    // False because the model does not take the value itself: the change goes to the database and
    // comes back with the accounts.
    EXPECT_FALSE(view.model()->setData(active, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(view.model()->data(active, Qt::CheckStateRole).toInt(), Qt::Checked)
        << "the row goes on showing the stored account until the chart comes back";
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_FALSE(stored(company.database, 1930)->isActive);
    EXPECT_EQ(company.auditSummaries().back(), "Inaktiverade konto 1930 Företagskonto");

    // The indexes are made anew here, since one taken before the model changed must not be used
    // after it.
    ASSERT_TRUE(waitFor([&] {
        return view.model()->data(view.model()->index(0, AccountsTableModel::active),
                                  Qt::CheckStateRole)
               == Qt::Unchecked;
    }));
    EXPECT_EQ(shown(), std::vector<std::int64_t>{1930}) << "an inactive account stays listed";
    EXPECT_NE(
        view.model()->data(view.model()->index(0, AccountsTableModel::name), Qt::ForegroundRole),
        primary);

    view.model()->setData(
        view.model()->index(0, AccountsTableModel::active), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(delivered(1930, [](const Account& account) { return account.isActive; }));
    EXPECT_EQ(
        view.model()->data(view.model()->index(0, AccountsTableModel::name), Qt::ForegroundRole),
        primary);
}

TEST_F(AccountsViewTest, NewAccountIsCheckedAsTypedAndARefusalStaysInTheSheet)
{
    view.newButton()->click();
    AccountEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->numberField()->text().isEmpty());
    EXPECT_TRUE(editor->nameField()->text().isEmpty());
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    QTest::keyClicks(editor->numberField(), QStringLiteral("1930"));
    EXPECT_TRUE(editor->duplicateLabel()->isVisible());
    EXPECT_EQ(editor->duplicateLabel()->text(), QStringLiteral("Konto 1930 finns redan."));
    // With a name filled in, the duplicate number is what keeps the button disabled.
    editor->nameField()->setText(QStringLiteral("Bank"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    testing::screenshot(editor, QStringLiteral("account-editor-duplicate"));

    // 123 is no duplicate and the name is still there, so the sheet lets it through and the
    // refusal comes from the save.
    editor->numberField()->setText(QStringLiteral("123"));
    EXPECT_FALSE(editor->duplicateLabel()->isVisible());
    ASSERT_TRUE(editor->saveButton()->isEnabled()) << "the range is the database's to check";
    const std::size_t before = company.auditLog().size();
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor->errorAlert()->box() != nullptr; }));
    EXPECT_EQ(editor->errorAlert()->box()->text(),
              QStringLiteral("123 är inget giltigt kontonummer (1000–8999)."));
    EXPECT_TRUE(editor->isVisible()) << "the sheet stays open with what was typed";
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Bank"));
    EXPECT_EQ(company.auditLog().size(), before);
    editor->errorAlert()->clear();

    editor->numberField()->setText(QStringLiteral("1388"));
    editor->nameField()->setText(QStringLiteral("  Depositioner\t"));
    // Return in a field saves.
    testing::pressReturn(editor->nameField());
    // The view is asked again instead of using `editor`, which may be gone once the sheet has
    // closed; no editor and a hidden one both count as closed.
    ASSERT_TRUE(waitFor([&] { return view.editor() == nullptr || !view.editor()->isVisible(); }));
    // The blanks and the tab around the name are gone, and a new account starts as active.
    EXPECT_EQ(stored(company.database, 1388), (Account{1388, "Depositioner", true}));
    ASSERT_TRUE(delivered(1388, [](const Account&) { return true; }));
    EXPECT_TRUE(std::ranges::is_sorted(shown()));
}

TEST_F(AccountsViewTest, RenameKeepsTheNumberAndTheActiveFlag)
{
    // Saved as inactive, so that a rename that reset the flag would show in the last comparison.
    company.database.save(Account{1920, "PlusGiro", false});
    ASSERT_TRUE(delivered(1920, [](const Account& account) { return !account.isActive; }));
    EXPECT_EQ(view.contextMenuFor(std::nullopt), nullptr);
    EXPECT_EQ(view.contextMenuFor(9999), nullptr) << "no such account";

    QMenu* menu = view.contextMenuFor(1920);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Byt namn…"));
    menu->actions().front()->trigger();
    AccountEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->numberField(), nullptr) << "the number cannot be changed";
    EXPECT_EQ(editor->numberLabel()->text(), QStringLiteral("1920"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("PlusGiro"));
    testing::screenshot(editor, QStringLiteral("account-editor-rename"));

    // The same name with blanks around it is no change: nothing is written.
    const std::size_t before = company.auditLog().size();
    editor->nameField()->setText(QStringLiteral(" PlusGiro "));
    editor->saveButton()->click();
    // A write, had one been started, would be finished by now and would have lengthened the log.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(company.auditLog().size(), before);

    // Given an account the editor renames it; given nullopt, as in the cancel test, it makes a new
    // one.
    editor = view.openEditor(*stored(company.database, 1920));
    editor->nameField()->setText(QStringLiteral(" \u00a0"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a name of blanks";
    editor->nameField()->setText(QStringLiteral("Plusgirokonto"));
    editor->saveButton()->click();
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_EQ(stored(company.database, 1920), (Account{1920, "Plusgirokonto", false}));
    EXPECT_EQ(company.auditSummaries().back(),
              "Bytte namn på konto 1920: PlusGiro → Plusgirokonto");
}

TEST_F(AccountsViewTest, CancelWritesNothing)
{
    const std::size_t before = company.auditLog().size();
    AccountEditor* editor = view.openEditor(std::nullopt);
    // The same number and name are accepted when saved in the test of new accounts, so here it is
    // the cancelling that keeps 1388 out.
    editor->numberField()->setText(QStringLiteral("1388"));
    editor->nameField()->setText(QStringLiteral("Depositioner"));
    editor->cancelButton()->click();
    EXPECT_FALSE(stored(company.database, 1388));
    EXPECT_EQ(company.auditLog().size(), before);
}

} // namespace
} // namespace varnolt
