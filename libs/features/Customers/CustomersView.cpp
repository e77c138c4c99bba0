/*
 * Shows the customer register as a searchable table and opens the editor sheet on one customer or
 * on a new one. The observation hands the list to receive(), which keeps it in m_customers;
 * refresh() filters that list by the search text into the table model, and runs again when the
 * text changes. A double-click or context menu turns its row into an id, which is then looked up
 * in m_customers. The sheet saves straight to the database, and m_customers changes only when
 * receive() runs.
 */
#include "features/Customers/CustomersView.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "features/Customers/CustomerEditor.h"
#include "ui/AccountPicker.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/RowTableModel.h"
#include "ui/TextStyle.h"

namespace varnolt {

std::vector<Customer> filteredCustomers(const std::vector<Customer>& customers,
                                        std::string_view query)
{
    const std::string trimmed = text::trimmedSpacesAndTabs(query);
    if (trimmed.empty())
        return customers;
    const std::string folded = foldedForSearch(trimmed);
    std::vector<Customer> result;
    for (const Customer& customer : customers) {
        // The number is tried both as stored and as shown, so a query written in either form finds
        // the customer. Part of a number is enough, since find() accepts a hit at any position.
        if (containsFolded(customer.name, folded)
            || customer.organizationNumber.find(trimmed) != std::string::npos
            || customer.shownOrganizationNumber().find(trimmed) != std::string::npos
            || containsFolded(customer.city, folded))
            result.push_back(customer);
    }
    return result;
}

// The list is walked rather than the set, so with several ids the list's order decides. An empty
// set, or ids that are not in the list, give nothing.
std::optional<Customer> customerAmong(const std::vector<Customer>& customers,
                                      const std::set<Uuid>& ids)
{
    for (const Customer& customer : customers) {
        if (ids.contains(customer.id))
            return customer;
    }
    return std::nullopt;
}

// The column numbers in data() follow the order of the titles given here. A moved title needs its
// text, colour, font and tooltip cases moved with it, and the column widths set in the view.
class CustomerTableModel : public RowTableModel<Customer>
{
public:
    explicit CustomerTableModel(QObject* parent)
        : RowTableModel({QStringLiteral("Namn"),
                         QStringLiteral("Org.nr"),
                         QStringLiteral("Ort"),
                         QStringLiteral("E-post"),
                         QStringLiteral("Momsreg.nr")},
                        std::nullopt,
                        parent)
    {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        const Customer* row = index.isValid() ? at(index.row()) : nullptr;
        if (!row)
            return {};
        const Customer& c = *row;
        // Every text but the organisation number gives way in its column and is whole on hover.
        if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() != 1)) {
            switch (index.column()) {
            case 0:
                return QString::fromStdString(c.name);
            case 1:
                return QString::fromStdString(c.shownOrganizationNumber());
            case 2:
                return QString::fromStdString(c.city);
            case 3:
                return QString::fromStdString(c.email);
            case 4:
                return QString::fromStdString(c.vatNumber);
            }
        }
        if (role == Qt::ForegroundRole) {
            // The name turns secondary only for an inactive customer, the last column for every
            // customer. Other cells get an empty value, which leaves the view's own text colour.
            const bool secondary = (index.column() == 0 && !c.isActive) || index.column() == 4;
            if (secondary)
                return QBrush(secondaryColor());
        }
        if (role == Qt::FontRole && index.column() == 1)
            return amountFont(QGuiApplication::font());
        return {};
    }
};

CustomersView::CustomersView(AppDatabase database,
                             VatRegisterClient::Settings registerSettings,
                             QWidget* parent)
    : Screen(parent)
    , m_database(std::move(database))
{
    setTitle(QStringLiteral("Kunder"));
    m_alert = new ErrorAlert(this);
    m_register = new VatRegisterClient(std::move(registerSettings), this);

    m_search = searchField(QStringLiteral("Sök kund"));
    connect(m_search, &QLineEdit::textChanged, this, &CustomersView::refresh);

    m_model = new CustomerTableModel(this);
    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row numbers are used directly as indexes into m_model->rows(), so a sorting proxy between
    // table and model would make a click pick another customer.
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    // A long text is elided on its line instead of wrapping into the next row's height.
    m_table->setWordWrap(false);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Fixed);
    header->resizeSection(2, 120);
    header->resizeSection(4, 130);

    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        const Uuid id = m_model->rows()[static_cast<std::size_t>(index.row())].id;
        if (auto customer = customerAmong(m_customers, {id}))
            edit(customer);
    });
    showContextMenus(m_table, [this](const QModelIndex& index) {
        std::set<Uuid> ids;
        if (index.isValid())
            ids.insert(m_model->rows()[static_cast<std::size_t>(index.row())].id);
        return contextMenuFor(ids);
    });

    m_empty =
        new EmptyState("person.2",
                       QStringLiteral("Inga kunder"),
                       QStringLiteral("Lägg till en kund med Ctrl+N. Med org.nr hämtas resten "
                                      "från momsregistret."));
    // StackAll keeps the layers visible together, so their stacking decides what is seen: the
    // table lowest, the empty state raised over it, the busy bar raised last over both. The bar
    // fills its background so that the table does not show through.
    auto* stack = new QWidget;
    auto* layers = new QStackedLayout(stack);
    layers->setStackingMode(QStackedLayout::StackAll);
    // Until the register has been read: an empty table would say there are no customers.
    m_loading = new LoadingState;
    m_loading->setAutoFillBackground(true);
    layers->addWidget(m_empty);
    layers->addWidget(m_table);
    layers->addWidget(m_loading);
    m_empty->raise();
    m_loading->raise();
    // Customers another program wrote in a form this one does not read are named under the list.
    setContent(PassedOverLine::withLineUnder(stack, m_passedOver));

    setNewItem(NewItemAction{QStringLiteral("Ny kund"), [this] {
                                 edit(std::nullopt);
                             }});

    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeCustomers(); },
        m_loading->failureSink(m_alert, QStringLiteral("Kunderna kan inte visas")),
        [this](Listed<Customer> customers) { receive(std::move(customers)); });
    refresh();
}

bool CustomersView::showsLoading() const
{
    // isHidden() tells whether the bar itself was hidden. isVisible() would also be false while
    // the screen is not shown, and refresh() could then show the empty state too early.
    return !m_loading->isHidden();
}

std::vector<Customer> CustomersView::filtered() const
{
    return filteredCustomers(m_customers, m_search->text().toStdString());
}

// refresh() looks at the passed-over line and the busy bar to decide on the empty state, so both
// are set before it runs. The notice is read before the list is moved from.
void CustomersView::receive(Listed<Customer> customers)
{
    m_passedOver->setNotice(customers.notice());
    m_customers = std::move(customers);
    m_loading->hide();
    refresh();
}

// The empty state depends on m_customers, not on the filtered rows: a search without hits among 20
// customers leaves a bare table instead of claiming that there are none.
void CustomersView::refresh()
{
    // The selection follows the customer, not the row number.
    std::optional<Uuid> selected;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        selected = m_model->rows()[static_cast<std::size_t>(rows.front().row())].id;
    // From here on the row numbers may mean other customers, so the id had to be taken first. A
    // customer selected at row 4 whom a search moves to row 1 is selected again at row 1.
    m_model->setRows(filtered());
    if (selected) {
        const auto& shown = m_model->rows();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].id == *selected)
                m_table->selectRow(static_cast<int>(i));
        }
    }
    // "None" is not known while the register is read or rows are passed over.
    m_empty->setVisible(m_customers.empty() && !showsLoading() && m_passedOver->isHidden());
    m_table->setVisible(true);
}

QMenu* CustomersView::contextMenuFor(const std::set<Uuid>& ids)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (auto customer = customerAmong(m_customers, ids)) {
        QAction* action = menu->addAction(QStringLiteral("Redigera…"));
        // The action holds its own copy, since m_customers may be replaced while the menu is open.
        connect(action, &QAction::triggered, this, [this, c = *customer] { edit(c); });
    }
    return menu;
}

// One sheet is tracked at a time, so an open one is told to close first. The save function
// captures the database and not the view, because the sheet runs it off the main thread.
void CustomersView::edit(std::optional<Customer> customer)
{
    if (m_editor)
        m_editor->close();
    auto* editor = new CustomerEditor(
        std::move(customer),
        [db = m_database](const Customer& c) { db.save(c); },
        {},
        m_register,
        this);
    // The sheet is deleted when it closes, and the QPointer m_editor then turns null. open()
    // returns at once, so nothing here waits for the user.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
}

} // namespace varnolt
