#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QPointer>

#include "core/invoicing/InvoiceSummary.h"
#include "database/AppDatabase.h"
#include "features/Invoices/InvoiceEditor.h"
#include "features/Invoices/InvoiceServices.h"
#include "features/Support/Screen.h"

class QButtonGroup;
class QMenu;
class QStackedLayout;
class QTableView;

namespace varnolt {

class EmptyState;
class LoadingState;
class ErrorAlert;
class InvoiceDetailView;
class InvoiceTableModel;

enum class InvoiceFilter { open, all, drafts };

// The rows a filter shows, in the list's order.
std::vector<InvoiceSummary>
filteredInvoices(const std::vector<InvoiceSummary>& summaries, InvoiceFilter filter, Day today);

// The related documents of an invoice: its credit notes, or for a credit note the invoice it
// credits, in list order.
std::vector<InvoiceSummary> invoiceFamily(const std::vector<InvoiceSummary>& summaries,
                                          const InvoiceSummary& selected);

// "Fakturor": the company's invoices and credit notes by filter, the selected one in the detail
// pane, and the editor sheet for new invoices, drafts and credit notes. Issuing from the editor
// numbers the draft, archives its PDF and selects it.
class InvoicesView : public Screen
{
    Q_OBJECT

public:
    InvoicesView(AppDatabase database,
                 Company company,
                 InvoiceServices services,
                 QWidget* parent = nullptr);

    // The company row changed (settings): editors opened from now on use it.
    void setCompany(Company company) { m_company = std::move(company); }

    const std::vector<InvoiceSummary>& summaries() const { return m_summaries; }

    std::vector<InvoiceSummary> filtered() const;

    InvoiceFilter filter() const { return m_filter; }

    void setFilter(InvoiceFilter filter);

    const std::optional<Uuid>& selection() const { return m_selection; }

    void select(const std::optional<Uuid>& id);

    QTableView* table() const { return m_table; }

    // Over the table while it is empty: no invoices at all, or none matching the filter.
    EmptyState* emptyState() const { return m_empty; }

    EmptyState* noMatchState() const { return m_noMatch; }

    // A busy bar stands where the list goes until the invoices have arrived: on a large book the
    // empty state would first say there are none.
    bool showsLoading() const { return !m_arrived; }

    EmptyState* noSelection() const { return m_noSelection; }

    InvoiceDetailView* detail() const { return m_detail; }

    InvoiceEditor* editor() const { return m_editor; }

    ErrorAlert* alert() const { return m_alert; }

    // The context menu's items for these rows.
    QMenu* contextMenuFor(const std::set<Uuid>& ids);
    // A double click on the row of this invoice.
    void activate(const Uuid& id);

    // Opens a fresh editor: absent for a new invoice.
    void edit(std::optional<InvoiceDetail> detail);
    // Makes a credit-note draft of the invoice and opens it in the editor.
    void credit(const Uuid& id);

private:
    void receive(std::vector<InvoiceSummary> summaries);
    void refresh();
    void showDetail();
    Day today() const;

    AppDatabase m_database;
    Company m_company;
    InvoiceServices m_services;
    std::vector<InvoiceSummary> m_summaries;
    std::optional<Uuid> m_selection;
    InvoiceFilter m_filter = InvoiceFilter::open;
    bool m_refreshing = false;

    QTableView* m_table = nullptr;
    InvoiceTableModel* m_model = nullptr;
    EmptyState* m_empty = nullptr;
    EmptyState* m_noMatch = nullptr;
    LoadingState* m_loading = nullptr;
    bool m_arrived = false;
    EmptyState* m_noSelection = nullptr;
    QStackedLayout* m_detailStack = nullptr;
    InvoiceDetailView* m_detail = nullptr;
    QButtonGroup* m_filters = nullptr;
    ErrorAlert* m_alert = nullptr;
    QPointer<InvoiceEditor> m_editor;
};

} // namespace varnolt
