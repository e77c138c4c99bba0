#pragma once

#include <functional>
#include <memory>

#include "database/AppDatabase.h"
#include "features/Overview/OverviewRules.h"
#include "features/Support/Screen.h"
#include "ui/LatestResult.h"

class QLabel;
class QVBoxLayout;

namespace varnolt {

class ErrorAlert;
class LoadingState;

// "Översikt": the company and year, the key figures, the year's charts and the to-do rows that
// switch the window to the screen doing the work. Everything shown is derived off the main thread
// from the latest values of six observations.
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

    // What is on screen.
    const Overview::Derived& derived() const { return m_derived; }

    QWidget* figuresRow() const { return m_figures; }

    QWidget* chartsArea() const { return m_charts; }

    QWidget* toDoArea() const { return m_toDo; }

    // The busy bar stands where the figures go: not every observation has delivered yet.
    bool showsLoading() const;

signals:
    void shown();

private:
    // Observation `observation` (0 to 5) delivered; the first derivation waits for all six.
    void arrived(int observation);
    void recompute();
    void display(Overview::Derived derived);
    void displayCharts();
    void displayToDo();

    AppDatabase m_database;
    std::function<void(SidebarItem)> m_onNavigate;
    Company m_company;
    FiscalYear m_year;
    // Each replaced whole by its observation; the workers read them without a lock.
    std::shared_ptr<const LedgerSums> m_sums;
    std::shared_ptr<const std::vector<VoucherDetail>> m_vouchers;
    std::shared_ptr<const std::vector<Attachment>> m_inbox;
    std::shared_ptr<const VatSnapshot> m_vat;
    std::shared_ptr<const std::vector<InvoiceSummary>> m_invoices;
    std::shared_ptr<const std::vector<SupplierBill>> m_bills;
    Overview::Derived m_derived;
    ErrorAlert* m_alert;
    QWidget* m_figures;
    QWidget* m_charts;
    QWidget* m_toDo;
    QWidget* m_body;
    LoadingState* m_loading;
    static constexpr int observationCount = 6;
    unsigned m_arrived = 0;
    LatestResult<Overview::Derived> m_work;
};

} // namespace varnolt
