/*
 * Drives the supplier bill screen with keys, clicks and dropped files, and checks the outcome in
 * its widgets and in the company database. The fixture makes the view on request, so a test can
 * store bills first, and it wraps the context's voucher editor hook to keep the request and the
 * opened editor. Saving, importing, deleting and posting finish through the event loop, so the
 * tests wait for a condition with waitFor() instead of reading the result straight after a click.
 * One test runs those four writes while another program holds the database's write lock.
 */
#include "features/SupplierBills/SupplierBillsView.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "database/internal/sqlite/Connection.h"
#include "features/SupplierBills/SupplierBillEditor.h"
#include "features/Vouchers/TemplatePanel.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VoucherWidgets.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/AccountField.h"
#include "ui/DayEdit.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/PassedOverLine.h"

namespace varnolt {
namespace {

using testing::buttonNamed;
using testing::CompanyFixture;
using testing::day;
using testing::openBox;
using testing::screenshot;
using testing::showsBusyLine;
using testing::typeAmount;
using testing::waitFor;

// Sends the two events of a drop by hand: the target must accept the drag entering it before the
// drop is sent. sendEvent() returns only when the event has been handled, so the mime data can
// live on the stack. A failed ASSERT here leaves this function, not the calling test.
void drop(QWidget* target, const std::vector<std::filesystem::path>& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    // The URLs keep the order of the files, and a path need not exist, which lets a test drop a
    // missing file.
    for (const auto& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    mime.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    EXPECT_TRUE(event.isAccepted());
}

// The members are destroyed in reverse order, so the view goes before the context it was made
// from, and the context before the company database it refers to. Keep that order when adding
// members.
class SupplierBillsViewTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    WindowContext context{company.database};
    // What the view last asked the voucher editor to open with; empty until a payment is started.
    std::optional<VoucherEditorRequest> lastRequest;
    // Turns null once the editor is deleted, which is how the tests see that posting has closed
    // it.
    QPointer<VoucherEditor> voucherEditor;
    std::unique_ptr<SupplierBillsView> view;
    // The last view made showed its busy bar, not its empty state, when it was first shown.
    bool loadingWhenShown = false;

    SupplierBillsViewTest()
    {
        context.legalForm = LegalForm::limitedCompany;
        // The real editor is still opened; the hook only records on the way. It captures this, so
        // the context must not be used after the fixture is gone.
        context.voucherEditor =
            [this](const WindowContext& ctx, VoucherEditorRequest request, QWidget* parent) {
                // Copied before the request is moved into the call below.
                lastRequest = request;
                auto* sheet = openVoucherEditorSheet(ctx, std::move(request), parent);
                voucherEditor = sheet;
                return static_cast<QDialog*>(sheet);
            };
    }

    // Without an argument the view gets the company's own year. A second call would replace the
    // view and leave earlier references to it dangling.
    SupplierBillsView& makeView(std::optional<FiscalYear> year = std::nullopt)
    {
        view = std::make_unique<SupplierBillsView>(context, year.value_or(company.year));
        view->resize(1100, 640);
        view->show();
        // Before its first delivery, which comes through the event loop.
        loadingWhenShown = view->showsLoading() && !view->emptyState()->isVisible();
        // Lets the first delivery begin, but the tests still wait for the rows they need.
        QCoreApplication::processEvents();
        return *view;
    }

    std::filesystem::path writeFile(const char* name, const std::string& content)
    {
        const auto path = company.folder / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on return. Binary mode keeps the bytes as given, which matters where the same
        // content must be recognised again.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Writes straight to the database, past the editor and its checks. The amount is in whole
    // kronor, and the returned copy holds the id that tests select by.
    SupplierBill storeBill(std::string supplier,
                           std::string_view due,
                           std::int64_t kronor,
                           std::optional<Uuid> attachmentId = std::nullopt)
    {
        SupplierBill bill;
        bill.id = Uuid::random();
        bill.supplier = std::move(supplier);
        bill.invoiceNumber = "4711";
        bill.invoiceDate = day("2025-03-01");
        bill.dueDate = day(due);
        bill.amount = Money::kronor(kronor);
        bill.attachmentId = attachmentId;
        bill.createdAt = company.clock.now();
        company.database.save(bill);
        return bill;
    }

    // Reads the inbox from the database and not from a widget, so it shows what was really stored.
    std::vector<Uuid> inboxIds() const
    {
        std::vector<Uuid> ids;
        for (const auto& attachment : company.database.observeInbox().current())
            ids.push_back(attachment.id);
        return ids;
    }

    // The text as the table shows it. The tests read the supplier in column 0, the due date in 2,
    // the amount in 3 and the payment state in 4.
    QString cell(int row, int column) const
    {
        return view->table()->model()->index(row, column).data().toString();
    }
};

// Follows one bill from the empty list through the editor to the list and the detail pane, then
// adds a row whose date cannot be read.
TEST_F(SupplierBillsViewTest, ANewBillIsRegisteredFromCtrlNAndListedUnpaid)
{
    makeView();
    ASSERT_TRUE(view->newItem());
    EXPECT_EQ(view->newItem()->title, QStringLiteral("Ny leverantörsfaktura"));
    // "Inga leverantörsfakturor" only once the bills have been read.
    EXPECT_TRUE(loadingWhenShown);
    ASSERT_TRUE(waitFor([&] { return view->emptyState()->isVisible(); }));
    EXPECT_FALSE(view->showsLoading());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Inga leverantörsfakturor"));
    EXPECT_EQ(view->emptyState()->description(),
              QStringLiteral("Lägg in fakturor du ska betala med Ctrl+N."));
    EXPECT_FALSE(view->showsDetail());

    // Runs the new item action directly instead of sending the shortcut.
    view->performNewItem();
    SupplierBillEditor* editor = view->editor();
    ASSERT_TRUE(editor);
    // The test clock stands at 15 March, and the due date is proposed 30 days later.
    EXPECT_EQ(editor->invoiceDateField()->day(), day("2025-03-15"));
    EXPECT_EQ(editor->dueDateField()->day(), day("2025-04-14"));
    EXPECT_TRUE(editor->amountField()->text().isEmpty());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->showsPlaceholder());

    // "Spara" follows the supplier and the amount, nothing else.
    const struct
    {
        const char* supplier;
        const char* amount;
        bool enabled;
    } cases[] = {
        {"", "100", false},
        {"   ", "100", false},
        {"E", "", false},
        {"E", "0", false},
        {"E", "-5", false},
        {"E", "abc", false},
        {"E", "0,01", true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.supplier) + " / " + c.amount);
        // All rows use the same editor, so the supplier must be cleared first: keyClicks() adds to
        // what is there, while setText() replaces the amount.
        editor->supplierField()->clear();
        QTest::keyClicks(editor->supplierField(), QString::fromUtf8(c.supplier));
        editor->amountField()->setText(QString::fromUtf8(c.amount));
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.enabled);
    }

    editor->supplierField()->clear();
    // The spaces around the name are typed on purpose, to show that the text is not trimmed when
    // it is saved.
    QTest::keyClicks(editor->supplierField(), QStringLiteral(" Elbolaget AB "));
    QTest::keyClicks(editor->invoiceNumberField(), QStringLiteral("4711"));
    editor->amountField()->setText(QStringLiteral("1250"));
    QTest::keyClicks(editor->paymentDetailsField(), QStringLiteral("5555-1234"));
    screenshot(editor, "editor-new");
    // Return in a field saves.
    testing::pressReturn(editor->paymentDetailsField());
    // The editor is gone from here on, so the raw pointer to it must not be used again.
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    // The list is updated separately from the closing of the editor, hence a wait of its own.
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    const SupplierBill stored = view->bills().front();
    EXPECT_EQ(stored.supplier, " Elbolaget AB ") << "texts are stored as typed";
    EXPECT_EQ(stored.amount, Money::kronor(1250));
    EXPECT_EQ(stored.createdAt, company.clock.now());
    EXPECT_EQ(cell(0, 2), QStringLiteral("2025-04-14"));
    // The thousands are separated by a no-break space, so a comparison with an ordinary space
    // would fail.
    EXPECT_EQ(cell(0, 3), QStringLiteral("1\u00a0250,00"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("Obetald"));

    view->select(stored.id);
    ASSERT_TRUE(view->showsDetail());
    EXPECT_FALSE(view->showsDocument());
    // Two spaces before "faktura": the one typed at the end of the name and the one that joins the
    // parts.
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral(" Elbolaget AB  faktura 4711")));
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Betala till 5555-1234")));
    EXPECT_TRUE(
        view->detailTexts().contains(QStringLiteral("1\u00a0250,00 kr · förfaller 2025-04-14")));
    screenshot(view.get(), "list");
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});

    // A bill another program wrote in a form this one does not read is named under the list, and
    // the rest is listed.
    EXPECT_FALSE(view->passedOverLine()->isVisible());
    const SupplierBill foreign = storeBill("Annan AB", "2025-04-30", 300);
    // The bill is first stored in the normal way, then its date is overwritten with raw SQL over a
    // separate connection, which gets past the types that would otherwise allow only a real date.
    sqlite::Connection::open(company.databaseFile())
        .execute("UPDATE supplierBill SET dueDate = '30/04/2025' WHERE id = ?", foreign.id);
    // A write over another connection is not noticed by itself; this makes the database read again
    // and pass the result on to the view.
    company.database.refreshAfterExternalChange();
    ASSERT_TRUE(waitFor([&] { return view->passedOverLine()->isVisible(); }));
    EXPECT_EQ(view->table()->model()->rowCount(), 1);
    EXPECT_EQ(view->passedOverLine()->text().toStdString(),
              "En rad kunde inte läsas och visas inte i listan. Raden med id " + foreign.id.text()
                  + " i tabellen supplierBill kan inte läsas: kolumnen dueDate innehåller texten "
                    "”30/04/2025”, men Varnolt väntar sig ett datum (ÅÅÅÅ-MM-DD).");
    // An unreadable row is reported in its own line and does not raise the error alert.
    EXPECT_FALSE(view->alert()->hasError());
}

// What was typed into a bill goes only with an answer; "Spara" is offered while the bill can be
// saved (a supplier and an amount), and stores it.
TEST_F(SupplierBillsViewTest, TypedBillIsNeverClosedWithoutAQuestion)
{
    makeView();
    view->resize(1200, 760);
    // The editor is deleted when it closes, and QPointer makes that visible as null.
    QPointer<SupplierBillEditor> editor = view->edit(std::nullopt);
    editor->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor.isNull(); })) << "nothing typed: no question";

    editor = view->edit(std::nullopt);
    QTest::keyClicks(editor->supplierField(), QStringLiteral("Elbolaget AB"));
    editor->cancelButton()->click();
    QMessageBox* question = openBox(editor);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QStringLiteral("Spara leverantörsfakturan?"));
    EXPECT_FALSE(buttonNamed(question, QStringLiteral("Spara"))) << "no amount: cannot be saved";
    // "Avbryt" answers the question, not the sheet: the editor stays open with what was typed.
    buttonNamed(question, QStringLiteral("Avbryt"))->click();
    EXPECT_TRUE(editor->isVisible());

    // The amount being typed counts, before the field is left.
    editor->amountField()->setFocus();
    QTest::keyClicks(editor->amountField(), QStringLiteral("1250"));
    // Closing the window itself must lead to the same question as the cancel button. "Spara" is
    // now offered, since the bill has both a supplier and an amount.
    editor->close();
    question = openBox(editor);
    ASSERT_TRUE(question);
    screenshot(question, "editor-unsaved-question");
    buttonNamed(question, QStringLiteral("Spara"))->click();
    ASSERT_TRUE(waitFor([&] { return editor.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    EXPECT_EQ(view->bills().front().amount, Money::kronor(1250));
}

// Takes an overdue bill through its payment, then tries to delete it and to change it, and expects
// the database to refuse both.
TEST_F(SupplierBillsViewTest, APaymentIsPostedThroughTheVoucherEditorAndThenTheBillIsFinal)
{
    const auto document =
        company.database.importAttachment(writeFile("faktura.txt", "Elbolaget faktura 4711"));
    // Due on 10 March with the clock at 15 March, so the state shown is overdue.
    const SupplierBill bill = storeBill("Elbolaget AB", "2025-03-10", 1250, document.attachment.id);
    makeView();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    EXPECT_EQ(cell(0, 4), QStringLiteral("Förfallen"));
    view->select(bill.id);
    // The document is loaded after the selection, so it is waited for.
    ASSERT_TRUE(waitFor([&] { return view->showsDocument(); }));

    // The caller owns the returned menu; for a paid bill the function returns null, as checked
    // further down.
    std::unique_ptr<QMenu> menu(view->contextMenuFor(view->table()->model()->index(0, 0)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Bokför betalning…"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Redigera…"));

    view->detailButton(QStringLiteral("Bokför betalning…"))->click();
    ASSERT_TRUE(voucherEditor);
    ASSERT_TRUE(lastRequest);
    // The view asks for an editor without the draft choice and passes the bill's amount, its
    // document and today's date along.
    EXPECT_FALSE(lastRequest->allowsDraft);
    EXPECT_EQ(lastRequest->templateAmountValue, Money::kronor(1250));
    ASSERT_TRUE(lastRequest->original);
    EXPECT_EQ(lastRequest->original->voucher.date, day("2025-03-15"));
    ASSERT_EQ(lastRequest->original->attachments.size(), 1u);
    EXPECT_EQ(voucherEditor->textField()->text(), QStringLiteral("Elbolaget AB faktura 4711"));
    EXPECT_EQ(voucherEditor->counterpartyField()->text(), QStringLiteral("Elbolaget AB"));
    const auto& rows = voucherEditor->rows();
    // Two rows that balance, 1250 in debit on the first and 1250 in credit on the second, so that
    // the voucher can be posted.
    QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("5010"));
    typeAmount(rows[0].debit, QStringLiteral("1250"));
    QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
    typeAmount(rows[1].credit, QStringLiteral("1250"));
    voucherEditor->postButton()->click();
    // If posting is refused the test stops with the reason from the box, instead of running into a
    // timeout without one.
    if (QMessageBox* refusal = openBox(voucherEditor))
        FAIL() << refusal->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return !voucherEditor; }));
    // The editor closing and the list showing the new state are separate events, each with its own
    // wait.
    ASSERT_TRUE(waitFor([&] { return cell(0, 4) == QStringLiteral("Betald"); }));
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Betald och bokförd")));
    EXPECT_FALSE(view->detailButton(QStringLiteral("Ta bort")));
    EXPECT_EQ(view->contextMenuFor(view->table()->model()->index(0, 0)), nullptr);
    screenshot(view.get(), "paid");

    // The database keeps a paid bill: the alert shows the trigger's text alone.
    view->confirmDelete();
    QMessageBox* confirm = openBox(view.get());
    ASSERT_TRUE(confirm);
    buttonNamed(confirm, QStringLiteral("Ta bort"))->click();
    ASSERT_TRUE(waitFor([&] { return view->alert()->hasError(); }));
    EXPECT_EQ(view->alert()->box()->text(),
              QStringLiteral("En betald leverantörsfaktura kan inte tas bort."));
    view->alert()->clear();
    EXPECT_EQ(view->bills().size(), 1u);

    // An editor opened before the payment cannot change the paid bill.
    SupplierBillEditor editor(bill, company.database, [&](const SupplierBill& changed) {
        company.database.save(changed);
    });
    editor.show();
    editor.saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return editor.alert()->hasError(); }));
    EXPECT_EQ(editor.alert()->box()->text(),
              QStringLiteral("En betald leverantörsfaktura kan inte ändras."));
    EXPECT_TRUE(editor.isVisible());
}

TEST_F(SupplierBillsViewTest, DeletingAnUnpaidBillReturnsItsDocumentToTheInbox)
{
    // Imported and then tied to the bill, which takes the document out of the inbox; the empty
    // inbox below confirms the starting point.
    const auto document = company.database.importAttachment(writeFile("hyra.txt", "Hyra april"));
    const SupplierBill bill =
        storeBill("Fastighets AB", "2025-04-30", 9000, document.attachment.id);
    storeBill("Tele AB", "2025-04-01", 300);
    EXPECT_TRUE(inboxIds().empty());
    // The same year with only its status changed to closed, to see that paying is disabled while
    // deleting still works.
    makeView(FiscalYear{
        company.year.id, company.year.start, company.year.end, FiscalYearStatus::closed});
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 2; }));
    // "Tele AB" was stored last but is due on 1 April, ahead of 30 April.
    EXPECT_EQ(cell(0, 0), QStringLiteral("Tele AB")) << "by due date";
    view->select(bill.id);
    EXPECT_FALSE(view->detailButton(QStringLiteral("Bokför betalning…"))->isEnabled())
        << "the year is closed";

    view->detailButton(QStringLiteral("Ta bort"))->click();
    QMessageBox* confirm = openBox(view.get());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Ta bort leverantörsfakturan?"));
    EXPECT_EQ(confirm->informativeText(), QStringLiteral("Underlaget går tillbaka till inkorgen."));
    buttonNamed(confirm, QStringLiteral("Avbryt"))->click();
    // Declining the question leaves both bills in the database.
    EXPECT_EQ(company.database.observeSupplierBills().current().size(), 2u);

    view->detailButton(QStringLiteral("Ta bort"))->click();
    buttonNamed(openBox(view.get()), QStringLiteral("Ta bort"))->click();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 1; }));
    EXPECT_FALSE(view->showsDetail()) << "the selection points at nothing";
    // Compares the whole list, so the document must be back exactly once and with nothing beside
    // it.
    EXPECT_EQ(inboxIds(), std::vector<Uuid>{document.attachment.id});
}

TEST_F(SupplierBillsViewTest, DroppedFilesAreImportedInOrderUntilOneCannotBeRead)
{
    makeView();
    SupplierBillEditor* editor = view->edit(std::nullopt);
    const auto first = writeFile("första.txt", "ett");
    const auto second = writeFile("andra.txt", "två");
    // Both files end up in the inbox, but only the first becomes the bill's document.
    drop(editor, {first, second});
    ASSERT_TRUE(waitFor([&] { return editor->current().has_value(); }));
    EXPECT_EQ(editor->current()->originalFilename, "första.txt");
    EXPECT_EQ(editor->documentName()->text(), QStringLiteral("första.txt"));
    EXPECT_FALSE(editor->showsPlaceholder());
    ASSERT_TRUE(waitFor([&] { return editor->inbox().size() == 2; }));
    // Kept to recognise the document when the same content is dropped again.
    const Uuid firstId = editor->current()->id;

    // Three files, the second missing: the first stays, the third is never read.
    editor->detachDocument();
    const auto third = writeFile("tredje.txt", "tre");
    const auto fourth = writeFile("fjärde.txt", "fyra");
    drop(editor, {third, company.folder / "saknas.pdf", fourth});
    ASSERT_TRUE(waitFor([&] { return editor->alert()->hasError(); }));
    EXPECT_TRUE(editor->alert()->box()->text().contains(QStringLiteral("saknas.pdf")));
    EXPECT_FALSE(editor->current()) << "the bill's document is unchanged";
    // Two documents from the first drop and "tredje.txt" from this one make three.
    ASSERT_TRUE(waitFor([&] { return editor->inbox().size() == 3; }));
    for (const auto& attachment : editor->inbox())
        EXPECT_NE(attachment.originalFilename, "fjärde.txt");
    editor->alert()->clear();

    // The same bytes again: the stored document, no second copy.
    drop(editor, {writeFile("kopia.txt", "ett")});
    ASSERT_TRUE(waitFor([&] { return editor->current().has_value(); }));
    EXPECT_EQ(editor->current()->id, firstId);

    QTest::keyClicks(editor->supplierField(), QStringLiteral("Elbolaget AB"));
    editor->amountField()->setText(QStringLiteral("100"));
    screenshot(editor, "editor-document");
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !view->editor(); }));
    // Of the three documents in the inbox one now belongs to the saved bill, which leaves two.
    ASSERT_TRUE(waitFor([&] { return inboxIds().size() == 2; }));
    const auto inbox = inboxIds();
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), firstId), 0);
    EXPECT_EQ(company.database.observeSupplierBills().current().front().attachmentId, firstId);
}

// Another program holds the books' write lock: each write the screen starts waits off the main
// thread with its busy line shown and its action disabled, what is typed meanwhile is kept, and
// the write lands once the lock goes.
TEST_F(SupplierBillsViewTest, EveryWriteWaitsForAnotherProgramWithoutHoldingTheWindow)
{
    const SupplierBill tele = storeBill("Tele AB", "2025-04-01", 300);
    const SupplierBill water = storeBill("Vatten AB", "2025-04-10", 800);
    makeView();
    ASSERT_TRUE(waitFor([&] { return view->bills().size() == 2; }));
    // The first two cases share this editor: the import fills in the document and the supplier,
    // and the save then closes it.
    QPointer<SupplierBillEditor> editor = view->edit(std::nullopt);
    // Looks a bill up by supplier in the database, so a case can tell that its write has landed
    // there and not just on the screen.
    const auto stored = [&](const std::string& supplier) -> std::optional<SupplierBill> {
        for (const SupplierBill& bill : company.database.observeSupplierBills().current())
            if (bill.supplier == supplier)
                return bill;
        return std::nullopt;
    };

    // One write to run against the lock. The cases build on each other and must keep their order:
    // the save needs the supplier typed during the import, and each later one finds the screen as
    // the one before left it.
    struct Case
    {
        const char* name;
        // Starts the write; returns whether the screen shows it running with its action waiting.
        std::function<std::function<bool()>()> start;
        // A field typed into while the write waits, or null.
        std::function<QLineEdit*()> typedInto;
        // True once the write is stored and the screen is no longer busy with it or the editor has
        // closed.
        std::function<bool()> landed;
    };

    const Case cases[] = {
        {"Underlag",
         [&]() -> std::function<bool()> {
             drop(editor, {writeFile("el.txt", "el")});
             return [&] {
                 return showsBusyLine(editor) && !editor->documentMenuButton()->isEnabled()
                        && !editor->saveButton()->isEnabled();
             };
         },
         [&] { return editor->supplierField(); },
         [&] {
             return editor->current().has_value() && !editor->isBusy();
         }},
        {"Spara",
         [&]() -> std::function<bool()> {
             editor->amountField()->setText(QStringLiteral("1250"));
             editor->saveButton()->click();
             return [&] {
                 return showsBusyLine(editor) && !editor->saveButton()->isEnabled()
                        && !editor->cancelButton()->isEnabled();
             };
         },
         [] { return nullptr; },
         [&] {
             return editor.isNull() && stored("Elbolaget AB").has_value();
         }},
        {"Ta bort",
         [&]() -> std::function<bool()> {
             // The detail buttons act on the selected bill, so it is selected first.
             view->select(tele.id);
             view->detailButton(QStringLiteral("Ta bort"))->click();
             buttonNamed(openBox(view.get()), QStringLiteral("Ta bort"))->click();
             return [&] {
                 return view->isDeleting() && showsBusyLine(view.get())
                        && !view->detailButton(QStringLiteral("Ta bort"))->isEnabled()
                        && !view->detailButton(QStringLiteral("Redigera…"))->isEnabled();
             };
         },
         [] { return nullptr; },
         [&] {
             return !stored("Tele AB") && !view->isDeleting();
         }},
        {"Bokför betalning…",
         [&]() -> std::function<bool()> {
             view->select(water.id);
             view->detailButton(QStringLiteral("Bokför betalning…"))->click();
             // Both rows get 800, the amount of the bill, so the voucher balances and posting is
             // not refused.
             const auto& rows = voucherEditor->rows();
             QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("2440"));
             typeAmount(rows[0].debit, QStringLiteral("800"));
             QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
             typeAmount(rows[1].credit, QStringLiteral("800"));
             voucherEditor->postButton()->click();
             return [&] {
                 return showsBusyLine(voucherEditor) && !voucherEditor->postButton()->isEnabled();
             };
         },
         [] { return nullptr; },
         [&] {
             return voucherEditor.isNull() && stored("Vatten AB")->isPaid();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal failure in the helper only leaves the helper, so it is checked here to stop the
        // test before a later case builds on a write that never landed.
        ASSERT_NO_FATAL_FAILURE(
            testing::writeBehindAnotherProgram(company.databaseFile(), c.start, c.landed, [&] {
                // Runs while the write is waiting. Just the import case gives a field; the others
                // return null and type nothing.
                if (QLineEdit* field = c.typedInto()) {
                    QTest::keyClicks(field, QStringLiteral("Elbolaget AB"));
                    EXPECT_EQ(field->text(), QStringLiteral("Elbolaget AB"));
                }
            }));
    }
    // The supplier typed while the document was imported is in the stored bill.
    EXPECT_EQ(stored("Elbolaget AB")->amount, Money::kronor(1250));
    // Shows that the document imported in the first case was saved along with the bill in the
    // second.
    EXPECT_TRUE(stored("Elbolaget AB")->attachmentId.has_value());
}

// Builds the editors directly, without the view, for one bill whose document exists and one whose
// document does not.
TEST_F(SupplierBillsViewTest, AnOpenedBillShowsItsDocumentAndKeepsAMissingOne)
{
    const auto document = company.database.importAttachment(writeFile("el.txt", "el"));
    const SupplierBill withDocument =
        storeBill("Elbolaget AB", "2025-04-30", 500, document.attachment.id);
    // A copy with the same id as the stored bill; its new attachment id and amount exist only in
    // memory.
    SupplierBill lost = withDocument;
    lost.attachmentId = Uuid::random(); // no such document
    lost.amount = Money::kronor(700);

    SupplierBillEditor opened(withDocument, company.database, [](const SupplierBill&) {});
    opened.show();
    ASSERT_TRUE(waitFor([&] { return opened.current().has_value(); }));
    EXPECT_EQ(opened.current()->id, document.attachment.id);

    std::optional<SupplierBill> saved;
    // The handler only keeps what the editor hands over, so the result can be compared without
    // storing it.
    SupplierBillEditor missing(
        lost, company.database, [&](const SupplierBill& bill) { saved = bill; });
    missing.show();
    // Nothing appears on the screen for a document that is not found, so there is no condition to
    // wait for; the test waits for the background work to end instead.
    ASSERT_TRUE(testing::waitForBackgroundWork());
    EXPECT_TRUE(missing.showsPlaceholder());
    missing.saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    // The bill keeps its reference to a document that could not be found, so opening and saving it
    // does not break the link. The id, creation time and amount must also come through unchanged.
    EXPECT_EQ(saved->attachmentId, lost.attachmentId);
    EXPECT_EQ(saved->id, lost.id);
    EXPECT_EQ(saved->createdAt, lost.createdAt);
    EXPECT_EQ(saved->amount, Money::kronor(700));
}

} // namespace
} // namespace varnolt
