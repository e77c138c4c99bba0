/*
 * Drives the inbox screen, where receipts and invoices arrive by picker, drop or paste and are
 * then booked, opened or deleted, against a real company database and a fake desktop. The database
 * delivers its contents to the view through the event loop, so tests wait for the model to settle
 * before they compare anything. Hand-offs to other programs, the file picker and the clipboard go
 * through functions that record into the fixture, and the voucher editor is replaced by an empty
 * dialog whose request is kept. A test plays the editor's part by calling the handler in that
 * request. Some tests write to the database past the view, to show that it follows changes it did
 * not make.
 */
#include "features/Attachments/AttachmentsView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "database/internal/sqlite/Connection.h"
#include "features/Attachments/AttachmentListModel.h"
#include "features/Attachments/InboxDesktop.h"
#include "support/CompanyFixture.h"
#include "support/qt/HeldWriteTesting.h"
#include "support/qt/WidgetTesting.h"
#include "ui/AttachmentImporter.h"
#include "ui/ElidedLabel.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Handoff.h"
#include "ui/LoadingState.h"
#include "ui/PDFPages.h"
#include "ui/PassedOverLine.h"
#include "ui/QuickLookPreview.h"
#include "ui/StatusToast.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::waitFor;

// The bytes follow from the colour alone: the same colour under another name is the same document
// to the import, and another colour is a new one. Tests use this to make duplicates on purpose.
std::string pngBytes(QColor colour)
{
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// What the fake desktop was asked to do.
struct DesktopLog
{
    std::vector<QUrl> opened;
    std::vector<std::filesystem::path> revealed;
    // Set, opening and showing fail as where no program takes them.
    bool handoffsFail = false;
    // What the fake file picker gives back. Empty by default, as when the user closes it without
    // choosing.
    QStringList picked;
    // The view is handed a plain pointer to this at each paste, so the fixture keeps ownership.
    // Tests change the contents in place.
    std::unique_ptr<QMimeData> clipboard = std::make_unique<QMimeData>();
};

// Answers every request with no picture, so that tests not about thumbnails do not spend time on
// drawing them.
ThumbnailMaker noThumbnails()
{
    return [](const QString&, QSize) {
        return std::optional<QImage>();
    };
}

class AttachmentsViewTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    DesktopLog desktop;
    // Kept whole, including the save handler, which a test calls to act as the editor.
    std::vector<VoucherEditorRequest> editorRequests;
    int phoneSheets = 0;
    // The last view made showed its busy bar, not its empty state, when it was first shown.
    bool loadingWhenShown = false;

    // Writes a file to import into a folder beside the company's own, so that the source and the
    // stored copy are different files.
    std::filesystem::path file(const std::string& name, const std::string& bytes)
    {
        const auto path = company.folder / "inkorg" / name;
        std::filesystem::create_directories(path.parent_path());
        testing::writeFile(path, bytes);
        return path;
    }

    // Without sheets the editor and the phone camera are left unbound, which the view must cope
    // with by hiding what it cannot offer.
    WindowContext context(bool withSheets = true)
    {
        WindowContext result(company.database);
        result.legalForm = LegalForm::limitedCompany;
        if (withSheets) {
            result.voucherEditor =
                [this](const WindowContext&, VoucherEditorRequest request, QWidget* parent) {
                    editorRequests.push_back(std::move(request));
                    auto* sheet = new QDialog(parent);
                    sheet->setAttribute(Qt::WA_DeleteOnClose);
                    return sheet;
                };
            result.phoneCameraSheet = [this](const WindowContext&, QWidget* parent) {
                ++phoneSheets;
                return new QDialog(parent);
            };
        }
        return result;
    }

    // Returns once the database has delivered for the first time, so a test can use the list model
    // at once. The number of documents may still be to wait for, which is what settled is for.
    std::unique_ptr<AttachmentsView> makeView(std::optional<FiscalYear> year = {},
                                              bool withSheets = true,
                                              ThumbnailMaker thumbnails = noThumbnails())
    {
        InboxDesktop fake;
        // The call is recorded before it fails, so failed attempts count in the log as well.
        fake.openUrl = [this](const QUrl& url, const HandoffFailed& failed) {
            desktop.opened.push_back(url);
            if (desktop.handoffsFail)
                failed(std::make_exception_ptr(HandoffError("Inget program kunde öppna filen.")));
        };
        fake.reveal = [this](const std::filesystem::path& path, const HandoffFailed& failed) {
            desktop.revealed.push_back(path);
            if (desktop.handoffsFail)
                failed(std::make_exception_ptr(HandoffError("Mappen kunde inte öppnas.")));
        };
        fake.pickFiles = [this](QWidget*) {
            return desktop.picked;
        };
        fake.clipboard = [this]() -> const QMimeData* {
            return desktop.clipboard.get();
        };
        auto view = std::make_unique<AttachmentsView>(context(withSheets),
                                                      year.value_or(company.year),
                                                      std::move(fake),
                                                      std::move(thumbnails));
        view->resize(1000, 640);
        view->show();
        // Before its first delivery, which comes through the event loop.
        loadingWhenShown = view->showsLoading() && view->listEmptyState()->isHidden();
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. A view
        // that never gets its delivery is still returned, and the failure is on record.
        EXPECT_TRUE(waitFor([&] { return view->listModel() != nullptr; }));
        QCoreApplication::processEvents();
        return view;
    }

    // Waits for three things together: the loading is over, no import or delete is running, and
    // the model holds the given number of documents. The number counts booked documents too,
    // whatever the filter shows. The count alone would not do, since a new row can arrive while
    // its import is still running.
    static bool settled(AttachmentsView& view, std::size_t items)
    {
        return waitFor([&] {
            return !view.showsLoading() && !view.isWorking() && view.model().items.size() == items;
        });
    }

    // Stores the document directly in the database, past the view. Called before makeView, it is
    // part of the first delivery.
    Attachment import(const std::string& name, const std::string& bytes)
    {
        return company.database.importAttachment(file(name, bytes)).attachment;
    }

    // Gives an empty text when no toast is shown, so tests can compare without checking for its
    // presence first.
    QString toast(AttachmentsView& view) { return view.toast()->message().value_or(QString()); }
};

// The file dialog's list selects only what its filter shows and then gives that alone: a name
// typed beside it that the filter hides is still chosen, and so reaches the import's result.
TEST(InboxDesktopTest, NamesTypedInTheFileDialogAreChosenWhateverItsFilterShows)
{
    testing::TempDir folder;
    // Only the PDF passes the filter; the other two exist but are hidden in the list.
    for (const char* name : {"kvitto.pdf", "arkiv.zip", "anteckning.txt"})
        testing::writeFile(folder / name, "innehåll");
    const QString directory = QString::fromStdString(folder.path().string());
    const auto inFolder = [&](const char* name) {
        return directory + u'/' + QLatin1String(name);
    };

    QFileDialog dialog(nullptr, QStringLiteral("Importera underlag"), directory);
    // The test reaches into the dialog's own widgets, which exist only in Qt's dialog and not in
    // the platform's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(attachmentNameFilters());
    dialog.show();
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The two object names are internal to Qt's dialog, so finding them is checked before they are
    // used.
    ASSERT_NE(list, nullptr);
    ASSERT_NE(field, nullptr);
    // The folder read: the filter shows the PDF alone.
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    field->setText(QStringLiteral("\"kvitto.pdf\" \"arkiv.zip\" \"anteckning.txt\""));
    // First shows the behaviour to work around: with three names typed, Qt's own answer holds just
    // the one its filter shows.
    ASSERT_TRUE(waitFor([&] {
        return dialog.selectedFiles() == QStringList{inFolder("kvitto.pdf")};
    })) << dialog.selectedFiles().join(u',').toStdString();
    // All three come back, in the order they were typed and with the folder put before each name.
    EXPECT_EQ(
        chosenFiles(dialog),
        (QStringList{inFolder("kvitto.pdf"), inFolder("arkiv.zip"), inFolder("anteckning.txt")}));
    // A typed name that is not there is not made up; the dialog itself refuses it.
    field->setText(QStringLiteral("\"kvitto.pdf\" \"saknas.zip\""));
    EXPECT_EQ(chosenFiles(dialog), QStringList{inFolder("kvitto.pdf")});

    // These cases go through the parsing of the text alone and never look at the disk: a.pdf is
    // returned although no such file exists. A quoted name keeps its spaces, an absolute path is
    // left as it is, and blank names are dropped.
    const struct
    {
        QString typed;
        QStringList names;
    } cases[] = {
        {QStringLiteral("arkiv.zip"), {inFolder("arkiv.zip")}},
        {QStringLiteral("\"a.pdf\" \"b c.zip\""), {inFolder("a.pdf"), inFolder("b c.zip")}},
        {QStringLiteral("/tmp/x.txt"), {QStringLiteral("/tmp/x.txt")}},
        {QStringLiteral("\"\" \" \""), {}},
        {QString(), {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ(typedFileNames(c.typed, directory), c.names) << c.typed.toStdString();
}

TEST_F(AttachmentsViewTest, AnEmptyCompanyShowsWhereDocumentsComeFrom)
{
    auto view = makeView();
    // Until the first delivery the screen must show that it is loading; claiming that there is
    // nothing to book would be a guess.
    EXPECT_TRUE(loadingWhenShown);
    ASSERT_TRUE(settled(*view, 0));
    EXPECT_EQ(view->title(), QStringLiteral("Underlag"));
    EXPECT_EQ(view->unbookedButton()->text(), QStringLiteral("Att bokföra (0)"));
    EXPECT_EQ(view->listEmptyState()->title(), QStringLiteral("Inget att bokföra"));
    EXPECT_EQ(
        view->listEmptyState()->description(),
        QStringLiteral("Dra in kvitton och fakturor hit, klistra in (Ctrl+V) eller importera."));
    EXPECT_TRUE(view->listEmptyState()->isVisible());
    // The same empty inbox reads differently under the two filters: nothing left to book is not
    // the same as no documents at all.
    view->allButton()->click();
    EXPECT_EQ(view->listEmptyState()->title(), QStringLiteral("Inga underlag"));
    EXPECT_TRUE(view->listEmptyState()->isVisible());
    // Page 0 is the one without a document, page 1 the one that shows the selected document.
    EXPECT_EQ(view->detailPage(), 0);
}

TEST_F(AttachmentsViewTest, PickerImportsInOrderSummarisesAndSelectsTheLast)
{
    const Attachment known = import("gammalt.png", pngBytes(Qt::red));
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 1));
    // Green and blue are new, while red has the same bytes as the document stored above. So 1 + 2
    // gives three documents, and the summary counts two imported and names the one that was there
    // already.
    desktop.picked = {QString::fromStdString(file("a.png", pngBytes(Qt::green)).string()),
                      QString::fromStdString(file("b.png", pngBytes(Qt::blue)).string()),
                      QString::fromStdString(file("igen.png", pngBytes(Qt::red)).string())};
    view->importAction()->trigger();
    ASSERT_TRUE(settled(*view, 3));
    EXPECT_EQ(toast(*view), QStringLiteral("2 underlag importerade, 1 fanns redan (igen.png)"));
    // The result stays until the user closes it.
    EXPECT_FALSE(view->toast()->remaining());
    EXPECT_TRUE(view->toast()->dismissButton()->isVisible());
    // The long summary has to fit at the default screen size, so the check for cut texts is made
    // at that size.
    view->resize(testing::defaultScreenWidth, testing::defaultScreenHeight);
    testing::screenshot(view.get(), "inbox-import-result");
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    // The last file was stored before: its existing document is selected.
    EXPECT_EQ(view->model().selection, known.id);
    EXPECT_EQ(view->detailPage(), 1);
    EXPECT_EQ(view->unbookedButton()->text(), QStringLiteral("Att bokföra (3)"));
    // The list's current row follows the selection and shows the name the document was first
    // stored under, not igen.png.
    EXPECT_EQ(view->list()->currentIndex().data().toString(), QStringLiteral("gammalt.png"));
}

// An import or a delete behind another program's lock says what it waits for under the list,
// not only by a greyed "Importera…", and lands once the books are free.
TEST_F(AttachmentsViewTest, WritesBehindAnotherProgramsLockShowTheirBusyLine)
{
    const Attachment old = import("gammalt.png", pngBytes(Qt::red));
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 1));
    // Builds the sign that a write is waiting: the view works, the import is greyed, and the busy
    // line has the given text. The text is copied into the returned function, which is called
    // after this one has ended and its argument is gone.
    const auto busy = [&](const QString& text) {
        return std::function<bool()>([&view, text] {
            return view->isWorking() && !view->importAction()->isEnabled()
                   && testing::showsBusyLine(view.get()) && view->workingState()
                   && view->workingState()->text() == text;
        });
    };
    // Asks the database and not the view, so a count that changes means that the write has landed.
    const auto stored = [&] {
        return company.database.observeInbox().current().size();
    };
    ASSERT_NO_FATAL_FAILURE(testing::writeBehindAnotherProgram(
        company.databaseFile(),
        [&] {
            // The count goes from one to two when this import lands, and back to one after the
            // delete further down.
            desktop.picked = {QString::fromStdString(file("a.png", pngBytes(Qt::green)).string())};
            view->importAction()->trigger();
            return busy(QStringLiteral("Importerar underlag…"));
        },
        [&] { return stored() == 2 && !view->isWorking(); },
        [&] {
            // As it is while the write waits (the kit's screenshot waits for the write).
            QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR));
            view->grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/inbox-import-waiting.png"));
        }));
    // The line must go when the write has landed, or the user would think that it still waits.
    EXPECT_FALSE(testing::showsBusyLine(view.get()));
    ASSERT_NO_FATAL_FAILURE(testing::writeBehindAnotherProgram(
        company.databaseFile(),
        [&] {
            view->select(old.id);
            // Confirming is what starts the delete, so the click belongs inside the start
            // function, when the lock is already held.
            testing::buttonNamed(view->confirmDelete(), QStringLiteral("Ta bort"))->click();
            return busy(QStringLiteral("Tar bort underlaget…"));
        },
        [&] { return stored() == 1 && !view->isWorking(); }));
    EXPECT_FALSE(testing::showsBusyLine(view.get()));
}

TEST_F(AttachmentsViewTest, ADropImportsUntilAFileCannotBeRead)
{
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 0));
    QMimeData mime;
    // The middle file does not exist. The import takes the files in order and stops there: one is
    // in, one failed and one is never tried, which are the numbers the message gives.
    mime.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(file("ok.png", pngBytes(Qt::green)).string())),
         QUrl::fromLocalFile(QString::fromStdString((company.folder / "saknas.pdf").string())),
         QUrl::fromLocalFile(
             QString::fromStdString(file("sen.png", pngBytes(Qt::blue)).string()))});
    // Qt sends a drop only where the drag was accepted on entering, so both steps are played.
    // sendEvent returns when the event has been handled, so its acceptance can be read at once.
    // Both events point at the mime data, which must outlive them.
    QDragEnterEvent enter(QPoint(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitFor([&] { return view->errorAlert()->hasError(); }));
    const std::string message = ErrorAlert::message(view->errorAlert()->error());
    EXPECT_TRUE(message.starts_with("saknas.pdf kunde inte importeras. ")) << message;
    EXPECT_TRUE(message.ends_with(" 1 underlag importerat. 1 fil efter den importerades inte."))
        << message;
    // What came in before the failure stays; the import is not undone as a whole.
    ASSERT_TRUE(settled(*view, 1));
    EXPECT_EQ(view->model().items.front().attachment.originalFilename, "ok.png");
    // The error already tells how many were imported, so there is no toast beside it, and nothing
    // is selected after a stopped import.
    EXPECT_EQ(toast(*view), QString());
    EXPECT_FALSE(view->model().selection);
}

TEST_F(AttachmentsViewTest, PasteImportsPictureDataOrSaysThereIsNothing)
{
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 0));
    // Text alone is no document. This is answered with a toast and not an error, since nothing has
    // gone wrong.
    desktop.clipboard->setText(QStringLiteral("bara text"));
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !toast(*view).isEmpty(); }));
    EXPECT_EQ(toast(*view), QStringLiteral("Urklippet innehåller inget underlag."));
    EXPECT_FALSE(view->errorAlert()->hasError());

    // Adds the picture beside the text that is already there, so the clipboard now offers both and
    // the picture must be found.
    desktop.clipboard->setData(QStringLiteral("image/png"),
                               QByteArray::fromStdString(pngBytes(Qt::yellow)));
    view->paste();
    ASSERT_TRUE(settled(*view, 1));
    EXPECT_EQ(toast(*view), QStringLiteral("1 underlag importerat"));
    // Pasted data has no file name of its own, so the name is made from the time of the paste,
    // which the fixture's clock keeps fixed.
    EXPECT_EQ(view->model().items.front().attachment.originalFilename,
              "Inklistrat 2025-03-15 10:00:00.png");
    EXPECT_EQ(view->model().selection, view->model().items.front().id());
}

TEST_F(AttachmentsViewTest, BookingHandsTheDocumentToTheEditorAndFollowsItsVoucher)
{
    const Attachment receipt = import("kvitto.png", pngBytes(Qt::green));
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 1));
    // The accounts come separately from the documents, and the request below must carry them, so
    // both have to be in place before the editor opens.
    ASSERT_TRUE(waitFor([&] { return !view->accounts().empty(); }));
    view->select(receipt.id);
    ASSERT_TRUE(view->bookButton()->isVisible());
    EXPECT_TRUE(view->bookButton()->isEnabled());
    // Return in the list stands for a click on the button and must lead to the same request.
    QTest::keyClick(view->list(), Qt::Key_Return);
    ASSERT_EQ(editorRequests.size(), 1u);
    // Refers into the vector, so it is good only while no further request is added. The last check
    // of the test, that there is still just one, covers this too.
    const VoucherEditorRequest& request = editorRequests.front();
    EXPECT_EQ(request.year, company.year);
    EXPECT_TRUE(request.allowsDraft);
    EXPECT_FALSE(request.original);
    EXPECT_EQ(request.attachments, std::vector<Attachment>{receipt});
    EXPECT_FALSE(request.accounts.empty());

    // The editor saves a draft through the handler: the document leaves "Att bokföra".
    VoucherDetail detail =
        company.draft(day("2025-03-15"), {{6110, Money::kronor(100)}, {1930, Money::kronor(-100)}});
    detail.attachments = {receipt};
    request.onSave(detail, false);
    ASSERT_TRUE(waitFor([&] { return view->model().unbookedCount() == 0; }));
    // The draft takes the document out of the filtered list, so the detail side is emptied. The
    // selection itself is kept, which is why the document is back as soon as the filter shows all.
    EXPECT_EQ(view->detailPage(), 0);
    EXPECT_EQ(view->model().selection, receipt.id);
    view->setFilter(AttachmentFilter::all);
    EXPECT_EQ(view->detailPage(), 1);
    EXPECT_EQ(view->linkLabel()->fullText(),
              QStringLiteral("Kopplad till utkast – Kontorsmaterial"));
    // Whole while the bar has room; else shortened with "…", whole in its tooltip.
    EXPECT_TRUE(
        waitFor([&] { return view->linkLabel()->text() == view->linkLabel()->fullText(); }));
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    // Kept so that the narrow window can be undone before the checks that follow.
    const QSize roomy = view->size();
    // Narrow enough that the link text no longer fits. It must then be shortened on purpose, with
    // the whole text in the tooltip, and no other text may be cut off.
    view->resize(760, roomy.height());
    ASSERT_TRUE(waitFor([&] { return view->linkLabel()->text().endsWith(u'…'); }));
    EXPECT_EQ(view->linkLabel()->toolTip(), view->linkLabel()->fullText());
    EXPECT_EQ(testing::cutTexts(view.get()), QStringList{});
    testing::screenshot(view.get(), "inbox-link-elided");
    view->resize(roomy);
    // A document tied to a draft cannot be booked a second time but can still be deleted. Posting,
    // further down, takes the deletion away as well.
    EXPECT_FALSE(view->bookButton()->isVisible());
    EXPECT_TRUE(view->deleteButton()->isVisible());

    // Posting it: the reference shows and the document can no longer be deleted.
    request.onSave(detail, true);
    // The same handler now reports a posted voucher. The label changes only when the database's
    // delivery has come through, hence the wait.
    ASSERT_TRUE(waitFor([&] {
        return view->linkLabel()->fullText() == QStringLiteral("Kopplad till A1 – Kontorsmaterial");
    }));
    EXPECT_FALSE(view->deleteButton()->isVisible());
    EXPECT_EQ(view->list()->currentIndex().data(AttachmentListModel::StateRole).toString(),
              QStringLiteral("A1"));
    // A booked document has no menu and ignores double-click.
    EXPECT_EQ(view->contextMenuFor({receipt.id}), nullptr);
    // Activating is what a double-click does. The count of requests is unchanged after it, so no
    // editor was opened.
    view->activate({receipt.id});
    EXPECT_EQ(editorRequests.size(), 1u);
}

TEST_F(AttachmentsViewTest, AClosedYearDisablesTheButtonButNotTheListsWays)
{
    const Attachment receipt = import("kvitto.png", pngBytes(Qt::green));
    // Only this copy is closed; the year in the database stays open. The view is to go by the year
    // it was given.
    FiscalYear closed = company.year;
    closed.status = FiscalYearStatus::closed;
    auto view = makeView(closed);
    ASSERT_TRUE(settled(*view, 1));
    view->select(receipt.id);
    EXPECT_FALSE(view->bookButton()->isEnabled());
    // Return follows the button, so with the button disabled it does nothing.
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_TRUE(editorRequests.empty());

    // The menu is handed over to the caller, who has to delete it.
    std::unique_ptr<QMenu> menu(view->contextMenuFor({receipt.id}));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Bokför…"));
    menu->actions().front()->trigger();
    ASSERT_EQ(editorRequests.size(), 1u);
    // The closed year reaches the editor as it is. The view does not swap it for an open one, so
    // the request tells the editor what year it was made from.
    EXPECT_EQ(editorRequests.back().year.status, FiscalYearStatus::closed);

    // The row's rectangle is in the viewport's coordinates, so the mouse events go to the viewport
    // and not to the list itself.
    const QRect row = view->list()->visualRect(view->listModel()->index(0));
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(view->list()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    // One request came from the menu and one from the double-click. The single click before it
    // only selects.
    EXPECT_EQ(editorRequests.size(), 2u);
}

TEST_F(AttachmentsViewTest, DeletingAfterConfirmationRemovesRowAndFile)
{
    const Attachment receipt = import("kvitto.png", pngBytes(Qt::green));
    // Asked for before the delete, so that the file itself can be checked afterwards and not only
    // the row.
    const auto stored = company.database.fileURL(receipt);
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 1));
    view->select(receipt.id);
    ASSERT_TRUE(view->deleteButton()->isVisible());
    view->deleteButton()->click();
    // The box is a child of the view and the click above has already returned, so the confirmation
    // does not block; a box that did would hang the test here.
    auto* box = view->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Ta bort underlaget?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Filen tas bort från Varnolt. Bokförda underlag kan inte tas bort."));
    QAbstractButton* remove = nullptr;
    // Found by its text, as the user would find it, and not by its place among the buttons.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Ta bort"))
            remove = button;
    }
    ASSERT_TRUE(remove);
    EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
    remove->click();
    ASSERT_TRUE(settled(*view, 0));
    EXPECT_EQ(view->detailPage(), 0);
    // Both parts must go: the row, which the settled count shows, and the stored file.
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(company.auditSummaries().back(), "Tog bort underlaget kvitto.png från inkorgen");
}

TEST_F(AttachmentsViewTest, OpenHandsOnlyDocumentTypesToTheDesktop)
{
    // A script can be stored like any other file, but it must not be handed to a desktop that
    // might run it. The image is the ordinary case to compare with.
    const Attachment script = import("installera.sh", "#!/bin/sh\necho hej\n");
    const Attachment receipt = import("kvitto.png", pngBytes(Qt::green));
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 2));

    view->select(receipt.id);
    view->openButton()->click();
    // The desktop gets the stored copy inside the company's folder, not the file that was
    // imported.
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened.front().toLocalFile().toStdString(),
              company.database.fileURL(receipt).string());
    view->revealButton()->click();
    EXPECT_EQ(desktop.revealed, std::vector{company.database.fileURL(receipt)});
    EXPECT_FALSE(view->errorAlert()->hasError());

    // A hand-off no program takes is titled with what could not be done.
    desktop.handoffsFail = true;

    // The same two buttons as above, now refused by the desktop. The titles differ so that the
    // user can tell which of the two failed.
    const struct
    {
        QPushButton* button;
        QString title;
    } failures[] = {{view->openButton(), QStringLiteral("Kan inte öppna underlaget")},
                    {view->revealButton(), QStringLiteral("Kan inte visa underlaget")}};

    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.title.toStdString());
        failure.button->click();
        ASSERT_TRUE(view->errorAlert()->hasError());
        EXPECT_EQ(view->errorAlert()->title(), failure.title);
        view->errorAlert()->clear();
    }
    desktop.handoffsFail = false;
    // The failed opening was recorded too, so the log holds two entries. Cut back to the first, a
    // count of one further down proves that the script was not passed on.
    desktop.opened.erase(desktop.opened.begin() + 1, desktop.opened.end());

    view->select(script.id);
    view->openButton()->click();
    EXPECT_EQ(desktop.opened.size(), 1u);
    // The script is shown in a window of the program's own instead, found by its object name among
    // the view's children.
    auto* window = view->findChild<QDialog*>(QStringLiteral("documentPreview"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("installera.sh"));
    EXPECT_EQ(window->findChild<QuickLookPreview*>()->path().toStdString(),
              company.database.fileURL(script).string());
}

TEST_F(AttachmentsViewTest, ThePhoneSheetOpensWithCtrlOWhenOneIsBound)
{
    auto view = makeView();
    ASSERT_TRUE(settled(*view, 0));
    EXPECT_EQ(view->phoneAction()->text(), QStringLiteral("Fota med iPhone…"));
    EXPECT_EQ(view->phoneAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(phoneSheets, 1);

    // With no sheet bound the action is disabled as well as hidden, so its shortcut has nothing to
    // open either.
    auto bare = makeView(std::nullopt, false);
    EXPECT_FALSE(bare->phoneAction()->isVisible());
    EXPECT_FALSE(bare->phoneAction()->isEnabled());
}

TEST_F(AttachmentsViewTest, DocumentsAnotherProgramWroteAreNamedAndNotBookedAgain)
{
    // Two shades of grey make two different files; the same shade would be taken as one document.
    const Attachment loose = import("kvitto.png", pngBytes(QColor(200, 200, 200)));
    const Attachment kept = import("faktura.png", pngBytes(QColor(100, 100, 100)));
    VoucherDetail detail = company.draft(day("2025-03-10"), testing::rent, "Hyra");
    detail.attachments = {kept};
    // Ties the second document to the draft, so that the damage below hits one document directly
    // and the other through its voucher.
    company.database.saveDraft(detail);
    // Another program writes the loose document and the draft in forms this one does not read.
    auto other = sqlite::Connection::open(company.databaseFile());
    // The time is written with a T and a Z, which is not the form the program stores. Going
    // straight to SQLite avoids the program's own writing, which would not produce it.
    other.execute("UPDATE attachment SET importedAt = '2025-03-01T09:00:00Z' WHERE id = ?",
                  loose.id);
    other.execute("UPDATE voucher SET createdAt = '2026-03-01T00:00:00Z' WHERE id = ?",
                  detail.id());

    // Made after the rows are changed, so already the first delivery has to pass them over instead
    // of failing as a whole.
    auto view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->passedOverLine()->isVisible(); }));
    const std::string text = view->passedOverLine()->text().toStdString();
    EXPECT_TRUE(text.starts_with(
        "Några rader kunde inte läsas och visas inte i listan. Raden med id " + loose.id.text()
        + " i tabellen attachment kan inte läsas: "
          "kolumnen importedAt innehåller texten ”2025-03-01T09:00:00Z”"))
        << text;
    // Both rows are named in the same text: the document that cannot be read and the voucher that
    // cannot.
    EXPECT_NE(text.find("Raden med id " + detail.id().text() + " i tabellen voucher"),
              std::string::npos)
        << text;
    // Nothing to book is not known while a document is passed over.
    EXPECT_EQ(view->model().unbookedCount(), 0u);
    EXPECT_FALSE(view->listEmptyState()->isVisible());
    // The booked document is listed under its owner, neither bookable nor removable.
    view->setFilter(AttachmentFilter::all);
    view->select(kept.id);
    // The document can be read but its voucher cannot, so the link is told as unreadable. Treating
    // it as unlinked would offer it for booking a second time or let it be deleted.
    EXPECT_EQ(view->linkLabel()->fullText(), QStringLiteral("Verifikatet kan inte läsas"));
    EXPECT_FALSE(view->bookButton()->isVisible());
    EXPECT_FALSE(view->deleteButton()->isVisible());
    // Rows passed over are told in their own line; the screen as a whole has not failed.
    EXPECT_FALSE(view->errorAlert()->hasError());
    testing::screenshot(view.get(), "inbox-passed-over");
}

TEST_F(AttachmentsViewTest, Screenshot)
{
    const Attachment receipt = import("Kvitto Clas Ohlson.png", pngBytes(QColor(230, 230, 220)));
    // Draws a one-page PDF with the text inside a margin of 60 on each side, so that the
    // thumbnails have real pages to render.
    const auto pdf = [](const QString& text) {
        return PDFPages::render({[text](QPainter& painter, const QRectF& rect) {
                   painter.drawText(rect.adjusted(60, 60, -60, -60), text);
               }})
            .toStdString();
    };
    const Attachment invoice = import("Faktura 1042 Hyra mars.pdf", pdf(QStringLiteral("Hyra")));
    import("Tågbiljett Stockholm–Göteborg.pdf", pdf(QStringLiteral("Biljett")));
    VoucherDetail detail =
        company.draft(day("2025-03-10"), {{6110, Money::kronor(249)}, {1930, Money::kronor(-249)}});
    detail.attachments = {invoice};
    company.database.post(detail);
    // Uses the real thumbnail maker, unlike the other tests, since here the pictures are the
    // point.
    auto view = makeView(std::nullopt, true, contentThumbnailMaker());
    ASSERT_TRUE(settled(*view, 3));
    // The posted invoice is hidden under the filter for what is left to book, so all three
    // documents show only after this.
    view->setFilter(AttachmentFilter::all);
    int pictures = 0;
    QObject::connect(
        view->listModel(), &AttachmentListModel::thumbnailArrived, [&] { ++pictures; });
    view->select(receipt.id);
    const QString folder = QStringLiteral(VARNOLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Waits for all three thumbnails but does not check the outcome: if one is late, the picture
    // is taken anyway and the test does not fail for it.
    waitFor([&] { return pictures == 3; });
    view->grab().save(folder + QStringLiteral("/inbox.png"));
}

} // namespace
} // namespace varnolt
