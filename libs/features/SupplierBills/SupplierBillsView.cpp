/*
 * Shows the supplier bills in a table beside the selected bill's document, texts and actions, and
 * opens the sheets that edit, pay or delete them. Bills, accounts and documents arrive through
 * three database observations; each delivery of bills replaces the rows, restores the selection by
 * id and rebuilds the detail. The selected id, not a table row, is the state that the table and
 * the detail share. Edits, payments and deletions are written through a database handle and do not
 * alter the rows here: those change only when bills are delivered.
 */
#include "features/SupplierBills/SupplierBillsView.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "features/SupplierBills/SupplierBillEditor.h"
#include "features/SupplierBills/SupplierBillRules.h"
#include "features/Support/VoucherEditorRequest.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/PaneContents.h"
#include "ui/PassedOverLine.h"
#include "ui/QtText.h"
#include "ui/QuickLookPreview.h"
#include "ui/RowTableModel.h"
#include "ui/SymbolButton.h"
#include "ui/TextStyle.h"

namespace varnolt {

// Feeds the table one bill per row. The order of the headings given to the base class must match
// the column numbers in data(), in the constructor of the view and in its header settings: 0
// supplier, 1 invoice number, 2 due date, 3 amount, 4 status.
class SupplierBillTableModel : public RowTableModel<SupplierBill>
{
public:
    SupplierBillTableModel(QWidget* view, std::function<Day()> today)
        : RowTableModel({QStringLiteral("Leverantör"),
                         QStringLiteral("Fakturanr"),
                         QStringLiteral("Förfaller"),
                         QStringLiteral("Belopp"),
                         QStringLiteral("Status")},
                        3,
                        view)
        , m_view(view)
        , m_today(std::move(today))
    {}

    // Finds a bill's present row by id, as row numbers do not survive a new delivery. Gives -1
    // when the bill is not listed, which restoreSelection passes on as "no row".
    int rowOf(const Uuid& id) const
    {
        for (std::size_t i = 0; i < rows().size(); ++i) {
            if (rows()[i].id == id)
                return static_cast<int>(i);
        }
        return -1;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const SupplierBill* bill = at(index.row());
        if (!bill)
            return {};
        // Worked out on each call rather than stored with the row, so a bill due 2025-04-14 turns
        // overdue the next time the table asks on 2025-04-15, without a new delivery.
        const auto state = SupplierBillRules::paymentState(*bill, m_today());
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0:
                return qs(bill->supplier);
            case 1:
                return qs(bill->invoiceNumber);
            case 2:
                return qs(bill->dueDate.description());
            case 3:
                return qs(bill->amount.formattedAmount());
            case 4:
                // A string_view carries its own length and need not end in a null character, so
                // the size is passed along with the pointer.
                return QString::fromUtf8(
                    SupplierBillRules::title(state).data(),
                    static_cast<qsizetype>(SupplierBillRules::title(state).size()));
            default:
                return {};
            }
        case Qt::ToolTipRole:
            // A supplier's name and a bill's number can be long: shortened in their columns,
            // whole on hover.
            if (index.column() == 0)
                return qs(bill->supplier);
            if (index.column() == 1)
                return qs(bill->invoiceNumber);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == 3)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (index.column() == 2 || index.column() == 3)
                return amountFont(m_view->font());
            return {};
        case Qt::ForegroundRole:
            // Only the due date marks an overdue bill in the alert tone; its status text keeps the
            // same waiting tone as an unpaid one.
            if (index.column() == 2 && state == SupplierBillRules::PaymentState::overdue)
                return toneColor(Tone::alert);
            if (index.column() == 3 && bill->amount < Money::zero)
                return toneColor(Tone::alert);
            if (index.column() == 4)
                return toneColor(state == SupplierBillRules::PaymentState::paid ? Tone::done
                                                                                : Tone::waiting);
            return {};
        default:
            return {};
        }
    }

private:
    QWidget* m_view;
    std::function<Day()> m_today;
};

// Builds the widgets first and starts the observations last, since their handlers write to the
// model, the stacks, the loading state and the line for passed-over bills. The alert is made in
// the initialiser list because the failure handlers need it.
SupplierBillsView::SupplierBillsView(WindowContext context, FiscalYear year, QWidget* parent)
    : Screen(parent)
    , m_context(std::move(context))
    , m_year(std::move(year))
    , m_alert(new ErrorAlert(this))
{
    setTitle(QStringLiteral("Leverantörsfakturor"));
    setNewItem(NewItemAction{QStringLiteral("Ny leverantörsfaktura"), [this] {
                                 edit(std::nullopt);
                             }});

    m_table = new QTableView;
    m_table->setMinimumWidth(340);
    // The table asks for the day while the window is torn down, so the model holds its own
    // handle rather than the view.
    m_model = new SupplierBillTableModel(
        m_table, [database = m_context.database] { return Day::today(database.clock()); });
    m_table->setModel(m_model);
    setUpListTable(m_table);
    // The day, the amount and the status take what they need, kept apart; the supplier's name and
    // the bill's number give way.
    spaceColumns(m_table);
    auto* header = m_table->horizontalHeader();
    // Without a section number this sets every column, so it has to come before the exceptions for
    // columns 0 and 1 or it would undo them.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->resizeSection(1, 90);
    m_empty = new EmptyState("doc.text.magnifyingglass",
                             QStringLiteral("Inga leverantörsfakturor"),
                             QStringLiteral("Lägg in fakturor du ska betala med Ctrl+N."),
                             m_table->viewport());
    layOver(m_table->viewport(), m_empty);
    // Until the bills have been read: an empty list would say there are none.
    m_loading = new LoadingState(m_table->viewport());
    // A widget paints no background of its own by default; filled, this one hides the table's rows
    // area while the bills are awaited.
    m_loading->setAutoFillBackground(true);
    layOver(m_table->viewport(), m_loading);

    m_detailStack = new QStackedWidget;
    m_detailStack->setMinimumWidth(320);
    // This placeholder must be the first page added: refreshDetail returns to it by index 0 when
    // no listed bill is selected.
    m_detailStack->addWidget(new EmptyState(
        "doc.text.magnifyingglass",
        QStringLiteral("Leverantörsfakturor"),
        QStringLiteral("Lägg in fakturor du ska betala. Med kontantmetoden bokförs de när de "
                       "betalas; obetalda bokförs vid bokslutet."),
        m_detailStack));
    m_detail = new QWidget(m_detailStack);
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_documentStack = new QStackedWidget(m_detail);
    // Also found by index 0, when the bill has no document or its document is not in
    // m_attachments.
    m_documentStack->addWidget(
        new EmptyState("doc",
                       QStringLiteral("Inget underlag"),
                       QStringLiteral("Lägg till fakturan som PDF eller bild när du redigerar."),
                       m_documentStack));
    m_preview = new QuickLookPreview(m_documentStack);
    m_documentStack->addWidget(m_preview);
    auto* divider = new QFrame(m_detail);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    detailLayout->addWidget(m_documentStack, 1);
    detailLayout->addWidget(divider);
    m_detailStack->addWidget(m_detail);

    // Bills another program wrote in a form this one does not read are named under the list.
    QWidget* list = PassedOverLine::withLineUnder(m_table, m_passedOver);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(list);
    splitter->addWidget(m_detailStack);
    // Only the detail pane has a stretch factor, so it takes the extra width when the window
    // grows.
    splitter->setStretchFactor(1, 1);
    // The list first: its fixed columns leave the supplier's name what is over.
    splitter->setSizes({600, 400});
    setContent(splitter);

    // Turns a selection made in the table into the remembered id. Changes made by restoreSelection
    // are skipped, as the id is already right then. An emptied selection is skipped too, so the id
    // and the detail stay as they were; select() with no id is what clears them.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_restoring)
            return;
        const auto rows = m_table->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        const SupplierBill* bill = m_model->at(rows.first().row());
        m_selection = bill ? std::optional<Uuid>(bill->id) : std::nullopt;
        refreshDetail();
    });
    // A paid bill does not open for editing from the table, just as it gets no context menu and no
    // edit button.
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& index) {
        const SupplierBill* bill = billAt(index);
        if (bill && !bill->isPaid())
            edit(*bill);
    });
    showContextMenus(m_table, [this](const QModelIndex& index) { return contextMenuFor(index); });

    // The bills, the chart and the documents make the screen: while it waits for them, one that
    // cannot be read is said in place of the list.
    const QString refusal = QStringLiteral("Leverantörsfakturorna kan inte visas");
    // The three observations are independent, and the handlers cope with either order. Documents
    // that come before the bills wait in the map; bills that come first show the placeholder until
    // the documents arrive and refreshDetail runs again. The first function of each observation
    // holds a copy of the database handle instead of the view.
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeSupplierBills(); },
        m_loading->failureSink(m_alert, refusal),
        [this](Listed<SupplierBill> bills) { delivered(std::move(bills)); });
    // Only kept for pay(), which copies the accounts into the request when it opens the voucher
    // sheet; nothing on screen shows them.
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeAccounts(); },
        m_loading->failureSink(m_alert, refusal),
        [this](std::vector<Account> accounts) { m_accounts = std::move(accounts); });
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeAttachments(); },
        m_loading->failureSink(m_alert, refusal),
        [this](std::vector<AttachmentListItem> items) {
            // Each delivery is the full list, so the map is emptied first; otherwise documents
            // that are gone would linger. The open detail is then rebuilt, as its document may
            // have come, changed or disappeared.
            m_attachments.clear();
            for (auto& item : items)
                m_attachments.emplace(item.attachment.id, std::move(item.attachment));
            refreshDetail();
        });

    // Puts the screen in its starting state before any delivery: no rows, the placeholder detail,
    // and the empty-list text held back because the loading state is still up.
    refresh();
}

SupplierBillsView::~SupplierBillsView() = default;

bool SupplierBillsView::showsLoading() const
{
    // Asks whether it was hidden explicitly. isVisible() would also be false while the window
    // itself is not yet shown, and refresh would then claim that there are no bills.
    return !m_loading->isHidden();
}

Day SupplierBillsView::today() const
{
    return Day::today(m_context.database.clock());
}

// The order matters. The notice is read before the bills are moved away, and both the notice and
// the loading state are settled before refresh, which looks at them to decide on the empty-list
// text. The signal comes last, so its receivers find the table and the detail up to date.
void SupplierBillsView::delivered(Listed<SupplierBill> bills)
{
    m_passedOver->setNotice(bills.notice());
    m_bills = std::move(bills);
    m_loading->hide();
    refresh();
    emit billsApplied();
}

// Brings the table, the empty-list text, the selection and the detail in line with m_bills. The
// rows go in before the selection is restored, as rowOf searches the model's rows.
void SupplierBillsView::refresh()
{
    m_model->setRows(m_bills);
    // "None" is not known while the bills are read or rows are passed over.
    m_empty->setVisible(m_bills.empty() && !showsLoading() && m_passedOver->isHidden());
    restoreSelection();
    refreshDetail();
}

// Selects the remembered bill's row again. The flag keeps the selection handler from treating this
// as a user's choice and rebuilding the detail an extra time. The id is kept even when its bill is
// not listed, so the bill is selected again if a later delivery contains it.
void SupplierBillsView::restoreSelection()
{
    m_restoring = true;
    selectRow(m_table, m_selection ? m_model->rowOf(*m_selection) : -1);
    m_restoring = false;
}

// Accepts an id whose bill has not been delivered yet: the placeholder shows meanwhile, and the
// refresh after the delivery selects the row.
void SupplierBillsView::select(const std::optional<Uuid>& id)
{
    m_selection = id;
    restoreSelection();
    refreshDetail();
}

// The pointer goes into m_bills and holds only until the next delivery replaces the list, so a
// caller that keeps the bill must copy it. Null both without a selection and when the selected id
// is no longer listed.
const SupplierBill* SupplierBillsView::selected() const
{
    if (!m_selection)
        return nullptr;
    for (const SupplierBill& bill : m_bills) {
        if (bill.id == *m_selection)
            return &bill;
    }
    return nullptr;
}

const SupplierBill* SupplierBillsView::billAt(const QModelIndex& index) const
{
    return index.isValid() ? m_model->at(index.row()) : nullptr;
}

// Null means no menu, both outside the rows and on a paid bill.
QMenu* SupplierBillsView::contextMenuFor(const QModelIndex& index)
{
    const SupplierBill* found = billAt(index);
    if (!found || found->isPaid())
        return nullptr;
    // The actions run later, possibly after a new delivery has replaced the rows, so they capture
    // a copy instead of a pointer into the model.
    const SupplierBill bill = *found;
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Bokför betalning…")),
            &QAction::triggered,
            this,
            [this, bill] { pay(bill); });
    connect(menu->addAction(QStringLiteral("Redigera…")), &QAction::triggered, this, [this, bill] {
        edit(bill);
    });
    return menu;
}

// Opens the sheet for a new bill (no value) or an existing one. Only one sheet is open at a time:
// while it is up, a further call returns it and ignores the bill passed in.
SupplierBillEditor* SupplierBillsView::edit(std::optional<SupplierBill> bill)
{
    if (m_editor)
        return m_editor;
    // The save function runs off the main thread, so it captures only its own database handle and
    // touches nothing in the view. An exception from it is shown by the sheet, which then stays
    // open.
    auto* editor = new SupplierBillEditor(
        std::move(bill),
        m_context.database,
        [database = m_context.database](const SupplierBill& finished) { database.save(finished); },
        this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    // open() returns at once with the sheet shown, so the caller gets it while the user is still
    // typing.
    editor->open();
    return editor;
}

// Opens the voucher sheet filled in from the bill; a second call while it is up does nothing. The
// payment is booked when that sheet saves, and the bill's id goes along so that the posted voucher
// is tied to this bill.
void SupplierBillsView::pay(const SupplierBill& bill)
{
    if (m_paymentSheet)
        return;
    VoucherEditorRequest request;
    request.year = m_year;
    request.accounts = m_accounts;
    request.original = SupplierBillRules::paymentVoucher(
        bill, m_year, m_attachments, m_context.database.clock().now());
    // Saving posts the payment straight away, so the sheet may not leave it as a draft.
    request.allowsDraft = false;
    request.templateAmountValue = bill.amount;
    request.onSave = [database = m_context.database, billId = bill.id](const VoucherDetail& detail,
                                                                       bool) {
        (void)database.postSupplierBillPayment(detail, billId);
    };
    m_paymentSheet = openVoucherEditor(m_context, std::move(request), this);
}

// Only asks. The box opens without blocking, and the deletion starts from its click handler; any
// button other than the delete button leaves the bill alone.
MessageBox* SupplierBillsView::confirmDelete()
{
    MessageBox* box = messageBox(this,
                                 MessageBox::Warning,
                                 QStringLiteral("Ta bort leverantörsfakturan?"),
                                 QStringLiteral("Ta bort leverantörsfakturan?"),
                                 QStringLiteral("Underlaget går tillbaka till inkorgen."),
                                 Confirmation::destructive);
    QPushButton* remove = box->addButton(QStringLiteral("Ta bort"), MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    connect(box, &MessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove)
            deleteSelected();
    });
    box->open();
    return box;
}

// Deletes in the background. The flag is raised before the detail is rebuilt, so the buttons are
// disabled and the busy line shows while it runs, and a second call returns early. Both outcomes
// must lower it again, or no further bill could be paid from the detail, edited there or deleted.
// The row goes when the bills are next delivered.
void SupplierBillsView::deleteSelected()
{
    if (!m_selection || m_deleting)
        return;
    m_deleting = true;
    refreshDetail();
    m_background.write(
        [database = m_context.database, id = *m_selection] {
            database.deleteSupplierBill(id);
            return true;
        },
        [this](bool) {
            m_deleting = false;
            refreshDetail();
        },
        [this](std::exception_ptr error) {
            m_deleting = false;
            refreshDetail();
            m_alert->setError(error, QStringLiteral("Kan inte ta bort leverantörsfakturan"));
        });
}

bool SupplierBillsView::showsDetail() const
{
    return m_detailStack->currentWidget() == m_detail;
}

bool SupplierBillsView::showsDocument() const
{
    return showsDetail() && m_documentStack->currentWidget() == m_preview;
}

// Looks in the current header only. The header outlives a change to the placeholder, so the shown
// page is checked first. The button found is good until refreshDetail builds the next header.
QPushButton* SupplierBillsView::detailButton(const QString& text) const
{
    return showsDetail() && m_header ? buttonWithText(m_header, text) : nullptr;
}

QStringList SupplierBillsView::detailTexts() const
{
    return showsDetail() && m_header ? labelTexts(m_header) : QStringList();
}

// Rebuilds the detail for the selected bill. The document pane is reused and given a new path,
// while the header with texts and buttons is made anew each time, so its buttons always act on the
// bill as last delivered.
void SupplierBillsView::refreshDetail()
{
    const SupplierBill* found = selected();
    if (!found) {
        m_detailStack->setCurrentIndex(0);
        return;
    }
    // The button handlers below capture this copy, so they do not depend on m_bills staying as it
    // is.
    const SupplierBill bill = *found;
    const Attachment* document = nullptr;
    if (bill.attachmentId) {
        const auto it = m_attachments.find(*bill.attachmentId);
        if (it != m_attachments.end())
            document = &it->second;
    }
    if (document) {
        m_preview->setPath(QString::fromStdString(m_context.database.fileURL(*document).string()));
        m_documentStack->setCurrentWidget(m_preview);
    } else {
        m_documentStack->setCurrentIndex(0);
    }

    auto* header = new QWidget(m_detail);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(6);
    auto* title = textLabel(qs(bill.title()), header);
    title->setWordWrap(true);
    setTextStyle(title, TextStyle::title2, true);
    lines->addWidget(title);
    auto* amount = textLabel(qs(SupplierBillRules::amountLine(bill)), header);
    setSecondary(amount);
    lines->addWidget(amount);
    const std::string payment = SupplierBillRules::paymentLine(bill);
    if (!payment.empty()) {
        auto* paymentLabel = textLabel(qs(payment), header);
        paymentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        paymentLabel->setWordWrap(true);
        lines->addWidget(paymentLabel);
    }
    auto* actions = new QHBoxLayout;
    if (bill.isPaid()) {
        auto* icon = textLabel(header);
        const QIcon check = symbolIcon("checkmark.circle");
        // Without the symbol the label stays empty and the text beside it carries the message.
        if (!check.isNull())
            icon->setPixmap(check.pixmap(16, 16));
        auto* paid = textLabel(QStringLiteral("Betald och bokförd"), header);
        QPalette greenText = paid->palette();
        greenText.setColor(QPalette::WindowText, toneColor(Tone::done));
        paid->setPalette(greenText);
        actions->addWidget(icon);
        actions->addWidget(paid);
        actions->addStretch(1);
    } else {
        // While a bill is deleted its actions wait, and the busy line says what runs.
        if (m_deleting)
            actions->addWidget(
                new LoadingState(QStringLiteral("Tar bort leverantörsfakturan…"), header));
        auto* payButton = symbolButton(QStringLiteral("Bokför betalning…"), "banknote", header);
        // Payment also needs an open fiscal year, as it posts a voucher in it; editing and
        // deleting do not. m_deleting counts for the whole view, so choosing another unpaid bill
        // during a deletion shows its buttons disabled too.
        payButton->setEnabled(!m_deleting && m_year.status == FiscalYearStatus::open);
        connect(payButton, &QPushButton::clicked, this, [this, bill] { pay(bill); });
        auto* editButton = symbolButton(QStringLiteral("Redigera…"), "pencil", header);
        editButton->setEnabled(!m_deleting);
        connect(editButton, &QPushButton::clicked, this, [this, bill] { edit(bill); });
        auto* removeButton = symbolButton(QStringLiteral("Ta bort"), "trash", header);
        removeButton->setEnabled(!m_deleting);
        connect(removeButton, &QPushButton::clicked, this, [this] { confirmDelete(); });
        actions->addWidget(payButton);
        actions->addWidget(editButton);
        actions->addStretch(1);
        actions->addWidget(removeButton);
    }
    lines->addLayout(actions);

    if (m_header) {
        // replaceWidget hands back the old layout item, which the caller owns, hence the delete.
        // The old header itself goes through deleteLater, so it lives until control is back in the
        // event loop, even if the rebuild was set off by one of its own buttons.
        delete m_detail->layout()->replaceWidget(m_header, header);
        m_header->deleteLater();
    } else {
        // The first header is added below the document pane and the divider; later ones take over
        // its place in the layout.
        m_detail->layout()->addWidget(header);
    }
    m_header = header;
    m_detailStack->setCurrentWidget(m_detail);
}

} // namespace varnolt
