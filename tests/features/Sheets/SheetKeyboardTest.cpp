/*
 * Opens the app's sheets one by one and drives them with key presses alone, checking where Tab
 * takes the focus and which button Return presses. The fixture's sheets() pairs a name with a
 * function that builds the dialog, so a sheet is made, along with the data it needs, only when its
 * turn comes in a test's loop. unreachedByTab() records the widgets that get the focus while Tab
 * is pressed, then compares them with the buttons found in the widget tree. One test leaves that
 * table aside and compares the exact Tab order of the invoice editor. Focus exists only in an
 * active window, so activation is awaited before keys are sent.
 */
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "../Connections/ConnectionsFixture.h"
#include "features/Bank/BankImportSheet.h"
#include "features/Connections/PairingSheet.h"
#include "features/Connections/PhoneCameraSheet.h"
#include "features/Customers/CustomerEditor.h"
#include "features/Invoices/InvoiceEditor.h"
#include "features/Invoices/PaymentSheet.h"
#include "features/Invoices/ReminderSheet.h"
#include "features/Settings/AccountEditor.h"
#include "features/Settings/OpeningBalancesEditor.h"
#include "features/Settings/TemplateEditor.h"
#include "features/SupplierBills/SupplierBillEditor.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/YearEnd/AssetEditor.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"

namespace varnolt {
namespace {

using testing::day;

// A button the keyboard reaches through the widget it belongs to (a field's clear button, a date
// field's arrows, a tab bar's scroll buttons) is that widget's business, not the sheet's.
bool partOfAnotherWidget(const QWidget* button, const QWidget* sheet)
{
    // The walk starts at the parent, so the button's own type plays no part, and it ends at the
    // sheet or at a widget without a parent.
    for (const QWidget* w = button->parentWidget(); w && w != sheet; w = w->parentWidget()) {
        // qobject_cast also matches subclasses, so a date field counts as a QAbstractSpinBox and a
        // table as a QAbstractItemView.
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
            || qobject_cast<const QComboBox*>(w) || qobject_cast<const QCalendarWidget*>(w)
            || qobject_cast<const QTabBar*>(w) || qobject_cast<const QAbstractItemView*>(w))
            return true;
    }
    return false;
}

// Gives a failure something readable to print: an icon-only tool button has no text and is then
// known by its accessible name or tooltip. The class name comes last and is never empty, so an
// unreached button cannot show up as a blank entry.
QString nameOf(const QAbstractButton* button)
{
    for (const QString& name :
         {button->text(), button->accessibleName(), button->toolTip(), button->objectName()})
        if (!name.isEmpty())
            return name;
    return QString::fromLatin1(button->metaObject()->className());
}

// Walks the sheet by Tab from its first focus, as far as it goes, and returns every enabled
// button, check box and tool button it never reached; a field that keeps the focus through many
// presses of Tab is a trap and named as such.
QStringList unreachedByTab(QDialog& sheet)
{
    sheet.show();
    sheet.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Work started by opening the sheet may still change what is enabled, so the walk starts after
    // it has finished.
    EXPECT_TRUE(testing::waitForBackgroundWork());
    // A sheet that opens with no focus of its own gets one Tab, which brings the focus to its
    // first widget. Without it the loop below would stop at once and report every button.
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != &sheet)
        QTest::keyClick(&sheet, Qt::Key_Tab);
    QStringList found;
    std::set<const QWidget*> reached;
    const QWidget* previous = nullptr;
    int sameFocus = 0;
    // Tab order is a ring and the loop does not stop on coming back to the first widget, so a
    // small sheet is walked round several times. The set absorbs the repeats, and 400 presses is
    // the limit.
    for (int step = 0; step < 400; ++step) {
        QWidget* now = QApplication::focusWidget();
        // When the focus is gone or has moved to another window the walk ends, and the buttons not
        // met by then are reported below.
        if (!now || now->window() != &sheet)
            break;
        reached.insert(now);
        // Counts presses in a row that did not move the focus: the first sight of a widget gives
        // 0, the next 1, so 60 is reached after sixty Tabs without effect. The margin leaves room
        // for a widget that uses some Tabs itself, as a table does when it steps between its
        // cells.
        sameFocus = now == previous ? sameFocus + 1 : 0;
        if (sameFocus == 60) {
            found << QStringLiteral("Tab stays in ")
                         + QString::fromLatin1(now->metaObject()->className()) + QLatin1Char(' ')
                         + now->accessibleName();
            break;
        }
        previous = now;
        // The key goes to the focused widget and not to the sheet, so a field that consumes Tab
        // itself gets the chance to do so and is found out.
        QTest::keyClick(now, Qt::Key_Tab);
    }
    // The search is recursive, so buttons inside nested panels and scroll areas are included.
    for (const QAbstractButton* button : sheet.findChildren<QAbstractButton*>()) {
        // Other kinds of button are left out, such as radio buttons, where the arrow keys move
        // within a group.
        const bool counts = qobject_cast<const QPushButton*>(button)
                            || qobject_cast<const QToolButton*>(button)
                            || qobject_cast<const QCheckBox*>(button);
        // A hidden or disabled button cannot take the focus, so missing it is no failure. The
        // window test drops buttons of a child dialog, which findChildren() also returns.
        if (!counts || !button->isVisible() || !button->isEnabled() || button->window() != &sheet
            || partOfAnotherWidget(button, &sheet))
            continue;
        if (!reached.count(button))
            found << nameOf(button);
    }
    return found;
}

// GoogleTest builds a new fixture for each test, so what one test stores is not seen by the next.
// Sheets opened within one test do share the company database and the connection session.
class SheetKeyboardTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company;
    // For the connection sheets, made when first asked for.
    std::unique_ptr<testing::ConnectionsFixture> connections;

    // The first call sets up the connections fixture with a company of its own, and later calls
    // return the same session. Anything done to that session therefore stays in force for the
    // sheets opened after it in the same test.
    CompanySession& session()
    {
        if (!connections) {
            connections = std::make_unique<testing::ConnectionsFixture>();
            connections->startSession(connections->setUpCompany("Alfa AB"));
        }
        return *connections->session;
    }

    // Runs before the fixture's members are destroyed, so background work finishes while the
    // database it may use still exists.
    void TearDown() override { EXPECT_TRUE(testing::waitForBackgroundWork()); }

    // A snapshot of the accounts at the time of the call; the sheets built from it do not share a
    // list.
    std::vector<Account> accounts() const { return company.database.observeAccounts().current(); }

    // An issued invoice of 1 000 kr for a customer with every field filled in.
    InvoiceSummary issuedInvoice()
    {
        Customer customer;
        customer.id = Uuid::random();
        customer.name = "Kund AB";
        customer.organizationNumber = "556000-0167";
        customer.postalCode = "211 22";
        customer.city = "Malmö";
        customer.email = "ekonomi@kund.se";
        // Customer and invoice get random ids, so each call adds a new pair and can be repeated
        // within a test.
        company.database.save(customer);
        InvoiceDetail detail;
        // The invoice starts as a draft without a line. The line is tied to it by invoiceId below,
        // and both are saved together before the invoice is issued.
        detail.invoice = Invoice::forCustomer(Uuid::random(),
                                              std::nullopt,
                                              InvoiceStatus::draft,
                                              std::nullopt,
                                              customer,
                                              company.company,
                                              day("2025-02-01"),
                                              std::nullopt,
                                              day("2025-03-03"),
                                              "",
                                              "",
                                              "",
                                              false,
                                              company.clock.now(),
                                              std::nullopt);
        InvoiceLine line;
        line.id = Uuid::random();
        line.invoiceId = detail.invoice.id;
        line.description = "Konsulttimmar";
        line.quantity = Quantity::one;
        line.unit = "st";
        line.unitPrice = Money::kronor(1000);
        line.vatCodeId = "MP1";
        detail.lines = {line};
        company.database.saveInvoiceDraft(detail);
        // Issuing works by id on what is stored, so the draft must be saved first. The summary is
        // read back afterwards to show the issued state.
        company.database.issueInvoice(detail.invoice.id);
        return *company.database.invoiceSummary(detail.invoice.id);
    }

    // One row of the table of sheets: a label for the failure trace and the way to build the
    // dialog.
    struct Sheet
    {
        const char* name;
        // Each call makes a new dialog and hands its ownership to the caller.
        std::function<std::unique_ptr<QDialog>()> open;
    };

    // Every sheet of the app, new and empty.
    std::vector<Sheet> sheets()
    {
        // The lambdas hold the fixture through this, so they must not outlive it, and nothing is
        // built until open() is called. Two tests loop over this list, so a sheet added here is
        // covered by both; the Return test requires it to have a push button with the text
        // "Avbryt".
        return {
            {"account",
             [&] {
                 // The handlers passed here and below do nothing or return an empty result, as the
                 // tests look at focus and signals and not at what is stored.
                 return std::make_unique<AccountEditor>(
                     std::nullopt, std::set<std::int64_t>{}, [](const Account&) {});
             }},
            {"template",
             [&] {
                 return std::make_unique<TemplateEditor>(
                     std::nullopt, accounts(), [](const BookingTemplate&) {});
             }},
            {"opening balances",
             [&] {
                 return std::make_unique<OpeningBalancesEditor>(company.database, company.year);
             }},
            {"customer",
             [&] {
                 return std::make_unique<CustomerEditor>(
                     std::nullopt, [](const Customer&) {}, [](const Customer&) {}, nullptr);
             }},
            {"supplier bill",
             [&] {
                 return std::make_unique<SupplierBillEditor>(
                     std::nullopt, company.database, [](const SupplierBill&) {});
             }},
            {"invoice",
             [&] {
                 return std::make_unique<InvoiceEditor>(
                     std::nullopt, company.company, company.database, IssueHandler{}, nullptr);
             }},
            {"payment",
             [&] {
                 // Opening this sheet stores a new issued invoice, due on 3 March, and the day
                 // passed in falls twelve days after that.
                 return std::make_unique<PaymentSheet>(
                     issuedInvoice(), day("2025-03-15"), [](Money, Day, std::int64_t) {});
             }},
            {"reminder",
             [&] {
                 return std::make_unique<ReminderSheet>(issuedInvoice(), company.database, nullptr);
             }},
            {"bank statement",
             [&] {
                 const auto file = company.folder / "utdrag.csv";
                 // readStatement() takes a path, so the statement is written to disk first: a
                 // header and one transaction of -4 500,00 with a balance of 5 500,00, in the
                 // Swedish number format.
                 testing::writeFile(file,
                                    "Bokföringsdag;Text;Belopp;Saldo\n"
                                    "2025-03-05;Hyra mars;-4 500,00;5 500,00\n");
                 return std::make_unique<BankImportSheet>(
                     readStatement(file.string()),
                     accounts(),
                     [](const std::string&, int, const BankStatementLayout&, bool) {
                         return BankStatementImport{};
                     });
             }},
            {"voucher",
             [&] {
                 return std::make_unique<VoucherEditor>(
                     VoucherEditorModel::Input{company.year,
                                               accounts(),
                                               std::nullopt,
                                               {},
                                               true,
                                               LegalForm::limitedCompany,
                                               {}},
                     company.database,
                     [](const VoucherDetail&, bool) {});
             }},
            // Filled, so that "Spara" is enabled: Return on a focused "Avbryt" once saved it.
            {"asset",
             [&] {
                 FixedAsset asset;
                 asset.id = Uuid::random();
                 asset.name = "Bandsåg";
                 asset.account = 1220;
                 asset.acquisitionDate = day("2025-01-10");
                 asset.cost = Money::kronor(50000);
                 asset.usefulLifeYears = 5;
                 return std::make_unique<AssetEditor>(
                     asset, [](const FixedAsset&) {}, company.clock);
             }},
            {"pairing",
             [&] {
                 // Either session() call may be evaluated first: the one that is creates the
                 // session and the other finds it.
                 return std::make_unique<PairingSheet>(session().relay(), session());
             }},
            // The relay off: "Slå på kvitton från telefonen" stands beside "Avbryt".
            {"phone camera",
             [&] {
                 return std::make_unique<PhoneCameraSheet>(&session());
             }},
            {"phone camera, relay on",
             [&] {
                 // Called for its side effect: connections is null until session() has run. The
                 // session is shared with the two rows above, so this row comes last; placed
                 // earlier, it would leave the relay connected for the row that wants it off.
                 session();
                 connections->connectRelay();
                 return std::make_unique<PhoneCameraSheet>(&session());
             }},
        };
    }
};

// Every sheet can be used without a mouse: Tab leaves each field (a multi-line one included) and
// reaches every button, so a keyboard alone can save, cancel or open any part of it.
TEST_F(SheetKeyboardTest, TabReachesEveryButtonOfEverySheet)
{
    for (const auto& s : sheets()) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<QDialog> sheet = s.open();
        // Comparing with an empty list makes a failure print the names of the missed buttons.
        EXPECT_EQ(unreachedByTab(*sheet), QStringList{});
        // A sheet that deletes itself on close only has that deletion queued here. The unique_ptr
        // deletes it before the event loop runs again, and Qt then drops the queued deletion.
        sheet->close();
    }
}

// The invoice editor's rows come between its details and its buttons, each row's "Ta bort rad"
// included, the way they stand on the sheet.
TEST_F(SheetKeyboardTest, TheInvoiceEditorTabsThroughItsRowsBeforeItsButtons)
{
    InvoiceEditor editor(std::nullopt, company.company, company.database, IssueHandler{}, nullptr);
    // The line is added straight to the model, so reload() has to bring the rows on screen up to
    // date. The expected list below then holds two rows.
    editor.model().addLine();
    editor.reload();
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // The field is found by its placeholder and serves as the starting point: the first Tab from
    // it should land in the first row.
    QLineEdit* ourReference = nullptr;
    for (QLineEdit* field : editor.findChildren<QLineEdit*>())
        if (field->placeholderText() == QStringLiteral("Vår referens"))
            ourReference = field;
    ASSERT_NE(ourReference, nullptr);
    ourReference->setFocus();
    QStringList order;
    // Sixteen presses are enough for the expected order; the limit of 40 ends the loop if "Avbryt"
    // never gets the focus.
    for (int step = 0; step < 40; ++step) {
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        QTest::keyClick(now, Qt::Key_Tab);
        now = QApplication::focusWidget();
        // Being back at the start means that a whole round passed without meeting "Avbryt"; the
        // comparison below then fails on the list collected so far.
        if (!now || now == ourReference)
            break;
        const auto* field = qobject_cast<const QLineEdit*>(now);
        const auto* button = qobject_cast<const QAbstractButton*>(now);
        // A button goes by nameOf(), a line edit by its placeholder, and anything else, including
        // a line edit without a placeholder, by its accessible name.
        order << (button                                         ? nameOf(button)
                  : field && !field->placeholderText().isEmpty() ? field->placeholderText()
                                                                 : now->accessibleName());
        if (order.back() == QStringLiteral("Avbryt"))
            break;
    }
    // The same six stops for each of the two rows, then the four that follow the rows.
    const QStringList expected{QStringLiteral("Vara eller tjänst"),
                               QStringLiteral("Antal"),
                               QStringLiteral("Enhet"),
                               QStringLiteral("0,00"),
                               QStringLiteral("Moms"),
                               QStringLiteral("Ta bort rad"),
                               QStringLiteral("Vara eller tjänst"),
                               QStringLiteral("Antal"),
                               QStringLiteral("Enhet"),
                               QStringLiteral("0,00"),
                               QStringLiteral("Moms"),
                               QStringLiteral("Ta bort rad"),
                               QStringLiteral("Lägg till rad"),
                               QStringLiteral("Meddelande"),
                               QStringLiteral("Avrunda till hela kronor (öresavrundning)"),
                               QStringLiteral("Avbryt")};
    EXPECT_EQ(order, expected) << order.join(QStringLiteral(" → ")).toStdString();
}

// Return follows the desktop's rule in every sheet: it presses the focused button. So Return on a
// focused "Avbryt" closes the sheet and saves nothing, and in a field it presses the sheet's
// default button, never another.
TEST_F(SheetKeyboardTest, ReturnPressesTheFocusedButton)
{
    for (const auto& s : sheets()) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<QDialog> sheet = s.open();
        sheet->show();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        QPushButton* cancel = nullptr;
        QPushButton* defaultButton = nullptr;
        for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Avbryt"))
                cancel = button;
            // With two default buttons the last one found is kept, and the loop below reports the
            // other. A sheet without a default leaves this null and passes that loop.
            if (button->isDefault())
                defaultButton = button;
        }
        ASSERT_TRUE(cancel);
        // The sheet's own action stays the default shown while another button has the focus.
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            EXPECT_TRUE(button == defaultButton || !button->isDefault())
                << nameOf(button).toStdString();
        bool accepted = false;
        bool rejected = false;
        // Connected before the key press, since the signals come while it is being handled and the
        // flags are read directly after it.
        QObject::connect(sheet.get(), &QDialog::accepted, [&] { accepted = true; });
        QObject::connect(sheet.get(), &QDialog::rejected, [&] { rejected = true; });
        // Turns null when the dialog is deleted, which may happen during the wait below. The
        // unique_ptr cannot see that and would delete the dialog a second time, so it gives up its
        // pointer in that case.
        const QPointer<QDialog> open(sheet.get());
        testing::pressReturn(cancel);
        EXPECT_TRUE(rejected);
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(testing::waitForBackgroundWork());
        // A sheet that deletes itself once closed is gone already.
        if (!open)
            (void)sheet.release();
    }
}

} // namespace
} // namespace varnolt
