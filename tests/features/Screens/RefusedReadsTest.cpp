/*
 * Renames a table away under each screen and checks that the screen then explains itself in place
 * of its content. Each case pairs a table with the view that reads it and the title expected on
 * the refusal. The order matters: the fixture creates its database, a second connection renames
 * the table, and only then is the view opened, so that its first read meets the missing table. Two
 * helpers search the view's children, one for a visible refusal and one for a busy bar still
 * running.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>

#include "database/internal/sqlite/Connection.h"
#include "features/Attachments/AttachmentsView.h"
#include "features/Customers/CustomersView.h"
#include "features/History/AuditLogView.h"
#include "features/Invoices/InvoicesView.h"
#include "features/Overview/OverviewView.h"
#include "features/SupplierBills/SupplierBillsView.h"
#include "features/Support/WindowContext.h"
#include "features/Vat/VatView.h"
#include "features/YearEnd/AssetsView.h"
#include "features/YearEnd/TaxFormView.h"
#include "features/YearEnd/YearEndView.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/EmptyState.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;

// The refusal a screen shows in place of its content, if any.
EmptyState* shownRefusal(QWidget* view)
{
    // The search goes through all descendants, since a screen may hold several loading states. The
    // first visible refusal found is returned; isVisible() also needs the parents to be shown, so
    // nothing is found before the view itself is.
    for (LoadingState* loading : view->findChildren<LoadingState*>()) {
        if (loading->refusal() && loading->refusal()->isVisible())
            return loading->refusal();
    }
    return nullptr;
}

// A bar counts as busy when its maximum is 0, as Qt shows a bar with a range of 0 to 0 as working
// without an end. A hidden bar does not count.
bool busyBarRuns(QWidget* view)
{
    for (QProgressBar* bar : view->findChildren<QProgressBar*>()) {
        if (bar->isVisible() && bar->maximum() == 0)
            return true;
    }
    return false;
}

// A screen whose first read fails (here: another program took away the table it reads) says why
// in place of its content; its busy bar ends, and no alert stands over the refusal.
TEST(RefusedReadsTest, AReadThatFailsIsSaidInPlaceNeverABusyBarLeftRunning)
{
    struct Case
    {
        const char* name;
        // The table renamed away before the view opens. One table can serve two cases: yearEndTax
        // stops both the year-end screen and the tax form.
        const char* table;
        std::function<std::unique_ptr<QWidget>(CompanyFixture&, const WindowContext&)> open;
        // The exact title expected, which also tells which part of a screen refused: the overview
        // gives one title without account and another without supplierBill.
        QString title;
    };

    const Case cases[] = {
        {"customers",
         "customer",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<CustomersView>(c.database);
         },
         QStringLiteral("Kunderna kan inte visas")},
        {"invoices",
         "invoice",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<InvoicesView>(c.database, c.company, InvoiceServices{});
         },
         QStringLiteral("Fakturorna kan inte visas")},
        {"supplier-bills",
         "supplierBill",
         [](CompanyFixture& c, const WindowContext& context) {
             return std::make_unique<SupplierBillsView>(context, c.year);
         },
         QStringLiteral("Leverantörsfakturorna kan inte visas")},
        {"assets",
         "fixedAsset",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<AssetsView>(c.database);
         },
         QStringLiteral("Inventarierna kan inte visas")},
        {"year-end",
         "yearEndTax",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<YearEndView>(c.database, c.year, nullptr);
         },
         QStringLiteral("Bokslutet kan inte visas")},
        {"tax-form",
         "yearEndTax",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<TaxFormView>(c.database, c.company, c.year);
         },
         QStringLiteral("Blanketten kan inte visas")},
        {"overview",
         "account",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<OverviewView>(c.database, c.company, c.year, nullptr);
         },
         QStringLiteral("Översikten kan inte visas")},
        {"overview-to-do",
         "supplierBill",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<OverviewView>(c.database, c.company, c.year, nullptr);
         },
         QStringLiteral("Att göra kan inte visas")},
        {"history",
         "auditEvent",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<AuditLogView>(c.database, c.company);
         },
         QStringLiteral("Historiken kan inte visas")},
        {"vat",
         "vatReturn",
         [](CompanyFixture& c, const WindowContext&) {
             return std::make_unique<VatView>(c.database, c.company, c.year);
         },
         QStringLiteral("Momsen kan inte visas")},
        {"attachments",
         "attachment",
         [](CompanyFixture& c, const WindowContext& context) {
             return std::make_unique<AttachmentsView>(context, c.year);
         },
         QStringLiteral("Underlagen kan inte visas")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new company for each case, so a table renamed in one is still there for the next.
        CompanyFixture company;
        WindowContext context{company.database};
        context.legalForm = LegalForm::limitedCompany;
        {
            // The block ends the second connection's life before the view opens, leaving only the
            // rename behind.
            auto other = sqlite::Connection::open(company.databaseFile());
            // SQL cannot bind a table name as a parameter, so it is joined into the statement; the
            // names come from the fixed list above.
            other.execute("ALTER TABLE " + std::string(c.table) + " RENAME TO gone");
        }
        std::unique_ptr<QWidget> view = c.open(company, context);
        view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The read runs in the background, so the refusal is waited for and not expected at once.
        ASSERT_TRUE(testing::waitFor([&] { return shownRefusal(view.get()) != nullptr; }))
            << "no refusal in place of the content";
        ASSERT_TRUE(testing::waitForBackgroundWork());
        // Looked up again once the work is over, because a later result could have replaced or
        // hidden the refusal seen while waiting.
        EmptyState* refusal = shownRefusal(view.get());
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->title(), c.title);
        // Only the title is fixed word for word; of the description it is enough that there is
        // one.
        EXPECT_FALSE(refusal->description().isEmpty());
        // Checked after the background work has ended, when no read is left that could keep a bar
        // going.
        EXPECT_FALSE(busyBarRuns(view.get()));
        EXPECT_EQ(testing::openBox(view.get()), nullptr);
        EXPECT_EQ(testing::cutTexts(view.get()).join(QLatin1Char('\n')).toStdString(), "");
        testing::screenshot(view.get(), QStringLiteral("refused-") + QString::fromUtf8(c.name));
        // The view is destroyed before the company whose database it uses, and its remaining work
        // is waited for in between.
        view.reset();
        EXPECT_TRUE(testing::waitForBackgroundWork());
    }
}

} // namespace
} // namespace varnolt
