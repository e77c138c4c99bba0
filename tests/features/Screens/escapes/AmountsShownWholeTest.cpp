/*
 * Fills a new company's books with one amount, opens the main window on them and checks that what
 * it shows of that amount can be read in full. readAmounts walks the visible widgets under a root
 * and hands each to the reader for its kind; the readers report to one Reading, which keeps
 * amounts seen whole apart from texts that are cut. The test compares the first with what a screen
 * must show at the least, and gathers the second for all screens of a round, to be empty at its
 * end. Order matters: books are written before the window opens, background work is waited for
 * before reading, and focus is moved off money fields, since a focused one is skipped.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include "DesktopScreens.h"
#include "core/foundation/Instant.h"
#include "features/Invoices/InvoiceDetailView.h"
#include "features/Invoices/InvoiceEditor.h"
#include "features/Invoices/InvoicesView.h"
#include "features/Invoices/PaymentSheet.h"
#include "features/Settings/FiscalYearsView.h"
#include "features/Settings/OpeningBalancesEditor.h"
#include "features/SupplierBills/SupplierBillEditor.h"
#include "features/SupplierBills/SupplierBillsView.h"
#include "features/Support/CompanySession.h"
#include "features/Support/MainWindow.h"
#include "features/Support/RootView.h"
#include "features/Support/Screen.h"
#include "features/Support/ShellFixture.h"
#include "features/Support/SidebarItem.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"
#include "features/YearEnd/AssetEditor.h"
#include "features/YearEnd/AssetsView.h"
#include "features/YearEnd/CorporateTaxStep.h"
#include "features/YearEnd/YearEndView.h"
#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/CutTextTips.h"
#include "ui/ElidedLabel.h"
#include "ui/MoneyField.h"

// Every amount of every screen of the desktop's own window, its editors and sheets, at the
// window's default size, over books that hold one amount from 0,01 to the largest the books take,
// of either sign: each shows all its digits and its sign, or is cut with an ellipsis and shows them
// whole on hover. Never cut at its left or right without a sign.
namespace varnolt {
namespace {

using testing::LibraryFixture;

// An amount as the screens write it: "−1 234,56", its digits grouped by no-break spaces, or in
// whole kronor as the tax forms do ("1 234 567").
const QRegularExpression& amountPattern()
{
    // The form with decimals stands first, since alternatives are tried in order: the other way
    // round "1 234,56" would be captured as "1 234". Whole kronor need at least one group of
    // three, so a year such as "2024" is no amount. The minus is U+2212; an amount written with a
    // hyphen would be captured without its sign.
    static const QRegularExpression pattern(
        QStringLiteral("\u2212?\\d{1,3}(?:\u00a0\\d{3})*,\\d{2}|\u2212?\\d{1,3}(?:\u00a0\\d{3})+"));
    return pattern;
}

QStringList amountsIn(const QString& text)
{
    QStringList found;
    // Matches come left to right and do not overlap, so a text with two amounts gives both, in
    // reading order.
    for (auto match = amountPattern().globalMatch(text); match.hasNext();)
        found << match.next().captured();
    return found;
}

// An expected amount is looked up by its text, so it must equal a captured match to the character,
// minus sign and no-break spaces included.
QString shown(Money amount)
{
    return QString::fromStdString(amount.formattedAmount());
}

// What a user reads of the amounts in a window: the amounts shown whole (or cut with an ellipsis
// and whole in the tooltip), and every text whose amount is cut.
struct Reading
{
    // A set, as the test asks whether an amount stands whole somewhere, not how often. The same
    // amount can be here from one widget and in `cut` from another.
    std::set<QString> whole;
    QStringList cut;

    // `text` must be the full text, not what is drawn: a drawn "1 23…" holds no amount by the
    // pattern and would pass unnoticed. A text without amounts is ignored whether it is cut or
    // not, so a shortened name is no failure.
    void read(const QString& where, const QString& text, bool isWhole)
    {
        const QStringList amounts = amountsIn(text);
        if (amounts.isEmpty())
            return;
        // One cut text gives one entry, however many amounts it holds, and none of them counts as
        // whole.
        if (!isWhole) {
            cut << where + QStringLiteral(" \"") + text + QLatin1Char('"');
            return;
        }
        for (const QString& amount : amounts)
            whole.insert(amount);
    }
};

// The part of `widget` its parents show, left to right, in the window's coordinates: what a
// scroll area shows of it sideways. One scrolled up or down is a scroll away, not cut.
std::pair<int, int> shownSpan(const QWidget* widget)
{
    const QWidget* window = widget->window();
    // Both ends are inclusive pixels: a widget at 10 that is 100 wide spans 10 to 109.
    int left = widget->mapTo(window, QPoint(0, 0)).x();
    int right = left + widget->width() - 1;
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget()) {
        const int start = parent->mapTo(window, QPoint(0, 0)).x();
        // Each parent can only narrow the span: a label at 180 to 299 in a viewport at 0 to 249
        // leaves 180 to 249. One wholly outside ends with left beyond right, and no text fits in
        // that.
        left = std::max(left, start);
        right = std::min(right, start + parent->width() - 1);
    }
    // The loop stops short of the window, so the window's own edges are applied here; in its
    // coordinates they are 0 and its width less one.
    return {std::max(left, 0), std::min(right, window->width() - 1)};
}

// A one-line label's text stands whole inside the label and inside what its parents show; a
// wrapping one is as tall as its lines.
bool labelShowsWhole(const QLabel* label)
{
    // The indent is taken off the left side only, and a negative one, QLabel's default, counts as
    // none. A contents rectangle 100 wide with margin 2 and indent 4 leaves pixels 6 to 97, 92 in
    // all.
    const QRect room = label->contentsRect().adjusted(
        label->margin() + std::max(label->indent(), 0), 0, -label->margin(), 0);
    const QFontMetrics metrics = label->fontMetrics();
    // Judged by height at the present width, with one pixel to spare: lines that need 49 pixels
    // pass in a label of 48, lines that need 50 do not.
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height() + 1;
    const int width = metrics.horizontalAdvance(label->text());
    if (width > room.width())
        return false;
    // Where the text starts depends on the alignment. In a room of 6 to 97, a text 50 wide starts
    // at 6 from the left, at 48 when right-aligned and at 27 when centred.
    int left = room.left();
    if (label->alignment() & Qt::AlignRight)
        left = room.right() + 1 - width;
    else if (label->alignment() & Qt::AlignHCenter)
        left = room.left() + (room.width() - width) / 2;
    // Fitting the label is not enough, as a scroll area or a narrow parent may hide part of it.
    // The first and last pixel of the text, not of the label, must lie in the shown span, so empty
    // space may be hidden.
    const int start = label->mapTo(label->window(), QPoint(left, 0)).x();
    const auto [from, to] = shownSpan(label);
    return start >= from && start + width - 1 <= to;
}

void readLabel(const QLabel* label, Reading& reading)
{
    // Rich text holds its markup in text(), and measuring that would give a width that is never
    // drawn. For AutoText the question is put to Qt::mightBeRichText, as QLabel itself does.
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return;
    const auto* elided = qobject_cast<const ElidedLabel*>(label);
    const QString whole = elided ? elided->fullText() : label->text();
    // A label that draws something other than its full text passes only with both signs of an
    // honest cut: the ellipsis at its end and the full text as tooltip. Its geometry is not
    // measured; that is for labels drawing their full text.
    if (label->text() != whole) {
        reading.read(QStringLiteral("%1 cut to \"%2\":")
                         .arg(QString::fromUtf8(label->metaObject()->className()), label->text()),
                     whole,
                     label->text().endsWith(QStringLiteral("…")) && label->toolTip() == whole);
        return;
    }
    reading.read(
        QString::fromUtf8(label->metaObject()->className()), whole, labelShowsWhole(label));
}

void readField(const QLineEdit* field, Reading& reading)
{
    // Line edits of other kinds give a null here and are passed over with the focused ones. This
    // is why callers move the focus away before they read.
    const auto* money = qobject_cast<const MoneyField*>(field);
    // A field being typed in shows what is typed; left, it shows its amount.
    if (money == nullptr || money->hasFocus())
        return;
    const QString text = money->text();
    const QString drawn = money->shownText();
    // Both the drawn and the full text go into the message, so a failure tells what was lost.
    reading.read(QStringLiteral("MoneyField \"%1\" showing \"%2\":").arg(money->title(), drawn),
                 text,
                 drawn == text
                     || (drawn.endsWith(QStringLiteral("…")) && money->toolTip() == text));
}

void readCells(const QAbstractItemView* view, Reading& reading)
{
    const QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return;
    const QRect viewport = view->viewport()->rect();
    // A std::function, since the lambda calls itself for the children of a row and must have a
    // name to do so.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QRect rect = view->visualRect(index);
                // Rows wholly above or below the viewport are a scroll away and skipped, but a
                // cell beyond its side is kept, to be counted as cut below. Cells with a widget of
                // their own are left to readAmounts, which meets that widget among the children.
                if (!rect.isValid() || rect.bottom() < viewport.top()
                    || rect.top() > viewport.bottom() || view->indexWidget(index))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                // The delegate measures with the font and style in the option, so they are taken
                // from the view; a default option could give the width of another font.
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.rect = rect;
                option.font = view->font();
                option.fontMetrics = view->fontMetrics();
                option.widget = view;
                // The cell needs the width its delegate asks for and must lie inside the viewport
                // sideways. A hint of 120 in a column of 100 does not fit, nor does a wide enough
                // cell that is half scrolled out.
                const bool fits = view->itemDelegateForIndex(index)->sizeHint(option, index).width()
                                      <= rect.width()
                                  && rect.left() >= viewport.left()
                                  && rect.right() <= viewport.right();
                // A cell that does not fit still counts as whole if its hover tip is the full
                // display text; the tip is asked for only then.
                reading.read(QString::fromUtf8(view->metaObject()->className()),
                             text,
                             fits || cutTextTip(view, index) == text);
            }
            // The `continue` above leaves only the column loop, so children are visited even when
            // their parent row is out of sight: they may themselves be in sight. By Qt's
            // convention they hang under column 0.
            if (model->hasChildren(model->index(row, 0, parent)))
                walk(model->index(row, 0, parent));
        }
    };
    walk(QModelIndex());
}

// Charts shorten a label that does not fit with "...".
void readChart(const QGraphicsView* view, Reading& reading)
{
    if (view->scene() == nullptr)
        return;
    // Added to `cut` without the amount pattern, since a shortened label may have lost the very
    // digits the pattern needs. A shortened label therefore counts whatever it says, and no
    // tooltip excuses it.
    for (const QGraphicsItem* item : view->scene()->items()) {
        QString text;
        if (const auto* plain = dynamic_cast<const QGraphicsSimpleTextItem*>(item))
            text = plain->text();
        else if (const auto* rich = dynamic_cast<const QGraphicsTextItem*>(item))
            text = rich->toPlainText();
        if (item->isVisible() && text.contains(QStringLiteral("...")))
            reading.cut << QStringLiteral("chart label \"") + text + QLatin1Char('"');
    }
}

// The size hint includes the button's padding and icon, so the button must be as wide as it asks
// to be, not just as its text. There is no way out by tooltip here.
void readButton(const QAbstractButton* button, Reading& reading)
{
    reading.read(QString::fromUtf8(button->metaObject()->className()),
                 button->text(),
                 button->sizeHint().width() <= button->width());
}

// Everything `root` shows now, once its layout passes have run.
Reading readAmounts(QWidget* root)
{
    // Laying out one widget can post a request for another, so the queue is emptied several times.
    // The null receiver means the requests of all objects, not only those under `root`.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Reading reading;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren leaves out the object it is called on.
    widgets.prepend(root);
    for (const QWidget* widget : widgets) {
        // isVisible is also false when a parent is hidden, so the pages behind the current tab are
        // not read. A widget inside an open menu has that menu as its window.
        if (!widget->isVisible() || qobject_cast<QMenu*>(widget->window()))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            readLabel(label, reading);
        else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            readField(field, reading);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            readButton(button, reading);
        else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
            readCells(view, reading);
        else if (const auto* chart = qobject_cast<const QGraphicsView*>(widget))
            readChart(chart, reading);
    }
    return reading;
}

// Books that hold `amount` wherever the screens show a figure: a year's result of that sign (an
// income, or a loss paid from the bank), a draft, an invoice (credited when the amount is
// negative), a supplier bill, bank rows either way, an asset and opening balances.
struct AmountBooks
{
    // `amount` keeps its sign and goes where the books take either; `size` is its magnitude, for
    // figures given as positive, such as a bill or an asset's cost.
    Money amount;
    Money size;
    std::string id;

    // A line's amount is its quantity in thousandths times its price, worked out in 64 bits: an
    // invoice is made up to that product's bound.
    Money invoiced() const { return std::min(size, Money(9'000'000'000'000'000'000 / 1000)); }

    // The steps build on each other: the company before its database is opened, the year before
    // anything dated in it, a saved draft before it is issued by its id, and the issued invoice
    // before its credit note.
    AmountBooks(const LibraryFixture& fixture, Money amount)
        : amount(amount)
        , size(amount.magnitude())
    {
        id = testing::setUpCompany(fixture.library, "Belopp AB", LegalForm::limitedCompany);
        const AppDatabase database = fixture.library.open(id);
        const FiscalYear year = database.observeFiscalYears().current().front();
        const Instant now = systemClock().now();
        // Either way the two lines sum to zero. For -12 345,67 the cost account 5010 gets 12
        // 345,67 and the bank 1930 gets -12 345,67, which makes the year's result a loss.
        const std::vector<testing::Line> lines =
            amount > Money::zero ? std::vector<testing::Line>{{1930, size}, {3001, -size}}
                                 : std::vector<testing::Line>{{5010, size}, {1930, -size}};
        (void)database.post(
            testing::voucherDraft(year.id, year.start, lines, "Årets affär", "Motpart AB", now));
        // Stays a draft: the vouchers step of the test opens it in the editor.
        database.saveDraft(testing::voucherDraft(
            year.id, year.start, {{5460, size}, {1930, -size}}, "Utkast", "Leverantör AB", now));
        // The signed amount is set here, with its opposite on 2081 for balance, so the opening
        // balances sheet is expected to show the sign too.
        database.setOpeningBalances({{1510, amount}, {2081, -amount}}, year.id);

        Customer buyer;
        buyer.id = Uuid::random();
        buyer.name = "Kund AB";
        buyer.organizationNumber = "556000-0167";
        buyer.streetAddress = "Storgatan 1";
        buyer.postalCode = "211 22";
        buyer.city = "Malmö";
        database.save(buyer);
        const Company company = *database.observeCompany().current();
        InvoiceDetail invoice;
        invoice.invoice = Invoice::forCustomer(Uuid::random(),
                                               std::nullopt,
                                               InvoiceStatus::draft,
                                               std::nullopt,
                                               buyer,
                                               company,
                                               year.start,
                                               std::nullopt,
                                               year.start.addingDays(30),
                                               "",
                                               "",
                                               "",
                                               false,
                                               now,
                                               std::nullopt);
        InvoiceLine sold;
        sold.id = Uuid::random();
        sold.invoiceId = invoice.invoice.id;
        sold.description = "Uppdrag";
        sold.quantity = Quantity::one;
        sold.unit = "st";
        // With a quantity of 1000 thousandths, a price of 9 000 000 000 000 000 gives the product
        // 9 000 000 000 000 000 000, just under the 64-bit limit of about 9.22 times ten to the
        // eighteenth. Larger sizes are lowered to that price, so expectations on invoices use
        // invoiced(), not `size`.
        sold.unitPrice = invoiced();
        sold.vatCodeId = "MF";
        invoice.lines = {sold};
        database.saveInvoiceDraft(invoice);
        database.issueInvoice(invoice.invoice.id);
        // The credit note takes the same way as the invoice, saved as a draft and then issued, and
        // gives the invoice list its negative figure.
        if (amount < Money::zero) {
            const InvoiceDetail note = database.makeCreditNote(invoice.invoice.id);
            database.saveInvoiceDraft(note);
            database.issueInvoice(note.invoice.id);
        }

        SupplierBill bill;
        bill.id = Uuid::random();
        bill.supplier = "Leverantör AB";
        bill.invoiceNumber = "F-1";
        bill.invoiceDate = year.start;
        bill.dueDate = year.start.addingDays(30);
        bill.amount = size;
        bill.paymentDetails = "5555-1234";
        bill.createdAt = now;
        database.save(bill);

        // The balance column follows the rows: the deposit of `size` brings it to `size`, and the
        // withdrawal the day after back to 0,00.
        const std::string bank = shown(size).toStdString();
        const std::string statement = "Bokföringsdag;Text;Belopp;Saldo\n" + year.start.description()
                                      + ";Insättning;" + bank + ";" + bank + "\n"
                                      + year.start.addingDays(1).description() + ";Uttag;"
                                      + shown(-size).toStdString() + ";0,00\n";
        (void)database.importBankTransactions(
            std::span(reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size()),
            1930,
            std::nullopt);

        FixedAsset asset;
        asset.id = Uuid::random();
        asset.name = "Maskin";
        asset.account = 1220;
        asset.acquisitionDate = year.start;
        asset.cost = size;
        asset.usefulLifeYears = 5;
        database.save(asset);
    }
};

// The amounts the user looks at, from the smallest to the largest the books take, either sign:
// the ones faults were found at and others spread over every number of digits.
std::vector<Money> amounts()
{
    std::vector<Money> sizes{
        Money(1), Money(1'234'567), Money(12'345'678'901), Money(123'448'739'012), largestAmount};
    // The fixed seed repeats the same amounts from run to run. The distribution's method is left
    // to the standard library, so another library may draw other digits.
    std::mt19937_64 random(87);
    for (int digits : {5, 9, 14, 16}) {
        std::uniform_int_distribution<std::int64_t> pick(1, 9);
        std::int64_t ore = 0;
        // Digits are added from the left: 4, 7, 1, 3, 8 grows to 47138, shown as 471,38. None is
        // zero, so the number has exactly the digits asked for, and sixteen fit in 64 bits.
        for (int i = 0; i < digits; ++i)
            ore = ore * 10 + pick(random);
        sizes.emplace_back(ore);
    }
    std::vector<Money> result;
    for (const Money size : sizes) {
        result.push_back(size);
        result.push_back(-size);
    }
    return result;
}

std::string lines(const QStringList& all)
{
    return all.join(QLatin1Char('\n')).toStdString();
}

// Every list starts with its first row chosen, so that its detail shows too.
void showFirstRows(QWidget* area)
{
    for (QAbstractItemView* view : area->findChildren<QAbstractItemView*>()) {
        // An empty model has no first row: its index would be invalid and choosing it would select
        // nothing.
        if (!view->isVisible() || view->model() == nullptr || view->model()->rowCount() == 0)
            continue;
        const QModelIndex first = view->model()->index(0, 0);
        if (view->selectionModel() != nullptr)
            view->selectionModel()->setCurrentIndex(
                first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

// The screen's view of type T, wherever the window put it.
template <typename T>
T* screenOf(MainWindow& window)
{
    // The screen itself may be a T or hold one further down. Null means the current screen has
    // none, which the test uses to ask whether it is on the invoices.
    Screen* screen = window.rootView()->currentScreen();
    if (screen == nullptr)
        return nullptr;
    if (auto* own = qobject_cast<T*>(screen))
        return own;
    return screen->findChild<T*>();
}

// A sheet the window opened, read and closed.
void readSheet(QDialog* sheet,
               const std::string& where,
               const std::set<QString>& expected,
               QStringList& cut)
{
    // A failed ASSERT returns from this function only, and the test goes on with its next step.
    // The macro needs a function returning void, hence the cut texts come back through `cut`.
    ASSERT_NE(sheet, nullptr) << where;
    ASSERT_TRUE(testing::waitFor([&] { return sheet->isVisible(); })) << where;
    ASSERT_TRUE(testing::waitForBackgroundWork());
    // No field holds the focus: each is read as it shows when left.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    const Reading reading = readAmounts(sheet);
    for (const QString& text : reading.cut)
        cut << QString::fromStdString(where) + QStringLiteral(": ") + text;
    for (const QString& amount : expected)
        EXPECT_TRUE(reading.whole.contains(amount))
            << where << " shows no " << amount.toStdString();
    testing::screenshot(sheet, QString::fromStdString(where));
    // The sheet is dismissed rather than accepted, and what it set going is waited for, so that
    // the next step starts from a quiet window.
    sheet->reject();
    ASSERT_TRUE(testing::waitForBackgroundWork());
}

TEST(AmountsShownWholeTest, EveryAmountShowsAllItsDigitsAndItsSignOrItsWholeTextOnHover)
{
    // Each amount gets its own library, books, session and window, so no figure from an earlier
    // round can satisfy an expectation. At the end of a round they are destroyed in reverse order,
    // the window before the session and the session before the library.
    for (const Money amount : amounts()) {
        const QString name = shown(amount);
        SCOPED_TRACE(name.toStdString());
        LibraryFixture fixture;
        const AmountBooks books(fixture, amount);
        fixture.library.setActiveId(books.id);
        CompanySession session(fixture.library, testing::FakeRelay::factory(fixture.relayLog));
        MainWindow window(session, desktopScreens());
        window.resize(1200, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(
            testing::waitFor([&] { return window.rootView()->currentScreen() != nullptr; }));

        const QString signedAmount = shown(amount);
        const QString size = shown(books.size);
        const QString negative = shown(-books.size);
        // What each screen shows of the books at the least.
        const auto expected = [&](SidebarItem item) -> std::set<QString> {
            // Follows what AmountBooks wrote: the result carries the sign, while draft, bill and
            // asset were given the magnitude. The bank has a row each way, and a negative amount
            // adds a credit note beside its invoice. A screen with an empty set is still read for
            // cut texts.
            switch (item) {
            case SidebarItem::overview:
            case SidebarItem::yearEnd:
                return {signedAmount};
            case SidebarItem::vouchers:
            case SidebarItem::supplierBills:
            case SidebarItem::assets:
                return {size};
            case SidebarItem::bank:
                return {size, negative};
            case SidebarItem::invoices:
                return amount > Money::zero
                           ? std::set<QString>{shown(books.invoiced())}
                           : std::set<QString>{shown(books.invoiced()), shown(-books.invoiced())};
            default:
                return {};
            }
        };

        QStringList cut;
        // Names the pictures by sign and length. The length is in UTF-8 bytes, where a no-break
        // space takes two: 12 345,67 gives 10, not 9.
        const std::string tag = (amount < Money::zero ? "minus-" : "")
                                + std::to_string(books.size.formattedAmount().size());
        for (const SidebarRow& row : sidebarRows()) {
            window.rootView()->select(row.item);
            ASSERT_TRUE(testing::waitForBackgroundWork());
            Screen* screen = window.rootView()->currentScreen();
            ASSERT_NE(screen, nullptr);
            // Credited invoices among the rest.
            if (auto* invoices = screenOf<InvoicesView>(window))
                invoices->setFilter(InvoiceFilter::all);
            // Chosen after the filter is set, since the filter decides which row comes first.
            showFirstRows(screen);
            ASSERT_TRUE(testing::waitForBackgroundWork());
            const std::string where = window.rootView()->rowTitle(row.item).toStdString();
            // A figure that came last is laid out in the turns after it: only a cut that stays
            // is one.
            Reading reading;
            (void)testing::waitFor(
                [&] {
                    // Each try replaces the reading, so the last one is judged below; the wait's
                    // own result is dropped because the cuts that remain tell the same. The wait
                    // ends at the first reading without cuts, whatever amounts it holds, so the
                    // background work must be done before it.
                    reading = readAmounts(&window);
                    return reading.cut.isEmpty();
                },
                5000);
            for (const QString& text : reading.cut)
                cut << QString::fromStdString(where) + QStringLiteral(": ") + text;
            for (const QString& shownAmount : expected(row.item))
                EXPECT_TRUE(reading.whole.contains(shownAmount))
                    << where << " shows no " << shownAmount.toStdString();
            testing::screenshot(&window, QString::fromStdString(where + "-" + tag));

            // The screen's editors and steps with their fields left, as a user reads them.
            switch (row.item) {
            case SidebarItem::reports: {
                // Every report of the tab bar.
                auto* tabs = screen->findChild<QTabWidget*>();
                ASSERT_NE(tabs, nullptr);
                // Starts at 1, as tab 0 counts as read with the screen itself above.
                for (int tab = 1; tab < tabs->count(); ++tab) {
                    tabs->setCurrentIndex(tab);
                    ASSERT_TRUE(testing::waitForBackgroundWork());
                    showFirstRows(screen);
                    ASSERT_TRUE(testing::waitForBackgroundWork());
                    const QString report = tabs->tabText(tab);
                    for (const QString& text : readAmounts(&window).cut)
                        cut << report + QStringLiteral(": ") + text;
                    testing::screenshot(&window, report + QString::fromStdString("-" + tag));
                }
                break;
            }
            case SidebarItem::vouchers: {
                auto* view = screenOf<VouchersView>(window);
                ASSERT_NE(view, nullptr);
                const auto drafts = session.database()
                                        .observeDrafts(window.rootView()->selectedYear()->id)
                                        .current();
                ASSERT_FALSE(drafts.empty());
                readSheet(view->openEditor(drafts.front()), "Verifikation-" + tag, {size}, cut);
                break;
            }
            case SidebarItem::invoices: {
                auto* view = screenOf<InvoicesView>(window);
                ASSERT_NE(view, nullptr);
                // With a negative amount the list also holds the credit note, which is not the
                // invoice to copy or pay.
                const auto first = std::find_if(
                    view->summaries().begin(), view->summaries().end(), [](const auto& summary) {
                        return !summary.detail.invoice.isCreditNote();
                    });
                ASSERT_NE(first, view->summaries().end());
                // The list is read anew while the editor is open: its rows are not kept.
                const Uuid open = first->id();
                // A new id, no number and draft status turn the copy into an invoice that can be
                // edited, apart from the issued one it came from.
                InvoiceDetail copy = first->detail;
                copy.invoice.id = Uuid::random();
                copy.invoice.number.reset();
                copy.invoice.status = InvoiceStatus::draft;
                view->edit(copy);
                readSheet(view->editor(), "Faktura-" + tag, {shown(books.invoiced())}, cut);
                // The payment of the open invoice, its amount filled in.
                view->select(open);
                ASSERT_TRUE(testing::waitForBackgroundWork());
                for (QPushButton* button : view->detail()->findChildren<QPushButton*>()) {
                    if (button->isVisible()
                        && button->text().startsWith(QStringLiteral("Registrera"))) {
                        button->click();
                        readSheet(view->detail()->paymentSheet(),
                                  "Betalning-" + tag,
                                  {shown(books.invoiced())},
                                  cut);
                        // The buttons were listed before the click, which may change the detail,
                        // so the rest of the list is not touched after it.
                        break;
                    }
                }
                break;
            }
            case SidebarItem::assets: {
                auto* view = screenOf<AssetsView>(window);
                ASSERT_NE(view, nullptr);
                const auto assets = session.database().observeAssets().current();
                ASSERT_FALSE(assets.empty());
                readSheet(view->edit(EditTarget<FixedAsset>::make(assets.front().asset)),
                          "Inventarie-" + tag,
                          {size},
                          cut);
                break;
            }
            case SidebarItem::supplierBills: {
                auto* view = screenOf<SupplierBillsView>(window);
                ASSERT_NE(view, nullptr);
                const auto bills = session.database().observeSupplierBills().current();
                ASSERT_FALSE(bills.empty());
                readSheet(view->edit(bills.front()), "Leverantorsfaktura-" + tag, {size}, cut);
                break;
            }
            case SidebarItem::yearEnd: {
                // The typed figures of the tax step, left.
                auto* step = screenOf<CorporateTaxStep>(window);
                ASSERT_NE(step, nullptr);
                // Both fields get the signed amount, so a negative round also tests the room for
                // the minus sign.
                for (MoneyField* field : {step->standardIncomeField(), step->deficitField()})
                    testing::typeAmount(field, signedAmount);
                ASSERT_TRUE(testing::waitForBackgroundWork());
                // Takes the focus from the field typed in last, which readField would otherwise
                // skip.
                window.setFocus();
                for (QWidget* parent = step->parentWidget(); parent != nullptr;
                     parent = parent->parentWidget()) {
                    // Only the nearest scroll area around the step is moved, which brings the step
                    // into the picture taken below.
                    if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                        scroll->ensureWidgetVisible(step, 0, 0);
                        break;
                    }
                }
                const Reading typed = readAmounts(&window);
                for (const QString& text : typed.cut)
                    cut << QStringLiteral("Bokslut, skattesteget: ") + text;
                testing::screenshot(&window, QString::fromStdString("Skatt-" + tag));
                break;
            }
            default:
                break;
            }
        }

        window.showSettings();
        ASSERT_NE(window.settingsWindow(), nullptr);
        auto* years = window.settingsWindow()->findChild<FiscalYearsView*>();
        ASSERT_NE(years, nullptr);
        // The settings are a window of their own, outside the sidebar walk, so the sheet is opened
        // from there, for the first year.
        readSheet(
            years->openOpeningBalances(session.database().observeFiscalYears().current().front()),
            "Ingaende-balanser-" + tag,
            {signedAmount},
            cut);
        window.settingsWindow()->close();

        // Compared as text so that a failure prints all cut texts of the round at once instead of
        // stopping at the first.
        EXPECT_EQ(lines(cut), "");
        window.close();
        // Work still running must end here, before the session and the library go at the end of
        // the round.
        EXPECT_TRUE(testing::waitForBackgroundWork());
    }
}

} // namespace
} // namespace varnolt
