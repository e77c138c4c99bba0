/*
 * Shows the figures of a year's tax form as a laid-out report and writes them as two SRU files
 * into a folder the user picks. An observation of the year delivers each new status, which is
 * kept, enables the export and starts a background build of the report. The export works from the
 * same kept status, so it is unavailable until the first delivery. Both jobs take copies of what
 * they need and touch the widgets only in their completion callbacks.
 */
#include "features/YearEnd/TaxFormView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include "core/books/LegalFormRules.h"
#include "core/formats/SRUExport.h"
#include "core/reports/TaxFormDocuments.h"
#include "platform/AppInfo.h"
#include "ui/ErrorAlert.h"
#include "ui/ExportReportButton.h"
#include "ui/FileExport.h"
#include "ui/FileReveal.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/ReportDocumentView.h"
#include "ui/StatusToast.h"
#include "ui/TextStyle.h"

namespace varnolt {

FolderPicker systemFolderPicker()
{
    return [](QWidget* parent) {
        return chooseFolder(parent,
                            QStringLiteral("Välj var mappen med SRU-filerna ska sparas."),
                            QStringLiteral("Spara här"));
    };
}

ItemRevealer systemItemRevealer()
{
    return [](const QString& item, const HandoffFailed& failed) {
        revealInFileManager(item.toStdString(), failed);
    };
}

TaxFormView::TaxFormView(AppDatabase database, Company company, FiscalYear year, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_company(std::move(company))
    , m_year(std::move(year))
    , m_picker(systemFolderPicker())
    , m_revealer(systemItemRevealer())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_export = new QAction(
        symbolIcon("square.and.arrow.up"), QStringLiteral("Exportera SRU-filer…"), this);
    m_export->setToolTip(QStringLiteral("INFO.SRU och BLANKETTER.SRU, för att ladda upp i "
                                        "Skatteverkets e-tjänst i stället för att skriva in "
                                        "beloppen"));
    connect(m_export, &QAction::triggered, this, &TaxFormView::exportSRU);

    m_openYear = textLabel(qs("Bokslutet för " + m_year.title()
                              + " är inte klart. Beloppen blir slutliga när året är stängt."),
                           this);
    m_openYear->setWordWrap(true);
    m_openYear->setContentsMargins(10, 10, 10, 10);
    m_openYear->setAlignment(Qt::AlignCenter);
    QPalette palette = m_openYear->palette();
    palette.setColor(QPalette::WindowText, toneColor(Tone::waiting, palette));
    m_openYear->setPalette(palette);
    m_openYear->setVisible(m_year.status == FiscalYearStatus::open);
    layout->addWidget(m_openYear);

    m_report = new ReportDocumentView(this);
    m_report->hide();
    layout->addWidget(m_report, 1);
    // Until the first report is laid out: an empty page would read as a form without figures.
    m_loading = new LoadingState(this);
    // The report and the busy bar have the same stretch, and delivered hides the one as it shows
    // the other, so the page keeps its shape.
    layout->addWidget(m_loading, 1);
    layout->addStretch(0);

    m_exportingState = new LoadingState(QStringLiteral("Exporterar SRU-filerna…"), this);
    m_exportingState->setContentsMargins(10, 10, 10, 10);
    m_exportingState->hide();
    layout->addWidget(m_exportingState);

    m_toast = new StatusToast(this);
    layout->addWidget(m_toast);

    m_error = new ErrorAlert(this);
    // There is no status yet, so this starts the screen with the export disabled and the exporting
    // line hidden.
    updateAction();
    // The observation's read gets its own handle and id, so it does not reach into this widget.
    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;
    ObservationRunner::observe(
        this,
        [db, yearId] { return db.observeYearEnd(yearId); },
        m_loading->failureSink(m_error, QStringLiteral("Blanketten kan inte visas")),
        [this](YearEndStatus status) { delivered(std::move(status)); });
}

TaxFormView::~TaxFormView() = default;

bool TaxFormView::showsLoading() const
{
    // Asks for the report's own hidden flag, not whether it can be seen, so the answer also holds
    // while the whole screen is off display.
    return m_report->isHidden();
}

QString TaxFormView::formTitle() const
{
    // Goes through company(), so a legal form changed in a later status changes the title the next
    // time it is asked for.
    return qs(std::string(title(rules(company().legalForm).taxForm())));
}

const Company& TaxFormView::company() const
{
    return m_status ? m_status->company : m_company;
}

QAction* TaxFormView::pdfAction() const
{
    return m_report->exportAction();
}

void TaxFormView::updateAction()
{
    m_export->setEnabled(m_status.has_value() && !m_exporting);
    m_exportingState->setVisible(m_exporting);
}

void TaxFormView::delivered(YearEndStatus status)
{
    m_status = std::move(status);
    updateAction();
    // The report is laid out off the main thread; only the latest build is shown.
    const int run = ++m_reportRun;
    // The status members are copied into the job, so the next delivery can replace m_status while
    // this build is still running.
    m_background.run(
        [ledger = m_status->ledger,
         tax = m_status->tax,
         company = m_status->company,
         year = m_year,
         db = m_database] {
            return ReportDocumentView::prepare(
                Reports::taxForm(ledger, tax, company, year, db.clock()));
        },
        [this, run](ReportDocumentView::Prepared prepared) {
            // If a second status arrives during build 1, m_reportRun is 2 and build 1 is dropped
            // here, whether it finishes before or after build 2.
            if (run != m_reportRun)
                return;
            m_report->setPrepared(std::move(prepared));
            m_loading->hide();
            m_report->show();
        },
        m_loading->failureSink(m_error, QStringLiteral("Blanketten kan inte visas")));
}

void TaxFormView::exportSRU()
{
    // Repeats the conditions updateAction puts on the action, because this method is public and
    // can be called without the action.
    if (!m_status || m_exporting)
        return;
    // Nothing is marked as running until the picker has answered, so a cancelled choice leaves
    // nothing to undo.
    const std::optional<QString> chosen = m_picker(this);
    if (!chosen || chosen->isEmpty())
        return;
    const QString form = formTitle();
    const Day today = Day::today(m_database.clock());
    // The name joins the form, the year and today's date. A second export on the same day to the
    // same place gets the same path and reuses the folder.
    const QString folderName = QStringLiteral("SRU ") + form + QStringLiteral(" ")
                               + qs(m_year.title()) + QStringLiteral(" ") + qs(today.description());
    const QString folder = QDir(*chosen).filePath(folderName);
    // Set before the job starts and cleared in both completion callbacks. A path that left it set
    // would keep the action disabled.
    m_exporting = true;
    updateAction();
    m_background.run(
        [db = m_database,
         ledger = m_status->ledger,
         tax = m_status->tax,
         company = m_status->company,
         year = m_year,
         folder,
         summary = "Exporterade SRU-filer (" + form.toStdString() + ") för räkenskapsår "
                   + m_year.title()] {
            // The files first: a number that gives no identity leaves no folder behind.
            const SRUExport::Files files =
                SRUExport::files(ledger,
                                 tax,
                                 company,
                                 year,
                                 db.clock().now(),
                                 AppInfo::name() + " " + AppInfo::version());
            const QString info = QDir(folder).filePath(QStringLiteral("INFO.SRU"));
            const QString forms = QDir(folder).filePath(QStringLiteral("BLANKETTER.SRU"));
            refuseCompanyFile(info);
            // Has to be asked before mkpath, since afterwards a new folder cannot be told from one
            // that was already there.
            const bool existed = QFileInfo(folder).isDir();
            if (!QDir().mkpath(folder))
                throw FileExportError("Mappen " + folder.toStdString() + " kunde inte skapas.");
            try {
                // Both files or neither.
                writeDocuments({{info, files.info}, {forms, files.forms}});
            } catch (...) {
                // Only a folder made by this run is removed, and rmdir takes it only when it is
                // empty. The error then goes on to the failure callback.
                if (!existed)
                    QDir().rmdir(folder);
                throw;
            }
            // Only files that are in place are recorded.
            db.logExport(summary);
            // The number means nothing. It only gives the job a result to hand to the success
            // callback.
            return 0;
        },
        [this, folder, folderName](int) {
            m_exporting = false;
            updateAction();
            // setItemRevealer may have been given an empty function. The toast still tells where
            // the files are.
            if (m_revealer)
                m_revealer(folder, m_error->sink(QStringLiteral("Kan inte visa SRU-filerna")));
            m_toast->setMessage(QStringLiteral("SRU-filerna är sparade i ") + folderName
                                + QStringLiteral("."));
        },
        [this](std::exception_ptr error) {
            // The kept status is untouched by a failure, so the export can be tried again at once.
            m_exporting = false;
            updateAction();
            m_error->setError(error, QStringLiteral("Kan inte exportera SRU-filerna"));
        });
}

} // namespace varnolt
