/*
 * Fills a fresh company with very long names and very large amounts for each listed screen, opens
 * the screen at its default size and measures whether the texts have room. One array of cases
 * drives the test: a case stores its data, builds its view and hands back the list to inspect, if
 * the screen has one. The loop then waits for the data, selects the rows one at a time, and looks
 * for cut texts and for figures crowding their neighbours. Positions are computed from the style,
 * fonts and alignments, not read from pixels. Background work has to end before each measurement.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include "core/books/Account.h"
#include "features/Bank/BankView.h"
#include "features/Customers/CustomersView.h"
#include "features/Invoices/InvoicesView.h"
#include "features/SupplierBills/SupplierBillsView.h"
#include "features/Support/WindowContext.h"
#include "features/YearEnd/AssetsView.h"
#include "features/YearEnd/YearEndView.h"
#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/ItemViews.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

// What widens a list most: the chart's longest names as the names a user types, and amounts in
// the hundreds of millions.
const Money huge(12'345'678'901);

// Searches the starter chart first and the limited company's chart after it, so a number found in
// both gets the starter chart's name. A number in neither gives an empty string, not an error.
std::string chartName(std::int64_t number)
{
    for (const auto* chart : {&BASChart::starter(), &BASChart::limitedCompany()}) {
        for (const Account& account : *chart) {
            if (account.number == number)
                return account.name;
        }
    }
    return {};
}

// The chart's longest names, longest first.
std::vector<std::string> longestNames()
{
    std::vector<std::string> names;
    // The order of the account numbers is kept, so names[0] in the test is the name of the first
    // account returned.
    for (std::int64_t number : testing::longestNamedAccounts(4))
        names.push_back(chartName(number));
    return names;
}

// Saves a customer under a new random id and returns it, so that issue() can take it as the buyer.
// Only the name varies between calls; the long city and e-mail address give the screens more wide
// texts to fit.
Customer customer(const CompanyFixture& company, std::string name)
{
    Customer c;
    c.id = Uuid::random();
    c.name = std::move(name);
    c.organizationNumber = "556000-0167";
    c.city = "Upplands Väsby och Sollentuna";
    c.email = "ekonomiavdelningen.leverantorsreskontra@norrlandsgarden-bygg.se";
    c.vatNumber = "SE556000016701";
    c.streetAddress = "Storgatan 1";
    c.postalCode = "211 22";
    company.database.save(c);
    return c;
}

// An issued invoice of one line of `price` with 25 % VAT on top; its id.
Uuid issue(CompanyFixture& company, const Customer& buyer, Money price)
{
    // The line carries the invoice's id, and the whole draft is saved before issuing, because
    // issueInvoice is given nothing but that id.
    InvoiceDetail detail;
    detail.invoice = Invoice::forCustomer(Uuid::random(),
                                          std::nullopt,
                                          InvoiceStatus::draft,
                                          std::nullopt,
                                          buyer,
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
    InvoiceLine line;
    line.id = Uuid::random();
    line.invoiceId = detail.invoice.id;
    // Asks for one account only, and front() relies on one coming back.
    line.description = chartName(testing::longestNamedAccounts(1).front());
    line.quantity = Quantity::one;
    line.unit = "st";
    // The price is before VAT: in the bank case 98 765 431,21 plus 25 % comes to 123 456 789,01
    // when rounded to hundredths, which is the amount on the statement.
    line.unitPrice = price;
    line.vatCodeId = "MP1";
    detail.lines = {line};
    company.database.saveInvoiceDraft(detail);
    company.database.issueInvoice(detail.invoice.id);
    return detail.invoice.id;
}

// Credits an invoice that issue() has already issued. The note goes the same way as an invoice,
// saved as a draft first and then issued by its own id, so the company ends up with two documents.
void credit(CompanyFixture& company, const Uuid& invoiceId)
{
    const InvoiceDetail note = company.database.makeCreditNote(invoiceId);
    company.database.saveInvoiceDraft(note);
    company.database.issueInvoice(note.invoice.id);
}

// Where a text stands across a room it is aligned in, from its first letter to its last.
std::pair<int, int> inkIn(const QRect& room, Qt::Alignment alignment, int width)
{
    // A text wider than its room fills the room and no more, so the ink does not run into the next
    // column.
    width = std::min(width, room.width());
    // QRect::right() is the last pixel inside, hence the +1 and -1. In a room of 100 pixels
    // starting at 10, a text 30 wide stands at 80 to 109 when aligned right, at 45 to 74 when
    // centred and at 10 to 39 otherwise.
    if (alignment & Qt::AlignRight)
        return {room.right() + 1 - width, room.right()};
    if (alignment & Qt::AlignHCenter) {
        const int left = room.left() + (room.width() - width) / 2;
        return {left, left + width - 1};
    }
    return {room.left(), room.left() + width - 1};
}

// A figure (a text standing right in its column) in a row of the list, or a title over one, that
// stands less than an em from the text before or after it, as "<left>" "<right>" <gap>/<em>: an
// amount beside a day or another amount then reads as one number, and beside a status as part of
// it. A text cut with an ellipsis reaches the end of its column, as it should; a grid's lines part
// the columns themselves.
QStringList crowdedColumns(const QTableView* table)
{
    // An empty list means that nothing is crowded, so a table with a grid passes without being
    // measured.
    if (table->showGrid())
        return {};

    // One measured text of a row, in the order the columns stand on screen. The titles and the
    // cells are both turned into these, so the same check serves them both.
    struct Text
    {
        QString text;
        std::pair<int, int> ink;
        // Set when the text is wider than its room, which is when it is drawn with an ellipsis.
        bool cut;
        // Judged by right alignment alone, not by what the text says.
        bool figure;
    };

    QStringList found;
    const auto check = [&](const std::vector<Text>& row, const QFontMetrics& metrics) {
        const int em = metrics.horizontalAdvance(QLatin1Char('M'));
        // Starts at the second text, since each is compared with the one before it; a row of one
        // text or none has nothing to compare.
        for (std::size_t i = 1; i < row.size(); ++i) {
            // Counts the blank pixels between the two: ink ending at 39 and ink starting at 50
            // leave a gap of 10. The gap is negative if they overlap.
            const int gap = row[i].ink.first - row[i - 1].ink.second - 1;
            // One figure in the pair is enough. Only the left text's cut excuses a small gap, as
            // it is the left one whose ellipsis reaches the column's end.
            if ((row[i].figure || row[i - 1].figure) && !row[i - 1].cut && gap < em)
                found << QStringLiteral("\"%1\" \"%2\" %3/%4")
                             .arg(row[i - 1].text, row[i].text)
                             .arg(gap)
                             .arg(em);
        }
    };
    const QAbstractItemModel* model = table->model();
    const QHeaderView* header = table->horizontalHeader();
    QStyle* style = table->style();
    std::vector<Text> titles;
    for (int visual = 0; visual < header->count(); ++visual) {
        // Sections are walked in visual order and translated to logical columns, because
        // neighbours on screen need not be neighbours in the model once columns have been moved.
        const int column = header->logicalIndex(visual);
        const QString text = model->headerData(column, Qt::Horizontal).toString();
        // Hidden and empty columns are left out altogether, so the texts on either side of them
        // are compared with each other.
        if (header->isSectionHidden(column) || text.isEmpty())
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.rect = QRect(header->sectionViewportPosition(column),
                            0,
                            header->sectionSize(column),
                            header->height());
        option.text = text;
        const QVariant alignment = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
        // A model that gives no alignment for a title leaves it to the header's default, so the
        // same fallback is used here.
        option.textAlignment =
            alignment.isValid() ? alignment.value<Qt::Alignment>() : header->defaultAlignment();
        // The style tells where the label goes within the section, and the room the list keeps
        // free at the column's sides is then taken off. Leaving that out would place the ink too
        // near the edges and report gaps that are too small.
        const QRect room =
            style->subElementRect(QStyle::SE_HeaderLabel, &option, header)
                .adjusted(leadingRoom(table, column), 0, -trailingRoom(table, column), 0);
        const int width = header->fontMetrics().horizontalAdvance(text);
        titles.push_back({text,
                          inkIn(room, option.textAlignment, width),
                          width > room.width(),
                          (option.textAlignment & Qt::AlignRight) != 0});
    }
    check(titles, header->fontMetrics());
    // Qt's common style draws an item's text this far inside the rectangle it reports for it, so
    // the margin has to be taken off both sides by hand.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (int row = 0; row < model->rowCount(); ++row) {
        std::vector<Text> cells;
        for (int visual = 0; visual < header->count(); ++visual) {
            const QModelIndex index = model->index(row, header->logicalIndex(visual));
            const QString text = index.data().toString();
            if (header->isSectionHidden(index.column()) || text.isEmpty())
                continue;
            QStyleOptionViewItem option;
            option.initFrom(table);
            option.rect = table->visualRect(index);
            option.text = text;
            // Without this flag the style takes the item to have no text and lays out no room for
            // it.
            option.features |= QStyleOptionViewItem::HasDisplay;
            const QVariant font = index.data(Qt::FontRole);
            // A cell may have a font of its own, for instance a bolder one, and its width must be
            // measured in that font. The em used in the check still comes from the table's font.
            option.font = font.isValid() ? font.value<QFont>() : table->font();
            option.fontMetrics = QFontMetrics(option.font);
            const QVariant alignment = index.data(Qt::TextAlignmentRole);
            // Item views draw a cell without an alignment to the left, so such a cell does not
            // count as a figure.
            option.displayAlignment = alignment.isValid() ? alignment.value<Qt::Alignment>()
                                                          : Qt::AlignLeft | Qt::AlignVCenter;
            const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, table)
                                   .adjusted(margin + leadingRoom(table, index.column()),
                                             0,
                                             -margin - trailingRoom(table, index.column()),
                                             0);
            const int width = option.fontMetrics.horizontalAdvance(text);
            cells.push_back({text,
                             inkIn(room, option.displayAlignment, width),
                             width > room.width(),
                             (option.displayAlignment & Qt::AlignRight) != 0});
        }
        check(cells, table->fontMetrics());
    }
    return found;
}

// A company of its own for each screen, so that the screens' data never meet.
struct OwnCompany
{
    // The order of the two members matters: the context is built from the database of the company,
    // which must therefore exist first and is destroyed last.
    CompanyFixture company;
    WindowContext context{company.database};

    OwnCompany() { context.legalForm = LegalForm::limitedCompany; }
};

// Every list with amounts, at the room the window gives a screen by default: the amounts read
// whole beside the longest names, which give way with an ellipsis and are whole on hover. Each
// row is selected in turn, so its detail is read too. (The journal and the reports are read the
// same way in their own areas' tests.)
TEST(LongestNamesTest, AmountsReadWholeBesideTheLongestNames)
{
    const std::vector<std::string> names = longestNames();
    // The cases use names[0] to names[3] directly, so a shorter list must end the test here.
    ASSERT_EQ(names.size(), 4u);

    // The fill functions hold the names by reference, which works because both live until the test
    // ends.
    const struct
    {
        const char* name;
        std::function<void(CompanyFixture&)> fill;
        std::function<std::unique_ptr<QWidget>(OwnCompany&)> open;
        // The screen's list; none for a screen without one.
        std::function<QTableView*(QWidget*)> table;
        // Tells when the screen has its data. If left empty, the loop waits for the list to get a
        // row instead, so a case without a list must supply this.
        std::function<bool(QWidget*)> ready = {};
    } cases[] = {
        {"supplier-bills",
         [&](CompanyFixture& company) {
             for (const char* due : {"2025-03-01", "2025-04-30"}) {
                 SupplierBill bill;
                 bill.id = Uuid::random();
                 bill.supplier = names[0];
                 bill.invoiceNumber = "F-2025-000123456789";
                 bill.invoiceDate = day("2025-02-01");
                 bill.dueDate = day(due);
                 bill.amount = huge;
                 bill.paymentDetails = "5555-1234";
                 bill.paymentReference = "12345678901234567890";
                 bill.createdAt = company.clock.now();
                 company.database.save(bill);
             }
         },
         [](OwnCompany& c) {
             return std::make_unique<SupplierBillsView>(c.context, c.company.year);
         },
         [](QWidget* view) {
             return static_cast<SupplierBillsView*>(view)->table();
         }},
        {"bank",
         [&](CompanyFixture& company) {
             // One row the open invoice of the same amount (VAT included) is suggested for, one
             // without.
             issue(company, customer(company, names[1]), Money(9'876'543'121));
             // The rows leave balances that agree: 1,00 after the withdrawal, and 1,00 plus 123
             // 456 789,01 makes 123 456 790,01 after the deposit. The deposit equals the invoice
             // issued above.
             const std::string statement = "Bokföringsdag;Text;Belopp;Saldo\n"
                                           "2025-03-05;"
                                           + names[2]
                                           + ";-123 456 789,01;1,00\n"
                                             "2025-03-06;"
                                           + names[1] + ";123 456 789,01;123 456 790,01\n";
             company.database.importBankTransactions(
                 std::span(reinterpret_cast<const std::uint8_t*>(statement.data()),
                           statement.size()),
                 1930,
                 std::nullopt);
         },
         [](OwnCompany& c) {
             return std::make_unique<BankView>(c.context, std::vector<FiscalYear>{c.company.year});
         },
         [](QWidget* view) {
             return static_cast<BankView*>(view)->table();
         }},
        {"customers",
         [&](CompanyFixture& company) {
             for (const std::string& name : names)
                 customer(company, name);
         },
         [](OwnCompany& c) { return std::make_unique<CustomersView>(c.company.database); },
         [](QWidget* view) {
             return view->findChild<QTableView*>();
         }},
        {"invoices",
         [&](CompanyFixture& company) {
             credit(company, issue(company, customer(company, names[3]), huge));
         },
         [](OwnCompany& c) {
             auto view = std::make_unique<InvoicesView>(
                 c.company.database, c.company.company, InvoiceServices{});
             // Shows the invoice and its credit note together, whatever filter the view starts
             // with.
             view->setFilter(InvoiceFilter::all);
             return view;
         },
         [](QWidget* view) {
             return static_cast<InvoicesView*>(view)->table();
         }},
        {"assets",
         [&](CompanyFixture& company) {
             for (const std::size_t name : {0, 2}) {
                 FixedAsset asset;
                 asset.id = Uuid::random();
                 asset.name = names[name];
                 asset.account = 1220;
                 asset.acquisitionDate = day("2025-01-10");
                 asset.cost = huge;
                 asset.usefulLifeYears = 3;
                 company.database.save(asset);
             }
             // Depreciation is booked once both assets are saved, so that it can take them in.
             company.database.bookDepreciation(company.year.id);
         },
         [](OwnCompany& c) { return std::make_unique<AssetsView>(c.company.database); },
         [](QWidget* view) {
             return static_cast<AssetsView*>(view)->table();
         }},
        {"year-end-depreciation",
         [&](CompanyFixture& company) {
             FixedAsset asset;
             asset.id = Uuid::random();
             asset.name = names[0];
             asset.account = 1220;
             asset.acquisitionDate = day("2025-01-10");
             asset.cost = huge;
             asset.usefulLifeYears = 3;
             // Nothing is booked here, unlike in the assets case; the depreciation is left for the
             // year-end screen to deal with.
             company.database.save(asset);
         },
         [](OwnCompany& c) {
             return std::make_unique<YearEndView>(c.company.database, c.company.year, nullptr);
         },
         [](QWidget*) { return nullptr; },
         [](QWidget* view) {
             return static_cast<YearEndView*>(view)->status().has_value();
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the view, so that the view is destroyed first even when an ASSERT leaves
        // the test early.
        OwnCompany company;
        c.fill(company.company);
        std::unique_ptr<QWidget> view = c.open(company);
        view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTableView* table = c.table(view.get());
        // A failed ASSERT ends the whole test, leaving the remaining cases unrun, while a failed
        // EXPECT lets the loop go on.
        ASSERT_TRUE(testing::waitFor(
            [&] { return c.ready ? c.ready(view.get()) : table->model()->rowCount() > 0; }));
        ASSERT_TRUE(testing::waitForBackgroundWork());
        // A screen without a list still gets one pass, with nothing to select.
        const int rows = table ? table->model()->rowCount() : 1;
        for (int row = 0; row < rows; ++row) {
            SCOPED_TRACE(row);
            if (table)
                selectRow(table, row);
            // Selecting a row may start a read of its detail, so that work and the events it
            // leaves behind are let through before anything is measured.
            ASSERT_TRUE(testing::waitForBackgroundWork());
            QCoreApplication::processEvents();
            testing::screenshot(view.get(),
                                QStringLiteral("%1-%2").arg(QString::fromUtf8(c.name)).arg(row));
            // The texts are joined and compared with an empty string so that a failure prints the
            // very texts that were cut.
            EXPECT_EQ(testing::cutTexts(view.get()).join(QLatin1Char('\n')).toStdString(), "");
            if (table) {
                EXPECT_EQ(crowdedColumns(table).join(QLatin1Char('\n')).toStdString(), "");
            }
        }
        // The view goes while its company is still alive, and the work it may have started is
        // waited for before the database goes too.
        view.reset();
        EXPECT_TRUE(testing::waitForBackgroundWork());
    }
}

} // namespace
} // namespace varnolt
