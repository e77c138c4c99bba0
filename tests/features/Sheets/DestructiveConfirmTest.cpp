/*
 * Opens a series of confirmations, one table row each, and presses Return in them to see which
 * button answers. A row gives the question, the label of the action button and a function that
 * builds the screen, opens the box over it and hands the screen to the loop. The loop then puts
 * the boxes through the same checks. The rows share one company database, so what one of them
 * stores is still there for the next.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "features/Attachments/AttachmentsView.h"
#include "features/Invoices/InvoiceDetailView.h"
#include "features/Invoices/InvoiceEditor.h"
#include "features/Settings/TemplateEditor.h"
#include "features/Settings/TemplatesView.h"
#include "features/SupplierBills/SupplierBillsView.h"
#include "features/Support/WindowContext.h"
#include "features/Vouchers/VoucherDetailView.h"
#include "features/YearEnd/AssetsView.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/MessageBox.h"

namespace varnolt {
namespace {

using testing::day;

// The screen at the window's default size, shown before it opens its confirmation, as in the app.
void showAtDefaultSize(QWidget& screen)
{
    screen.resize(1200, 760);
    screen.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&screen));
}

class DestructiveConfirmTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company;

    // Background work may still use the company's database, so it has to finish before the fixture
    // is destroyed.
    void TearDown() override { EXPECT_TRUE(testing::waitForBackgroundWork()); }

    // A saved invoice draft, as the invoice list hands it to its detail.
    InvoiceSummary invoiceDraft()
    {
        // Each call stores a new customer and a new draft under random ids, so several rows can
        // ask for one without clashing. The customer is saved first because the draft refers to
        // it.
        Customer customer;
        customer.id = Uuid::random();
        customer.name = "Kund AB";
        company.database.save(customer);
        InvoiceDetail detail;
        detail.invoice = Invoice::forCustomer(Uuid::random(),
                                              std::nullopt,
                                              InvoiceStatus::draft,
                                              std::nullopt,
                                              customer,
                                              company.company,
                                              day("2025-03-01"),
                                              std::nullopt,
                                              day("2025-03-31"),
                                              "",
                                              "",
                                              "",
                                              false,
                                              company.clock.now(),
                                              std::nullopt);
        company.database.saveInvoiceDraft(detail);
        // The dereference relies on the draft having just been saved.
        return *company.database.invoiceSummary(detail.invoice.id);
    }

    static InvoiceServices noHandoffs()
    {
        // Services that lead nowhere: mail is null, the save picker returns an empty optional, as
        // when nothing is chosen, and openUrl does nothing. They open no window that could take
        // the focus from the confirmation.
        InvoiceServices services;
        services.mail = nullptr;
        services.savePicker = [](QWidget*, const QString&, const QString&) {
            return std::optional<QString>();
        };
        services.openUrl = [](const QUrl&, const HandoffFailed&) {
        };
        return services;
    }
};

// Return never deletes, posts or issues by itself: in each confirmation of an action that destroys
// something or cannot be undone, "Avbryt" is the default and takes the focus as the box opens, and
// Return answers it. (Return on a focused action button presses it, as on the desktop: the kit's
// MessageBoxTest. Closing a year is checked on its own screen, which needs a year ready to close.)
TEST_F(DestructiveConfirmTest, ReturnAnswersAvbrytInEveryDestructiveConfirm)
{
    // Each case opens its confirmation over a screen it keeps alive in `screen`.
    using Opener = std::function<MessageBox*(std::unique_ptr<QWidget> & screen)>;
    // The voucher to correct, posted once.
    std::optional<Uuid> corrected;

    // The functions capture the fixture and the locals by reference, so they must run within this
    // test. Moving the unique_ptr into screen hands over the same widget, so the box fetched
    // before the move stays valid.
    const struct
    {
        const char* question;
        // Must match the button's label exactly; some labels name the thing to delete, as in "Ta
        // bort Dator".
        QString action;
        Opener open;
    } cases[] = {
        {"Ta bort inventarien?",
         QStringLiteral("Ta bort Dator"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<AssetsView>(company.database);
             showAtDefaultSize(*view);
             FixedAsset asset;
             // The asset is never stored: the question is built from the object handed in, and
             // Return cancels before a deletion could look for it.
             asset.id = Uuid::random();
             asset.name = "Dator";
             MessageBox* box = view->confirmDelete(asset);
             screen = std::move(view);
             return box;
         }},
        {"Ta bort utkastet?",
         QStringLiteral("Ta bort"),
         [&](std::unique_ptr<QWidget>& screen) {
             // No voucher is set on this view; the question opens without one.
             auto view = std::make_unique<VoucherDetailView>(company.database);
             showAtDefaultSize(*view);
             MessageBox* box = view->confirmDelete();
             screen = std::move(view);
             return box;
         }},
        {"Ta bort utkastet?",
         QStringLiteral("Ta bort"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<InvoiceDetailView>(company.database, noHandoffs());
             showAtDefaultSize(*view);
             // The summary gives the view a draft to act on. The question is then opened through
             // the button and not by a direct call, so the row covers the way from the click to
             // the box as well.
             view->setSummary(invoiceDraft(), {}, {}, {});
             view->action(QStringLiteral("Ta bort"))->click();
             MessageBox* box = view->confirmation();
             screen = std::move(view);
             return box;
         }},
        {"Bokför utkastet?",
         QStringLiteral("Bokför"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<VoucherDetailView>(company.database);
             showAtDefaultSize(*view);
             MessageBox* box = view->confirmPost();
             screen = std::move(view);
             return box;
         }},
        {"Rätta A1?",
         QStringLiteral("Återför och registrera ny"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<VoucherDetailView>(company.database);
             showAtDefaultSize(*view);
             // A correction needs a posted voucher, and this one gets the number A1 that the
             // question names. Posting it once keeps that number if the function runs again.
             if (!corrected)
                 corrected = company.post(day("2025-03-02"), testing::rent, "Hyra").id;
             view->setVoucher(
                 *company.database.observeVoucher(*corrected).current(), Corrections{}, {});
             MessageBox* box = view->confirmCorrection();
             screen = std::move(view);
             return box;
         }},
        {"Utfärda fakturan?",
         QStringLiteral("Utfärda"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<InvoiceDetailView>(company.database, noHandoffs());
             showAtDefaultSize(*view);
             view->setSummary(invoiceDraft(), {}, {}, {});
             // The button that opens the question ends in an ellipsis; the one in the box that
             // issues the invoice does not.
             view->action(QStringLiteral("Utfärda…"))->click();
             MessageBox* box = view->confirmation();
             screen = std::move(view);
             return box;
         }},
        {"Utfärda fakturan?",
         QStringLiteral("Utfärda"),
         [&](std::unique_ptr<QWidget>& screen) {
             // The editor asks the same question as the detail view but is a screen of its own, so
             // it needs its own row.
             auto editor = std::make_unique<InvoiceEditor>(
                 invoiceDraft().detail, company.company, company.database, IssueHandler{}, nullptr);
             showAtDefaultSize(*editor);
             editor->confirmIssue();
             MessageBox* box = editor->confirmation();
             screen = std::move(editor);
             return box;
         }},
        {"Ta bort leverantörsfakturan?",
         QStringLiteral("Ta bort"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view =
                 std::make_unique<SupplierBillsView>(WindowContext(company.database), company.year);
             showAtDefaultSize(*view);
             MessageBox* box = view->confirmDelete();
             screen = std::move(view);
             return box;
         }},
        {"Ta bort underlaget?",
         QStringLiteral("Ta bort"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<AttachmentsView>(
                 WindowContext(company.database), company.year, InboxDesktop{});
             showAtDefaultSize(*view);
             MessageBox* box = view->confirmDelete();
             screen = std::move(view);
             return box;
         }},
        {"Ta bort mallen?",
         QStringLiteral("Ta bort Hyra"),
         [&](std::unique_ptr<QWidget>& screen) {
             auto view = std::make_unique<TemplatesView>(company.database);
             showAtDefaultSize(*view);
             BookingTemplate rent = TemplateEditor::newTemplate();
             rent.name = "Hyra";
             // The template is named but not saved, and its name appears in the label of the
             // action, "Ta bort Hyra".
             view->askToDelete(rent);
             MessageBox* box = view->deleteQuestion();
             screen = std::move(view);
             return box;
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        // Made anew in each round and destroyed at its end, so one row's screen is gone before the
        // next one opens.
        std::unique_ptr<QWidget> screen;
        MessageBox* box = c.open(screen);
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        // As on a desktop, the box opened over the window is the active one.
        box->activateWindow();
        // The platform may activate the window a little later, so this is waited for: a button has
        // the keyboard focus only in the active window.
        ASSERT_TRUE(testing::waitFor([&] { return QApplication::activeWindow() == box; }));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.question));
        EXPECT_EQ(box->confirmation(), Confirmation::destructive);
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Avbryt"));
        // Finding the action button shows that Return had something else it could have pressed.
        QAbstractButton* action = testing::buttonNamed(box, c.action);
        ASSERT_TRUE(action);
        QString answered;
        QObject::connect(box, &QMessageBox::buttonClicked, [&](QAbstractButton* clicked) {
            // The text is copied at the click, so the check after Return does not touch a button
            // of a box that has closed.
            answered = clicked->text();
        });
        // Only the asset's row takes the picture; its label occurs once in the table.
        if (c.action == QStringLiteral("Ta bort Dator"))
            testing::screenshot(box, "asset-delete-confirm");
        testing::pressReturn(box->defaultButton());
        EXPECT_EQ(answered, QStringLiteral("Avbryt"));
    }
}

} // namespace
} // namespace varnolt
