#include "ui/ExportReportButton.h"

#include <memory>
#include <utility>

#include "ui/Background.h"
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
    };

    runInBackground(
        this,
        [build = std::move(build)] {
            const ReportDocument document = build();
            return Rendered{document.title + ".pdf", ReportPDF::render(document)};
        },
        [this](Rendered rendered) {
            m_exporting = false;
            setEnabled(true);
            const ExportedFile file{
                DataDocument{std::string(rendered.pdf.constData(),
                                         static_cast<std::size_t>(rendered.pdf.size())),
                             std::move(rendered.filename)},
                UniformType::pdf()};
            exportFile(m_parent, file, m_picker, m_alert->sink());
            emit finished();
        },
        [this](std::exception_ptr error) {
            m_exporting = false;
            setEnabled(true);
            m_alert->setError(error);
            emit finished();
        });
}

} // namespace varnolt
