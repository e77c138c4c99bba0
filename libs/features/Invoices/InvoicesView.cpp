/*
 * Shows a filtered invoice list beside a detail pane and keeps both in step with the database.
 * Each delivery from the observation replaces m_summaries, and refresh() then derives the table
 * rows, the highlighted row, the empty and loading layers and the pane from it. The selection is
 * held as an id rather than a row number, so it outlives new data and filter changes. Editing and
 * crediting both end in edit(), whose issued handler selects the invoice here.
 */
#include "features/Invoices/InvoicesView.h"

#include <memory>

#include <QAction>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/Invoices/InvoiceDetailView.h"
#include "features/Invoices/InvoiceEditor.h"
#include "features/Invoices/InvoiceIssuing.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/RowTableModel.h"
#include "ui/TextStyle.h"

namespace varnolt {

// Copies the matches in the order they came. InvoiceFilter::all takes neither branch, so shown
// stays true.
std::vector<InvoiceSummary>
filteredInvoices(const std::vector<InvoiceSummary>& summaries, InvoiceFilter filter, Day today)
{
    std::vector<InvoiceSummary> result;
    for (const InvoiceSummary& s : summaries) {
        bool shown = true;
        if (filter == InvoiceFilter::drafts)
            shown = !s.invoice().isIssued();
        else if (filter == InvoiceFilter::open) {
            try {
                // The issued test comes first, so state() is not computed for a draft.
                shown = s.invoice().isIssued() && isOpen(s.state(today));
            } catch (const ArithmeticError&) {
                // An issued invoice whose state cannot be computed stays among the open ones
                // rather than vanish from the list; a draft still stays out.
                shown = s.invoice().isIssued();
            }
        }
        if (shown)
            result.push_back(s);
    }
    return result;
}

// Links run both ways but only one step. If credit notes 15 and 16 both credit invoice 12,
// selecting 12 gives 15 and 16, while selecting 15 gives 12 but not 16.
std::vector<InvoiceSummary> invoiceFamily(const std::vector<InvoiceSummary>& summaries,
                                          const InvoiceSummary& selected)
{
    std::vector<InvoiceSummary> family;
    const auto& credited = selected.invoice().creditsInvoiceId;
    for (const InvoiceSummary& s : summaries) {
        if (s.id() == selected.id())
            continue;
        // An empty creditsInvoiceId equals no id, so ordinary invoices do not match each other
        // here.
        if (s.invoice().creditsInvoiceId == selected.id() || (credited && s.id() == *credited))
            family.push_back(s);
    }
    return family;
}

// Turns each summary into one table row. The column numbers in data() follow the order of the
// headers in the constructor, and the view's stretched section 1 counts on it too, so a new column
// means renumbering in both places.
class InvoiceTableModel : public RowTableModel<InvoiceSummary>
{
public:
    InvoiceTableModel(std::function<Day()> today, QObject* parent)
        : RowTableModel({QStringLiteral("Nr"),
                         QStringLiteral("Kund"),
                         QStringLiteral("Datum"),
                         QStringLiteral("Förfaller"),
                         QStringLiteral("Belopp"),
                         QStringLiteral("Status")},
                        4,
                        parent)
        , m_today(std::move(today))
    {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        const InvoiceSummary* row = index.isValid() ? at(index.row()) : nullptr;
        if (!row)
            return {};
        const InvoiceSummary& s = *row;
        const Invoice& inv = s.invoice();
        const int column = index.column();
        // Worked out before the role is looked at, as both the text and the colour of the status
        // column need it. When the calculation fails it stays empty: the status is then blank and
        // uncoloured while the other columns still show.
        std::optional<InvoiceState> state;
        try {
            state = s.state(m_today());
        } catch (const ArithmeticError&) {
        }
        if (role == Qt::DisplayRole) {
            switch (column) {
            case 0:
                return inv.number ? QString::number(*inv.number) : QStringLiteral("–");
            case 1:
                return qs(inv.buyer.name);
            case 2:
                return qs(inv.issueDate.description());
            case 3:
                return inv.isCreditNote() ? QString() : qs(inv.dueDate.description());
            case 4:
                // The sum is passed as a callable, so an ArithmeticError from total() arises
                // inside amountOrError rather than here.
                return amountOrError([&] { return s.totals.total(); }, false);
            case 5:
                return state ? qs(std::string(title(*state))) : QString();
            }
        }
        if (role == Qt::DecorationRole && column == 1 && inv.isCreditNote())
            return symbolIcon("arrow.uturn.backward");
        // A customer's name is naturally long: shortened in its column, whole on hover, a credit
        // note's as an invoice's (its status column says what it is).
        if (role == Qt::ToolTipRole && column == 1)
            return qs(inv.buyer.name);
        if (role == Qt::TextAlignmentRole && column == 4)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::FontRole && (column == 0 || column == 2 || column == 3 || column == 4))
            return amountFont(QGuiApplication::font());
        if (role == Qt::ForegroundRole) {
            if (column == 4) {
                // A total of -500 gets the alert tone, while 0 and 500 keep the view's own colour.
                // So does a total that cannot be computed, since painting must not throw.
                try {
                    if (s.totals.total() < Money::zero)
                        return toneColor(Tone::alert);
                } catch (const ArithmeticError&) {
                }
            }
            if (column == 5 && state)
                return stateColour(*state, QGuiApplication::palette());
        }
        return {};
    }

private:
    // Asked anew in data() rather than stored once, so that a status that depends on the day
    // follows the clock while the window stays open.
    std::function<Day()> m_today;
};

// Builds the panes first, then connects the signals, and starts the observation last: receive()
// and refresh() use the model, the table, the layers and the detail pane without checking that
// they exist.
InvoicesView::InvoicesView(AppDatabase database,
                           Company company,
                           InvoiceServices services,
                           QWidget* parent)
    : Screen(parent)
    , m_database(std::move(database))
    , m_company(std::move(company))
    , m_services(std::move(services))
{
    setTitle(QStringLiteral("Fakturor"));
    m_alert = new ErrorAlert(this);

    // The list pane: the filter over the table.
    auto* list = new QWidget;
    list->setMinimumWidth(340);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(10, 10, 10, 10);
    filterRow->setSpacing(0);
    m_filters = new QButtonGroup(this);
    m_filters->setExclusive(true);
    const std::pair<InvoiceFilter, const char*> segments[] = {{InvoiceFilter::open, "Obetalda"},
                                                              {InvoiceFilter::drafts, "Utkast"},
                                                              {InvoiceFilter::all, "Alla"}};
    filterRow->addStretch();
    for (const auto& [filter, label] : segments) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(label));
        button->setCheckable(true);
        button->setChecked(filter == m_filter);
        button->setAccessibleName(QStringLiteral("Visa ") + button->text());
        // The filter's enum value doubles as the button's id: the click handler casts it back and
        // setFilter() finds the button by it. No enumerator may be -1, which Qt takes as a request
        // to choose an id itself.
        m_filters->addButton(button, static_cast<int>(filter));
        filterRow->addWidget(button);
    }
    filterRow->addStretch();
    // idClicked comes from the user's clicks and not from setChecked(), so setFilter() can check
    // the button without calling itself again.
    connect(m_filters, &QButtonGroup::idClicked, this, [this](int id) {
        setFilter(static_cast<InvoiceFilter>(id));
    });
    listColumn->addLayout(filterRow);

    // The table asks for the day while the window is torn down, so the model holds its own
    // handle rather than the view.
    m_model = new InvoiceTableModel(
        [database = m_database] { return Day::today(database.clock()); }, this);
    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The handlers below use the view's row number directly as an index into m_model->rows().
    // Sorting in the view through a proxy would break that match and pick the wrong invoice.
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    // A long customer name is elided on its line instead of wrapping into the next row's height.
    m_table->setWordWrap(false);
    // The short columns take what their texts need and the customer's name the rest.
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    m_empty = new EmptyState("doc.richtext",
                             QStringLiteral("Inga fakturor"),
                             QStringLiteral("Skapa din första faktura med Ctrl+N."));
    m_noMatch = new EmptyState("doc.richtext",
                               QStringLiteral("Inget här"),
                               QStringLiteral("Inga fakturor matchar filtret."));
    auto* tableArea = new QWidget;
    auto* layers = new QStackedLayout(tableArea);
    // All layers share the same area and may be visible at once; refresh() decides which ones are
    // shown.
    layers->setStackingMode(QStackedLayout::StackAll);
    m_loading = new LoadingState;
    // Without a filled background the table would show through the loading layer.
    m_loading->setAutoFillBackground(true);
    layers->addWidget(m_empty);
    layers->addWidget(m_noMatch);
    layers->addWidget(m_table);
    layers->addWidget(m_loading);
    // The last one raised lies on top, so the loading layer covers both empty states, and these
    // cover the table.
    m_empty->raise();
    m_noMatch->raise();
    m_loading->raise();
    listColumn->addWidget(tableArea, 1);

    // The detail pane.
    auto* detailArea = new QWidget;
    detailArea->setMinimumWidth(360);
    m_detailStack = new QStackedLayout(detailArea);
    m_noSelection = new EmptyState("doc.richtext", QStringLiteral("Ingen faktura vald"));
    m_detail = new InvoiceDetailView(m_database, m_services);
    m_detailStack->addWidget(m_noSelection);
    m_detailStack->addWidget(m_detail);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(list);
    splitter->addWidget(detailArea);
    // Extra width from a larger window goes to the detail pane, while the list keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    // The list's short columns take what their texts need, the rest goes to the customer's name;
    // the pane keeps room for its action and status lines at the window's default size.
    splitter->setSizes({520, 460});
    setContent(splitter);

    setNewItem(NewItemAction{QStringLiteral("Ny faktura"), [this] {
                                 edit(std::nullopt);
                             }});

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // refresh() clears and reselects the row itself. Without this guard the reselection would
        // fill the detail pane once here and once more at the end of refresh().
        if (m_refreshing)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        // A cleared table selection leaves m_selection and the pane as they are; select() with an
        // empty id is what clears them.
        if (rows.isEmpty())
            return;
        m_selection = m_model->rows()[static_cast<std::size_t>(rows.front().row())].id();
        showDetail();
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            activate(m_model->rows()[static_cast<std::size_t>(index.row())].id());
    });
    showContextMenus(m_table, [this](const QModelIndex& index) {
        std::set<Uuid> ids;
        // A click beside the rows leaves the set empty, which gives a menu without actions.
        if (index.isValid())
            ids.insert(m_model->rows()[static_cast<std::size_t>(index.row())].id());
        return contextMenuFor(ids);
    });

    // The query holds its own database handle instead of the view. Its results enter through
    // receive(), and failures go to the loading layer's sink together with the alert.
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeInvoices(); },
        m_loading->failureSink(m_alert, QStringLiteral("Fakturorna kan inte visas")),
        [this](std::vector<InvoiceSummary> summaries) { receive(std::move(summaries)); });
    // Sets the layers and the pane without waiting for a delivery.
    refresh();
}

Day InvoicesView::today() const
{
    return Day::today(m_database.clock());
}

std::vector<InvoiceSummary> InvoicesView::filtered() const
{
    return filteredInvoices(m_summaries, m_filter, today());
}

// Also works when called from code, since it checks the matching button itself. The selection is
// left alone, even if the new filter hides its row.
void InvoicesView::setFilter(InvoiceFilter filter)
{
    m_filter = filter;
    if (QAbstractButton* button = m_filters->button(static_cast<int>(filter)))
        button->setChecked(true);
    refresh();
}

// The id need not be in m_summaries yet. It is remembered, and the refresh() after a later
// delivery highlights the row and fills the pane once the invoice is there.
void InvoicesView::select(const std::optional<Uuid>& id)
{
    m_selection = id;
    refresh();
}

void InvoicesView::receive(std::vector<InvoiceSummary> summaries)
{
    m_summaries = std::move(summaries);
    // Tells an empty register from one that has not been read yet; both have an empty m_summaries.
    m_arrived = true;
    refresh();
}

// Brings everything on screen in line with m_summaries, m_filter and m_selection. Whatever changes
// one of these must call it afterwards, except a click in the table, where the highlight is
// already right and only the pane needs filling.
void InvoicesView::refresh()
{
    m_refreshing = true;
    const std::vector<InvoiceSummary> rows = filtered();
    m_model->setRows(rows);
    m_table->clearSelection();
    if (m_selection) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id() == *m_selection)
                m_table->selectRow(static_cast<int>(i));
        }
    }
    // Lowered only after the row is reselected, so that the user's next click is heard again.
    m_refreshing = false;
    // At most one of the three layers shows. Before the first delivery it is the loading one; with
    // no invoices at all, the empty one; with five invoices but no drafts under the drafts filter,
    // the one for no match.
    m_loading->setVisible(!m_arrived);
    m_empty->setVisible(m_arrived && m_summaries.empty());
    m_noMatch->setVisible(m_arrived && rows.empty() && !m_summaries.empty());
    showDetail();
}

// Searches all summaries and not just the filtered rows, so an invoice that is paid while the open
// filter is on leaves the list but stays in the pane.
void InvoicesView::showDetail()
{
    // Points into m_summaries and holds only until the next receive(). The callbacks below
    // therefore take copies of the detail and the id.
    const InvoiceSummary* selected = nullptr;
    if (m_selection) {
        for (const InvoiceSummary& s : m_summaries) {
            if (s.id() == *m_selection) {
                selected = &s;
                break;
            }
        }
    }
    if (selected == nullptr) {
        m_detail->forgetShownInvoice();
        m_detailStack->setCurrentWidget(m_noSelection);
        return;
    }
    const Uuid id = selected->id();
    m_detail->setSummary(
        *selected,
        invoiceFamily(m_summaries, *selected),
        [this, detail = selected->detail] { edit(detail); },
        [this, id] { credit(id); });
    m_detailStack->setCurrentWidget(m_detail);
}

// A draft can be edited, and an issued invoice credited if it still allows that; otherwise the
// menu comes back empty. The menu deletes itself when it closes.
QMenu* InvoicesView::contextMenuFor(const std::set<Uuid>& ids)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const InvoiceSummary& s : m_summaries) {
        if (!ids.contains(s.id()))
            continue;
        if (!s.invoice().isIssued()) {
            connect(menu->addAction(QStringLiteral("Redigera…")),
                    &QAction::triggered,
                    this,
                    [this, detail = s.detail] { edit(detail); });
        } else if (s.canBeCredited()) {
            connect(menu->addAction(QStringLiteral("Kreditera…")),
                    &QAction::triggered,
                    this,
                    [this, id = s.id()] { credit(id); });
        }
        // Only the first summary found in the set decides the menu, so further ids have no effect.
        break;
    }
    return menu;
}

// Opens a draft in the editor. An issued invoice does nothing here, as it can no longer be edited,
// and neither does an unknown id.
void InvoicesView::activate(const Uuid& id)
{
    for (const InvoiceSummary& s : m_summaries) {
        if (s.id() == id) {
            if (!s.invoice().isIssued())
                edit(s.detail);
            return;
        }
    }
}

// An empty detail starts a new invoice; otherwise the given draft is opened, including one that
// credit() has just made.
void InvoicesView::edit(std::optional<InvoiceDetail> detail)
{
    // An open editor with typed work asks first and stays: the new one waits for its answer.
    if (m_editor && !m_editor->close())
        return;
    IssueHandler handler;
    handler.archive = [db = m_database](const Uuid& id) -> std::exception_ptr {
        // Issued is issued: a failed archiving no longer concerns the editor, which closes; the
        // screen shows the error and the detail pane stores the PDF when it shows the invoice.
        try {
            InvoiceIssuing(db).archive(id);
        } catch (...) {
            return std::current_exception();
        }
        // Null means the PDF was stored, which is what the issued handler tests for.
        return nullptr;
    };
    handler.issued = [this](const Uuid& id, std::exception_ptr archiveError) {
        // Selected before the error is shown, so the issued invoice is in view even when its PDF
        // could not be stored.
        select(id);
        if (archiveError)
            m_alert->setError(archiveError, QStringLiteral("Kan inte spara fakturans PDF"));
    };
    auto* editor = new InvoiceEditor(std::move(detail),
                                     m_company,
                                     m_database,
                                     std::move(handler),
                                     m_services.customerEditor,
                                     this);
    // The editor frees itself on closing, so nothing here deletes it.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
}

void InvoicesView::credit(const Uuid& id)
{
    // The draft is read while the pane's actions wait and say so; it is stored from the editor.
    auto draft = std::make_shared<InvoiceDetail>();
    m_detail->runAction(
        QStringLiteral("Skapar kreditfakturan…"),
        [db = m_database, id, draft] { *draft = db.makeCreditNote(id); },
        QStringLiteral("Kan inte kreditera fakturan"),
        [this, draft] { edit(std::move(*draft)); });
}

} // namespace varnolt
