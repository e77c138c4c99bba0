#include "features/Vouchers/VouchersView.h"

#include <utility>

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "database/UserMessage.h"
#include "features/Vouchers/VoucherActions.h"
#include "features/Vouchers/VoucherDetailView.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VoucherTableModel.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/QtText.h"
#include "ui/SystemViewer.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Draws a column's texts a column spacing in, the row's background whole: a text after a column
// of right-aligned figures would otherwise stand a few pixels from them.
class LeadingRoomDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += columnSpacing;
        return size;
    }

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        QStyleOptionViewItem background = item;
        background.text.clear();
        background.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, item.widget);
        item.rect.setLeft(item.rect.left() + columnSpacing);
        item.state &= ~QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    }
};

// Vouchers read before the whole year: a few screenfuls.
constexpr std::size_t firstPage = 300;

} // namespace

VouchersView::VouchersView(AppDatabase database,
                           FiscalYear year,
                           LegalForm legalForm,
                           QWidget* parent)
    : Screen(parent)
    , m_database(std::move(database))
    , m_legalForm(legalForm)
    , m_journal(std::move(year))
    , m_urlOpener(systemUrlOpener())
    , m_alert(new ErrorAlert(this))
{
    setTitle(screenTitle());
    setSubtitle(QString::fromStdString(m_journal.year().title()));
    m_search = searchField(QStringLiteral("Sök text, motpart eller nummer"));
    // The menu item "Ny" is never disabled; in a closed year it does nothing, and only the
    // toolbar button shows that.
    setNewItem(NewItemAction{QStringLiteral("Ny verifikation"), [this] {
                                 newVoucher();
                             }});
    if (QToolButton* button = newItemButton())
        button->setEnabled(canCreate());

    auto* split = new QSplitter(Qt::Horizontal);
    auto* tablePane = new QWidget(split);
    tablePane->setMinimumWidth(340);
    auto* tableStack = new QGridLayout(tablePane);
    tableStack->setContentsMargins(0, 0, 0, 0);
    m_model = new VoucherTableModel(m_journal, this);
    m_table = new QTableView(tablePane);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    // "Bokförd" a column spacing from the amount before it, not the cells' few pixels.
    m_table->setItemDelegateForColumn(VoucherTableModel::status, new LeadingRoomDelegate(m_table));
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(false);
    // The amount column holds the largest amount a voucher can total (999 999 999,99) whole, in
    // the column's own font, with the cell's margins.
    const int amountWidth =
        QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont))
            .horizontalAdvance(QString::fromStdString(Money(99'999'999'999).formattedAmount()))
        + 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1)
        + 8;
    const std::array<std::pair<int, int>, 4> fixed{
        {{VoucherTableModel::reference, 56},
         {VoucherTableModel::date, 84},
         {VoucherTableModel::amount, std::max(96, amountWidth)},
         {VoucherTableModel::status, 110 + columnSpacing}}};
    for (const auto& [column, width] : fixed) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }
    header->setSectionResizeMode(VoucherTableModel::text, QHeaderView::Stretch);
    header->setSectionResizeMode(VoucherTableModel::counterparty, QHeaderView::Stretch);
    tableStack->addWidget(m_table, 0, 0);
    m_emptyState = new EmptyState(
        "doc.text",
        QStringLiteral("Inga verifikationer"),
        QStringLiteral("Bokför ett kvitto från Underlag, eller skapa en verifikation med Ctrl+N."),
        tablePane);
    m_emptyState->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyState->hide();
    tableStack->addWidget(m_emptyState, 0, 0);
    m_loading = new LoadingState(tablePane);
    m_loading->setAttribute(Qt::WA_TransparentForMouseEvents);
    tableStack->addWidget(m_loading, 0, 0);
    m_refusal = new EmptyState("exclamationmark.triangle",
                               QStringLiteral("Verifikationerna kan inte visas"),
                               {},
                               tablePane);
    m_refusal->hide();
    tableStack->addWidget(m_refusal, 0, 0);
    // A thin busy bar along the list's top while a search runs; the rows stay until it is done.
    auto* searching = new QProgressBar(tablePane);
    searching->setRange(0, 0);
    searching->setTextVisible(false);
    searching->setFixedHeight(4);
    searching->setAccessibleName(QStringLiteral("Söker…"));
    searching->setAttribute(Qt::WA_TransparentForMouseEvents);
    searching->hide();
    m_searchingBar = searching;
    tableStack->addWidget(searching, 0, 0, Qt::AlignTop);
    // Vouchers another program wrote in a form this one does not read are named under the list.
    split->addWidget(PassedOverLine::withLineUnder(tablePane, m_passedOver));

    m_detailStack = new QStackedWidget(split);
    m_detailStack->setMinimumWidth(320);
    m_detailStack->addWidget(
        new EmptyState("doc.text", QStringLiteral("Ingen verifikation vald"), {}, m_detailStack));
    m_detail = new VoucherDetailView(m_database, m_detailStack);
    m_detail->setOnEdit([this] {
        if (const auto selected = m_journal.selected())
            openEditor(*selected);
    });
    m_detail->setOnCorrect([this](const VoucherDetail& draft) { openEditor(draft); });
    m_detailStack->addWidget(m_detail);
    split->addWidget(m_detailStack);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The journal gets the larger share: its text and counterparty columns are what the user
    // scans, and the pane's lines need less.
    split->setSizes({580, 400});
    setContent(split);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        prepare(text.toStdString());
    });
    connect(m_table->selectionModel(),
            &QItemSelectionModel::currentRowChanged,
            this,
            [this](const QModelIndex& current) {
                if (m_reloading)
                    return;
                m_journal.select(m_model->idAt(current.row()));
                showSelection();
            });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto id = m_model->idAt(index.row())) {
            if (const auto draft = m_journal.editable(*id))
                openEditor(*draft);
        }
    });
    showContextMenus(m_table,
                     [this](const QModelIndex& index) { return contextMenuFor(index.row()); });

    const AppDatabase db = m_database;
    const Uuid yearId = m_journal.year().id;
    m_pageWork.run(
        [db, yearId] {
            VoucherPage page = db.firstVouchers(yearId, firstPage);
            return std::make_pair(
                VoucherJournal::list(
                    std::make_shared<const std::vector<VoucherDetail>>(std::move(page.vouchers)),
                    page.corrections),
                PassedOverRows::notice(page.passedOver));
        },
        [this](std::pair<std::shared_ptr<const VoucherJournal::Listing>, std::string> page) {
            if (m_delivered)
                return;
            m_page = std::move(page.first);
            m_passedOver->setNotice(page.second);
            // Listed with the chart, whose names the detail and an editor need.
            if (m_hasAccounts)
                prepare(m_journal.query());
        },
        [this](std::exception_ptr error) { failed(error); });
    ObservationRunner::observe(
        this,
        [db, yearId] { return db.observeVoucherList(yearId); },
        [this](std::exception_ptr error) { failed(error); },
        [this](std::shared_ptr<const Listed<VoucherDetail>> vouchers) {
            delivered(std::move(vouchers));
        },
        QString::fromStdString(yearId.text()));
    ObservationRunner::observe(
        this,
        [db] { return db.observeAccounts(); },
        [this](std::exception_ptr error) { failed(error); },
        [this](std::vector<Account> accounts) {
            m_journal.setAccounts(std::move(accounts));
            m_hasAccounts = true;
            if (!m_listed && m_page && !m_delivered)
                prepare(m_journal.query());
            if (showsLoading() && m_listed) {
                m_loading->hide();
                reload();
            } else {
                showSelection();
            }
        });
    reload();
}

VouchersView::~VouchersView()
{
    // A year's vouchers are many small allocations: they are freed off the main thread, so that
    // closing the screen does not hold the window.
    BackgroundWork::release(std::exchange(m_delivered, nullptr));
    BackgroundWork::release(std::exchange(m_page, nullptr));
    BackgroundWork::release(std::exchange(m_deliveredListing, nullptr));
    BackgroundWork::release(m_journal.show(
        VoucherJournal::list(std::make_shared<const std::vector<VoucherDetail>>()), {}, {}));
}

void VouchersView::newVoucher()
{
    if (canCreate())
        openEditor(std::nullopt);
}

VoucherEditor* VouchersView::openEditor(std::optional<VoucherDetail> value)
{
    VoucherEditorModel::Input input{
        m_journal.year(), m_journal.accounts(), std::move(value), {}, true, m_legalForm, {}};
    auto* editor = new VoucherEditor(
        std::move(input),
        m_database,
        [database = m_database](const VoucherDetail& detail, bool post) {
            if (post)
                (void)database.post(detail);
            else
                database.saveDraft(detail);
        },
        this);
    editor->setOnSaved([this](const VoucherDetail& saved) {
        m_journal.select(saved.voucher.id);
        followSelection();
    });
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
    return editor;
}

QMenu* VouchersView::contextMenuFor(int row)
{
    const auto id = m_model->idAt(row);
    if (!id)
        return nullptr;
    const auto target = m_journal.find(*id);
    if (!target)
        return nullptr;
    auto* menu = new QMenu(this);
    if (!target->voucher.isPosted()) {
        const VoucherDetail& draft = *target;
        menu->addAction(QStringLiteral("Redigera…"), this, [this, draft] { openEditor(draft); });
    }
    for (const Attachment& attachment : target->attachments) {
        menu->addAction(literalMnemonic(QStringLiteral("Öppna ")
                                        + QString::fromStdString(attachment.originalFilename)),
                        this,
                        [this, attachment] { openDocument(attachment); });
    }
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void VouchersView::openDocument(const Attachment& attachment)
{
    openStoredDocument(this,
                       m_background,
                       QString::fromStdString(m_database.fileURL(attachment).string()),
                       QString::fromStdString(attachment.originalFilename),
                       opensInSystemViewer(attachment),
                       m_urlOpener,
                       m_alert->sink(QStringLiteral("Kan inte öppna underlaget")));
}

void VouchersView::delivered(std::shared_ptr<const Listed<VoucherDetail>> vouchers)
{
    m_passedOver->setNotice(vouchers->notice());
    BackgroundWork::release(std::exchange(m_delivered, std::move(vouchers)));
    BackgroundWork::release(std::exchange(m_page, nullptr));
    BackgroundWork::release(std::exchange(m_deliveredListing, std::make_shared<ListingOnce>()));
    prepare(m_searched.value_or(m_journal.query()));
}

void VouchersView::prepare(std::string query)
{
    if (!m_delivered && !m_page) {
        // Nothing to search yet; the first listing takes the query.
        m_journal.setQuery(std::move(query));
        return;
    }
    // A search the user typed is told until its rows show; a delivery searched again for the
    // shown query is no search of theirs.
    if (query != m_journal.query() || m_searched) {
        m_searched = query;
        setSearching(true);
    }
    if (!m_delivered) {
        m_prepared.run(
            [page = m_page, query = std::move(query)] {
                auto found = VoucherJournal::search(*page, query);
                return Prepared{page, query, std::move(found)};
            },
            [this](Prepared prepared) { showPrepared(std::move(prepared)); },
            [this](std::exception_ptr error) { failed(error); });
        return;
    }
    m_prepared.run(
        [delivered = m_delivered,
         once = m_deliveredListing,
         current = m_journal.listing(),
         query = std::move(query)](const std::stop_token& stop) {
            // A year is listed once per delivery, however many keys are typed meanwhile: each
            // run waits for the one listing, and one overtaken by a later key searches nothing.
            std::call_once(once->made, [&] {
                once->listing =
                    current->vouchers == delivered ? current : VoucherJournal::list(delivered);
            });
            if (stop.stop_requested())
                return Prepared{};
            auto found = VoucherJournal::search(*once->listing, query);
            return Prepared{once->listing, query, std::move(found)};
        },
        [this](Prepared prepared) { showPrepared(std::move(prepared)); },
        [this](std::exception_ptr error) { failed(error); });
}

void VouchersView::showPrepared(Prepared prepared)
{
    // Stopped as the program ends.
    if (!prepared.listing)
        return;
    BackgroundWork::release(m_journal.show(
        std::move(prepared.listing), std::move(prepared.query), std::move(prepared.found)));
    m_listed = true;
    // A search of the first page alone goes on until the whole year has come and been searched.
    if (m_delivered || text::trimmedSpacesAndTabs(m_journal.query()).empty()) {
        m_searched.reset();
        setSearching(false);
    }
    if (m_hasAccounts)
        m_loading->hide();
    reload();
}

void VouchersView::setSearching(bool searching)
{
    if (searching && !m_searchTold)
        m_searchTold = std::make_unique<RunningWork::Told>(QStringLiteral("Söker…"));
    else if (!searching)
        m_searchTold.reset();
    m_searchingBar->setVisible(searching);
}

bool VouchersView::isSearching() const
{
    return m_searchTold != nullptr;
}

void VouchersView::reload()
{
    m_reloading = true;
    m_model->reload();
    m_reloading = false;
    // Not "Inga verifikationer" while a voucher is passed over, nor in place of a refusal.
    m_emptyState->setVisible(!showsLoading() && m_refusal->isHidden()
                             && m_journal.vouchers().empty() && m_passedOver->isHidden());
    followSelection();
}

void VouchersView::followSelection()
{
    // The list highlights what the pane shows, nothing when the voucher is not listed (yet).
    m_reloading = true;
    const auto& selection = m_journal.selection();
    const int row = selection ? m_model->rowOf(*selection) : -1;
    if (row >= 0)
        m_table->selectRow(row);
    else
        m_table->clearSelection();
    m_reloading = false;
    showSelection();
}

void VouchersView::showSelection()
{
    // Under a refusal the list is gone: a later delivery (the chart, corrections) shows no voucher.
    if (!m_refusal->isHidden()) {
        m_detailStack->setCurrentIndex(0);
        return;
    }
    if (const auto selected = m_journal.selected()) {
        m_detail->setVoucher(*selected, m_journal.corrections(), m_journal.accounts());
        m_detailStack->setCurrentWidget(m_detail);
    } else {
        m_detailStack->setCurrentIndex(0);
    }
}

bool VouchersView::showsLoading() const
{
    return !m_loading->isHidden();
}

bool VouchersView::showsDetail() const
{
    return m_detailStack->currentWidget() == m_detail;
}

void VouchersView::failed(std::exception_ptr error)
{
    m_searched.reset();
    setSearching(false);
    // A question of the pane would stand over the refusal and act on what no longer shows.
    m_detail->closeQuestions();
    m_refusal->setDescription(qs(userMessage(error)));
    m_refusal->show();
    m_loading->hide();
    m_emptyState->hide();
    m_table->hide();
    m_passedOver->hide();
    m_detailStack->setCurrentIndex(0);
}

} // namespace varnolt
