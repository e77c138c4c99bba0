/*
 * Shows the chart of accounts in a searchable table and sends changes to the database. An
 * observation delivers the whole list, delivered() keeps it in m_accounts, and refilter() passes
 * the matching accounts to the table model. The checkbox and the editor write to the database
 * without touching the model, so their changes show up with a later delivery. m_accounts holds the
 * unfiltered chart, used for the editor's duplicate check and the row menu, while the model holds
 * just what the search lets through.
 */
#include "features/Settings/AccountsView.h"

#include <set>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "features/Settings/AccountEditor.h"
#include "features/Settings/SettingsActionBar.h"
#include "ui/AccountPicker.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ItemViews.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QColor secondaryColour()
{
    return secondaryColor();
}

} // namespace

AccountsTableModel::AccountsTableModel(Toggle toggled, QObject* parent)
    : QAbstractTableModel(parent)
    , m_toggled(std::move(toggled))
{}

void AccountsTableModel::setAccounts(std::vector<Account> accounts)
{
    // A model reset makes the view drop its selection and current index; refilter() relies on this
    // order and restores the selection afterwards.
    beginResetModel();
    m_accounts = std::move(accounts);
    endResetModel();
}

std::optional<Account> AccountsTableModel::accountAt(int row) const
{
    // Covers the row -1 of an invalid index too, so data() and setData() can pass index.row() on
    // unchecked.
    if (row < 0 || static_cast<std::size_t>(row) >= m_accounts.size())
        return std::nullopt;
    return m_accounts[static_cast<std::size_t>(row)];
}

int AccountsTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells in a flat table have no children, so Qt expects 0
    // here.
    return parent.isValid() ? 0 : static_cast<int>(m_accounts.size());
}

int AccountsTableModel::columnCount(const QModelIndex& parent) const
{
    // `columns` stands last in the enum, so its value is the number of real columns, 4. A new
    // column has to be placed before it.
    return parent.isValid() ? 0 : Column::columns;
}

QVariant AccountsTableModel::data(const QModelIndex& index, int role) const
{
    const auto account = accountAt(index.row());
    if (!account)
        return {};
    switch (index.column()) {
    case Column::number:
        if (role == Qt::DisplayRole)
            return QString::number(account->number);
        if (role == Qt::FontRole)
            return amountFont(QFont());
        break;
    case Column::name:
        if (role == Qt::DisplayRole)
            return QString::fromStdString(account->name);
        if (role == Qt::ForegroundRole && !account->isActive)
            return secondaryColour();
        break;
    case Column::kind:
        if (role == Qt::DisplayRole)
            return qs(title(account->kind()));
        if (role == Qt::ForegroundRole)
            return secondaryColour();
        break;
    case Column::active:
        // This column has no DisplayRole, so the cell shows a bare checkbox; the text below names
        // it for screen readers and as a tooltip.
        if (role == Qt::CheckStateRole)
            return account->isActive ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return QStringLiteral("Aktivt");
        break;
    default:
        break;
    }
    return {};
}

QVariant AccountsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Column::number:
        return QStringLiteral("Konto");
    case Column::name:
        return QStringLiteral("Namn");
    case Column::kind:
        return QStringLiteral("Klass");
    case Column::active:
        return QStringLiteral("Aktivt");
    default:
        return {};
    }
}

Qt::ItemFlags AccountsTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The item delegate ignores clicks on a checkbox without this flag. It handles such clicks
    // itself, so the checkbox works although the table has no edit triggers.
    if (index.column() == Column::active)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Turns a click on the checkbox into a request: a copy of the account with the new flag goes to
// m_toggled, and m_accounts stays as it was. It returns false even for an accepted request,
// because the model's data has not changed, and so emits no dataChanged.
bool AccountsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto account = accountAt(index.row());
    if (!account || index.column() != Column::active || role != Qt::CheckStateRole)
        return false;
    Account switched = *account;
    // The value is a Qt::CheckState held as an int: 2 (Checked) gives active, 0 (Unchecked) gives
    // inactive.
    switched.isActive = value.toInt() == Qt::Checked;
    // The row shows the stored value until the chart comes back.
    m_toggled(switched);
    return false;
}

AccountsView::AccountsView(AppDatabase database, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
{
    m_alert = new ErrorAlert(this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchBar = new QHBoxLayout;
    searchBar->setContentsMargins(10, 10, 10, 10);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setAccessibleName(QStringLiteral("Sök konto"));
    m_search->setPlaceholderText(QStringLiteral("Sök nummer eller namn"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    searchBar->addWidget(m_search, 1);
    searchBar->addStretch();
    m_selection = textLabel(QStringLiteral("BAS 2026"));
    setSecondary(m_selection);
    searchBar->addWidget(m_selection);
    column->addLayout(searchBar);
    connect(m_search, &QLineEdit::textChanged, this, &AccountsView::refilter);

    // `switched` already carries the new flag, so setActive() receives the state the user asked
    // for and not the one still shown.
    m_model = new AccountsTableModel(
        [this](const Account& switched) { setActive(switched, switched.isActive); }, this);
    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    QHeaderView* header = m_table->horizontalHeader();
    // The resize modes are set per section, and sections exist only once the header has a model,
    // so setModel() must come first.
    header->setSectionResizeMode(AccountsTableModel::number, QHeaderView::Fixed);
    header->setSectionResizeMode(AccountsTableModel::name, QHeaderView::Stretch);
    header->setSectionResizeMode(AccountsTableModel::kind, QHeaderView::Fixed);
    header->setSectionResizeMode(AccountsTableModel::active, QHeaderView::Fixed);
    header->resizeSection(AccountsTableModel::number, 60);
    header->resizeSection(AccountsTableModel::kind, 200);
    header->resizeSection(AccountsTableModel::active, 50);
    showContextMenus(m_table, [this](const QModelIndex& index) {
        // An index outside the rows gives no account, and contextMenuFor() then returns null.
        const auto account = m_model->accountAt(index.row());
        return contextMenuFor(account ? std::optional(account->number) : std::nullopt);
    });
    column->addWidget(m_table, 1);

    auto* bar = new SettingsActionBar;
    m_bar = bar;
    m_new = new QPushButton(symbolIcon("plus"), QStringLiteral("Nytt konto"));
    bar->row()->addWidget(m_new);
    bar->row()->addStretch();
    connect(m_new, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    // The bar's busy state covers the checkbox writes started in setActive(), so no new account
    // can be begun from this button meanwhile.
    connect(bar, &SettingsActionBar::workingChanged, m_new, [this](bool working) {
        m_new->setEnabled(!working);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SettingsActionBar::tab(content, bar));

    // Started last, because a delivery runs refilter(), which needs m_search, m_table and m_model.
    // The observation works on its own copy of the database object, and its errors go to the tab's
    // alert.
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeAccounts(); },
        m_alert->sink(),
        [this](std::vector<Account> accounts) { delivered(std::move(accounts)); });
}

void AccountsView::setLegalForm(LegalForm legalForm)
{
    // A limited company's chart adds the share capital, tax and allocation accounts.
    m_selection->setText(legalForm == LegalForm::limitedCompany
                             ? QStringLiteral("BAS 2026, urval för aktiebolag")
                             : QStringLiteral("BAS 2026, urval för enskild firma"));
}

void AccountsView::delivered(std::vector<Account> accounts)
{
    // Keeping the full list lets a changed search text be applied without reading the database
    // again.
    m_accounts = std::move(accounts);
    refilter();
}

void AccountsView::refilter()
{
    // The selected account stays selected while it is shown.
    std::optional<std::int64_t> selected;
    // The selection is read before setAccounts(), since the reset clears it. It is remembered by
    // number, as a row may move when the list changes. With 1910, 1930 and 2440 shown and 1930
    // selected, searching "19" selects row 1 again. Searching "24" leaves nothing selected, and
    // clearing the search then does not bring 1930 back.
    if (const QModelIndex current = m_table->currentIndex(); current.isValid())
        if (const auto account = m_model->accountAt(current.row()))
            selected = account->number;
    m_model->setAccounts(accountMatches(m_accounts, m_search->text().toStdString()));
    if (!selected)
        return;
    const auto& shown = m_model->accounts();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (shown[row].number == *selected) {
            m_table->selectRow(static_cast<int>(row));
            break;
        }
    }
}

AccountEditor* AccountsView::openEditor(std::optional<Account> account)
{
    // Taken from m_accounts and not from the model, so a number hidden by the search still counts
    // as taken.
    std::set<std::int64_t> existing;
    for (const Account& stored : m_accounts)
        existing.insert(stored.number);
    // The callback runs on the editor's worker, so it captures the database object by value and
    // does not reach back into this view.
    auto* editor = new AccountEditor(
        std::move(account),
        std::move(existing),
        [database = m_database](const Account& edited) { database.save(edited); },
        this);
    // The editor deletes itself when closed, and m_editor, a QPointer, then becomes null by
    // itself.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    // open() returns at once, so the caller gets the editor while it is still showing.
    editor->open();
    return editor;
}

QMenu* AccountsView::contextMenuFor(std::optional<std::int64_t> number)
{
    if (!number)
        return nullptr;
    // Searches the whole chart, so an account filtered out of the table still gets a menu.
    for (const Account& account : m_accounts) {
        if (account.number != *number)
            continue;
        auto* menu = new QMenu(this);
        // The action holds its own copy of the account, as a delivery may replace m_accounts while
        // the menu is open.
        menu->addAction(
            QStringLiteral("Byt namn…"), this, [this, account] { openEditor(account); });
        return menu;
    }
    return nullptr;
}

void AccountsView::setActive(const Account& account, bool isActive)
{
    // The whole account is saved, so the copy carries the number and name along unchanged.
    Account switched = account;
    switched.isActive = isActive;
    m_bar->runWrite(
        QStringLiteral("Sparar kontot…"),
        [database = m_database, switched] { database.save(switched); },
        [this](std::exception_ptr error) {
            // Success needs no step here, since the observation brings the new state. After a
            // refusal the checkbox still shows the stored value, so there is nothing to undo.
            if (error)
                m_alert->setError(error, QStringLiteral("Kan inte spara kontot"));
        });
}

} // namespace varnolt
