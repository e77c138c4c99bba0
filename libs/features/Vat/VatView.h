#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"
#include "features/Vat/VatPeriods.h"
#include "ui/Background.h"
#include "ui/FileExport.h"
#include "ui/LatestResult.h"
#include "ui/MessageBox.h"

class QListView;

class QStackedWidget;
class QStandardItemModel;

namespace varnolt {

class EmptyState;
class ErrorAlert;
class LoadingState;
class PeriodDetail;

// "Moms": the VAT periods of one fiscal year with their statuses, the selected period's detail,
// and its settlement, upload file and declaration.
class VatView : public QWidget
{
    Q_OBJECT

public:
    VatView(AppDatabase database, Company company, FiscalYear year, QWidget* parent = nullptr);
    ~VatView() override;

    static QString title() { return QStringLiteral("Moms"); }

    // "Kvartal · 2025"
    QString subtitle() const;

    // The company row changed elsewhere: follows its VAT registration and period kind.
    void setCompany(Company company);

    void setSaveLocationPicker(SaveLocationPicker picker) { m_picker = std::move(picker); }

    std::optional<Day> selection() const { return m_selection; }

    void select(Day start);

    const VatStates& states() const { return m_states; }

    // A settlement or declaration is being written.
    bool isBusy() const { return !m_working.isEmpty(); }

    // What the running write does, as the pane's busy line says; empty when none runs.
    const QString& working() const { return m_working; }

    QListView* periodList() const { return m_list; }

    PeriodDetail* detail() const { return m_detail; }

    EmptyState* notRegistered() const { return m_notRegistered; }

    EmptyState* noSelection() const { return m_noSelection; }

    // The shown content: the notice, or the split view.
    QWidget* currentContent() const;

    ErrorAlert* errorAlert() const { return m_error; }

    // The open confirmation, null when none.
    MessageBox* confirmation() const { return m_confirmation; }

    // The list's status text of a period row.
    QString statusText(int row) const;

    // A value of the year's VAT observation. The states of every period are worked out on a
    // worker; the rows and the pane are redrawn when they arrive.
    void setSnapshot(VatSnapshot snapshot);

    // States are being worked out for the latest value or periods.
    bool isComputing() const { return m_work.pending() > 0; }

    // A busy bar stands for the periods until their states are worked out from the books: at a
    // hundred thousand vouchers that takes a moment, and the list would meanwhile show statuses
    // that are not the books'.
    bool showsLoading() const { return m_company.isVatRegistered() && !m_statesKnown; }

    // The pane's actions, as their buttons run them.
    void confirmSettlement();
    void exportSelected();
    void confirmDeclared();

signals:
    void subtitleChanged(const QString& subtitle);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Day today() const;
    const VatReportingPeriod* selected() const;
    void computeStates();
    void refresh();
    void refreshDetail();
    void selectionChanged();
    // `refused` titles the alert of a failure: what could not be done.
    void runWrite(const QString& working, std::function<void()> write, const QString& refused);

    AppDatabase m_database;
    Company m_company;
    FiscalYear m_year;
    std::shared_ptr<const VatSnapshot> m_snapshot;
    VatStates m_states;
    LatestResult<VatStates> m_work;
    std::optional<Day> m_selection;
    SaveLocationPicker m_picker;
    QString m_working;
    bool m_updatingList = false;
    // The shown periods' states come from an observed snapshot.
    bool m_statesKnown = false;

    QStackedWidget* m_stack = nullptr;
    EmptyState* m_notRegistered = nullptr;
    LoadingState* m_loading = nullptr;
    QWidget* m_split = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    EmptyState* m_noSelection = nullptr;
    PeriodDetail* m_detail = nullptr;
    ErrorAlert* m_error = nullptr;
    QPointer<MessageBox> m_confirmation;
    BackgroundWork m_background;
};

} // namespace varnolt
