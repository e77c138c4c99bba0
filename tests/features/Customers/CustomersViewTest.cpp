/*
 * Tests the customer register from the search and clean-up functions up to the list and its editor
 * sheet. The screen tests run against a real company database: a save in the sheet goes to the
 * database, and the list is then waited for until it shows the change. Saving and loading finish
 * later than the call that starts them, so the tests wait on a visible result before they check
 * anything that depends on it. Two editor tests need no database and pass the sheet a save
 * function of their own.
 */
#include "features/Customers/CustomersView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "database/internal/sqlite/Connection.h"
#include "features/Customers/CustomerEditor.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/PassedOverLine.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::openBox;
using testing::screenshot;
using testing::waitFor;

// The VAT number and e-mail are the same for each customer made here. The search test relies on
// that: "SE556" and "example" occur in these fields and must still find nobody.
Customer customer(std::string name, std::string orgNr, std::string city)
{
    Customer c;
    c.id = Uuid::random();
    c.name = std::move(name);
    c.organizationNumber = std::move(orgNr);
    c.city = std::move(city);
    c.vatNumber = "SE556000016701";
    c.email = "info@example.se";
    return c;
}

std::vector<std::string> names(const std::vector<Customer>& customers)
{
    std::vector<std::string> result;
    for (const Customer& c : customers)
        result.push_back(c.name);
    return result;
}

// QLineEdit emits textEdited for the user's typing but not for setText, so it is emitted by hand
// to reach what listens for typing. setText also gets past a read-only field, so a test of
// read-only must send real key presses instead.
void type(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->textEdited(text);
}

TEST(CustomersViewTest, SearchMatchesNameAndCityLooselyAndOrganizationNumberExactly)
{
    // One organization number is stored with its hyphen, one without and one is empty, so the
    // stored and the shown form can be told apart in the queries.
    const std::vector<Customer> all{customer("Acme AB", "556000-1234", "Malmö"),
                                    customer("Byrån HB", "9690005678", "Lund"),
                                    customer("Örnen", "", "Stockholm")};

    struct Case
    {
        const char* query;
        std::vector<std::string> expected;
    };

    // Blanks around a query are ignored, and case and accents do not count in names: "ornen" finds
    // "Örnen". Numbers match in part but with their hyphen: "000-12" finds "556000-1234", while
    // "5560001234" does not, because that number is neither stored nor shown without it.
    const Case cases[] = {
        {"", {"Acme AB", "Byrån HB", "Örnen"}},
        {"   \t", {"Acme AB", "Byrån HB", "Örnen"}},
        {" malmö ", {"Acme AB"}},
        {"acme", {"Acme AB"}},
        {"ornen", {"Örnen"}},
        {"000-12", {"Acme AB"}},
        {"5560001234", {}},
        // Typed without its hyphen, found as it is shown and as it was typed.
        {"969000-5678", {"Byrån HB"}},
        {"9690005678", {"Byrån HB"}},
        {"SE556", {}},
        {"example", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(names(filteredCustomers(all, c.query)), c.expected);
    }
}

TEST(CustomersViewTest, SavedCustomerHasTrimmedNameAndTermsFollowTheSwitch)
{
    // The trailing blanks in the street and the city are there to show that trimming touches the
    // name alone.
    Customer typed = customer("  Acme AB\t", "", "Malmö  ");
    typed.streetAddress = "Storgatan 1  ";
    Customer off = typed;
    off.paymentTermsDays = 20;
    // With the switch off, the 20 days are dropped. With it on, the 20 days are kept, and a
    // customer without terms gets 30.
    const Customer savedOff = finishedCustomer(off, false);
    EXPECT_EQ(savedOff.name, "Acme AB");
    EXPECT_EQ(savedOff.streetAddress, "Storgatan 1  ");
    EXPECT_EQ(savedOff.city, "Malmö  ");
    EXPECT_FALSE(savedOff.paymentTermsDays);
    EXPECT_EQ(finishedCustomer(typed, true).paymentTermsDays, 30);
    EXPECT_EQ(finishedCustomer(off, true).paymentTermsDays, 20);
}

// GoogleTest builds a new fixture object for each test, so a customer saved in one test is not
// there in the next.
class CustomersScreenTest : public ::testing::Test
{
protected:
    CompanyFixture company;
};

// One view is taken through a chain of states, each resting on the one before: empty register,
// first save, search, second save, and last a row that cannot be read. A step moved or left out
// changes what the later checks find.
TEST_F(CustomersScreenTest, EmptyRegisterShowsEmptyStateAndNewCustomerIsSavedThroughTheEditor)
{
    CustomersView view(company.database);
    view.resize(900, 560);
    view.show();
    // "Inga kunder" only once the register has been read.
    EXPECT_TRUE(view.showsLoading());
    EXPECT_FALSE(view.emptyState()->isVisible());
    ASSERT_TRUE(waitFor([&] { return view.emptyState()->isVisible(); }));
    EXPECT_FALSE(view.showsLoading());
    EXPECT_EQ(view.emptyState()->title(), QStringLiteral("Inga kunder"));
    screenshot(&view, "customers-empty");

    view.performNewItem();
    CustomerEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->activeSwitch()->isChecked());
    EXPECT_FALSE(editor->ownTermsSwitch()->isChecked());
    // isVisibleTo asks whether the widget would show if the editor did, so the answer does not
    // depend on the sheet being on screen yet.
    EXPECT_FALSE(editor->termsStepper()->isVisibleTo(editor));

    // A name of blanks counts as no name, so saving stays closed.
    type(editor->field(QStringLiteral("Namn")), QStringLiteral("  \t "));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    type(editor->field(QStringLiteral("Namn")), QStringLiteral("  Acme AB "));
    type(editor->field(QStringLiteral("Ort")), QStringLiteral("Malmö"));
    // The e-mail field takes an address, not the town again.
    type(editor->field(QStringLiteral("E-post")), QStringLiteral("Malmö"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->emailHint()->isVisibleTo(editor));
    type(editor->field(QStringLiteral("E-post")), QString());
    EXPECT_FALSE(editor->emailHint()->isVisibleTo(editor));
    type(editor->field(QStringLiteral("Organisations- eller personnummer")),
         QStringLiteral("5560001234"));
    editor->ownTermsSwitch()->setChecked(true);
    EXPECT_TRUE(editor->termsStepper()->isVisibleTo(editor));
    EXPECT_EQ(editor->termsStepper()->text(), QStringLiteral("30 dagar"));
    // The stepper ends at 120, so 200 is cut to 120. The 15 set afterwards is what the saved
    // customer is checked for.
    editor->termsStepper()->setValue(200);
    EXPECT_EQ(editor->termsStepper()->value(), 120);
    editor->termsStepper()->setValue(15);
    screenshot(editor, "customer-editor");
    EXPECT_EQ(testing::cutTexts(editor), QStringList{});
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    // The sheet is deleted once its save has succeeded. The QPointer turns null at that moment,
    // which gives the test something to wait for without touching a deleted editor.
    QPointer<CustomerEditor> guard(editor);
    // Return in a text field saves just as the button does.
    QTest::keyClick(editor->field(QStringLiteral("Ort")), Qt::Key_Return);
    // One press, one write: the button waits for the save.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));

    // The sheet's closing does not prove that the list has its new row, so the row is waited for
    // on its own before front() is used.
    ASSERT_TRUE(waitFor([&] { return view.customers().size() == 1; }));
    const Customer saved = view.customers().front();
    EXPECT_EQ(saved.name, "Acme AB");
    EXPECT_EQ(saved.city, "Malmö");
    EXPECT_EQ(saved.paymentTermsDays, 15);
    EXPECT_TRUE(saved.isActive);
    EXPECT_FALSE(view.emptyState()->isVisible());
    // The number is stored as it was typed, and the hyphen is put in for the table alone.
    EXPECT_EQ(saved.organizationNumber, "5560001234");
    EXPECT_EQ(view.table()->model()->index(0, 1).data().toString(), QStringLiteral("556000-1234"));

    // A search that finds nobody shows an empty table and no empty state.
    view.search()->setText(QStringLiteral("Göteborg"));
    EXPECT_EQ(view.table()->model()->rowCount(), 0);
    EXPECT_FALSE(view.emptyState()->isVisible());
    view.search()->clear();

    // Switching the own terms off and saving stores none.
    view.edit(saved);
    editor = view.editor();
    EXPECT_TRUE(editor->ownTermsSwitch()->isChecked());
    editor->ownTermsSwitch()->setChecked(false);
    editor->activeSwitch()->setChecked(false);
    guard = editor;
    editor->save();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    // The same row is changed rather than a second one added, so waiting on the first customer is
    // enough.
    ASSERT_TRUE(waitFor([&] { return !view.customers().front().isActive; }));
    EXPECT_FALSE(view.customers().front().paymentTermsDays);
    screenshot(&view, "customers-list");
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});

    // The only customer, written by another program in a form this one does not read, is named
    // under the list; the register is not said to be empty.
    EXPECT_FALSE(view.passedOverLine()->isVisible());
    // Written through a connection of its own, past the company database, which is then told to
    // read again. SQLite keeps the text 'ja' in the column, and that is what makes the row
    // unreadable as a number.
    sqlite::Connection::open(company.databaseFile())
        .execute("UPDATE customer SET isActive = 'ja' WHERE id = ?", saved.id);
    company.database.refreshAfterExternalChange();
    ASSERT_TRUE(waitFor([&] { return view.passedOverLine()->isVisible(); }));
    EXPECT_TRUE(view.customers().empty());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_EQ(view.passedOverLine()->text().toStdString(),
              "En rad kunde inte läsas och visas inte i listan. Raden med id " + saved.id.text()
                  + " i tabellen customer kan inte läsas: kolumnen isActive innehåller texten "
                    "”ja”, men Varnolt väntar sig ett tal.");
    EXPECT_FALSE(view.alert()->hasError());
    screenshot(&view, "customers-passed-over");
    EXPECT_EQ(testing::cutTexts(&view), QStringList{});
}

TEST_F(CustomersScreenTest, ContextMenuOffersEditOnlyOnARow)
{
    const Customer acme = customer("Acme AB", "556000-1234", "Malmö");
    company.database.save(acme);
    CustomersView view(company.database);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.customers().size() == 1; }));
    // An empty selection gives a menu without actions, not a null menu.
    EXPECT_TRUE(view.contextMenuFor({})->actions().isEmpty());
    QMenu* menu = view.contextMenuFor({acme.id});
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Redigera…"));
    menu->actions().front()->trigger();
    ASSERT_NE(view.editor(), nullptr);
    // Compares the whole customer, so the sheet must have taken over each compared field unchanged
    // and not just the right id.
    EXPECT_EQ(view.editor()->customer(), acme);
}

// Another program holds the books' write lock past the busy timeout: the sheet waits with its
// busy line and keeps turning, takes no keys meanwhile (read-only), says in Swedish that the books
// are busy, keeps what was typed before and stores it with what is typed after when tried again.
TEST_F(CustomersScreenTest, ASaveThatOutwaitsAnotherProgramKeepsWhatWasTyped)
{
    CustomersView view(company.database);
    view.show();
    view.performNewItem();
    CustomerEditor* editor = view.editor();
    ASSERT_NE(editor, nullptr);
    type(editor->field(QStringLiteral("Namn")), QStringLiteral("Acme AB"));
    {
        // The lock lasts as long as this block. The first save has to fail inside it, and the
        // second is made after it, when the books are free again.
        testing::HeldWrite held(company.databaseFile());
        // Counts turns of the event loop. A save that blocked the interface thread would stop the
        // ticks, so more than three of them while the busy line shows proves that the window stays
        // alive.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        editor->saveButton()->click();
        const auto busyLines = editor->findChildren<LoadingState*>();
        ASSERT_EQ(busyLines.size(), 1);
        EXPECT_EQ(busyLines.front()->text(), QStringLiteral("Sparar kunden…"));
        ASSERT_TRUE(waitFor([&] { return ticks > 3 && busyLines.front()->isVisible(); }));
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        EXPECT_FALSE(editor->cancelButton()->isEnabled());
        // Escape while it waits closes nothing.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_TRUE(editor->isVisible());
        // The form is read-only meanwhile: what is typed now could not be in what is stored.
        QTest::keyClicks(editor->field(QStringLiteral("Ort")), QStringLiteral("Lund"));
        EXPECT_EQ(editor->field(QStringLiteral("Ort"))->text(), QString());
        // The error comes only when the database gives up waiting for the lock, hence the longer
        // limit.
        ASSERT_TRUE(waitFor([&] { return editor->alert()->hasError(); }, 30000));
        EXPECT_EQ(editor->alert()->box()->text(),
                  QStringLiteral("Databasen används just nu av ett annat program. Vänta en stund "
                                 "och försök igen."));
        EXPECT_FALSE(busyLines.front()->isVisible());
        editor->alert()->clear();
    }
    // The same sheet must still be open after the failure; a new one would have lost the typed
    // name.
    ASSERT_EQ(view.editor(), editor);
    EXPECT_EQ(editor->field(QStringLiteral("Namn"))->text(), QStringLiteral("Acme AB"));
    // The failed attempt must leave nothing behind, or the second save could end with two
    // customers.
    EXPECT_TRUE(company.database.observeCustomers().current().empty());
    // Typable again once the write has settled.
    QTest::keyClicks(editor->field(QStringLiteral("Ort")), QStringLiteral("Lund"));
    EXPECT_EQ(editor->field(QStringLiteral("Ort"))->text(), QStringLiteral("Lund"));

    QPointer<CustomerEditor> guard(editor);
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    const auto stored = company.database.observeCustomers().current();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Acme AB");
    EXPECT_EQ(stored[0].city, "Lund");
}

TEST(CustomerEditorTest, FailedSaveKeepsTheSheetOpenWithTheFinishedWorkingCopy)
{
    // The save function throws, and the editor must turn that into an alert instead of letting it
    // escape. The count shows that it was not called again by itself.
    int calls = 0;
    CustomerEditor editor(
        std::nullopt,
        [&](const Customer&) {
            ++calls;
            throw std::runtime_error("Disken är full.");
        },
        {},
        nullptr);
    editor.show();
    type(editor.field(QStringLiteral("Namn")), QStringLiteral(" Acme "));
    editor.ownTermsSwitch()->setChecked(true);
    editor.save();
    ASSERT_TRUE(waitFor([&] { return editor.alert()->hasError(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(editor.isVisible());
    // The field now holds the trimmed name, not " Acme " as typed: the cleaned customer that was
    // sent to be saved is also what the form goes on with. The 30 days come from the switch in the
    // same way.
    EXPECT_EQ(editor.field(QStringLiteral("Namn"))->text(), QStringLiteral("Acme"));
    EXPECT_EQ(editor.customer().paymentTermsDays, 30);
    EXPECT_TRUE(editor.saveButton()->isEnabled());
}

// Terms stored from outside may lie beyond the stepper's range; the stepper shows the nearest end
// of it, never a wrapped number, and the stored terms stay as they were until the user changes
// them.
TEST(CustomerEditorTest, StoredTermsOutsideTheStepperShowItsNearestEnd)
{
    // The two large numbers are chosen for what a cut to 32 bits would make of them: 4294967326
    // would become 30 and -4294967291 would become 5, both believable terms. Clamping before
    // narrowing gives 120 and 0 instead.
    const struct
    {
        std::int64_t stored;
        int shown;
    } cases[] = {{45, 45},
                 {500, 120},
                 {(std::int64_t{1} << 32) + 30, 120},
                 {-(std::int64_t{1} << 32) + 5, 0}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Customer stored;
        stored.name = "Acme";
        stored.paymentTermsDays = c.stored;
        CustomerEditor editor(
            stored, [](const Customer&) {}, {}, nullptr);
        EXPECT_EQ(editor.termsStepper()->value(), c.shown);
        // Showing a clamped number must not count as an edit, or opening and saving a customer
        // would quietly replace the stored terms.
        EXPECT_EQ(editor.customer().paymentTermsDays, c.stored);
    }
}

} // namespace
} // namespace varnolt
