#include "ui/ExportReportButton.h"

#include <atomic>
#include <memory>
#include <utility>

#include <QLocale>
#include <QTimer>

#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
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
    DocumentFunction build = m_capture();

    struct Rendered
    {
        std::string filename;
        QByteArray pdf;
        bool cancelled = false;
    };

    // Pages done and the page count, written by the worker and read by the dialog's timer.
    struct Progress
    {
        std::atomic<int> done = 0;
        std::atomic<int> count = 0;
    };

    auto progress = std::make_shared<Progress>();

    auto* dialog = new QProgressDialog(m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
    m_progress = dialog;
    auto* timer = new QTimer(dialog);
    connect(timer, &QTimer::timeout, dialog, [dialog, progress] {
        const int count = progress->count;
        if (count == 0)
            return;
        const int done = progress->done;
        dialog->setMaximum(count);
        dialog->setValue(done);
        dialog->setLabelText(QStringLiteral("Skapar PDF: %1 av %2 sidor klara")
                                 .arg(QLocale(QLocale::Swedish).toString(done),
                                      QLocale(QLocale::Swedish).toString(count)));
    });
    timer->start(100);
    connect(dialog, &QProgressDialog::canceled, this, [this] { m_background.stop(); });

    m_background.run(
        [build = std::move(build), progress](std::stop_token stop) {
            const ReportDocument document = build();
            Rendered rendered{document.title + ".pdf", {}, false};
            if (stop.stop_requested()) {
                rendered.cancelled = true;
                return rendered;
            }
            rendered.pdf = ReportPDF::render(document, [&](int done, int count) {
                progress->count = count;
                progress->done = done;
                return !stop.stop_requested();
            });
            rendered.cancelled = stop.stop_requested();
            return rendered;
        },
        [this](Rendered rendered) {
            ended();
            if (!rendered.cancelled) {
                const ExportedFile file{
                    DataDocument{std::string(rendered.pdf.constData(),
                                             static_cast<std::size_t>(rendered.pdf.size())),
                                 std::move(rendered.filename)},
                    UniformType::pdf()};
                exportFile(m_parent, file, m_picker, m_alert->sink());
            }
            emit finished();
        },
        [this](std::exception_ptr error) {
            ended();
            m_alert->setError(error);
            emit finished();
        });
}

void ExportReportButton::ended()
{
    m_exporting = false;
    setEnabled(true);
    if (m_progress)
        m_progress->close();
}

} // namespace varnolt
