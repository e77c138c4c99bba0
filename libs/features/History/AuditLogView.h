#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>

#include "core/books/AuditEvent.h"
#include "core/books/Company.h"
#include "database/AppDatabase.h"
#include "database/PassedOverRows.h"
#include "features/Support/Screen.h"
#include "ui/FileExport.h"
#include "ui/LatestResult.h"

class QComboBox;
class QStackedLayout;
class QTableView;

namespace varnolt {

class ErrorAlert;
class ExportReportButton;
class LoadingState;
class PassedOverLine;

namespace AuditLog {

// The events that pass the chosen category and the search text, in the given order. The search
// text is used as typed and matched case-insensitively against the summary alone, as stored or as
// shown; accents count.
std::vector<AuditEvent> shown(const std::vector<AuditEvent>& events,
                              std::optional<AuditCategory> category,
                              const QString& search);

// One row of the table, its texts made where the filter runs.
struct Row
{
    QString timestamp;
    QString kind;
    QString summary;
    QString version;
};

std::vector<Row> rows(const std::vector<AuditEvent>& events);

} // namespace AuditLog

class AuditLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    ~AuditLogModel() override;

    // The rows replaced are freed off the main thread: a whole log is millions of texts.
    void setRows(std::vector<AuditLog::Row> rows);

    const std::vector<AuditLog::Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<AuditLog::Row> m_rows;
};

// "Behandlingshistorik": the company's audit log, newest first, narrowed by "Visa" and the search
// field; its export holds exactly the rows shown.
class AuditLogView : public Screen
{
    Q_OBJECT

public:
    AuditLogView(AppDatabase database,
                 Company company,
                 SaveLocationPicker picker = systemSaveLocationPicker(),
                 QWidget* parent = nullptr);
    ~AuditLogView() override;

    const AuditLogModel& model() const { return *m_model; }

    // The company row as it is now: the exported log names it (RootView::companyChanged).
    void setCompany(Company company) { m_company = std::move(company); }

    // The events on screen, newest first.
    const std::vector<AuditEvent>& shownEvents() const { return *m_shown; }

    QComboBox& categoryPicker() const { return *m_category; }

    ExportReportButton* exportAction() const { return m_export; }

    ErrorAlert& errorAlert() const { return *m_alert; }

    std::optional<AuditCategory> category() const;

    // A busy bar stands in for the table: the log has not arrived yet.
    bool showsLoading() const;

    // The whole log has arrived, not only its newest page.
    bool hasWholeLog() const { return m_eventsArrived; }

signals:
    // The rows on screen were replaced.
    void shown();

private:
    void refilter();
    void showPassedOver(std::string notice);

    AppDatabase m_database;
    Company m_company;
    std::shared_ptr<const std::vector<AuditEvent>> m_events;
    std::shared_ptr<const std::vector<AuditEvent>> m_shown;
    AuditLogModel* m_model;
    QTableView* m_table;
    QStackedLayout* m_stack = nullptr;
    LoadingState* m_loading = nullptr;
    bool m_eventsArrived = false;
    // The newest events, read apart and shown until the whole log has come.
    bool m_pageArrived = false;
    LatestResult<Listed<AuditEvent>> m_page;
    PassedOverLine* m_passedOver = nullptr;
    // What the line says; the export refuses at the press while it says anything.
    std::string m_passedOverNotice;
    QComboBox* m_category;
    ErrorAlert* m_alert;
    ExportReportButton* m_export;

    struct Filtered
    {
        std::shared_ptr<const std::vector<AuditEvent>> events;
        std::vector<AuditLog::Row> rows;
        // Filtered from the observed log or its newest page, not from the empty list the screen
        // starts with.
        bool ofTheLog = false;
    };

    LatestResult<Filtered> m_filter;
};

} // namespace varnolt
