/*
 * Shows the bank transactions in a filtered table beside a detail pane, and starts their booking,
 * linking, ignoring and import. Each snapshot from the database goes through delivered, which
 * works out the statuses in the background, then apply, which swaps both in, then refresh, which
 * redraws table, balance line and pane. Changes go through write, one at a time, and become
 * visible with the next snapshot. The selection is kept as an id, so it outlives snapshots and
 * filters. The table's rows are pointers into m_snapshot, which must therefore outlive them.
 */
#include "features/Bank/BankView.h"

#include <memory>
#include <utility>

#include <QAction>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "core/bank/BankMatch.h"
#include "features/Support/VoucherEditorRequest.h"
#include "ui/ElidedLabel.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/PaneContents.h"
#include "ui/QtText.h"
#include "ui/RowTableModel.h"
#include "ui/StatusToast.h"
#include "ui/SymbolButton.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QColor secondary(const QWidget* widget)
{
    return secondaryColor(widget->palette());
}

} // namespace

// The rows of the table: date, text, amount, status.
class BankTableModel : public RowTableModel<const BankTransaction*>
{
public:
    // Keeps the address of the status map, not a copy. BankView replaces the contents of its
    // member in place, so the address stays good and new statuses are found without telling the
    // model.
    BankTableModel(QWidget* view, const std::unordered_map<Uuid, std::string>* statuses)
        : RowTableModel({QStringLiteral("Datum"),
                         QStringLiteral("Text"),
                         QStringLiteral("Belopp"),
                         QStringLiteral("Status")},
                        2,
                        view)
        , m_view(view)
        , m_statuses(statuses)
    {}

    // Null outside the rows.
    const BankTransaction* transaction(int row) const
    {
        // at() points to a row, and the row is itself a pointer, hence the two steps.
        const auto* found = at(row);
        return found ? *found : nullptr;
    }

    // Gives -1 when the filter hides the transaction or the snapshot lacks it; restoreSelection
    // passes that on to mark no row.
    int rowOf(const Uuid& id) const
    {
        for (std::size_t i = 0; i < rows().size(); ++i) {
            if (rows()[i]->id == id)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Called by the view whenever it measures or paints a cell, so it reads through the row
    // pointer at times this class does not choose. That is why the rows must be reset before their
    // snapshot is freed. An empty variant leaves the view's default in place.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const BankTransaction* t = transaction(index.row());
        if (!t)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0:
                return qs(t->date.description());
            case 1:
                return qs(t->text);
            case 2:
                return qs(t->amount.formattedAmount());
            case 3: {
                // A transaction without an entry in the map gets an empty cell, not an error.
                const auto found = m_statuses->find(t->id);
                return found == m_statuses->end() ? QString() : qs(found->second);
            }
            default:
                return {};
            }
        case Qt::ToolTipRole:
            // Only the text column stretches and can be cut short, so only it repeats its content
            // on hover.
            return index.column() == 1 ? QVariant(qs(t->text)) : QVariant();
        case Qt::TextAlignmentRole:
            if (index.column() == 2)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (index.column() == 0 || index.column() == 2)
                return amountFont(m_view->font());
            return {};
        case Qt::ForegroundRole:
            // Money going out is coloured by its sign alone, whatever the status; the status cell
            // is dimmed once the transaction is booked or ignored, so the open ones stand out.
            if (index.column() == 2 && t->amount < Money::zero)
                return toneColor(Tone::alert);
            if (index.column() == 3 && t->isHandled())
                return secondary(m_view);
            return {};
        default:
            return {};
        }
    }

private:
    QWidget* m_view;
    const std::unordered_map<Uuid, std::string>* m_statuses;
};

// Builds the widgets first and starts the observations last, because a delivery touches the model,
// the buttons, the overlays and the pane. The alert is made already in the initializer list, since
// each observation is handed its sink.
BankView::BankView(WindowContext context, std::vector<FiscalYear> years, QWidget* parent)
    : Screen(parent)
    , m_context(std::move(context))
    , m_years(std::move(years))
    , m_filePicker([](QWidget* parent) {
        // A cancelled dialog returns an empty string, which startImport takes as no choice.
        return QFileDialog::getOpenFileName(
            parent,
            QStringLiteral("Importera kontoutdrag"),
            QString(),
            QStringLiteral("Kontoutdrag (*.csv *.txt *.tsv);;Alla filer (*)"));
    })
    , m_alert(new ErrorAlert(this))
{
    setTitle(QStringLiteral("Bank"));
    m_importAction = new QAction(
        symbolIcon("square.and.arrow.down"), QStringLiteral("Importera kontoutdrag…"), this);
    connect(m_importAction, &QAction::triggered, this, &BankView::startImport);
    addToolbarAction(m_importAction);

    // The left pane: filter, table, balance check.
    auto* left = new QWidget;
    left->setMinimumWidth(340);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(10, 10, 10, 10);
    filterRow->setSpacing(0);
    m_openButton = new QPushButton(QStringLiteral("Att hantera (0)"), left);
    m_allButton = new QPushButton(QStringLiteral("Alla"), left);
    // A button group is exclusive by default: checking one filter button unchecks the other, and
    // setFilter relies on that by only ever checking.
    m_filterGroup = new QButtonGroup(this);
    for (QPushButton* button : {m_openButton, m_allButton}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_filterGroup->addButton(button);
        filterRow->addWidget(button);
    }
    m_openButton->setChecked(true);
    // Connected to clicked and not toggled: setFilter checks the button itself, and setChecked
    // does not emit clicked, so the call does not come round again.
    connect(
        m_openButton, &QPushButton::clicked, this, [this] { setFilter(BankRules::Filter::open); });
    connect(
        m_allButton, &QPushButton::clicked, this, [this] { setFilter(BankRules::Filter::all); });
    leftLayout->addLayout(filterRow);

    m_table = new QTableView(left);
    m_model = new BankTableModel(m_table, &m_statuses);
    m_table->setModel(m_model);
    setUpListTable(m_table);
    // The day, the amount and the status take what they need, kept apart; the bank's text gives
    // way.
    spaceColumns(m_table);
    auto* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the line above, which sets the mode of the whole header and would overwrite this
    // column's.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    // Sized from the rows in view and those around them, 200 in all: with a statement of 10,000
    // rows Qt's 1,000 measured three columns at every layout pass, 20 ms and more each.
    header->setResizeContentsPrecision(200);
    leftLayout->addWidget(m_table, 1);
    // Both overlays are children of the viewport and lie over the empty table; refresh shows at
    // most one of them.
    m_empty = new EmptyState(
        "building.columns",
        QStringLiteral("Inga banktransaktioner"),
        QStringLiteral(
            "Exportera kontoutdraget som CSV från internetbanken och importera det här."),
        m_table->viewport());
    m_allDone =
        new EmptyState("building.columns",
                       QStringLiteral("Allt är hanterat"),
                       QStringLiteral("Alla importerade transaktioner är bokförda eller kopplade."),
                       m_table->viewport());
    for (EmptyState* overlay : {m_empty, m_allDone})
        layOver(m_table->viewport(), overlay);

    m_balanceLine = new QFrame(left);
    static_cast<QFrame*>(m_balanceLine)->setFrameShape(QFrame::StyledPanel);
    m_balanceLine->setAutoFillBackground(true);
    m_balanceLine->setBackgroundRole(QPalette::AlternateBase);
    auto* balanceRow = new QHBoxLayout(m_balanceLine);
    balanceRow->setContentsMargins(10, 10, 10, 10);
    m_balanceIcon = textLabel(m_balanceLine);
    // At the pane's edge the line gives way with "…", the whole of it on hover.
    m_balanceText = new ElidedLabel({}, m_balanceLine);
    m_balanceText->setFont(amountFont(m_balanceText->font()));
    balanceRow->addWidget(m_balanceIcon);
    balanceRow->addWidget(m_balanceText, 1);
    // Stays hidden until refreshBalance has a transaction with a balance to compare.
    m_balanceLine->hide();
    leftLayout->addWidget(m_balanceLine);

    // The right pane: nothing selected, or the transaction.
    m_detailStack = new QStackedWidget;
    m_detailStack->setMinimumWidth(320);
    // Has to be added first: refreshDetail returns to this placeholder by index 0.
    m_detailStack->addWidget(new EmptyState(
        "building.columns", QStringLiteral("Ingen transaktion vald"), QString(), m_detailStack));
    m_detailScroll = new QScrollArea(m_detailStack);
    // Lets the content follow the width of the pane, so that long texts wrap instead of scrolling
    // sideways.
    m_detailScroll->setWidgetResizable(true);
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    m_detailStack->addWidget(m_detailScroll);

    // Under the pane, what a running write does: it may have started from the table's menu, for
    // a row the pane does not show.
    auto* right = new QWidget;
    m_rightLayout = new QVBoxLayout(right);
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    m_rightLayout->setSpacing(0);
    // The stretch gives the pane the height left over, so the line that write adds below takes
    // just what it needs.
    m_rightLayout->addWidget(m_detailStack, 1);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra window width goes to the right pane; the left one keeps its width until the user drags
    // the handle.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({520, 480});

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(splitter, 1);
    m_toast = new StatusToast(content);
    contentLayout->addWidget(m_toast);
    setContent(content);

    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the wrong one.
    connect(m_table->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &BankView::tableSelectionChanged);
    connect(m_table, &QTableView::activated, this, &BankView::primaryAction);
    showContextMenus(m_table, [this](const QModelIndex& index) { return contextMenuFor(index); });

    // The query captures its own copy of the database handle and does not reach for the view. The
    // result goes to delivered, not straight to the table, because its statuses have to be worked
    // out first.
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeBank(); },
        m_alert->sink(),
        [this](BankSnapshot snapshot) { delivered(std::move(snapshot)); });
    // The chart arrives on its own schedule, before or after the transactions. It is kept for the
    // next voucher editor, and an import sheet already open gets the new bank accounts at once.
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeAccounts(); },
        m_alert->sink(),
        [this](std::vector<Account> accounts) {
            m_accounts = std::move(accounts);
            if (m_importSheet)
                m_importSheet->setAccounts(BankRules::bankAccounts(m_accounts));
        });
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeAttachments(); },
        m_alert->sink(),
        [this](std::vector<AttachmentListItem> items) {
            // The map is rebuilt from the full list, so an attachment that is gone from the list
            // also goes from here. startingVoucher looks up a bill's document in it.
            m_attachments.clear();
            for (auto& item : items)
                m_attachments.emplace(item.attachment.id, std::move(item.attachment));
        });

    // Draws the screen before the first delivery: without a snapshot the count is 0 and the
    // overlay for no transactions shows.
    refresh();
}

BankView::~BankView()
{
    // The rows point into the snapshot, which goes before the table does.
    m_model->setRows({});
}

void BankView::delivered(BankSnapshot snapshot)
{
    // The statuses need every open row's suggestions: worked out off the main thread, then
    // applied together with their snapshot; a later snapshot wins over an earlier one.
    const std::uint64_t run = ++m_snapshotRun;
    // Shared between the background work and the callback that applies it, so the snapshot lives
    // until both are done with it, and const because both may hold it at once.
    auto shared = std::make_shared<const BankSnapshot>(std::move(snapshot));
    m_background.run([shared] { return BankRules::statuses(*shared); },
                     [this, run, shared](std::unordered_map<Uuid, std::string> statuses) {
                         // Runs can finish out of order. If run 2 is done before run 1,
                         // m_appliedRun is 2 and run 1 is dropped as 1 < 2; if run 1 comes first,
                         // it is shown and then replaced.
                         if (run < m_appliedRun)
                             return;
                         m_appliedRun = run;
                         apply(shared, std::move(statuses));
                     },
                     m_alert->sink());
}

// Installs a snapshot and its statuses as a pair. The order matters: swap both in, reset the rows
// through refresh, and only then let go of the old data.
void BankView::apply(std::shared_ptr<const BankSnapshot> snapshot,
                     std::unordered_map<Uuid, std::string> statuses)
{
    // The table's rows point into the snapshot it shows: the old one stays until they are reset,
    // since a column sized to its contents reads them at any layout pass.
    auto shown = std::exchange(m_snapshot, std::move(snapshot));
    auto shownStatuses = std::make_shared<const std::unordered_map<Uuid, std::string>>(
        std::exchange(m_statuses, std::move(statuses)));
    // Points the table's rows at the new snapshot. Until this returns they still point into the
    // one held by `shown`.
    refresh();
    // A year's rows take tens of milliseconds to free: let go of them on a worker.
    BackgroundWork::release(std::move(shown));
    BackgroundWork::release(std::move(shownStatuses));
    // Sent last, so a listener finds table, balance line and pane already up to date.
    emit snapshotApplied();
}

// Serves clicks and direct calls alike, which is why it also checks the button. The selection is
// left alone: a transaction the new filter hides loses its mark in the table but stays in the
// detail pane.
void BankView::setFilter(BankRules::Filter filter)
{
    m_filter = filter;
    (filter == BankRules::Filter::open ? m_openButton : m_allButton)->setChecked(true);
    refresh();
}

void BankView::refresh()
{
    const BankSnapshot* snapshot = m_snapshot.get();
    m_openButton->setText(QStringLiteral("Att hantera (%1)").arg(BankRules::openCount(snapshot)));
    // Resetting the rows clears the table's selection, so restoreSelection has to come after this,
    // and the row count read below is that of the new filter.
    m_model->setRows(BankRules::filtered(snapshot, m_filter));
    restoreSelection();

    // Tells two kinds of empty table apart. No snapshot or no transactions gives m_empty; 12
    // transactions that are all handled, under the open filter, give m_allDone. Under the other
    // filter those 12 are listed and neither shows.
    const bool none = !snapshot || snapshot->transactions.empty();
    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty && none);
    m_allDone->setVisible(empty && !none);
    refreshBalance();
    refreshDetail();
}

void BankView::refreshBalance()
{
    const auto check = BankRules::balanceCheck(m_snapshot.get());
    m_balanceLine->setVisible(check.has_value());
    if (!check)
        return;
    m_balanceSymbol = check->agrees() ? QStringLiteral("checkmark.circle.fill")
                                      : QStringLiteral("exclamationmark.triangle.fill");
    const QIcon icon = symbolIcon(m_balanceSymbol.toStdString());
    // A symbol without an icon clears the label, so that the picture of the previous balance does
    // not linger.
    m_balanceIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
    m_balanceText->setFullText(qs(check->text()));
    QPalette palette = m_balanceText->palette();
    palette.setColor(QPalette::WindowText, toneColor(check->agrees() ? Tone::done : Tone::waiting));
    m_balanceIcon->setPalette(palette);
    // The line's own, shown where its text is whole (the shortened text's tooltip is its whole).
    m_balanceLine->setToolTip(check->agrees()
                                  ? QStringLiteral("Saldot stämmer med bokföringen.")
                                  : QStringLiteral("Saldot skiljer sig från bokföringen."));
}

void BankView::restoreSelection()
{
    // A reset model forgets the selection; the screen keeps it and marks its row again.
    m_restoring = true;
    // When a transaction has just been booked and leaves the open list, rowOf gives -1: no row is
    // marked, but m_selection keeps the id and the pane goes on showing it. The m_restoring flag
    // around the call keeps tableSelectionChanged from treating this as the user's choice.
    selectRow(m_table, m_selection ? m_model->rowOf(*m_selection) : -1);
    m_restoring = false;
}

void BankView::tableSelectionChanged()
{
    if (m_restoring)
        return;
    const auto rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return; // the selection stays: only another row replaces it
    const BankTransaction* transaction = m_model->transaction(rows.first().row());
    m_selection = transaction ? std::optional<Uuid>(transaction->id) : std::nullopt;
    refreshDetail();
}

// An id the snapshot does not hold yet is kept as well: the pane shows its placeholder, and a
// later refresh finds the transaction once it is delivered.
void BankView::select(const std::optional<Uuid>& id)
{
    m_selection = id;
    restoreSelection();
    refreshDetail();
}

// Searches the whole snapshot and not just the filtered rows, so a hidden transaction is still
// found. The pointer is good only until apply swaps the snapshot; code that runs later must copy
// the transaction.
const BankTransaction* BankView::find(const Uuid& id) const
{
    if (!m_snapshot)
        return nullptr;
    for (const BankTransaction& transaction : m_snapshot->transactions) {
        if (transaction.id == id)
            return &transaction;
    }
    return nullptr;
}

const BankTransaction* BankView::transactionAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // Goes by the id back to m_snapshot, so the result belongs to the current snapshot and not
    // merely to the row.
    const BankTransaction* row = m_model->transaction(index.row());
    return row ? find(row->id) : nullptr;
}

QString BankView::statusText(const Uuid& id) const
{
    const auto found = m_statuses.find(id);
    return found == m_statuses.end() ? QString() : qs(found->second);
}

// Gives null for a place without a row and for a handled transaction, which has nothing to offer
// here: undoing is done from the detail pane.
QMenu* BankView::contextMenuFor(const QModelIndex& index)
{
    const BankTransaction* found = transactionAt(index);
    if (!found || found->isHandled())
        return nullptr;
    // Copied because a new snapshot can be applied while the menu is open, which would leave
    // `found` dangling when an action is chosen.
    const BankTransaction transaction = *found;
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Bokför…")), &QAction::triggered, this, [=, this] {
        book(transaction);
    });
    QAction* ignore = menu->addAction(QStringLiteral("Ignorera"));
    // Reflects the moment the menu opens. Should a write start while it is open, write itself
    // turns the second one away.
    ignore->setEnabled(!m_writing);
    connect(ignore, &QAction::triggered, this, [=, this] {
        write(
            QStringLiteral("Ignorerar transaktionen…"),
            [id = transaction.id](const AppDatabase& database) { database.setIgnored(true, id); },
            QStringLiteral("Kan inte ignorera transaktionen"));
    });
    return menu;
}

// Activating a handled row does nothing; the pane already shows it.
void BankView::primaryAction(const QModelIndex& index)
{
    const BankTransaction* transaction = transactionAt(index);
    if (transaction && !transaction->isHandled())
        book(*transaction);
}

// Prepares a voucher for the transaction and hands it to the editor; nothing is stored until the
// user saves. With a bill, the voucher takes its texts and document from it and the save also
// names the bill.
void BankView::book(const BankTransaction& transaction, std::optional<SupplierBill> bill)
{
    if (m_bookingSheet)
        return; // one booking at a time
    BankRules::Booking booking;
    // bookingYear throws when no open year holds the date. That is reported before an editor
    // opens, so the user does not fill in a voucher that has no year to go in.
    try {
        booking = BankRules::Booking{.id = Uuid::random(),
                                     .transaction = transaction,
                                     .year = BankRules::bookingYear(m_years, transaction.date),
                                     .bill = std::move(bill)};
    } catch (...) {
        m_alert->setError(std::current_exception(),
                          QStringLiteral("Kan inte bokföra transaktionen"));
        return;
    }
    VoucherEditorRequest request;
    request.year = booking.year;
    request.accounts = m_accounts;
    request.original =
        BankRules::startingVoucher(booking, m_attachments, m_context.database.clock().now());
    request.allowsDraft = false;
    // The sign is dropped: a payment of -500 and a deposit of 500 both start the template panel at
    // 500.
    request.templateAmountValue = BankRules::templateAmount(transaction.amount);
    // Captures the ids and the database by value, since the save happens long after this call,
    // when the transaction's snapshot may have been replaced. The bill's id is empty when no bill
    // is paid.
    request.onSave = [database = m_context.database,
                      transactionId = transaction.id,
                      billId = booking.bill ? std::optional<Uuid>(booking.bill->id)
                                            : std::nullopt](const VoucherDetail& detail, bool) {
        (void)database.postBankTransaction(detail, transactionId, billId);
    };
    m_bookingSheet = openVoucherEditor(m_context, std::move(request), this);
}

// Carries out a suggestion according to what it matched. An invoice or an existing voucher is
// settled by a write straight away, while a supplier bill needs a new voucher and so opens the
// editor. refreshDetail picks the button's label by the same order of tests.
void BankView::use(const BankMatch& match, const BankTransaction& transaction)
{
    if (const InvoiceSummary* invoice = match.invoice()) {
        // Only the ids go into the work: `invoice` points into the match, which need not live
        // until the work runs.
        write(
            QStringLiteral("Registrerar betalningen…"),
            [invoiceId = invoice->detail.invoice.id, from = transaction.id](
                const AppDatabase& database) { (void)database.registerPayment(invoiceId, from); },
            QStringLiteral("Kan inte registrera betalningen"));
    } else if (const SupplierBill* bill = match.supplierBill()) {
        book(transaction, *bill);
    } else if (const LedgerLine* line = match.voucher()) {
        write(
            QStringLiteral("Kopplar verifikationen…"),
            [id = transaction.id, voucherId = line->voucherId](const AppDatabase& database) {
                database.link(id, voucherId);
            },
            QStringLiteral("Kan inte koppla verifikationen"));
    }
}

// Runs one change to the database in the background, with `working` shown under the pane meanwhile
// and `refused` as the alert's heading if it fails. A call during a running write is dropped
// without a message. Success redraws nothing here: the new state arrives as a snapshot through
// delivered.
void BankView::write(const QString& working,
                     std::function<void(const AppDatabase&)> work,
                     const QString& refused)
{
    if (m_writing)
        return;
    m_writing = true;
    // Covers the buttons on screen now. A pane drawn while the write runs gets its buttons
    // disabled by refreshDetail, which reads m_writing.
    for (QPushButton* shown : detailButtons())
        shown->setEnabled(false);
    m_writingState = new LoadingState(working);
    m_writingState->setContentsMargins(20, 10, 20, 10);
    m_rightLayout->addWidget(m_writingState);
    // Looks the buttons up afresh, because a new snapshot or selection may have rebuilt the pane
    // since the write began. Deleting the state widget also takes it out of the layout.
    auto finished = [this] {
        m_writing = false;
        delete m_writingState;
        m_writingState = nullptr;
        for (QPushButton* shown : detailButtons())
            shown->setEnabled(true);
    };
    m_background.write([database = m_context.database, work = std::move(work)] { work(database); },
                       [this, finished, refused](std::exception_ptr error) {
                           // Comes before the test for an error, so the buttons work again after a
                           // refusal too and the user can retry.
                           finished();
                           if (error)
                               m_alert->setError(error, refused);
                       });
}

QString BankView::working() const
{
    return m_writingState ? m_writingState->text() : QString();
}

// Asks for visibility relative to the table, which gives the right answer even while the window
// itself is not shown.
EmptyState* BankView::emptyState() const
{
    if (m_empty->isVisibleTo(m_table))
        return m_empty;
    if (m_allDone->isVisibleTo(m_table))
        return m_allDone;
    return nullptr;
}

bool BankView::showsDetail() const
{
    return m_detailStack->currentWidget() == m_detailScroll;
}

// Finds the buttons at any depth, those inside the suggestion cards included. The pane drawn last
// stays in the scroll area behind the placeholder, so showsDetail has to be asked as well as
// m_detailContent.
QList<QPushButton*> BankView::detailButtons() const
{
    if (!showsDetail() || !m_detailContent)
        return {};
    return m_detailContent->findChildren<QPushButton*>();
}

QPushButton* BankView::detailButton(const QString& text) const
{
    return showsDetail() && m_detailContent ? buttonWithText(m_detailContent, text) : nullptr;
}

QStringList BankView::detailTexts() const
{
    return showsDetail() && m_detailContent ? labelTexts(m_detailContent) : QStringList();
}

// Builds the pane anew on each call instead of updating it, from the transaction that m_selection
// names. An id that is unset or not in the snapshot shows the placeholder. What follows the
// heading depends on the state: ignored, linked to a voucher, or open with its suggestions.
void BankView::refreshDetail()
{
    const BankTransaction* found = m_selection ? find(*m_selection) : nullptr;
    if (!found) {
        m_detailStack->setCurrentIndex(0);
        return;
    }
    // The click handlers below run later, perhaps after the snapshot is replaced, so they capture
    // this copy or its id and not `found`.
    const BankTransaction transaction = *found;
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = textLabel(qs(transaction.text), content);
    title->setWordWrap(true);
    setTextStyle(title, TextStyle::title2, true);
    auto* facts =
        textLabel(qs(transaction.date.description() + " · " + transaction.amount.formatted()
                     + " · konto " + std::to_string(transaction.account)),
                  content);
    facts->setFont(amountFont(facts->font()));
    QPalette dim = facts->palette();
    dim.setColor(QPalette::WindowText, secondary(this));
    facts->setPalette(dim);
    header->addWidget(title);
    header->addWidget(facts);
    stack->addLayout(header);

    // The pane's buttons are connected through this, so that each of them starts disabled when a
    // write is running; finished in write enables them again.
    auto addAction = [&](QPushButton* button, std::function<void()> action) {
        button->setEnabled(!m_writing);
        connect(button, &QPushButton::clicked, this, std::move(action));
    };
    const Uuid id = transaction.id;

    if (transaction.isIgnored) {
        auto* label = textLabel(QStringLiteral("Ignorerad"), content);
        label->setPalette(dim);
        stack->addWidget(label);
        auto* undo = symbolButton(QStringLiteral("Ångra ignorera"), "eye.slash", content);
        addAction(undo, [this, id] {
            write(
                QStringLiteral("Ångrar ignoreringen…"),
                [id](const AppDatabase& database) { database.setIgnored(false, id); },
                QStringLiteral("Kan inte ångra ignoreringen"));
        });
        stack->addWidget(undo, 0, Qt::AlignLeft);
    } else if (transaction.voucherId) {
        auto* row = new QHBoxLayout;
        row->addWidget(symbolLabel("checkmark.circle", content));
        // m_snapshot cannot be null here, since the transaction was found in it.
        auto* label = textLabel(
            qs("Bokförd på " + BankRules::bookedReference(*m_snapshot, *transaction.voucherId)),
            content);
        QPalette greenText = label->palette();
        greenText.setColor(QPalette::WindowText, toneColor(Tone::done));
        label->setPalette(greenText);
        row->addWidget(label);
        row->addStretch(1);
        stack->addLayout(row);
        auto* unlink = symbolButton(QStringLiteral("Koppla bort"), "link", content);
        addAction(unlink, [this, id] {
            write(
                QStringLiteral("Kopplar bort verifikationen…"),
                [id](const AppDatabase& database) { database.link(id, std::nullopt); },
                QStringLiteral("Kan inte koppla bort verifikationen"));
        });
        stack->addWidget(unlink, 0, Qt::AlignLeft);
    } else {
        // Worked out again for this one transaction: the statuses map records only that there are
        // suggestions, not which.
        const auto suggestions = m_snapshot->suggestions(transaction);
        if (!suggestions.empty()) {
            auto* heading = textLabel(QStringLiteral("Förslag"), content);
            QFont headline = heading->font();
            headline.setBold(true);
            heading->setFont(headline);
            stack->addWidget(heading);
        }
        for (const BankMatch& match : suggestions) {
            auto* card = new QFrame(content);
            card->setFrameShape(QFrame::StyledPanel);
            card->setAutoFillBackground(true);
            card->setBackgroundRole(QPalette::AlternateBase);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 10, 10, 10);
            auto* text = textLabel(qs(match.title()), card);
            text->setWordWrap(true);
            row->addWidget(text, 1);
            // A label ending in "…" opens the editor first; the other two act at once.
            const QString label = match.invoice()        ? QStringLiteral("Registrera betalning")
                                  : match.supplierBill() ? QStringLiteral("Bokför betalning…")
                                                         : QStringLiteral("Koppla");
            auto* use = new QPushButton(label, card);
            use->setAutoDefault(false);
            // The match is captured by value because `suggestions` ends with this block. The call
            // needs `this->`, since the button named `use` hides the method of that name.
            addAction(use, [this, match, transaction] { this->use(match, transaction); });
            row->addWidget(use);
            stack->addWidget(card);
        }
        auto* buttons = new QHBoxLayout;
        auto* bookButton = symbolButton(QStringLiteral("Bokför…"), "square.and.pencil", content);
        // Return books the shown row, as it does from the table.
        bookButton->setShortcut(QKeySequence(Qt::Key_Return));
        addAction(bookButton, [this, transaction] { book(transaction); });
        auto* ignore = symbolButton(QStringLiteral("Ignorera"), "eye.slash", content);
        addAction(ignore, [this, id] {
            write(
                QStringLiteral("Ignorerar transaktionen…"),
                [id](const AppDatabase& database) { database.setIgnored(true, id); },
                QStringLiteral("Kan inte ignorera transaktionen"));
        });
        buttons->addWidget(bookButton);
        buttons->addWidget(ignore);
        buttons->addStretch(1);
        stack->addLayout(buttons);
        auto* note = textLabel(QStringLiteral("Ignorera transaktioner som redan är bokförda på "
                                              "annat sätt, t.ex. överföringar mellan egna "
                                              "konton."),
                               content);
        note->setWordWrap(true);
        setTextStyle(note, TextStyle::caption);
        note->setPalette(dim);
        stack->addWidget(note);
    }
    // Takes the height left over, so the contents stay together at the top of a tall pane.
    stack->addStretch(1);
    m_detailScroll->setWidget(content); // deletes the pane drawn before
    // Follows the replacement directly, so detailButtons and its siblings search the new pane and
    // not the deleted one.
    m_detailContent = content;
    m_detailStack->setCurrentWidget(m_detailScroll);
}

// Does nothing while a file is being read or its sheet is open, so imports started here do not
// overlap.
void BankView::startImport()
{
    if (m_reading || m_importSheet)
        return;
    const QString path = m_filePicker ? m_filePicker(this) : QString();
    if (!path.isEmpty())
        importFile(path);
}

// Tests m_reading itself, because a read can begin without startImport or while its picker is
// open. The file is read and its columns found in the background; the sheet opens only when that
// succeeds.
void BankView::importFile(const QString& path)
{
    if (m_reading)
        return;
    m_reading = true;
    m_importAction->setEnabled(false);
    // Both callbacks run this first, so the toolbar action comes back whether the file could be
    // read or not.
    auto finished = [this] {
        m_reading = false;
        m_importAction->setEnabled(true);
    };
    m_background.run([file = path.toStdString()] { return readStatement(file); },
                     [this, finished](ImportPreview preview) {
                         finished();
                         openImportSheet(std::move(preview));
                     },
                     [this, finished](std::exception_ptr error) {
                         finished();
                         m_alert->setError(error, QStringLiteral("Kan inte läsa kontoutdraget"));
                     });
}

// Opens the sheet on the bank accounts known now; the observer of the chart passes on later
// changes. The importer handed over runs on the sheet's worker thread, so it captures the database
// alone and touches no widget.
void BankView::openImportSheet(ImportPreview preview)
{
    auto* sheet = new BankImportSheet(
        std::move(preview),
        BankRules::bankAccounts(m_accounts),
        [database = m_context.database](const std::string& bytes,
                                        int account,
                                        const BankStatementLayout& layout,
                                        bool takesUnconfirmedRow) {
            // Views the same bytes under another type without copying them. The span borrows from
            // `bytes`, which has to stay alive for the whole call.
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            return database.importBankTransactions(
                std::span<const std::uint8_t>(data, bytes.size()),
                account,
                layout,
                takesUnconfirmedRow);
        },
        this);
    // The sheet deletes itself when closed, so nothing here has to.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &BankImportSheet::imported, this, &BankView::imported);
    m_importSheet = sheet;
    // Returns at once and does not wait for the user, so the result comes through the signal
    // connected above.
    sheet->open();
}

// Reports the outcome and leaves the table alone: the new rows come with a snapshot of their own.
// A clean import gets a toast, one with lines left out a message box.
void BankView::imported(const BankStatementImport& result)
{
    const QString message = qs(BankRules::importMessage(result));
    if (result.skippedNotice.empty()) {
        // Stays until dismissed: how many were there already is worth reading at leisure.
        m_toast->setMessage(message, StatusToast::Keep::untilDismissed);
    } else {
        // Rows were left out: the message stays until the user has read it.
        MessageBox* box = messageBox(
            this, MessageBox::Information, QStringLiteral("Kontoutdraget är importerat"), message);
        box->addButton(MessageBox::Ok);
        box->open();
    }
    // Sent in both cases with the text the user sees, and without waiting for the message box to
    // be closed.
    emit importFinished(message);
}

} // namespace varnolt
