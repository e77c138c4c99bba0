/*
 * Works the bank screen through its real widgets against a company database: a statement is
 * picked, previewed in the import sheet and stored, and its rows are then booked, linked, ignored
 * or refused. The fixture owns the company, the window context and the view, and its voucher
 * editor callback records the last request and the open editor. makeView() has to run before
 * pick(), importStatement() or transaction(), which all read the view. Files are read and changes
 * written in the background, so the tests start an action and wait for the snapshot, sheet,
 * message box or status to change before they check the result.
 */
#include "features/Bank/BankView.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "database/CallerFile.h"
#include "features/Bank/BankImportSheet.h"
#include "features/Vouchers/TemplatePanel.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VoucherWidgets.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/AccountField.h"
#include "ui/ElidedLabel.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/StatusToast.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::openBox;
using testing::screenshot;
using testing::showsBusyLine;
using testing::typeAmount;
using testing::waitFor;

// The directory macro is joined to "/" by literal concatenation at compile time, so the build must
// define it as a quoted string.
QString dataFile(const char* name)
{
    return QStringLiteral(VARNOLT_BANK_DATA_DIR "/") + QString::fromLatin1(name);
}

// March 2025 on 1930: rent, a customer's Swish, a fee; the balance after each row.
const char* const marchStatement = "Bokföringsdag;Text;Belopp;Saldo\n"
                                   "2025-03-05;Hyra mars;-4 500,00;5 500,00\n"
                                   "2025-03-06;Swish Anna;1 250,50;6 750,50\n"
                                   "2025-03-07;Bankavgift;-25,00;6 725,50\n";

// Members are destroyed in reverse order: the view goes first and the company last, so the
// database outlives what was built on it. A new member that uses the database belongs below
// company.
class BankViewTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    // Built from company.database, so it must stay declared after company.
    WindowContext context{company.database};
    // Set on each opening of the editor and not cleared between bookings. A test that books twice
    // sees the later request, and a value alone does not show that an editor is still open.
    std::optional<VoucherEditorRequest> lastRequest;
    // Turns null by itself when the sheet is deleted, which is how the tests see that a booking
    // went through: they wait for !editor after the click on the post button.
    QPointer<VoucherEditor> editor;
    std::unique_ptr<BankView> view;

    BankViewTest()
    {
        context.legalForm = LegalForm::limitedCompany;
        // The app binds the journal's voucher editor; the tests bind the same editor.
        context.voucherEditor =
            [this](const WindowContext& ctx, VoucherEditorRequest request, QWidget* parent) {
                // The copy has to be taken here, because the next line moves the request into the
                // sheet.
                lastRequest = request;
                auto* sheet = openVoucherEditorSheet(ctx, std::move(request), parent);
                editor = sheet;
                return static_cast<QDialog*>(sheet);
            };
    }

    ~BankViewTest() override
    {
        // A test may end, or fail halfway, with the editor still open. This body runs before the
        // members are destroyed, so the editor goes while the view and the database still exist.
        // The QPointer is null if the sheet is already gone, so nothing is deleted twice.
        if (editor)
            delete editor.data();
    }

    // Shows the view and waits for its first snapshot, since the helpers below dereference
    // snapshot() without a check. It uses EXPECT_TRUE because a fatal ASSERT can only stand in a
    // function that returns void.
    BankView& makeView(std::vector<FiscalYear> years = {})
    {
        // Without an argument the view gets the fixture's own fiscal year as its only one.
        if (years.empty())
            years = {company.year};
        view = std::make_unique<BankView>(context, std::move(years));
        view->resize(1100, 640);
        view->show();
        EXPECT_TRUE(waitFor([&] { return view->snapshot() != nullptr; }));
        return *view;
    }

    // Writes the bytes unchanged, with no line end translation, so a test decides exactly how its
    // file ends. The stream is a temporary and closes at the end of its statement, so the file is
    // complete before the path is returned. The same name overwrites the earlier file.
    std::string writeFile(const char* name, const std::string& content)
    {
        const auto path = company.folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Picks the file with the toolbar button and waits for the sheet's first reading.
    BankImportSheet* pick(const QString& path)
    {
        // The path is captured by value because the view keeps the picker after this function has
        // returned.
        view->setFilePicker([path](QWidget*) { return path; });
        view->importAction()->trigger();
        // Waits for a sheet that has finished reading, and gives null when none appears in time. A
        // file the view refuses opens no sheet, so tests of a refusal set the picker and trigger
        // the action themselves.
        if (!waitFor([&] { return view->importSheet() && !view->importSheet()->isBusy(); }))
            return nullptr;
        return view->importSheet();
    }

    // For a first import that ends without a message box: nothing here would close one. The
    // argument rows is the total stored afterwards, not the number this file added. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    void importStatement(const std::string& content, std::size_t rows)
    {
        BankImportSheet* sheet = pick(QString::fromStdString(writeFile("utdrag.csv", content)));
        ASSERT_TRUE(sheet);
        sheet->importButton()->click();
        ASSERT_TRUE(waitFor([&] { return !view->importSheet(); }));
        ASSERT_TRUE(waitFor([&] { return view->snapshot()->transactions.size() == rows; }));
    }

    // Finds the first row with this exact text. The reference points into the view's current
    // snapshot, so a test that goes on to change the bank keeps a copy. A missing row throws,
    // which fails the test, because a function returning a reference cannot use ASSERT.
    const BankTransaction& transaction(const std::string& text)
    {
        for (const auto& t : view->snapshot()->transactions) {
            if (t.text == text)
                return t;
        }
        throw std::runtime_error("no such transaction");
    }

    // Reads the text from the model rather than the painted table. The tests use column 0 for the
    // date and column 3 for the status.
    QString cell(int row, int column) const
    {
        return view->table()->model()->index(row, column).data().toString();
    }
};

// Sends the same file through the sheet twice. The first import stores 4 rows and the second
// stores 0 and counts 4 as already there. Both end in a message box and not a toast, since the
// file has a row that could not be read.
TEST_F(BankViewTest, AStatementIsPreviewedImportedAndReportedOnce)
{
    makeView();
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Inga banktransaktioner"));
    EXPECT_EQ(view->openFilterButton()->text(), QStringLiteral("Att hantera (0)"));
    EXPECT_FALSE(view->balanceLine()->isVisible());
    EXPECT_FALSE(view->newItem()) << "Ctrl+N stays disabled on the bank screen";

    BankImportSheet* sheet = pick(dataFile("utf8-bom-semicolon.csv"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->fileHeading()->text(), QStringLiteral("Fil: utf8-bom-semicolon.csv"));
    // The chart reaches the sheet from the background, also when the sheet opened first.
    EXPECT_TRUE(waitFor([&] {
        return sheet->accountMenu()->currentText() == QStringLiteral("1930 Företagskonto");
    })) << sheet->accountMenu()->currentText().toStdString();
    EXPECT_EQ(sheet->dateMenu()->currentText(), QStringLiteral("Bokföringsdag"));
    EXPECT_EQ(sheet->amountMenu()->currentText(), QStringLiteral("Belopp"));
    // Index 0 of the balance menu is the choice of no balance column. The check after it shows
    // that the sheet still picked the file's own column by itself.
    EXPECT_EQ(sheet->balanceMenu()->itemText(0), QStringLiteral("Saknas"));
    EXPECT_EQ(sheet->balanceMenu()->currentText(), QStringLiteral("Bokfört saldo"));
    EXPECT_EQ(sheet->rowsHeading()->text(),
              QStringLiteral("4 transaktioner, 2024-03-05 – 2024-03-08"));
    EXPECT_EQ(sheet->previewTable()->rowCount(), 4);
    // This text holds the file's separator and quotation marks, and must come out as one cell
    // instead of being split at the semicolon.
    EXPECT_EQ(sheet->previewTable()->item(2, 1)->text(), QStringLiteral("Kort; Café \"Lärkan\""));
    // The sum line is no transaction: it is named with its text before anything is imported.
    EXPECT_TRUE(sheet->noticeView()->isVisible());
    EXPECT_EQ(sheet->noticeView()->toPlainText(),
              QStringLiteral("1 rad kunde inte läsas och hoppades över (rad 10).\n"
                             "Rad 10: Summa;;;-3 363,50;"));
    EXPECT_EQ(sheet->importButton()->text(), QStringLiteral("Importera 4 transaktioner"));
    screenshot(sheet, "import-sheet");

    sheet->importButton()->click();
    ASSERT_TRUE(waitFor([&] { return openBox(view.get()) != nullptr; }));
    QMessageBox* result = openBox(view.get());
    EXPECT_EQ(result->text(),
              QStringLiteral("4 transaktioner importerade. 1 rad kunde inte läsas och hoppades "
                             "över (rad 10)."));
    EXPECT_FALSE(view->toast()->message()) << "the result stays until dismissed";
    result->close();
    ASSERT_TRUE(waitFor([&] { return view->table()->model()->rowCount() == 4; }));
    EXPECT_EQ(view->openFilterButton()->text(), QStringLiteral("Att hantera (4)"));
    // The newest row comes first: of the dates 2024-03-05 to 2024-03-08, row 0 holds the last.
    // Later tests rely on this order to find a row by its index.
    EXPECT_EQ(cell(0, 0), QStringLiteral("2024-03-08"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("Att bokföra"));

    // The same file again: everything was there.
    sheet = pick(dataFile("utf8-bom-semicolon.csv"));
    ASSERT_TRUE(sheet);
    sheet->importButton()->click();
    ASSERT_TRUE(waitFor([&] { return openBox(view.get()) != nullptr; }));
    EXPECT_EQ(openBox(view.get())->text(),
              QStringLiteral("0 transaktioner importerade, 4 fanns redan. 1 rad kunde inte läsas "
                             "och hoppades över (rad 10)."));
    openBox(view.get())->close();
}

// Builds the sheet without a view, to control when the chart arrives: first no accounts, then the
// chart, then the chart again after the user has chosen.
TEST_F(BankViewTest, TheSheetsAccountMenuFollowsTheChartAndKeepsTheChoice)
{
    const auto chart = BankRules::bankAccounts(company.database.observeAccounts().current());
    ASSERT_GE(chart.size(), 2u);
    // The default has to differ from the first entry. Otherwise a menu that merely selected index
    // 0 would pass the check for 1930 below.
    ASSERT_NE(chart.front().number, 1930);
    // The empty list stands for a chart that has not arrived. The callback is what the sheet would
    // call to import, and it returns an empty result because this test does not import.
    BankImportSheet sheet(readStatement(dataFile("utf8-bom-semicolon.csv").toStdString()),
                          {},
                          [](const std::string&, int, const BankStatementLayout&, bool) {
                              return BankStatementImport{};
                          });
    EXPECT_EQ(sheet.accountMenu()->count(), 0) << "opened before the chart arrived";

    sheet.setAccounts(chart);
    EXPECT_EQ(sheet.accountMenu()->count(), static_cast<int>(chart.size()));
    EXPECT_EQ(sheet.accountMenu()->currentText(), QStringLiteral("1930 Företagskonto"));

    const int other = sheet.accountMenu()->findData(QVariant::fromValue(chart.front().number));
    sheet.accountMenu()->setCurrentIndex(other);
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the signal is
    // sent by hand to make this count as the user's choice. The next setAccounts must then keep it
    // instead of going back to 1930.
    emit sheet.accountMenu()->activated(other);
    sheet.setAccounts(chart);
    EXPECT_EQ(sheet.accountMenu()->currentIndex(), other);
    EXPECT_EQ(sheet.account(), chart.front().number);
    // The sheet is a local object, so a reading still in progress is waited out before it is
    // destroyed.
    ASSERT_TRUE(waitFor([&] { return !sheet.isBusy(); }));
}

// Return imports whichever field or button has the focus, "Avbryt" included.
TEST_F(BankViewTest, ReturnImportsFromAnyFocusInTheSheet)
{
    makeView();
    const QString path = QString::fromStdString(writeFile("utdrag.csv", marchStatement));

    // Return presses the focused button, and the sheet's default from a field: "Avbryt" with
    // the focus cancels, the date menu with it imports.
    const struct
    {
        const char* name;
        std::function<QWidget*(BankImportSheet&)> focus;
        // The total in the bank after the case, not what the case added.
        std::size_t storedAfter;
    } cases[] = {
        {"Avbryt", [](BankImportSheet& sheet) { return sheet.cancelButton(); }, 0},
        {"Datum", [](BankImportSheet& sheet) { return sheet.dateMenu(); }, 3},
    };

    // Nothing is removed between the cases, so the cancelling one has to run first: it leaves 0
    // rows, and the import after it brings the total to 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BankImportSheet* sheet = pick(path);
        ASSERT_TRUE(sheet);
        testing::pressReturn(c.focus(*sheet));
        ASSERT_TRUE(waitFor([&] { return !view->importSheet(); }));
        // A closed sheet does not prove that nothing was stored. Letting background work finish
        // first means an unwanted import would show up in the count instead of landing after the
        // check.
        testing::waitForBackgroundWork();
        EXPECT_TRUE(
            waitFor([&] { return view->snapshot()->transactions.size() == c.storedAfter; }));
    }
}

// In both files one row has an amount with three digits after the point, 1.000 and 1.005. That row
// is skipped and quoted in the notice as it stands in the file, while the other rows are still
// offered for import.
TEST_F(BankViewTest, EachBankFileOpensInTheSheetDecodedWithItsColumns)
{
    makeView();

    const struct
    {
        const char* file;
        const char* heading;
        const char* amountColumn;
        const char* firstText;
        const char* notice;
    } cases[] = {
        {"windows1252-tab.txt",
         "3 transaktioner, 2024-01-31 – 2024-02-01",
         "Belopp",
         "Lön januari",
         "1 rad kunde inte läsas och hoppades över (rad 5).\nRad 5: "
         "02.02.2024\tSwish\t1.000\t31.850,55"},
        {"three-decimals-comma.csv",
         "2 transaktioner, 2024-03-05 – 2024-03-07",
         "Amount",
         "Rent, March",
         "1 rad kunde inte läsas och hoppades över (rad 3).\nRad 3: 20240306,Interest,1.005,"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        BankImportSheet* sheet = pick(dataFile(c.file));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->rowsHeading()->text(), QString::fromUtf8(c.heading));
        EXPECT_EQ(sheet->amountMenu()->currentText(), QString::fromUtf8(c.amountColumn));
        EXPECT_EQ(sheet->previewTable()->item(0, 1)->text(), QString::fromUtf8(c.firstText));
        EXPECT_EQ(sheet->noticeView()->toPlainText(), QString::fromUtf8(c.notice));
        sheet->cancelButton()->click();
        ASSERT_TRUE(waitFor([&] { return !view->importSheet(); }));
    }
    // Asks the database and not the view, whose snapshot could lag behind a write.
    EXPECT_TRUE(company.database.observeBank().current().transactions.empty())
        << "cancelling stores nothing";
    EXPECT_FALSE(view->toast()->message());
}

// A file that ends without a line end inside its last amount, with no balance to check it by:
// the sheet names the row and imports it only when the user takes it.
TEST_F(BankViewTest, TheSheetAsksBeforeImportingALastRowThatMayBeCut)
{
    makeView();
    // With no line end after it, 37 could be the start of a longer amount such as 370 or 37,50.
    // The row before it ends properly and is offered without a question.
    const std::string file = "Datum;Text;Belopp\n2025-03-01;Kaffe;-10,00\n2025-03-02;Ränta;37";
    // Both rounds store into the same bank. Without the last row the total is 1; with it, "Kaffe"
    // is found again and not doubled, and only "Ränta" is added, so the total is 2.
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take);
        BankImportSheet* sheet = pick(QString::fromStdString(writeFile("avbruten.csv", file)));
        ASSERT_TRUE(sheet);
        QCheckBox* choice = sheet->unconfirmedRowSwitch();
        EXPECT_FALSE(choice->isHidden());
        EXPECT_FALSE(choice->isChecked());
        EXPECT_EQ(choice->text(), QStringLiteral("Ta med rad 3: 2025-03-02 Ränta 37,00"));
        EXPECT_TRUE(sheet->noticeView()->toPlainText().startsWith(
            QStringLiteral("Filen slutar utan radslut i rad 3")));
        EXPECT_EQ(sheet->importButton()->text(), QStringLiteral("Importera 1 transaktioner"));
        if (take) {
            choice->click();
            EXPECT_EQ(sheet->importButton()->text(), QStringLiteral("Importera 2 transaktioner"));
            screenshot(sheet, "import-sheet-unconfirmed-row");
        }
        sheet->importButton()->click();
        // Either ending is accepted: a message box with the result, or a sheet that closes without
        // one. A box is closed at once so that it does not stand in the way of the next round.
        ASSERT_TRUE(
            waitFor([&] { return openBox(view.get()) != nullptr || !view->importSheet(); }));
        if (QMessageBox* box = openBox(view.get()))
            box->close();
        ASSERT_TRUE(waitFor([&] { return !view->importSheet(); }));
        EXPECT_TRUE(
            waitFor([&] { return view->snapshot()->transactions.size() == (take ? 2u : 1u); }));
    }
    // Money{3700} is 37,00 kronor counted in öre, so the amount was read as whole kronor.
    EXPECT_EQ(transaction("Ränta").amount, Money{3700});
}

TEST_F(BankViewTest, ThePreviewShowsEightRowsAndAnEllipsisForMore)
{
    makeView();
    // Eight rows just fit and nine is the first number that does not. With nine, the table has
    // eight rows of data and a ninth holding only the ellipsis, while the import button still
    // counts all nine.
    for (const int rows : {8, 9}) {
        SCOPED_TRACE(rows);
        std::string file = "Datum;Text;Belopp\n";
        // The date is built as "2025-03-0" plus the number, so it is valid only up to 9. More rows
        // would need another way to write the day.
        for (int i = 1; i <= rows; ++i)
            file += "2025-03-0" + std::to_string(i) + ";Rad " + std::to_string(i) + ";-1,00\n";
        BankImportSheet* sheet = pick(QString::fromStdString(writeFile("rader.csv", file)));
        ASSERT_TRUE(sheet);
        QTableWidget* preview = sheet->previewTable();
        ASSERT_EQ(preview->rowCount(), rows == 8 ? 8 : 9);
        EXPECT_EQ(preview->item(7, 1)->text(), QStringLiteral("Rad 8"));
        if (rows == 9) {
            EXPECT_EQ(preview->item(8, 0)->text(), QStringLiteral("…"));
        }
        EXPECT_EQ(sheet->importButton()->text(),
                  QStringLiteral("Importera %1 transaktioner").arg(rows));
        sheet->cancelButton()->click();
        ASSERT_TRUE(waitFor([&] { return !view->importSheet(); }));
    }
}

TEST_F(BankViewTest, ACleanStatementEndsInAToastAndCheckTheBalance)
{
    makeView();
    // Debits are positive and credits negative, and the lines of a voucher sum to zero. This gives
    // 1930 a balance in the books for the statement to be compared with.
    company.post(day("2025-01-10"),
                 {{1930, Money::kronor(10000)}, {2081, Money::kronor(-10000)}},
                 "Insättning aktiekapital");
    importStatement(marchStatement, 3);
    ASSERT_TRUE(view->toast()->message());
    EXPECT_EQ(*view->toast()->message(), QStringLiteral("3 transaktioner importerade"));
    // The result stays until the user closes it.
    EXPECT_FALSE(view->toast()->remaining());
    EXPECT_TRUE(view->toast()->dismissButton()->isVisible());

    // 10 000 in the books against 6 725,50 at the bank.
    ASSERT_TRUE(view->balanceLine()->isVisible());
    // The bank's figure is the balance on the last row. None of the three rows is booked, so the
    // two differ by their sum: -4 500,00 + 1 250,50 - 25,00 = -3 274,50, and 10 000,00 - 3 274,50
    // = 6 725,50. The thousands separator is a no-break space, so a plain space in the expected
    // text would not match.
    EXPECT_EQ(view->balanceText()->text(),
              QStringLiteral("Saldo 2025-03-07: banken 6\u00a0725,50 kr, bokföringen "
                             "10\u00a0000,00 kr"));
    EXPECT_EQ(view->balanceSymbol(), QStringLiteral("exclamationmark.triangle.fill"));
    screenshot(view.get(), "bank-open");
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});

    // Where the pane is narrower than the line, it gives way with "…", whole on hover.
    const QString whole = view->balanceText()->fullText();
    // Half the width is certain to be too narrow for a line that just fitted. The whole text is
    // read before this, to compare with the tooltip.
    view->balanceText()->resize(view->balanceText()->width() / 2, view->balanceText()->height());
    EXPECT_TRUE(view->balanceText()->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(view->balanceText()->toolTip(), whole);
}

TEST_F(BankViewTest, AFileWithoutAHeaderRowIsRefusedAndUnreadableColumnsDisableTheImport)
{
    makeView();
    // Set here and not through pick(), which would wait for a sheet that this file does not open.
    view->setFilePicker([&](QWidget*) {
        return QString::fromStdString(writeFile("brev.txt", "Hej!\nDetta är inget kontoutdrag.\n"));
    });
    view->importAction()->trigger();
    // Checked straight after the trigger, before any event is processed: the action is disabled at
    // once, and a second file cannot be picked during the reading.
    EXPECT_FALSE(view->importAction()->isEnabled()) << "reading runs off the main thread";
    ASSERT_TRUE(waitFor([&] { return view->alert()->hasError(); }));
    EXPECT_EQ(view->alert()->box()->text(),
              QStringLiteral("Hittade ingen rubrikrad med datum och belopp. Exportera "
                             "kontoutdraget som CSV från internetbanken."));
    EXPECT_FALSE(view->importSheet());
    EXPECT_TRUE(view->importAction()->isEnabled());
    view->alert()->clear();

    BankImportSheet* sheet =
        pick(QString::fromStdString(writeFile("utdrag.csv", std::string(marchStatement))));
    ASSERT_TRUE(sheet);
    // Choosing another column reads the file again in the background, so the checks wait until the
    // sheet is no longer busy.
    sheet->dateMenu()->setCurrentIndex(1); // the text column holds no dates
    ASSERT_TRUE(waitFor([&] { return !sheet->isBusy(); }));
    EXPECT_EQ(sheet->rowsHeading()->text(), QStringLiteral("Inga transaktioner"));
    EXPECT_EQ(sheet->importButton()->text(), QStringLiteral("Importera 0 transaktioner"));
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    EXPECT_TRUE(sheet->noticeView()->toPlainText().startsWith(
        QStringLiteral("Ingen rad i filen kunde läsas")));
    sheet->dateMenu()->setCurrentIndex(0);
    sheet->balanceMenu()->setCurrentIndex(0); // "Saknas"
    // The button was disabled while there were 0 transactions, so its coming back shows that the
    // new choice of columns has been read.
    ASSERT_TRUE(waitFor([&] { return sheet->importButton()->isEnabled(); }));
    sheet->importButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->snapshot()->transactions.size() == 3; }));
    // The file has a balance on each row, but with "Saknas" chosen it is left out. With no balance
    // stored there is nothing to compare with the books, and the line stays hidden.
    for (const auto& t : view->snapshot()->transactions)
        EXPECT_FALSE(t.balance) << "stored without a balance";
    EXPECT_FALSE(view->balanceLine()->isVisible());
}

// A picked file that is one of the company's own, also through a link or /proc/self/fd/N, is
// refused before it is opened: closing a descriptor of it would drop the app's locks on the
// company. The refusal shows in the view's alert.
TEST_F(BankViewTest, TheCompanysOwnFilesAreRefusedBeforeTheyAreRead)
{
    const std::string ownFile =
        "Filen hör till Varnolts egna företagsfiler och kan inte läggas till.";
    const auto paths =
        testing::pathsToCompanyFiles(company.databaseFile(), company.folder / "länkar");
    // Keeps the loop from passing on an empty or shortened list of paths.
    ASSERT_GE(paths.size(), 9u);
    for (const auto& [name, path] : paths) {
        SCOPED_TRACE(name);
        EXPECT_THAT([&] { (void)readStatement(path.string()); },
                    testing::ThrowsMessage<CallerFileError>(ownFile));
    }
    makeView();
    // The same refusal by way of the screen: the error thrown by readStatement in the background
    // must reach the alert with its text unchanged, and no sheet may open.
    view->setFilePicker(
        [&](QWidget*) { return QString::fromStdString(company.databaseFile().string()); });
    view->importAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return view->alert()->hasError(); }));
    EXPECT_EQ(view->alert()->box()->text(), QString::fromStdString(ownFile));
    EXPECT_FALSE(view->importSheet());
}

// Follows one row through its states: open, refused while ignored, booked as A1, unlinked, and
// linked again to the same voucher.
TEST_F(BankViewTest, ATransactionIsBookedThroughTheVoucherEditor)
{
    makeView();
    importStatement(marchStatement, 3);
    const BankTransaction rent = transaction("Hyra mars");
    view->select(rent.id);
    ASSERT_TRUE(view->showsDetail());
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Hyra mars")));
    EXPECT_TRUE(view->detailTexts().contains(
        QStringLiteral("2025-03-05 · \u22124\u00a0500,00 kr · konto 1930")));
    EXPECT_FALSE(view->detailTexts().contains(QStringLiteral("Förslag")));

    view->detailButton(QStringLiteral("Bokför…"))->click();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(lastRequest);
    EXPECT_FALSE(lastRequest->allowsDraft);
    // The row's amount is -4 500,00, but the editor gets it without the sign. Which side it goes
    // on is decided by the debit and credit rows.
    EXPECT_EQ(lastRequest->templateAmountValue, Money::kronor(4500));
    EXPECT_EQ(editor->model().panel().amount(), Money::kronor(4500));
    EXPECT_EQ(lastRequest->year, company.year);
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Hyra mars"));
    EXPECT_EQ(editor->counterpartyField()->text(), QStringLiteral("Hyra mars"));
    EXPECT_EQ(editor->rows().size(), 2u);
    // The second click must not open another editor on top of the first, since both would book the
    // same bank row.
    view->detailButton(QStringLiteral("Bokför…"))->click();
    EXPECT_EQ(view->findChildren<VoucherEditor*>().size(), 1) << "one booking sheet at a time";

    // Ignored meanwhile: the editor shows the refusal and stays open.
    company.database.setIgnored(true, rent.id);
    // A reference to rows that belong to the editor. It must not be used once the sheet has
    // closed.
    const auto& rows = editor->rows();
    QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("5010"));
    typeAmount(rows[0].debit, QStringLiteral("4500"));
    QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
    typeAmount(rows[1].credit, QStringLiteral("4500"));
    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return openBox(editor) != nullptr; }));
    QMessageBox* refusal = openBox(editor);
    EXPECT_EQ(refusal->text(),
              QStringLiteral("Banktransaktionen är ignorerad. Ångra ignoreringen först."));
    refusal->close();
    EXPECT_TRUE(editor->isVisible());

    company.database.setIgnored(false, rent.id);
    // Nothing is typed again: the refused posting left the rows as they were, and the same voucher
    // goes through once the row is no longer ignored.
    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return !editor; }));
    ASSERT_TRUE(waitFor([&] { return view->statusText(rent.id) == QStringLiteral("Bokförd A1"); }));
    EXPECT_EQ(view->openFilterButton()->text(), QStringLiteral("Att hantera (2)"));
    // The open filter is the one the view starts with. One of three rows is booked, so two remain,
    // while the pane goes on showing the booked one.
    EXPECT_EQ(view->table()->model()->rowCount(), 2) << "the booked row leaves the open list";
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Bokförd på A1")));
    screenshot(view.get(), "bank-booked");

    view->detailButton(QStringLiteral("Koppla bort"))->click();
    // Waits for any change of status and checks the exact one afterwards, so that a failure prints
    // the status it found. Unlinking leaves voucher A1 in the books.
    ASSERT_TRUE(waitFor([&] { return view->statusText(rent.id) != QStringLiteral("Bokförd A1"); }));
    // The voucher is free again, so it is suggested for its own row.
    EXPECT_EQ(view->statusText(rent.id), QStringLiteral("Förslag finns"));
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Förslag")));
    ASSERT_TRUE(view->detailButton(QStringLiteral("Koppla")));
    view->detailButton(QStringLiteral("Koppla"))->click();
    ASSERT_TRUE(waitFor([&] { return view->statusText(rent.id) == QStringLiteral("Bokförd A1"); }));
}

// The bill is saved before the view opens, and the bank row is then matched to it. One posting
// must both book the row and mark the bill paid.
TEST_F(BankViewTest, ASupplierBillSuggestionIsPaidAndTheBillMarkedPaidInOneBooking)
{
    const auto document =
        company.database.importAttachment(writeFile("elfaktura.txt", "Elbolaget faktura 4711"));
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Elbolaget AB";
    bill.invoiceNumber = "4711";
    bill.invoiceDate = day("2025-02-20");
    bill.dueDate = day("2025-03-20");
    bill.amount = Money::kronor(1250);
    bill.attachmentId = document.attachment.id;
    bill.createdAt = company.clock.now();
    company.database.save(bill);
    makeView();
    // The text names neither the supplier nor the invoice. What the row shares with the bill is
    // the amount, 1 250,00, and a date between the invoice date and the due date.
    importStatement("Datum;Text;Belopp\n2025-03-10;BG 5555-1234;-1 250,00\n", 1);
    const BankTransaction payment = transaction("BG 5555-1234");
    EXPECT_EQ(view->statusText(payment.id), QStringLiteral("Förslag finns"));
    view->select(payment.id);
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Förslag")));
    EXPECT_TRUE(
        view->detailTexts().contains(QStringLiteral("Betalning av Elbolaget AB faktura 4711")));
    screenshot(view.get(), "bank-suggestion");

    view->detailButton(QStringLiteral("Bokför betalning…"))->click();
    ASSERT_TRUE(editor);
    EXPECT_EQ(lastRequest->templateAmountValue, Money::kronor(1250));
    // The bill's attachment reaches the editor in the request's original voucher, so the invoice
    // follows the payment without being added by hand. Text and counterparty also come from the
    // bill and not from the bank row.
    ASSERT_TRUE(lastRequest->original);
    ASSERT_EQ(lastRequest->original->attachments.size(), 1u);
    EXPECT_EQ(lastRequest->original->attachments[0].id, document.attachment.id);
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Elbolaget AB faktura 4711"));
    EXPECT_EQ(editor->counterpartyField()->text(), QStringLiteral("Elbolaget AB"));
    const auto& rows = editor->rows();
    QTest::keyClicks(rows[0].account->numberField(), QStringLiteral("5010"));
    typeAmount(rows[0].debit, QStringLiteral("1250"));
    QTest::keyClicks(rows[1].account->numberField(), QStringLiteral("1930"));
    typeAmount(rows[1].credit, QStringLiteral("1250"));
    editor->postButton()->click();
    ASSERT_TRUE(waitFor([&] { return !editor; }));
    ASSERT_TRUE(
        waitFor([&] { return view->statusText(payment.id) == QStringLiteral("Bokförd A1"); }));
    // Read from the database after the row shows A1, to check that the payment was stored on the
    // bill itself.
    const auto bills = company.database.observeSupplierBills().current();
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_TRUE(bills[0].isPaid());
}

TEST_F(BankViewTest, IgnoringKeepsTheRowInThePaneAndTheMenuOnlyOffersOpenRows)
{
    makeView();
    importStatement(marchStatement, 3);
    const BankTransaction fee = transaction("Bankavgift");
    view->select(fee.id);
    // The caller owns the returned menu, hence the unique_ptr. Row 0 is the fee, the newest of the
    // three.
    std::unique_ptr<QMenu> menu(view->contextMenuFor(view->table()->model()->index(0, 0)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Bokför…"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Ignorera"));

    QPushButton* ignore = view->detailButton(QStringLiteral("Ignorera"));
    ignore->click();
    // Holds directly after the click, before any event is processed: the view counts as writing
    // from the moment the write is started.
    EXPECT_TRUE(view->isWriting());
    ASSERT_TRUE(waitFor([&] { return view->statusText(fee.id) == QStringLiteral("Ignorerad"); }));
    EXPECT_EQ(view->table()->model()->rowCount(), 2);
    EXPECT_TRUE(view->showsDetail()) << "the pane keeps the hidden row";
    EXPECT_TRUE(view->detailTexts().contains(QStringLiteral("Ignorerad")));
    ASSERT_TRUE(view->detailButton(QStringLiteral("Ångra ignorera")));

    view->setFilter(BankRules::Filter::all);
    EXPECT_EQ(view->table()->model()->rowCount(), 3);
    const QModelIndex ignoredRow = view->table()->model()->index(0, 0); // 03-07, the newest
    EXPECT_EQ(cell(0, 3), QStringLiteral("Ignorerad"));
    // A handled row gets no menu at all, not an empty one, so callers must check for null.
    EXPECT_EQ(view->contextMenuFor(ignoredRow), nullptr);
    emit view->table()->activated(ignoredRow);
    EXPECT_FALSE(editor) << "a handled row opens nothing";

    view->detailButton(QStringLiteral("Ångra ignorera"))->click();
    ASSERT_TRUE(waitFor([&] { return view->statusText(fee.id) == QStringLiteral("Att bokföra"); }));

    // Everything ignored: the open list says so.
    for (const auto& t : view->snapshot()->transactions)
        company.database.setIgnored(true, t.id);
    view->setFilter(BankRules::Filter::open);
    // The rows still exist but the filter hides them all, which gives another title than a bank
    // with no transactions at all.
    ASSERT_TRUE(waitFor(
        [&] { return view->openFilterButton()->text() == QStringLiteral("Att hantera (0)"); }));
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Allt är hanterat"));
}

TEST_F(BankViewTest, ABookingOutsideEveryOpenYearIsRefusedWithTheFirstYearNamed)
{
    FiscalYear next{Uuid::random(), day("2026-01-01"), day("2026-12-31"), FiscalYearStatus::open};
    company.database.create(next);
    // The order matters: 2026 is given first, and the refusal below names the first year in the
    // list, not the one nearest to the transaction's date.
    makeView({next, company.year});
    importStatement("Datum;Text;Belopp\n2024-12-30;Gammal;-10,00\n2026-02-01;Ny;-20,00\n", 2);

    // 2024-12-30 lies in neither year, so the booking is refused before an editor is opened.
    view->book(transaction("Gammal"));
    ASSERT_TRUE(view->alert()->hasError());
    EXPECT_EQ(view->alert()->box()->text(),
              QStringLiteral("Datumet ligger utanför räkenskapsåret 2026."));
    EXPECT_FALSE(editor);
    view->alert()->clear();

    // 2026-02-01 lies in the year created above, so the request must carry that year. This is the
    // first request of the test, as the refused booking made none.
    view->book(transaction("Ny"));
    ASSERT_TRUE(lastRequest);
    EXPECT_EQ(lastRequest->year, next);
}

// Every write of the screen while another program holds the books' write lock: each waits off
// the main thread with its action disabled and the busy line saying what runs, and lands once the
// lock goes.
TEST_F(BankViewTest, EveryWriteWaitsForAnotherProgramWithoutHoldingTheWindow)
{
    // Rent already booked by hand: the voucher is suggested for the statement's row.
    company.post(day("2025-03-05"),
                 {{5010, Money::kronor(4500)}, {1930, Money::kronor(-4500)}},
                 "Hyra mars");
    makeView();
    // Opened and read before the lock is taken, so that only the storing has to wait. The pointer
    // is used by the first case alone, since the sheet closes when that import lands.
    BankImportSheet* sheet = pick(QString::fromStdString(writeFile("utdrag.csv", marchStatement)));
    ASSERT_TRUE(sheet);
    // Gives an empty text for a missing row instead of throwing as transaction() does, because it
    // is polled before the import has landed.
    const auto status = [&](const char* text) {
        for (const auto& t : view->snapshot()->transactions) {
            if (t.text == text)
                return view->statusText(t.id);
        }
        return QString();
    };
    const auto select = [&](const char* text) {
        view->select(transaction(text).id);
        return view->showsDetail();
    };
    // The pane's button is disabled or gone, the busy line shows and the screen says it writes.
    const auto paneWrites = [&](const QString& button) {
        QPushButton* shown = view->detailButton(button);
        return view->isWriting() && showsBusyLine(view.get()) && (!shown || !shown->isEnabled());
    };

    // One write: start() sets it off and returns the check that must hold while the lock is kept,
    // and landed() tells when the result has reached the view.
    struct Case
    {
        const char* name;
        // Before the lock is taken; may be empty.
        std::function<void()> prepare;
        // Starts the write; then holds while it runs and shows so.
        std::function<std::function<bool()>()> start;
        std::function<bool()> landed;
    };

    // The cases build on each other and must keep their order. The import brings in the rows, the
    // fee is ignored and restored, the rent is ignored from the menu, then restored, linked to A1
    // and unlinked.
    const Case cases[] = {
        {"Importera",
         {},
         [&]() -> std::function<bool()> {
             sheet->importButton()->click();
             // Escape while it stores closes nothing.
             QTest::keyClick(sheet, Qt::Key_Escape);
             return [&] {
                 return sheet->isVisible() && sheet->isBusy() && !sheet->importButton()->isEnabled()
                        && !sheet->cancelButton()->isEnabled() && showsBusyLine(sheet);
             };
         },
         [&] {
             return !view->importSheet() && view->snapshot()->transactions.size() == 3;
         }},
        {"Ignorera",
         {},
         [&]() -> std::function<bool()> {
             EXPECT_TRUE(select("Bankavgift"));
             view->detailButton(QStringLiteral("Ignorera"))->click();
             return [&] {
                 return paneWrites(QStringLiteral("Ignorera"));
             };
         },
         [&] {
             return status("Bankavgift") == QStringLiteral("Ignorerad") && !view->isWriting();
         }},
        {"Ångra ignorera",
         {},
         [&]() -> std::function<bool()> {
             // Selects nothing: the pane still shows the fee from the case before.
             view->detailButton(QStringLiteral("Ångra ignorera"))->click();
             return [&] {
                 return paneWrites(QStringLiteral("Ångra ignorera"));
             };
         },
         [&] {
             return status("Bankavgift") == QStringLiteral("Att bokföra") && !view->isWriting();
         }},
        {"Ignorera i menyn",
         {},
         [&]() -> std::function<bool()> {
             // The open list is sorted with the newest first, so the last row is the rent of
             // 2025-03-05.
             const int row = view->table()->model()->rowCount() - 1; // the oldest: the rent
             std::unique_ptr<QMenu> menu(
                 view->contextMenuFor(view->table()->model()->index(row, 0)));
             menu->actions()[1]->trigger();
             // The row is captured by value because the check runs after start() has returned and
             // its locals are gone.
             return [this, row] {
                 // A menu is built anew for each check, as the first one was destroyed when
                 // start() returned. During the write it still exists, but its ignore action is
                 // disabled.
                 std::unique_ptr<QMenu> again(
                     view->contextMenuFor(view->table()->model()->index(row, 0)));
                 return view->working() == QStringLiteral("Ignorerar transaktionen…")
                        && showsBusyLine(view.get()) && again && !again->actions()[1]->isEnabled();
             };
         },
         [&] {
             return status("Hyra mars") == QStringLiteral("Ignorerad") && !view->isWriting();
         }},
        {"Koppla",
         [&] {
             // Undoes the case before. It writes directly to the database, which works only
             // because prepare() runs before the lock is taken.
             company.database.setIgnored(false, transaction("Hyra mars").id);
             // The condition also selects the row, so each attempt fills the pane again until the
             // suggestion and its button are there. Without the button, start() would click on
             // null.
             ASSERT_TRUE(waitFor([&] {
                 return status("Hyra mars") == QStringLiteral("Förslag finns")
                        && select("Hyra mars") && view->detailButton(QStringLiteral("Koppla"));
             }));
         },
         [&]() -> std::function<bool()> {
             view->detailButton(QStringLiteral("Koppla"))->click();
             return [&] {
                 return paneWrites(QStringLiteral("Koppla"));
             };
         },
         [&] {
             return status("Hyra mars") == QStringLiteral("Bokförd A1") && !view->isWriting();
         }},
        {"Koppla bort",
         {},
         [&]() -> std::function<bool()> {
             view->detailButton(QStringLiteral("Koppla bort"))->click();
             return [&] {
                 return paneWrites(QStringLiteral("Koppla bort"));
             };
         },
         [&] {
             return status("Hyra mars") == QStringLiteral("Förslag finns") && !view->isWriting();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) {
            c.prepare();
            // A failed ASSERT inside prepare() leaves only that lambda. This stops the test before
            // it starts a write on a row that is not ready.
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_NO_FATAL_FAILURE(
            testing::writeBehindAnotherProgram(company.databaseFile(), c.start, c.landed));
        // The busy line must go away with each write, or the next case would find it already
        // showing and prove nothing.
        EXPECT_FALSE(showsBusyLine(view.get()));
    }
    // Waiting for the lock is not an error: none of the six writes may have left a message in the
    // alert.
    EXPECT_FALSE(view->alert()->hasError());
}

} // namespace
} // namespace varnolt
