/*
 * Exercises the export of a report to PDF, from the button through the save dialog to the written
 * file, and the view that shows the same report on screen. The save dialog is replaced by a
 * function that returns a path or nothing, and the result is read back from disk. An export runs
 * while the main thread goes on, so the tests wait for the button's finished signal and use
 * semaphores to hold a build at a known point. The order of the steps depends on the title: with
 * one set beforehand the save dialog comes before the build, otherwise after it.
 */
#include "ui/ReportDocumentView.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <semaphore>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/TestSupport.h"
#include "support/qt/PdfReading.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/ReportPages.h"

namespace varnolt {
namespace {

using testing::TempDir;

// Stands in for the save dialog: records what it proposed and answers with a fixed path.
struct FakeSaveDialog
{
    // Empty stands for a dialog the user cancelled. It is read at each call, so a test can change
    // it between presses.
    std::optional<QString> answer;
    QStringList proposed;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // button or view that holds it. The tests declare the dialog first, so it is destroyed last.
    SaveLocationPicker picker()
    {
        return [this](QWidget*, const QString& name, const QString& filter) {
            proposed << name;
            EXPECT_EQ(filter, QStringLiteral("PDF (*.pdf)"));
            return answer;
        };
    }
};

ReportDocument document(std::string title, std::string line)
{
    ReportDocument result;
    result.title = std::move(title);
    result.subtitle = "Exempel AB · 2025";
    result.blocks.push_back(ReportDocument::Paragraph{std::move(line)});
    return result;
}

// Presses the button and runs the event loop until the export has ended, with false after 20
// seconds. It suits only an export that is still running when trigger() returns; one that ends
// inside trigger() has already enabled the button again.
bool press(ExportReportButton& button)
{
    QSignalSpy finished(&button, &ExportReportButton::finished);
    button.trigger();
    // The render runs off the main thread; the item waits for it.
    EXPECT_FALSE(button.isEnabled());
    return finished.wait(20000);
}

TEST(ReportDocumentViewTest, ExportBuildsTheDocumentAtEachPress)
{
    TempDir folder;
    FakeSaveDialog dialog;
    dialog.answer = QString::fromStdString((folder / "rapport.pdf").string());
    QWidget screen;
    std::string state = "Första läget";
    int builds = 0;
    ExportReportButton button(ExportReportButton::DocumentFunction([&] {
                                  // Counts the builds and reads `state` at the time of the call,
                                  // so the test can tell a fresh build from a document kept since
                                  // an earlier press.
                                  ++builds;
                                  return document("Saldobalans", state);
                              }),
                              &screen,
                              dialog.picker());
    EXPECT_EQ(button.text(), QStringLiteral("Exportera PDF…"));
    EXPECT_EQ(builds, 0);

    ASSERT_TRUE(press(button));
    EXPECT_TRUE(button.isEnabled());
    // The proposed name is the document's title with .pdf added.
    EXPECT_EQ(dialog.proposed, QStringList{QStringLiteral("Saldobalans.pdf")});
    auto written = testing::readPdfFile(folder / "rapport.pdf");
    EXPECT_EQ(written.pages, 1);
    EXPECT_NE(written.text.find("Första läget"), std::string::npos);

    state = "Andra läget";
    // The dialog gives the same path again, so this press replaces the first file.
    ASSERT_TRUE(press(button));
    EXPECT_EQ(builds, 2);
    written = testing::readPdfFile(folder / "rapport.pdf");
    EXPECT_NE(written.text.find("Andra läget"), std::string::npos);
    EXPECT_FALSE(button.errorAlert().hasError());
}

TEST(ReportDocumentViewTest, CancelledOrFailedSave)
{
    TempDir folder;
    FakeSaveDialog dialog;
    QWidget screen;
    ExportReportButton button(
        ExportReportButton::DocumentFunction([] { return document("Grundbok", "text"); }),
        &screen,
        dialog.picker());

    // `answer` is still empty, so this is the cancelled dialog: the export ends without a file and
    // without an error.
    ASSERT_TRUE(press(button));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(button.errorAlert().hasError());

    // The folder "saknas" is never created, so the file cannot be opened for writing.
    dialog.answer = QString::fromStdString((folder / "saknas" / "Grundbok.pdf").string());
    ASSERT_TRUE(press(button));
    ASSERT_TRUE(button.errorAlert().hasError());
    // rfind with position 0 matches only at the start, so this checks how the message begins and
    // leaves the rest open.
    EXPECT_EQ(ErrorAlert::message(button.errorAlert().error()).rfind("Kunde inte spara filen", 0),
              0u);
    ASSERT_NE(button.errorAlert().box(), nullptr);
    EXPECT_EQ(button.errorAlert().box()->windowTitle(),
              QStringLiteral("Kan inte exportera rapporten"));
    EXPECT_TRUE(button.isEnabled());
    button.errorAlert().clear();
}

TEST(ReportDocumentViewTest, CancellingAnExportOffersAndWritesNothing)
{
    TempDir folder;
    FakeSaveDialog dialog;
    dialog.answer = QString::fromStdString((folder / "Grundbok.pdf").string());
    QWidget screen;
    // The build waits for the test, so the cancel comes while the export runs.
    std::counting_semaphore<> started(0);
    // The two semaphores form a handshake: the build releases `started` once it runs and then
    // stands still until the test releases `proceed`.
    std::counting_semaphore<> proceed(0);
    // The outer function returns the one that builds. The inner one may block only because it runs
    // off the main thread, which meanwhile works the progress dialog.
    ExportReportButton button(ExportReportButton::DocumentCapture([&] {
                                  return ExportReportButton::DocumentFunction([&] {
                                      started.release();
                                      proceed.acquire();
                                      return document("Grundbok", "text");
                                  });
                              }),
                              &screen,
                              dialog.picker());

    QSignalSpy finished(&button, &ExportReportButton::finished);
    button.trigger();
    // Blocks the main thread without running its event loop, so the build has to start without
    // help from it.
    started.acquire();
    QProgressDialog* progress = button.progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->findChild<QPushButton*>()->text(), QStringLiteral("Avbryt"));
    // The box keeps its size as its count grows: "Avbryt" stays under the pointer.
    progress->show();
    // Pending layout events are handled before the size is read, here and again after the text
    // changes; otherwise the two sizes could match only because nothing had been laid out yet.
    QCoreApplication::processEvents();
    const QSize shown = progress->size();
    progress->setLabelText(QStringLiteral("Skapar PDF: 1 234 567 av 1 234 567 sidor klara"));
    QCoreApplication::processEvents();
    EXPECT_EQ(progress->size(), shown);
    // The click has to come before the release. The other way round, the build could finish before
    // it was cancelled.
    progress->findChild<QPushButton*>()->click();
    proceed.release();
    ASSERT_TRUE(finished.wait(20000));
    // Without a title set, the save dialog would come after the build, so a cancelled build never
    // reaches it.
    EXPECT_TRUE(dialog.proposed.isEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(button.errorAlert().hasError());
    EXPECT_TRUE(button.isEnabled());

    // The next press exports again.
    proceed.release();
    // The build's permit is released beforehand because press() does not return until the export
    // has ended.
    ASSERT_TRUE(press(button));
    EXPECT_EQ(testing::readPdfFile(folder / "Grundbok.pdf").pages, 1);
}

// A screen that names its report's title gets the save dialog before any work: a long report is
// not made while the user waits to say where it goes. Avbryt in the progress dialog then writes
// nothing.
TEST(ReportDocumentViewTest, ATitledExportAsksWhereFirstThenWrites)
{
    TempDir folder;
    QWidget screen;
    // Atomic because the build counts up on its own thread while the save dialog's function reads
    // it on another.
    std::atomic<int> builds = 0;
    std::vector<int> buildsWhenAsked;
    std::optional<QString> answer;
    std::counting_semaphore<> started(0);
    std::counting_semaphore<> proceed(0);
    ExportReportButton button(ExportReportButton::DocumentCapture([&] {
                                  return ExportReportButton::DocumentFunction([&] {
                                      ++builds;
                                      started.release();
                                      proceed.acquire();
                                      return document("INK2, underlag", "text");
                                  });
                              }),
                              &screen,
                              [&](QWidget*, const QString& name, const QString&) {
                                  // The comma in the title is left out of the file name.
                                  EXPECT_EQ(name, QStringLiteral("INK2 underlag.pdf"));
                                  buildsWhenAsked.push_back(builds);
                                  return answer;
                              });
    button.setDocumentTitle("INK2, underlag");
    QSignalSpy finished(&button, &ExportReportButton::finished);

    // Cancelled in the save dialog: nothing is built.
    button.trigger();
    // The event loop has not run since the press, so the signal was sent inside trigger(). A
    // wait() here would miss it, as it looks only for signals still to come.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(button.isEnabled());

    const std::filesystem::path file = folder / "INK2 underlag.pdf";
    answer = QString::fromStdString(file.string());
    button.trigger();
    // By now the save dialog has given its path and the build is running, so the click below
    // cancels work whose destination is already chosen.
    started.acquire();
    ASSERT_NE(button.progressDialog(), nullptr);
    button.progressDialog()->findChild<QPushButton*>()->click();
    proceed.release();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(button.progressDialog(), nullptr);

    proceed.release();
    ASSERT_TRUE(press(button));
    EXPECT_EQ(testing::readPdfFile(file).pages, 1);
    // One entry for each opening of the dialog. The first press stopped there, the second asked
    // before its own build, and the third saw only the second's build: 0, 0, 1.
    EXPECT_EQ(buildsWhenAsked, (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(button.errorAlert().hasError());
}

// Without a title the document is built first; its progress dialog is gone before the save
// dialog opens, and nothing of it stays behind once the export has ended.
TEST(ReportDocumentViewTest, TheProgressDialogIsGoneBeforeTheSaveDialog)
{
    TempDir folder;
    QWidget screen;
    std::counting_semaphore<> proceed(0);
    // Stays empty if the save dialog is never asked for, which the comparison below tells apart
    // from false.
    std::optional<bool> progressShownWhenAsked;
    ExportReportButton button(ExportReportButton::DocumentCapture([&] {
                                  return ExportReportButton::DocumentFunction([&] {
                                      proceed.acquire();
                                      return document("Grundbok", "text");
                                  });
                              }),
                              &screen,
                              [&](QWidget*, const QString&, const QString&) {
                                  bool shown = false;
                                  // Looks for any progress dialog under the screen instead of
                                  // asking the button, so one that the button no longer points to
                                  // would be found too.
                                  for (auto* dialog : screen.findChildren<QProgressDialog*>())
                                      shown = shown || dialog->isVisible();
                                  progressShownWhenAsked = shown;
                                  return std::optional<QString>(
                                      QString::fromStdString((folder / "Grundbok.pdf").string()));
                              });
    QSignalSpy finished(&button, &ExportReportButton::finished);
    button.trigger();
    // The build outlasts the dialog's delay, so the dialog shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return button.progressDialog() && button.progressDialog()->isVisible(); }, 20000));
    proceed.release();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(progressShownWhenAsked, std::optional<bool>(false));
    // Hiding the dialog is not enough: it must no longer exist as a child of the screen.
    EXPECT_TRUE(screen.findChildren<QProgressDialog*>().isEmpty());
    EXPECT_EQ(testing::readPdfFile(folder / "Grundbok.pdf").pages, 1);
}

TEST(ReportDocumentViewTest, ThePdfRenderReportsEachPageAndStopsWhenAsked)
{
    ReportDocument long_ = document("Huvudbok", "text");
    // 5000 characters at 110 to a line make 46 lines, or 46 × 12.5 + 8 = 583 points. Two of these
    // exceed an A4 page's 842 points, so they take three pages, and the short first paragraph fits
    // above the first.
    for (int i = 0; i < 3; ++i)
        long_.blocks.push_back(ReportDocument::Paragraph{std::string(5000, 'x')});
    std::vector<std::pair<int, int>> seen;
    const QByteArray whole = ReportPDF::render(long_, [&](int done, int count) {
        seen.emplace_back(done, count);
        return true;
    });
    // The callback comes once before the first page and once after each, so three pages give four
    // calls.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(testing::readPdf(whole).pages, 3);

    seen.clear();
    const QByteArray stopped = ReportPDF::render(long_, [&](int done, int count) {
        seen.emplace_back(done, count);
        // True at 0 and false at 1, so the render stops after its first page and returns no bytes
        // at all.
        return done < 1;
    });
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}}));
}

TEST(ReportDocumentViewTest, ShowsTheScreenItemsAndExportsTheShownDocument)
{
    TempDir folder;
    FakeSaveDialog dialog;
    dialog.answer = QString::fromStdString((folder / "ut.pdf").string());
    ReportDocumentView view(nullptr, dialog.picker());
    EXPECT_TRUE(view.items().empty());

    ReportDocument shown;
    shown.title = "Resultaträkning";
    shown.subtitle = "Exempel AB · 2025-01-01 – 2025-12-31";
    shown.blocks.push_back(ReportDocument::Heading{"Rörelsens intäkter"});
    ReportTable table;
    table.columns = {{"Konto", 3, false}, ReportTable::Column::amount("Belopp")};
    for (int i = 0; i < 120; ++i)
        table.rows.push_back(
            {{"Rad " + std::to_string(i), "1 000,00"}, ReportTable::Style::normal});
    table.rows.push_back({{"Summa", "120 000,00"}, ReportTable::Style::total});
    shown.blocks.push_back(table);
    shown.blocks.push_back(ReportDocument::Paragraph{std::string(400, 'x')});
    view.setDocument(shown);

    EXPECT_EQ(view.items(), ReportPDF::screenItems(shown));
    // The column gives each item at least 1.3 times its page height, in order, without overlap.
    for (std::size_t i = 0; i + 1 < view.items().size(); ++i) {
        SCOPED_TRACE(i);
        // A normal row of 14 points needs at least 18.2 here. The small tolerance absorbs
        // floating-point rounding.
        EXPECT_GE(view.itemFrame(i).height(), 1.3 * ReportPDF::height(view.items()[i]) - 1e-9);
        EXPECT_DOUBLE_EQ(view.itemFrame(i).bottom(), view.itemFrame(i + 1).top());
    }

    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Saving an image does not create missing folders.
    std::filesystem::create_directories(VARNOLT_SCREENSHOT_DIR);
    EXPECT_TRUE(view.grab().save(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/report-document.png")));

    ASSERT_TRUE(press(*view.exportAction()));
    EXPECT_EQ(dialog.proposed, QStringList{QStringLiteral("Resultaträkning.pdf")});
    const auto written = testing::readPdfFile(folder / "ut.pdf");
    // Page one holds the heading, the column header and 44 rows: 30 + 18 + 44 × 14 = 664 points.
    // Page two holds a repeated header and 46 rows, which leaves 30 rows, the total and the
    // paragraph for page three.
    EXPECT_EQ(written.pages, 3);
    // Rows count from 0, so this is the last one before the total.
    EXPECT_NE(written.text.find("Rad 119"), std::string::npos);

    // The export follows the document now shown, and one whose only paragraph is empty still gives
    // a page. The same path is used, so the three-page file is replaced.
    view.setDocument(document("Tom", ""));
    ASSERT_TRUE(press(*view.exportAction()));
    EXPECT_EQ(testing::readPdfFile(folder / "ut.pdf").pages, 1);
}

} // namespace
} // namespace varnolt
