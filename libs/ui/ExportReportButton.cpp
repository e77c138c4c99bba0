#include "ui/ExportReportButton.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include <QLocale>
#include <QProgressBar>
#include <QTimer>

#include "core/foundation/Error.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/QtText.h"
#include "ui/ReportPages.h"

namespace varnolt {

namespace {

ExportReportButton::DocumentCapture capturing(ExportReportButton::DocumentFunction document)
{
    return [document = std::move(document)]() -> ExportReportButton::DocumentFunction {
        auto built = std::make_shared<const ReportDocument>(document());
        return [built] {
            return *built;
        };
    };
}

} // namespace

// Pages done and the page count, written by the worker and read by the dialog's timer.
struct ExportReportButton::Progress
{
    std::atomic<int> done = 0;
    std::atomic<int> count = 0;
};

ExportReportButton::ExportReportButton(DocumentFunction document,
                                       QWidget* parent,
                                       SaveLocationPicker picker)
    : ExportReportButton(capturing(std::move(document)), parent, std::move(picker))
{}

ExportReportButton::ExportReportButton(DocumentCapture capture,
                                       QWidget* parent,
                                       SaveLocationPicker picker)
    : QAction(symbolIcon("square.and.arrow.up"), QStringLiteral("Exportera PDF…"), parent)
    , m_parent(parent)
    , m_capture(std::move(capture))
    , m_picker(std::move(picker))
    , m_alert(new ErrorAlert(parent))
{
    m_alert->setParent(this);
    connect(this, &QAction::triggered, this, &ExportReportButton::press);
}

void ExportReportButton::press()
{
    if (m_exporting)
        return;
    m_exporting = true;
    setEnabled(false);
    DocumentFunction build;
    try {
        build = m_capture();
    } catch (const VarnoltError&) {
        // The screen refuses at once, before the user is asked where the file goes.
        fail(std::current_exception());
        return;
    }
    if (m_documentTitle.empty()) {
        // The name is the document's title: it is built first, then offered.
        buildThenAsk(std::move(build));
        return;
    }
    const auto path = m_picker(
        m_parent, qs(ReportPDF::filename(m_documentTitle)), nameFilter(UniformType::pdf()));
    if (!path) {
        ended();
        emit finished();
        return;
    }
    write(std::move(build), *path);
}

void ExportReportButton::buildThenAsk(DocumentFunction build)
{
    // Without pages yet: the dialog shows that it works, and its Avbryt stops before the save
    // dialog.
    showProgress();
    m_background.run(
        [build = std::move(build)](
            const std::stop_token& stop) -> std::shared_ptr<const ReportDocument> {
            auto document = std::make_shared<const ReportDocument>(build());
            return stop.stop_requested() ? nullptr : document;
        },
        [this](const std::shared_ptr<const ReportDocument>& document) {
            // The progress box is gone before the save dialog opens.
            closeProgress();
            if (!document) {
                ended();
                emit finished();
                return;
            }
            const auto path = m_picker(
                m_parent, qs(ReportPDF::filename(document->title)), nameFilter(UniformType::pdf()));
            if (!path) {
                ended();
                emit finished();
                return;
            }
            write([document] { return *document; }, *path);
        },
        [this](std::exception_ptr error) { fail(error); });
}

void ExportReportButton::write(DocumentFunction build, const QString& path)
{
    auto progress = showProgress();
    m_background.run(
        [build = std::move(build), progress, path](std::stop_token stop) {
            const ReportDocument document = build();
            if (stop.stop_requested())
                return false;
            const QByteArray pdf = ReportPDF::render(document, [&](int done, int count) {
                progress->count = count;
                progress->done = done;
                return !stop.stop_requested();
            });
            // Stopped: nothing is written, and an earlier file of that name stays as it was.
            if (stop.stop_requested())
                return false;
            if (pdf.isEmpty())
                throw FileExportError("Det gick inte att skapa PDF-filen.");
            writeDocument(path,
                          std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
            return true;
        },
        [this](bool) {
            closeProgress();
            ended();
            emit finished();
        },
        [this](std::exception_ptr error) { fail(error); });
}

std::shared_ptr<ExportReportButton::Progress> ExportReportButton::showProgress()
{
    auto progress = std::make_shared<Progress>();
    auto* dialog = new QProgressDialog(m_parent);
    // Its own bar, to be held while its value is set (below).
    auto* bar = new QProgressBar(dialog);
    dialog->setBar(bar);
    // Not modal: a modal progress dialog runs the event loop inside every update.
    dialog->setWindowModality(Qt::NonModal);
    dialog->setWindowTitle(QStringLiteral("Exportera PDF"));
    dialog->setLabelText(QStringLiteral("Skapar PDF…"));
    dialog->setCancelButtonText(QStringLiteral("Avbryt"));
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // A short export finishes before the dialog would show.
    dialog->setMinimumDuration(400);
    dialog->setRange(0, 0);
    dialog->setValue(0);
    // The box keeps one size while its count grows, so "Avbryt" stays where the pointer is: wide
    // enough from the start for the longest count it may show.
    const QString widest = QStringLiteral("Skapar PDF: 8 888 888 av 8 888 888 sidor klara");
    dialog->setMinimumWidth(dialog->sizeHint().width()
                            + dialog->fontMetrics().horizontalAdvance(widest)
                            - dialog->fontMetrics().horizontalAdvance(dialog->labelText()));
    m_progress = dialog;
    // The dialog follows the pages at most every 50 ms and only when the percentage moves: each
    // change lays out and paints its texts on the main thread, which shares Qt's font lock with
    // the threads that write the pages.
    auto* timer = new QTimer(dialog);
    connect(timer, &QTimer::timeout, dialog, [dialog, bar, progress, shown = -1]() mutable {
        const int count = progress->count;
        if (count == 0)
            return;
        const int done = progress->done;
        const int percent = static_cast<int>(std::int64_t{done} * 100 / count);
        if (percent == shown)
            return;
        shown = percent;
        dialog->setMaximum(count);
        // QProgressBar::setValue repaints at once; with updates off it leaves the bar to the next
        // paint of the window instead.
        bar->setUpdatesEnabled(false);
        dialog->setValue(done);
        bar->setUpdatesEnabled(true);
        dialog->setLabelText(QStringLiteral("Skapar PDF: %1 av %2 sidor klara")
                                 .arg(QLocale(QLocale::Swedish).toString(done),
                                      QLocale(QLocale::Swedish).toString(count)));
    });
    timer->start(50);
    connect(dialog, &QProgressDialog::canceled, this, [this] { m_background.stop(); });
    return progress;
}

void ExportReportButton::closeProgress()
{
    // Deleted at once, not closed: a closed progress dialog's own timer could show it again over
    // the dialog that follows.
    delete m_progress.data();
}

void ExportReportButton::fail(std::exception_ptr error)
{
    closeProgress();
    ended();
    m_alert->setError(error, QStringLiteral("Kan inte exportera rapporten"));
    emit finished();
}

void ExportReportButton::ended()
{
    m_exporting = false;
    setEnabled(true);
}

} // namespace varnolt
