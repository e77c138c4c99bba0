#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QPointer>
#include <QProgressDialog>

#include "core/reports/ReportDocument.h"
#include "ui/Background.h"
#include "ui/FileExport.h"

namespace varnolt {

class ErrorAlert;

// The toolbar item "Exportera PDF…" of every report screen. The document is built only when the
// item is pressed, from the screen's state of that moment, and offered in the save dialog under the
// name the yearly archive gives it (ReportPDF::filename: "<title>.pdf"). A screen that names the
// title beforehand gets the save dialog first; otherwise the document is built off the main thread,
// then offered. Then it is rendered and written off the main thread; a long render shows the pages
// done in a progress dialog whose "Avbryt" stops it before anything is written. The progress dialog
// is gone before any dialog that follows it. The item stays disabled while it works. Saving a
// report writes nothing to the company. An export goes on when its screen goes (the user opened
// another one): its progress dialog stays over the window, the save dialog still follows, and a
// failure is said over the window; the item of a screen made again under the same run key shows
// it running.
class ExportReportButton : public QAction
{
    Q_OBJECT

public:
    using DocumentFunction = std::function<ReportDocument()>;
    // Runs on the main thread at the press and returns what builds the document on a worker
    // thread, so a screen can hand over its state cheaply and build a long report off the window.
    // A VarnoltError it throws is shown at once, with no save dialog.
    using DocumentCapture = std::function<DocumentFunction()>;

    // `document` is called on the main thread at the press.
    ExportReportButton(DocumentFunction document,
                       QWidget* parent,
                       SaveLocationPicker picker = systemSaveLocationPicker());
    ExportReportButton(DocumentCapture capture,
                       QWidget* parent,
                       SaveLocationPicker picker = systemSaveLocationPicker());
    ~ExportReportButton() override;

    void setSaveLocationPicker(SaveLocationPicker picker) { m_picker = std::move(picker); }

    // The title of every document the button builds, known before it is built: the save dialog
    // then comes before the work, so a long report is not made before the user says where it goes.
    void setDocumentTitle(std::string title) { m_documentTitle = std::move(title); }

    // What identifies this item's export across screens made anew ("Grundbok" and its year): an
    // export of that key still running is shown as this item's own.
    void setRunKey(QString key);

    // The button's own alert for a failed save.
    ErrorAlert& errorAlert() const { return *m_alert; }

    bool isExporting() const { return m_exporting; }

    // The progress dialog of the running export, shown once it has run a moment; null otherwise.
    QProgressDialog* progressDialog() const;

signals:
    // The export ended: written, failed, or cancelled in the save or the progress dialog.
    void finished();

private:
    class Run;

    void press();
    // The window of the item's screen, where a run outliving the screen shows.
    QWidget* screenWindow() const;
    // What the window tells while the PDF is made: "Skapar Grundbok.pdf…".
    QString working() const;
    void follow(Run* run);
    void fail(std::exception_ptr error);
    void ended();

    QWidget* m_parent;
    DocumentCapture m_capture;
    SaveLocationPicker m_picker;
    std::string m_documentTitle;
    QString m_runKey;
    ErrorAlert* m_alert;
    bool m_exporting = false;
    QPointer<Run> m_run;
};

} // namespace varnolt
