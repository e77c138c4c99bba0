/*
 * Tests small view helpers, file export, system file dialogs and a status toast with real Qt
 * widgets and temporary folders. The export fixture hands exportFile a picker that answers at
 * once, so saving can be tested without a dialog, and it keeps the proposal and the failures for
 * the test to read. The dialog tests open real modal dialogs, which block the caller in their own
 * event loop, so a QTimer started beforehand has to give the answers from inside that loop. The
 * toast fixture shows its screen before each test, because visibility and remaining time are what
 * its tests read. Swedish texts are compared word for word, so a change of wording must be made
 * here as well.
 */
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "database/CompanyLibrary.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include "support/qt/WidgetTesting.h"
#include "ui/CutTextTips.h"
#include "ui/EditTarget.h"
#include "ui/FileExport.h"
#include "ui/ItemViews.h"
#include "ui/SheetFooter.h"
#include "ui/StatusToast.h"
#include "ui/SystemViewer.h"

namespace varnolt {
namespace {

using namespace std::chrono_literals;

TEST(ViewHelpersTest, EveryEditTargetIsANewRequest)
{
    const auto first = EditTarget<int>::make(7);
    const auto again = EditTarget<int>::make(7);
    const auto fresh = EditTarget<int>::make(std::nullopt);
    // The same value asked for twice gives two ids, so whoever compares ids can tell a repeated
    // request for 7 from the first one.
    EXPECT_NE(first.id, again.id);
    EXPECT_EQ(first.value, again.value);
    EXPECT_FALSE(fresh.value);
}

TEST(ViewHelpersTest, OnlyDocumentTypesGoToTheSystemViewer)
{
    // Only the filename is filled in, so the answer has to come from its extension. Upper case
    // counts the same ("kvitto.PDF" is accepted), and a name without an extension is refused.
    const struct
    {
        const char* filename;
        bool system;
    } cases[] = {
        {"kvitto.PDF", true},
        {"foto.jpeg", true},
        {"bild.heic", true},
        {"lista.csv", true},
        {"ark.xlsx", true},
        {"text.txt", true},
        {"run.sh", false},
        {"setup.exe", false},
        {"sida.html", false},
        {"app.desktop", false},
        {"utan-typ", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        Attachment attachment;
        attachment.originalFilename = c.filename;
        EXPECT_EQ(opensInSystemViewer(attachment), c.system);
    }
}

// A cell its column cuts shows its whole text on hover, an amount with every digit and its sign;
// one that fits, and one whose model gives a tooltip, show no such tip.
TEST(ViewHelpersTest, ACutCellShowsItsWholeTextOnHover)
{
    QStandardItemModel model(1, 3);
    // A real minus sign (U+2212) and no-break spaces between the groups: the tip must return these
    // very characters, not a reformatted number.
    const QString amount = QStringLiteral("\u2212999\u00a0999\u00a0999\u00a0999\u00a0999,99");
    model.setItem(0, 0, new QStandardItem(amount));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("12,00")));
    auto* told = new QStandardItem(amount);
    // Column 2 holds the same text at the same width as column 0, so the model's own tooltip is
    // the one thing that can make its answer differ.
    told->setToolTip(QStringLiteral("Egen förklaring"));
    model.setItem(0, 2, told);
    QTableView view;
    view.setModel(&model);
    for (int column = 0; column < 3; ++column)
        view.setColumnWidth(column, 90);
    view.resize(400, 200);
    view.show();
    // Cell rectangles and the hover position below depend on a laid-out view, so nothing is
    // measured until the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(cutTextTip(&view, model.index(0, 0)), amount);
    EXPECT_EQ(cutTextTip(&view, model.index(0, 1)), QString());
    EXPECT_EQ(cutTextTip(&view, model.index(0, 2)), QString());

    // Hovered, as the application's rule shows it.
    const QRect cell = view.visualRect(model.index(0, 0));
    // The event goes to the viewport, not the view, because visualRect() gives viewport
    // coordinates and the viewport is the widget under the mouse.
    QHelpEvent hover(QEvent::ToolTip, cell.center(), view.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view.viewport(), &hover);
    EXPECT_TRUE(testing::waitFor([&] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), amount);
    // The tooltip belongs to the whole application, so it is put away here rather than left
    // showing for whatever runs next.
    QToolTip::hideText();

    // The cut is judged by the column's present width: the same text that was cut at 90 fits in
    // 400 and has no tip any more.
    view.setColumnWidth(0, 400);
    EXPECT_EQ(cutTextTip(&view, model.index(0, 0)), QString());
}

// A program reads the copy it was handed after the hand-off, but not after the app has quit: the
// copies "Öppna" made (a reminder's letter, a receipt) go then, with their folders.
TEST(ViewHelpersTest, TheCopiesHandedToProgramsGoWhenTheAppQuits)
{
    testing::TempDir folder;
    // The stored file has no extension and a name that means nothing to the user; documentCopy()
    // is given the readable name separately.
    const std::filesystem::path stored = folder / "0a1b2c";
    testing::writeFile(stored, "%PDF-1.4");
    const QString from = QString::fromStdString(stored.string());
    const QStringList copies{documentCopy(from, QStringLiteral("Påminnelse faktura 7.pdf")),
                             documentCopy(from, QStringLiteral("Kvitto.pdf"))};
    for (const QString& copy : copies)
        ASSERT_TRUE(QFileInfo::exists(copy));
    // quit() does nothing before the event loop runs, so it is queued with a zero timer and takes
    // effect as soon as exec() starts. exec() then returns and the test goes on with the
    // application object still alive.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    for (const QString& copy : copies) {
        EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
        // The folder that held the copy must go too, or each opened document would leave an empty
        // folder behind.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath())) << copy.toStdString();
    }
    EXPECT_TRUE(std::filesystem::exists(stored)) << "the stored document stays";
}

TEST(ViewHelpersTest, FooterPutsTrailingAtTheRightEdgeUnderADivider)
{
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare height and pushes the footer to the bottom; with no margins the
    // footer is as wide as the sheet.
    layout->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("Spara"));
    auto* footer = new SheetFooter(nullptr, save);
    layout->addWidget(footer);
    sheet.resize(500, 200);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    const QRect button = save->geometry();
    // QRect::right() is left + width - 1, hence the extra 1. In a footer 500 wide the button's
    // right() must be 479: 500 - 479 - 1 = 20.
    EXPECT_EQ(footer->width() - button.right() - 1, 20);
    auto* divider = footer->findChild<QFrame*>();
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->width(), footer->width());
    // Both rectangles are relative to the footer, so they can be compared directly: the line ends
    // above where the button begins.
    EXPECT_LT(divider->geometry().bottom(), button.top());
}

// The last column shown keeps room after its figures when it stands right: they never touch the
// table's edge. A text column, or one with another shown after it, keeps none.
TEST(ViewHelpersTest, ARightStandingLastColumnKeepsRoomBeforeTheEdge)
{
    QStandardItemModel model(1, 3);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Namn"));
    model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Belopp"));
    model.setHeaderData(1, Qt::Horizontal, QVariant::fromValue(right), Qt::TextAlignmentRole);
    model.setHeaderData(2, Qt::Horizontal, QStringLiteral("År"));
    model.setHeaderData(2, Qt::Horizontal, QVariant::fromValue(right), Qt::TextAlignmentRole);
    QTableView table;
    table.setModel(&model);
    // The room is asked for after the table has had its columns spaced.
    spaceColumns(&table);
    EXPECT_EQ(trailingRoom(&table, 0), 0);
    EXPECT_EQ(trailingRoom(&table, 1), 0);
    // Column 2 is both right-aligned and last, so it gets half the spacing. Column 1 is
    // right-aligned too, but has a column after it and gets 0.
    EXPECT_EQ(trailingRoom(&table, 2), columnSpacing / 2);
    table.setColumnHidden(2, true);
    // Last means last shown, not last in the model: with column 2 hidden, column 1 takes over the
    // room without any new call to spaceColumns().
    EXPECT_EQ(trailingRoom(&table, 1), columnSpacing / 2);
    table.setColumnHidden(2, false);
    // An empty QVariant removes the alignment again. Column 2 is still last, but no longer stands
    // right, so its room falls back to 0.
    model.setHeaderData(2, Qt::Horizontal, QVariant(), Qt::TextAlignmentRole);
    EXPECT_EQ(trailingRoom(&table, 2), 0);
    // A list that does not space its columns keeps none.
    QTableView plain;
    plain.setModel(&model);
    EXPECT_EQ(trailingRoom(&plain, 1), 0);
}

// Runs exports without a dialog and keeps what passed through them: the name and filter the picker
// was offered, and the text of each failure in the order reported.
class FileExportTest : public ::testing::Test
{
protected:
    testing::TempDir folder;
    QString proposed;
    QString filter;
    std::vector<std::string> failures;

    // Makes a picker that notes what it is offered and returns the given path, where std::nullopt
    // plays the user's cancel. The path is captured by value because the parameter is gone when
    // the picker is called; `this` is captured too, so the picker must not outlive the fixture.
    SaveLocationPicker pickerAnswering(std::optional<QString> path)
    {
        return [this, path](QWidget*, const QString& name, const QString& f) {
            proposed = name;
            filter = f;
            return path;
        };
    }

    // Exports with a prepared answer. Failures are added to the list and not reset, so a test that
    // calls this repeatedly clears the list itself. Tests read the list straight after the call,
    // so a failure has to be reported before exportFile() returns.
    void run(const ExportedFile& file, std::optional<QString> path)
    {
        exportFile(nullptr, file, pickerAnswering(std::move(path)), [this](std::exception_ptr e) {
            try {
                // An exception_ptr cannot be read directly; it is thrown again here just to get at
                // its what() text.
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                failures.push_back(error.what());
            }
        });
    }
};

TEST_F(FileExportTest, SavesTheBytesUnderTheChosenName)
{
    // The length is given because the content has a zero byte in it: "%PDF", the zero and "x" make
    // 6 bytes. Without it the string would stop at the zero with 4, and the test would not notice
    // an export that does the same.
    const ExportedFile file{{std::string("%PDF\0x", 6), "Faktura 12 – Exempel AB.pdf"},
                            UniformType::pdf()};
    const QString path = QString::fromStdString((folder / "vald.pdf").string());
    run(file, path);
    EXPECT_EQ(proposed, QStringLiteral("Faktura 12 – Exempel AB.pdf"));
    EXPECT_EQ(filter, QStringLiteral("PDF (*.pdf)"));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(testing::readFile(folder / "vald.pdf"), std::string("%PDF\0x", 6));
}

TEST_F(FileExportTest, CancelIsNoFailureAndAFailedSaveIsReported)
{
    run({{"x", "a.zip"}, UniformType::data()}, std::nullopt);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(filter, QStringLiteral("Alla filer (*)"));

    // The folder "saknas" is never created, so the file cannot be opened for writing and exactly
    // one failure is expected.
    const QString missing = QString::fromStdString((folder / "saknas" / "a.zip").string());
    run({{"x", "a.zip"}, UniformType::data()}, missing);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Kunde inte spara filen: mappen finns inte.");
}

// A save never lands on the open company's database, log or shared memory, however it is named.
TEST_F(FileExportTest, ACompanysOwnFilesAreRefusedBeforeAnythingIsWritten)
{
    const CompanyLibrary library(folder / "data");
    const std::string id = library.create();
    const std::filesystem::path database = library.folder(id) / AppDatabase::databaseFilename;
    // Stays open through the whole test, so the saves are tried against a database in use.
    const AppDatabase open = library.open(id);
    open.setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
    // A link outside the company's folder that leads to the database. Comparing the typed path
    // alone would let it through; the check has to follow the link.
    std::filesystem::create_symlink(database, folder / "länk.sqlite");
    const std::string before = testing::readFile(database);
    // SQLite keeps its log and shared memory beside the database, under the database's full name
    // with "-wal" and "-shm" added. Overwriting either could damage the books just as overwriting
    // the database would.
    for (const std::filesystem::path& target : {database,
                                                std::filesystem::path(database.string() + "-wal"),
                                                std::filesystem::path(database.string() + "-shm"),
                                                folder / "länk.sqlite"}) {
        SCOPED_TRACE(target.string());
        failures.clear();
        run({{"SQLite format 3", "varnolt-2026-12-16.sqlite"}, UniformType::data()},
            QString::fromStdString(target.string()));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0],
                  "Filen hör till Varnolts egna företagsfiler och kan inte skrivas över. Välj ett "
                  "annat namn eller en annan mapp.");
    }
    EXPECT_EQ(testing::readFile(database), before);
    // The link must still be a link. A save that put a new file in its place would leave the
    // database's bytes unchanged and pass the comparison above.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "länk.sqlite"));
    EXPECT_TRUE(testing::booksAreSound(open, database));
}

TEST_F(FileExportTest, ATypedNameGetsItsExtensionAndAPatternNamesNoFile)
{
    // An extension counts only if it is the filter's: "Moms 2025.Q4" ends in ".Q4", so ".xml" is
    // added, while "Faktura.PDF" fits "*.pdf" in upper case and stays. A dot left at the end is
    // dropped first, so "Moms Q4." does not become "Moms Q4..xml". "Alla filer (*)" names no
    // extension, so "Bokslut" borrows ".se" from the proposed name, but "kopia.db" keeps its own.
    const struct
    {
        const char* typed;
        const char* filter;
        const char* proposed;
        // Absent when the typed name holds "*" or "?": it is then a pattern, not the name of a
        // file to write.
        std::optional<QString> saved;
    } cases[] = {
        {"/m/Moms Q4", "XML (*.xml)", "Moms.xml", QStringLiteral("/m/Moms Q4.xml")},
        {"/m/Moms Q4.", "XML (*.xml)", "Moms.xml", QStringLiteral("/m/Moms Q4.xml")},
        {"/m/Moms 2025.Q4", "XML (*.xml)", "Moms.xml", QStringLiteral("/m/Moms 2025.Q4.xml")},
        {"/m/Faktura.PDF", "PDF (*.pdf)", "Faktura.pdf", QStringLiteral("/m/Faktura.PDF")},
        {"/m/Bokslut", "Alla filer (*)", "Exempel AB 2025.se", QStringLiteral("/m/Bokslut.se")},
        {"/m/kopia.db", "Alla filer (*)", "varnolt.sqlite", QStringLiteral("/m/kopia.db")},
        {"/m/*", "XML (*.xml)", "Moms.xml", std::nullopt},
        {"/m/*.xml", "XML (*.xml)", "Moms.xml", std::nullopt},
        {"/m/Moms?", "XML (*.xml)", "Moms.xml", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(savePath(QString::fromUtf8(c.typed),
                           QString::fromUtf8(c.filter),
                           QString::fromUtf8(c.proposed)),
                  c.saved);
    }
}

// The real dialog, answered as a user types: a name without an extension, and "*" first.
TEST_F(FileExportTest, TheSaveDialogSavesUnderTheTypedNameWithItsExtension)
{
    const QString where = QString::fromStdString(folder.path().string());

    const struct
    {
        const char* name;
        QStringList typed;
        QString saved;
    } cases[] = {
        {"no extension", {QStringLiteral("Moms Q4")}, QStringLiteral("Moms Q4.xml")},
        {"a pattern first",
         {QStringLiteral("*"), QStringLiteral("Moms Q4")},
         QStringLiteral("Moms Q4.xml")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy to use up name by name; c.typed stays whole for the count of dialogs afterwards.
        QStringList typed = c.typed;
        int dialogs = 0;
        // Each dialog that opens gets the next name.
        QTimer answering;
        answering.setInterval(20);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The timer also ticks before a dialog is up and after the names have run out;
            // takeFirst() on an empty list is not allowed.
            if (!dialog || !dialog->isVisible() || typed.isEmpty())
                return;
            ++dialogs;
            dialog->setDirectory(where);
            // Typed into the name field as a user does: selectFile() leaves the field alone once
            // it has the focus, which a quick machine gives it before the first answer.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(typed.takeFirst());
            else
                dialog->selectFile(typed.takeFirst());
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own accept() still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        // Must start before the picker is called, since that call returns only once the dialog has
        // been answered.
        answering.start();
        const std::optional<QString> path = systemSaveLocationPicker()(
            nullptr, QStringLiteral("Moms.xml"), QStringLiteral("XML (*.xml)"));
        answering.stop();
        // Every typed name needs an answer of its own: for "*" and then "Moms Q4" the count is 2,
        // which shows that the pattern was turned down and the user asked again.
        EXPECT_EQ(dialogs, c.typed.size());
        ASSERT_TRUE(path);
        EXPECT_EQ(QFileInfo(*path).fileName(), c.saved);
        EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(where).absoluteFilePath());
    }
}

// Answers the modal dialogs as a user does, one step per dialog or box that comes up: a save or
// folder dialog gets the next folder and name, a box is read and answered with `boxAnswer`.
class DialogAnswers
{
public:
    // What to enter in one file dialog. The name stays empty for a folder dialog, where the folder
    // alone is the choice.
    struct Step
    {
        QString folder;
        QString name;
    };

    // Starts polling at once, so the object must be made before the blocking dialog call and live
    // until that call returns. The timer's handler holds `this`; the QTimer member also keeps the
    // object from being copied.
    DialogAnswers(std::vector<Step> steps, QString boxAnswer)
        : m_steps(std::move(steps))
        , m_boxAnswer(std::move(boxAnswer))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    // The texts of the boxes that came up, in order.
    QStringList boxes;

private:
    // Does at most one thing per tick, for the modal widget on top. A message box is looked for
    // first and uses up no step, so a refused place is followed by the next step in the dialog
    // that is still open.
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            for (QAbstractButton* button : box->buttons()) {
                // The button is found by its visible text. A box without that button is rejected
                // below, so waiting for "Ersätt" also closes a plain refusal.
                if (button->text() == m_boxAnswer) {
                    button->click();
                    return;
                }
            }
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || m_steps.empty())
            return;
        // Copied and taken off the list before accept(), so a later tick goes on to the next step
        // and never repeats this one. A reference would dangle after the erase.
        const Step step = m_steps.front();
        m_steps.erase(m_steps.begin());
        dialog->setDirectory(step.folder);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(step.name);
        static_cast<QDialog*>(dialog)->accept();
    }

    std::vector<Step> m_steps;
    QString m_boxAnswer;
    QTimer m_timer;
};

// The VAT file named as the company's database, or saved among the company's documents: refused
// by our own box before Qt asks anything or adds ".xml", nothing written, the dialog still open
// for another place. A file that is there is replaced only when the user says so, in our words.
TEST_F(FileExportTest, TheSaveDialogRefusesTheCompanysOwnPlacesBeforeItAsksAnything)
{
    const CompanyLibrary library(folder / "data");
    const std::string id = library.create();
    const AppDatabase open = library.open(id);
    open.setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
    const QString company = QString::fromStdString(library.folder(id).string());
    const QString documents = QDir(company).filePath(QStringLiteral("Underlag"));
    const QString elsewhere = QString::fromStdString(folder.path().string());
    // Already there before the dialog opens, so the third step, "Moms" made into "Moms.xml", meets
    // an existing file and brings up the question about replacing it.
    testing::writeFile(folder / "Moms.xml", "förra");
    const std::vector<std::string> companyFiles = testing::namesIn(library.folder(id));

    // Three steps, three boxes: the database's name gives the file refusal, the "Underlag" folder
    // gives the folder refusal, and the last place gives the question that "Ersätt" answers.
    DialogAnswers answers({{company, QStringLiteral("varnolt.sqlite")},
                           {documents, QStringLiteral("Moms")},
                           {elsewhere, QStringLiteral("Moms")}},
                          QStringLiteral("Ersätt"));
    const std::optional<QString> path = systemSaveLocationPicker()(
        nullptr, QStringLiteral("Moms.xml"), QStringLiteral("XML (*.xml)"));

    // The whole list is compared, so a question from Qt itself about overwriting would show up as
    // an extra text and fail the test.
    EXPECT_EQ(answers.boxes,
              (QStringList{QStringLiteral("Filen hör till Varnolts egna företagsfiler och kan "
                                          "inte skrivas över. Välj ett annat namn eller en "
                                          "annan mapp."),
                           QStringLiteral("Mappen hör till Varnolts egna företagsfiler, och inget "
                                          "annat får sparas där. Välj en annan mapp."),
                           QStringLiteral("”Moms.xml” finns redan. Vill du ersätta den?")}));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, QDir(elsewhere).filePath(QStringLiteral("Moms.xml")));
    EXPECT_EQ(testing::namesIn(library.folder(id)), companyFiles);
    EXPECT_TRUE(testing::namesIn(library.folder(id) / "Underlag").empty());
}

// The SRU files' folder: a company's folder is refused, another one taken.
TEST_F(FileExportTest, TheFolderDialogRefusesTheCompanysOwnFolders)
{
    const CompanyLibrary library(folder / "data");
    const std::string id = library.create();
    const AppDatabase open = library.open(id);
    const QString elsewhere = QString::fromStdString(folder.path().string());
    DialogAnswers answers({{QString::fromStdString((library.folder(id) / "Backups").string()), {}},
                           {QString::fromStdString(library.folder(id).string()), {}},
                           {elsewhere, {}}},
                          QStringLiteral("OK"));
    // Made after the answers but still in time: their timer cannot fire until chooseFolder() runs
    // an event loop.
    std::filesystem::create_directories(library.folder(id) / "Backups");
    const std::optional<QString> chosen =
        chooseFolder(nullptr, QStringLiteral("Välj mapp"), QStringLiteral("Spara här"));
    const QString refusal = QStringLiteral(
        "Mappen hör till Varnolts egna företagsfiler, och inget annat får sparas där. Välj en "
        "annan mapp.");
    // The same refusal twice: first for a folder inside the company's folder, then for the
    // company's folder itself.
    EXPECT_EQ(answers.boxes, (QStringList{refusal, refusal}));
    ASSERT_TRUE(chosen);
    // Canonical paths are compared, because the temporary folder may be reached through a link and
    // the dialog may spell it differently.
    EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(elsewhere).canonicalFilePath());
}

// A screen made anew while its save or folder dialog is open (the company or the year changed)
// takes the dialog along: the choice is absent, and nothing is freed twice.
TEST_F(FileExportTest, ADialogWhoseScreenGoesWhileItIsOpenAnswersNothing)
{
    const struct
    {
        const char* name;
        std::function<std::optional<QString>(QWidget*)> ask;
    } cases[] = {
        {"save",
         [](QWidget* screen) {
             return systemSaveLocationPicker()(
                 screen, QStringLiteral("Moms.xml"), QStringLiteral("XML (*.xml)"));
         }},
        {"folder",
         [](QWidget* screen) {
             return chooseFolder(screen, QStringLiteral("Välj mapp"), QStringLiteral("Spara här"));
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the heap and without a parent, because the timer below deletes it while the dialog is
        // still open.
        auto* screen = new QWidget;
        screen->show();
        QTimer going;
        going.setInterval(20);
        QObject::connect(&going, &QTimer::timeout, [&] {
            // A modal widget means that the call under test is now waiting inside its dialog.
            // Deleting the screen then deletes the dialog as its child; the null check keeps later
            // ticks from deleting the screen again.
            if (QApplication::activeModalWidget() != nullptr && screen != nullptr) {
                delete screen;
                screen = nullptr;
            }
        });
        going.start();
        EXPECT_EQ(c.ask(screen), std::nullopt);
        going.stop();
        // The screen is deleted only when a dialog was seen, so this tells a dialog that closed
        // with its screen from a call that returned nothing without asking.
        EXPECT_EQ(screen, nullptr) << "the dialog came up";
        // Frees the screen if no dialog came up; otherwise the pointer is null and this does
        // nothing.
        delete screen;
    }
}

// Gives each test a shown screen with a toast under a stretching widget, as at the foot of a real
// screen. The toast lasts 600 ms, short enough to wait out, and belongs to the screen, which
// deletes it.
class StatusToastTest : public ::testing::Test
{
protected:
    QWidget screen;
    StatusToast* toast = nullptr;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&screen);
        layout->addWidget(new QWidget, 1);
        toast = new StatusToast(&screen, 600ms);
        layout->addWidget(toast);
        // A child of a hidden window never counts as visible, so isVisible() on the toast means
        // something only once the screen is shown.
        screen.show();
    }
};

TEST_F(StatusToastTest, MessageTakesRoomOnlyWhileShownAndGoesByItself)
{
    EXPECT_FALSE(toast->isVisible());
    toast->setMessage(QStringLiteral("2 underlag importerade"));
    EXPECT_TRUE(toast->isVisible());
    // The 5 seconds are a limit for slow machines, not the expected time; the wait ends as soon as
    // the message is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->message(); }, 5000));
    EXPECT_FALSE(toast->isVisible());
}

TEST_F(StatusToastTest, ANewTextGetsItsOwnTimeAndTheSameTextKeepsIt)
{
    // A long time, so that a slow machine never sees the message go.
    auto* slow = new StatusToast(&screen, 10s);
    screen.layout()->addWidget(slow);
    slow->setMessage(QStringLiteral("Första"));
    // Waits until at least 250 ms of the 10 seconds are used. From then on, more than 9750 ms left
    // can only mean that the time was started again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *slow->remaining() <= 9750ms; }, 5000));
    slow->setMessage(QStringLiteral("Första"));
    EXPECT_LE(*slow->remaining(), 9750ms); // not restarted
    slow->setMessage(QStringLiteral("Andra"));
    EXPECT_GT(*slow->remaining(), 9750ms); // a fresh time for the new text
    EXPECT_EQ(slow->message(), QStringLiteral("Andra"));
}

// An import's result (what it skipped) is read in full: no time runs out, "Stäng" ends it.
TEST_F(StatusToastTest, AResultKeptUntilDismissedHasNoTimeAndAStängButton)
{
    EXPECT_FALSE(toast->dismissButton()->isVisible());
    toast->setMessage(QStringLiteral("2 underlag importerade, 1 fanns redan (igen.png)"),
                      StatusToast::Keep::untilDismissed);
    EXPECT_TRUE(toast->isVisible());
    // Absent, not zero: a kept message has no time running at all.
    EXPECT_FALSE(toast->remaining());
    ASSERT_TRUE(toast->dismissButton()->isVisible());
    EXPECT_EQ(toast->dismissButton()->text(), QStringLiteral("Stäng"));
    toast->dismissButton()->click();
    EXPECT_FALSE(toast->message());
    EXPECT_FALSE(toast->isVisible());

    // A passing message after it goes by itself again, without the button.
    toast->setMessage(QStringLiteral("Sparat"));
    // Being kept belongs to the one message, not to the toast, so the next plain message starts a
    // time and hides the button.
    EXPECT_FALSE(toast->dismissButton()->isVisible());
    EXPECT_TRUE(toast->remaining());
}

TEST_F(StatusToastTest, LeavingTheScreenEndsTheMessage)
{
    toast->setMessage(QStringLiteral("Sparat"));
    // Hiding the screen hides the toast with it. The message must be dropped at once, without
    // waiting for its 600 ms, so that it is not there when the screen is shown again.
    screen.hide();
    EXPECT_FALSE(toast->message());
    EXPECT_FALSE(toast->remaining());
}

} // namespace
} // namespace varnolt
