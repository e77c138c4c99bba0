#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "database/AppDatabase.h"
#include "features/Reports/ReportRows.h"
#include "ui/FileExport.h"
#include "ui/LatestResult.h"
#include "ui/ReportDocumentView.h"

class QLabel;
class QStackedLayout;
class QTableView;

namespace varnolt {

class DayEdit;
class EmptyState;
class ErrorAlert;
class LoadingState;
class PassedOverLine;
class ExportReportButton;
class ReportListView;

// A tab of the reports screen: its content and the toolbar items the window shows while it is the
// shown tab. Every tab follows its own observations and has its own error alert.
class ReportTab : public QWidget
{
    Q_OBJECT

public:
    // Made with the tab; the reports screen puts it into its toolbar.
    QWidget* toolbarItems() const { return m_toolbarItems; }

    ErrorAlert& errorAlert() const { return *m_alert; }

    // The toolbar's "Exportera PDF…".
    ExportReportButton* exportAction() const { return m_export; }

    // The tab shows a busy bar: its first data has not arrived yet.
    bool showsLoading() const;

    // The company row as it is now (another program may have renamed it): what the tab shows and
    // exports names it from now on.
    void setCompany(Company company);

    // What stands in place of the report when its first data cannot be read (why, in Swedish);
    // null until then.
    EmptyState* refusal() const { return m_refusal; }

signals:
    // What the tab shows was replaced (tests wait for it).
    void shown();

protected:
    ReportTab(AppDatabase database, Company company, FiscalYear year, QWidget* parent);

    void setExportAction(ExportReportButton* action);
    // What names the tab's long export across screens made anew: the report, company and year.
    QString runKey(const char* report) const;
    // The tab's content, behind a busy bar until loaded() is called.
    void setContent(QWidget* content);
    void loaded();

    // The company changed: a tab that shows it redraws.
    virtual void companyChanged() {}

    // A failure while computing what is shown: the alert shows it and the last values stay;
    // before the first values, why stands in place of the busy bar, which would never end.
    void failed(std::exception_ptr error);
    // The tab's data cannot be read (a row another program wrote in a form this one does not
    // read): a report is never shown in part, so why stands in its place.
    void refused(std::exception_ptr error);
    // Starts following the tab's data once the tab is first shown: the reports screen makes every
    // tab, and a tab nobody looks at should not read a large year beside the one that is looked at.
    void startWhenShown(std::function<void()> start);
    void showEvent(QShowEvent* event) override;

    // A long list's sections, made once on a worker, and the slice of them cut so far; or the
    // whole list, with its rows counted, for the list to take in one step.
    struct Cut
    {
        std::shared_ptr<const ReportRows::Sections> report;
        std::vector<ReportSection> sections;
        SectionRows whole = {};
    };

    using MakeSections = std::function<std::shared_ptr<const ReportRows::Sections>()>;
    // Sorts and groups a long list once on a worker and hands its first screenfuls to
    // `showFirst`, then cuts the whole list from the same sections and adds the rest below them
    // in `list` while the user reads.
    void showInSlices(LatestResult<Cut>& work,
                      ReportListView& list,
                      MakeSections make,
                      std::function<void(std::vector<ReportSection>)> showFirst);

    AppDatabase m_database;
    Company m_company;
    FiscalYear m_year;
    ErrorAlert* m_alert;
    QWidget* m_toolbarItems;
    ExportReportButton* m_export = nullptr;
    QStackedLayout* m_stack = nullptr;

private:
    LoadingState* m_loading = nullptr;
    EmptyState* m_refusal = nullptr;
    std::function<void()> m_start;
};

// A tab made from the year's ledger: it follows the ledger and keeps the latest one.
class LedgerReportTab : public ReportTab
{
    Q_OBJECT

public:
    ~LedgerReportTab() override;

protected:
    LedgerReportTab(AppDatabase database, Company company, FiscalYear year, QWidget* parent);

    // Follows the year's ledger; `delivered` runs once each new one is in m_ledger.
    void observeLedger(std::function<void()> delivered);

    // A report of the whole year made from a ledger (Reports::generalLedger, trialBalance).
    using LedgerReport = ReportDocument (*)(
        const LedgerSnapshot&, const Company&, const FiscalYear&, std::optional<Day>, const Clock&);
    // The toolbar's export of the report made from the latest ledger.
    void setExportAction(LedgerReport report, SaveLocationPicker picker);
    using ReportTab::setExportAction;

    std::shared_ptr<const LedgerSnapshot> m_ledger;
    // A snapshot came from the database; until then m_ledger is the empty one.
    bool m_ledgerArrived = false;
};

// A tab made from the year's sums per day and account: it follows them and keeps the latest.
class SumsReportTab : public ReportTab
{
    Q_OBJECT

protected:
    SumsReportTab(AppDatabase database, Company company, FiscalYear year, QWidget* parent);

    // Follows the year's sums; `delivered` runs once each new value is in m_sums.
    void observeSums(std::function<void()> delivered);

    std::shared_ptr<const LedgerSums> m_sums;
    // Sums came from the database; until then m_sums are the empty ones.
    bool m_sumsArrived = false;
};

// "Grundbok": every posted voucher of the year in posting order, with its lines.
class JournalView : public ReportTab
{
    Q_OBJECT

public:
    JournalView(AppDatabase database,
                Company company,
                FiscalYear year,
                SaveLocationPicker picker = systemSaveLocationPicker(),
                QWidget* parent = nullptr);
    ~JournalView() override;

    const ReportListView& list() const { return *m_list; }

    // The line that names vouchers which do not read, under the list.
    const PassedOverLine& passedOverLine() const { return *m_passedOver; }

private:
    void recompute();
    // The first vouchers read apart and shown until the whole year has come.
    void showBeginning();

    std::shared_ptr<const std::vector<VoucherDetail>> m_vouchers;
    std::shared_ptr<const std::vector<Account>> m_accounts;
    bool m_vouchersArrived = false;
    bool m_accountsArrived = false;
    ReportListView* m_list;
    PassedOverLine* m_passedOver = nullptr;
    LatestResult<Cut> m_rows;
    LatestResult<Cut> m_beginning;
};

// "Huvudbok": every account with an opening balance or a line, its lines and running balance.
class GeneralLedgerView : public LedgerReportTab
{
    Q_OBJECT

public:
    GeneralLedgerView(AppDatabase database,
                      Company company,
                      FiscalYear year,
                      SaveLocationPicker picker = systemSaveLocationPicker(),
                      QWidget* parent = nullptr);

    const ReportListView& list() const { return *m_list; }

private:
    void showLedger();
    // The first accounts read apart and shown until the whole ledger has come.
    void showBeginning();

    ReportListView* m_list;
    LatestResult<Cut> m_rows;
    LatestResult<Cut> m_beginning;
};

// The rows of the trial-balance table.
class TrialBalanceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<ReportRow> rows);

    const std::vector<ReportRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ReportRow> m_rows;
};

// "Saldobalans": opening balance, change and closing balance per account, and the year's result
// so far below the table.
class TrialBalanceView : public SumsReportTab
{
    Q_OBJECT

public:
    TrialBalanceView(AppDatabase database,
                     Company company,
                     FiscalYear year,
                     SaveLocationPicker picker = systemSaveLocationPicker(),
                     QWidget* parent = nullptr);

    const TrialBalanceModel& model() const { return *m_model; }

    // "12 345,00 kr"
    QString resultText() const;

private:
    void fitAmountColumns();
    TrialBalanceModel* m_model;
    QTableView* m_table;
    QLabel* m_result;
    LatestResult<ReportRows::TrialBalance> m_rows;
};

// "Resultaträkning" or "Balansräkning" up to and including the day picked in "T.o.m.".
class StatementReportView : public SumsReportTab
{
    Q_OBJECT

public:
    enum class Kind { incomeStatement, balanceSheet };

    StatementReportView(Kind kind,
                        AppDatabase database,
                        Company company,
                        FiscalYear year,
                        SaveLocationPicker picker = systemSaveLocationPicker(),
                        QWidget* parent = nullptr);

    Day through() const { return m_through; }

    void setThrough(Day day);

    DayEdit& throughEdit() const { return *m_throughEdit; }

    const ReportDocumentView& documentView() const { return *m_view; }

    // The statement of the year's sums cut at a day, as the tab shows it.
    static ReportDocument document(Kind kind,
                                   const LedgerSums& sums,
                                   const Company& company,
                                   const FiscalYear& year,
                                   Day through,
                                   const Clock& clock);

private:
    void companyChanged() override;
    void recompute();

    Kind m_kind;
    Day m_through;
    ReportDocumentView* m_view;
    DayEdit* m_throughEdit;
    LatestResult<ReportDocumentView::Prepared> m_prepared;
};

} // namespace varnolt
