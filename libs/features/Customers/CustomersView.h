#pragma once

#include <set>
#include <string_view>
#include <vector>

#include "core/invoicing/Customer.h"
#include "database/AppDatabase.h"
#include "features/Customers/CustomerEditor.h"
#include "features/Support/Screen.h"
#include "ui/CompanyLookup.h"

class QTableView;

namespace varnolt {

class CustomerTableModel;
class EmptyState;
class LoadingState;
class ErrorAlert;
class PassedOverLine;

// The customers a search shows, in their order: all of them for a text that is blank after
// trimming blanks and tabs; else those whose name or city holds it (case and accents ignored) or
// whose organisation number holds it exactly as typed.
std::vector<Customer> filteredCustomers(const std::vector<Customer>& customers,
                                        std::string_view query);

// The first customer of the whole list whose id is among `ids`.
std::optional<Customer> customerAmong(const std::vector<Customer>& customers,
                                      const std::set<Uuid>& ids);

// The register "Kunder": every customer, searchable, edited in the customer editor sheet. A
// customer is never deleted here; one switched off stays listed in the secondary colour.
class CustomersView : public Screen
{
    Q_OBJECT

public:
    explicit CustomersView(AppDatabase database,
                           VatRegisterClient::Settings registerSettings = {},
                           QWidget* parent = nullptr);

    const std::vector<Customer>& customers() const { return m_customers; }

    std::vector<Customer> filtered() const;

    QTableView* table() const { return m_table; }

    EmptyState* emptyState() const { return m_empty; }

    PassedOverLine* passedOverLine() const { return m_passedOver; }

    // A busy bar stands over the table until the register has been read.
    bool showsLoading() const;

    QLineEdit* search() const { return m_search; }

    ErrorAlert* alert() const { return m_alert; }

    // The open editor sheet, null when none.
    CustomerEditor* editor() const { return m_editor; }

    // The context menu's items for these rows: "Redigera…" or nothing.
    QMenu* contextMenuFor(const std::set<Uuid>& ids);

    // Opens a fresh editor sheet: absent for a new customer.
    void edit(std::optional<Customer> customer);

private:
    void receive(Listed<Customer> customers);
    void refresh();

    AppDatabase m_database;
    std::vector<Customer> m_customers;
    QTableView* m_table = nullptr;
    CustomerTableModel* m_model = nullptr;
    EmptyState* m_empty = nullptr;
    PassedOverLine* m_passedOver = nullptr;
    LoadingState* m_loading = nullptr;
    QLineEdit* m_search = nullptr;
    ErrorAlert* m_alert = nullptr;
    VatRegisterClient* m_register = nullptr;
    QPointer<CustomerEditor> m_editor;
};

} // namespace varnolt
