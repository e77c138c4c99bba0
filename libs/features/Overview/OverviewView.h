#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QTimer>

#include "database/AppDatabase.h"
#include "features/Overview/OverviewRules.h"
#include "features/Support/Screen.h"
#include "ui/LatestResult.h"

class QLabel;
class QVBoxLayout;

namespace varnolt {

class ErrorAlert;
class LoadingState;
class PassedOverLine;

// "Översikt": the company and year, the key figures, the year's charts and the to-do rows that
// switch the window to the screen doing the work. Everything shown is derived off the main thread
// from the latest values of six observations; the figures and charts need only the year's kept
// sums, so the figures show as soon as those arrive (the charts in the next turns), and the to-do
// rows once the rest has.
class OverviewView : public Screen
{
    Q_OBJECT

public:
    OverviewView(AppDatabase database,
                 Company company,
                 FiscalYear year,
                 std::function<void(SidebarItem)> onNavigate,
                 QWidget* parent = nullptr);

    ErrorAlert& errorAlert() const { return *m_alert; }

    // The company row as it is now (the view follows it; another program may have renamed the
    // company): the heading, the subtitle and the to-do rows follow it.
    void setCompany(Company company);

    // The company's name over the figures.
    QLabel* heading() const { return m_name; }

    // What is on screen.
    const Overview::Derived& derived() const { return m_derived; }

    QWidget* figuresRow() const { return m_figures; }

    QWidget* chartsArea() const { return m_charts; }

    // Every chart of the shown figures is built: they follow the figures one per turn of the
    // event loop, each in the place kept for it.
    bool chartsBuilt() const { return m_chartsToBuild.empty(); }

    QWidget* toDoArea() const { return m_toDo; }

    // The line under the to-do rows that names the rows passed over; hidden when there were none.
    PassedOverLine* passedOverLine() const { return m_passedOver; }

    // The busy bar stands where the figures go: the year's sums have not arrived yet.
    bool showsLoading() const;

    // A busy bar stands where the to-do rows go: not every observation has delivered yet.
    bool showsToDoLoading() const;

signals:
    // Everything is shown, the to-do rows included.
    void shown();

private:
    // Observation `observation` (0 to 5) delivered; the first whole derivation waits for all six,
    // the figures only for the sums (0).
    void arrived(int observation);
    void recompute();
    void showFigures();
    void display(Overview::Derived derived, bool withToDo);
    void displayCharts();
    void buildNextChart();
    void displayToDo();

    AppDatabase m_database;
    std::function<void(SidebarItem)> m_onNavigate;
    Company m_company;
    FiscalYear m_year;
    // Each replaced whole by its observation; the workers read them without a lock.
    std::shared_ptr<const LedgerSums> m_sums;
    // The year's drafts: what the to-do rows read of its vouchers.
    std::shared_ptr<const Listed<VoucherDetail>> m_drafts;
    std::shared_ptr<const Listed<Attachment>> m_inbox;
    std::shared_ptr<const VatSnapshot> m_vat;
    std::shared_ptr<const std::vector<InvoiceSummary>> m_invoices;
    std::shared_ptr<const Listed<SupplierBill>> m_bills;
    Overview::Derived m_derived;
    ErrorAlert* m_alert;
    QWidget* m_figures;
    QWidget* m_charts;
    QWidget* m_toDo;
    PassedOverLine* m_passedOver;
    QLabel* m_name = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_body;
    LoadingState* m_loading;
    LoadingState* m_toDoLoading;
    // The charts still to build, first first. Building all three (with their first layout and
    // paint) in one turn held the window for too long on the screen's first opening.
    std::vector<std::function<void()>> m_chartsToBuild;
    QTimer m_chartTimer;
    static constexpr int observationCount = 6;
    unsigned m_arrived = 0;
    // A whole derivation is shown: the figures alone no longer replace anything.
    bool m_complete = false;
    LatestResult<Overview::Derived> m_work;
    LatestResult<Overview::Derived> m_figuresWork;
};

} // namespace varnolt
