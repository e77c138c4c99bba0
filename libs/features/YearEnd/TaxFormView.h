#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "database/YearEndStatus.h"
#include "ui/Background.h"
#include "ui/Handoff.h"

class QAction;
class QLabel;

namespace varnolt {

class ErrorAlert;
class LoadingState;
class ReportDocumentView;
class StatusToast;

// Asks for the folder the SRU files go into; absent when the user cancels. Tests replace it.
using FolderPicker = std::function<std::optional<QString>(QWidget* parent)>;
FolderPicker systemFolderPicker();

// Shows `item` selected in its folder in the file manager, else opens the folder; a failure goes to
// `failed`.
using ItemRevealer = std::function<void(const QString& item, const HandoffFailed& failed)>;
ItemRevealer systemItemRevealer();

// The tax form screen: the basis of the year's INK2 or NE appendix as a report, and its two SRU
// files written into a dated folder for the tax agency's e-service.
class TaxFormView : public QWidget
{
    Q_OBJECT

public:
    TaxFormView(AppDatabase database, Company company, FiscalYear year, QWidget* parent = nullptr);
    ~TaxFormView() override;

    // "INK2" or "NE-bilaga", by the company's legal form.
    QString formTitle() const;

    // The company as last observed (the one given until then): details added in the settings
    // reach the report and the files without opening the screen again.
    const Company& company() const;

    // "Exportera SRU-filer…" for the screen's toolbar.
    QAction* exportAction() const { return m_export; }

    // The report view's "Exportera PDF…".
    QAction* pdfAction() const;

    void setFolderPicker(FolderPicker picker) { m_picker = std::move(picker); }

    void setItemRevealer(ItemRevealer revealer) { m_revealer = std::move(revealer); }

    // Asks for a folder and writes the files there (off the main thread).
    void exportSRU();

    const std::optional<YearEndStatus>& status() const { return m_status; }

    bool isExporting() const { return m_exporting; }

    QLabel* openYearLabel() const { return m_openYear; }

    ReportDocumentView* report() const { return m_report; }

    // A busy bar stands where the report goes: the first status has not been laid out yet.
    bool showsLoading() const;

    StatusToast* toast() const { return m_toast; }

    ErrorAlert* errorAlert() const { return m_error; }

private:
    void delivered(YearEndStatus status);
    void updateAction();

    AppDatabase m_database;
    Company m_company;
    FiscalYear m_year;
    std::optional<YearEndStatus> m_status;
    FolderPicker m_picker;
    ItemRevealer m_revealer;
    bool m_exporting = false;
    // Counts report builds, so an older one finishing late is dropped.
    int m_reportRun = 0;

    QAction* m_export = nullptr;
    QLabel* m_openYear = nullptr;
    ReportDocumentView* m_report = nullptr;
    LoadingState* m_loading = nullptr;
    // Shown while the files are written and the export logged.
    LoadingState* m_exportingState = nullptr;
    StatusToast* m_toast = nullptr;
    ErrorAlert* m_error = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt
