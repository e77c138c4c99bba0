#pragma once

#include <functional>

#include <QAction>
#include <QPointer>
#include <QProgressDialog>

#include "core/reports/ReportDocument.h"
#include "ui/Background.h"
#include "ui/FileExport.h"

namespace varnolt {

class ErrorAlert;

// The toolbar item "Exportera PDF…" of every report screen. The document is built only when the
// item is pressed, from the screen's state of that moment; it is rendered off the main thread and
// offered as "<title>.pdf" in the save dialog. A long render shows the pages done in a progress
// dialog whose "Avbryt" stops it before anything is offered or written. The item stays disabled
// while it works. Saving a report writes nothing to the company.
class ExportReportButton : public QAction
{
    Q_OBJECT

public:
    using DocumentFunction = std::function<ReportDocument()>;
    // Runs on the main thread at the press and returns what builds the document on a worker
    // thread, so a screen can hand over its state cheaply and build a long report off the window.
    using DocumentCapture = std::function<DocumentFunction()>;

    // `document` is called on the main thread at the press.
    ExportReportButton(DocumentFunction document,
                       QWidget* parent,
                       SaveLocationPicker picker = systemSaveLocationPicker());
    ExportReportButton(DocumentCapture capture,
                       QWidget* parent,
                       SaveLocationPicker picker = systemSaveLocationPicker());

    void setSaveLocationPicker(SaveLocationPicker picker) { m_picker = std::move(picker); }

    // The button's own alert for a failed save.
    ErrorAlert& errorAlert() const { return *m_alert; }

    bool isExporting() const { return m_exporting; }

    // The progress dialog of the running export, shown once it has run a moment; null otherwise.
    QProgressDialog* progressDialog() const { return m_progress; }

signals:
    // The save dialog was closed (saved, cancelled or failed), or the export was cancelled.
    void finished();

private:
    void press();
    void ended();

    QWidget* m_parent;
    DocumentCapture m_capture;
    SaveLocationPicker m_picker;
    ErrorAlert* m_alert;
    bool m_exporting = false;
    QPointer<QProgressDialog> m_progress;
    BackgroundWork m_background;
};

} // namespace varnolt
