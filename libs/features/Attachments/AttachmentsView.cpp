/*
 * Shows stored documents in a filtered list beside a preview, and lets the user import, book, open
 * and delete them. m_model holds the documents, the filter and the selection; a change to any of
 * them goes through refreshList, which brings the list, the placeholders and then the detail page
 * in line with it. Documents reach the model only through the database observation and delivered,
 * so imports and deletions do not edit the list themselves. These writes run in the background one
 * at a time, guarded by m_working, and setWorking must be called with false on both success and
 * failure.
 */
#include "features/Attachments/AttachmentsView.h"

#include <utility>

#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "features/Attachments/AttachmentListModel.h"
#include "ui/AttachmentImporter.h"
#include "ui/ElidedLabel.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/ObservationRunner.h"
#include "ui/PassedOverLine.h"
#include "ui/QuickLookPreview.h"
#include "ui/StatusToast.h"
#include "ui/SymbolButton.h"
#include "ui/SystemViewer.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QString emptyDescription()
{
    return QStringLiteral("Dra in kvitton och fakturor hit, klistra in (Ctrl+V) eller importera.");
}

// Keeps the order and leaves out anything that is not a local file: two files and a web link give
// two paths, and a web link alone gives an empty list, which importFiles ignores.
std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls)
{
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

AttachmentsView::AttachmentsView(WindowContext context,
                                 FiscalYear year,
                                 InboxDesktop desktop,
                                 ThumbnailMaker thumbnails,
                                 QWidget* parent)
    : Screen(parent)
    , m_context(std::move(context))
    , m_year(std::move(year))
    , m_desktop(std::move(desktop))
{
    setTitle(QStringLiteral("Underlag"));
    setAcceptDrops(true);
    m_error = new ErrorAlert(this);

    m_importAction =
        new QAction(symbolIcon("square.and.arrow.down"), QStringLiteral("Importera…"), this);
    connect(m_importAction, &QAction::triggered, this, [this] {
        // Without a bound file picker, or when the user cancels, the list is empty and nothing
        // starts.
        const QStringList chosen = m_desktop.pickFiles ? m_desktop.pickFiles(this) : QStringList();
        std::vector<std::filesystem::path> files;
        for (const QString& path : chosen)
            files.emplace_back(path.toStdString());
        if (!files.empty())
            importFiles(files);
    });
    addToolbarAction(m_importAction);
    m_phoneAction =
        new QAction(symbolIcon("iphone.gen3"), QStringLiteral("Fota med iPhone…"), this);
    m_phoneAction->setToolTip(QStringLiteral("Skicka kvitton hit med telefonens kamera (Ctrl+O)"));
    m_phoneAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    // The shortcut answers only while the focus is inside this screen. For that the action must
    // also be added to the widget itself, not just to the toolbar.
    m_phoneAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_phoneAction);
    connect(m_phoneAction, &QAction::triggered, this, [this] {
        // While a sheet is still held in m_phoneSheet, triggering the action again does not open a
        // second one.
        if (m_context.phoneCameraSheet && !m_phoneSheet)
            m_phoneSheet = m_context.phoneCameraSheet(m_context, this);
    });
    // Without a bound sheet (outside the app) there is nothing to open.
    m_phoneAction->setEnabled(static_cast<bool>(m_context.phoneCameraSheet));
    m_phoneAction->setVisible(static_cast<bool>(m_context.phoneCameraSheet));
    addToolbarAction(m_phoneAction);

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    paste->setContext(Qt::WidgetWithChildrenShortcut);
    connect(paste, &QShortcut::activated, this, &AttachmentsView::paste);

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, body);
    split->setChildrenCollapsible(false);

    // Left: the filter over the list.
    auto* left = new QWidget(split);
    left->setMinimumWidth(260);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(10, 10, 10, 10);
    segments->setSpacing(0);
    m_unbookedButton = new QPushButton(left);
    m_allButton = new QPushButton(QStringLiteral("Alla"), left);
    // A button group is exclusive by default, so checking one of the two buttons unchecks the
    // other.
    auto* group = new QButtonGroup(left);
    for (QPushButton* button : {m_unbookedButton, m_allButton}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        // Reachable with Tab, but a click does not move the keyboard focus away from the list.
        button->setFocusPolicy(Qt::TabFocus);
        group->addButton(button);
        segments->addWidget(button, 1);
    }
    m_unbookedButton->setChecked(true);
    // Bound to clicked, which setChecked does not emit. setFilter can therefore check the button
    // itself without being called again.
    connect(m_unbookedButton, &QPushButton::clicked, this, [this] {
        setFilter(AttachmentFilter::unbooked);
    });
    connect(m_allButton, &QPushButton::clicked, this, [this] { setFilter(AttachmentFilter::all); });
    leftLayout->addLayout(segments);

    auto* listArea = new QWidget(left);
    // The list, both placeholders and the loading state share one cell and lie on top of each
    // other; showing and hiding decides which one is seen.
    auto* listStack = new QGridLayout(listArea);
    listStack->setContentsMargins(0, 0, 0, 0);
    m_listModel = new AttachmentListModel(m_context.database, std::move(thumbnails), this);
    m_list = new QListView(listArea);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new AttachmentRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view may measure one row and use its size for the rest, which holds because the
    // delegate's size does not depend on the index.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    listStack->addWidget(m_list, 0, 0);
    for (AttachmentFilter filter : {AttachmentFilter::unbooked, AttachmentFilter::all}) {
        // A temporary model without documents is made just to get the title for each filter, so
        // the wording stays in InboxModel.
        auto* empty =
            new EmptyState("tray",
                           QString::fromStdString(InboxModel{{}, filter, {}}.emptyTitle()),
                           emptyDescription(),
                           listArea);
        // Mouse events pass through to the list that lies under the placeholder.
        empty->setAttribute(Qt::WA_TransparentForMouseEvents);
        listStack->addWidget(empty, 0, 0);
        (filter == AttachmentFilter::unbooked ? m_emptyUnbooked : m_emptyAll) = empty;
    }
    // Until the documents have been read: an empty list would say there are none.
    m_loading = new LoadingState(listArea);
    // An opaque background, so that the list beneath does not show through while loading.
    m_loading->setAutoFillBackground(true);
    listStack->addWidget(m_loading, 0, 0);
    leftLayout->addWidget(listArea, 1);
    // Documents another program wrote in a form this one does not read are named under the list.
    m_passedOver = new PassedOverLine(left);
    m_passedOver->setContentsMargins(10, 6, 10, 10);
    leftLayout->addWidget(m_passedOver);
    // An empty holder that stays hidden until setWorking puts a progress text in its layout.
    m_workingRow = new QWidget(left);
    (new QVBoxLayout(m_workingRow))->setContentsMargins(10, 6, 10, 10);
    m_workingRow->hide();
    leftLayout->addWidget(m_workingRow);
    // Must come after setModel, which gives the view a new selection model. refreshList moves the
    // current row itself with m_applyingSelection set; without that check, clearing the list's
    // selection would also wipe the one kept in m_model and call refreshList from within itself.
    connect(m_list->selectionModel(),
            &QItemSelectionModel::currentRowChanged,
            this,
            [this](const QModelIndex& current) {
                if (m_applyingSelection)
                    return;
                select(current.isValid() ? std::optional<Uuid>(
                           m_listModel->items()[static_cast<std::size_t>(current.row())].id())
                                         : std::nullopt);
            });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            activate({m_listModel->items()[static_cast<std::size_t>(index.row())].id()});
    });
    showContextMenus(m_list, [this](const QModelIndex& index) -> QMenu* {
        if (!index.isValid())
            return nullptr;
        return contextMenuFor({m_listModel->items()[static_cast<std::size_t>(index.row())].id()});
    });

    // Right: the selected document, or where to drop one.
    m_detail = new QStackedWidget(split);
    // Page 0 is the placeholder added first and page 1 the document. refreshDetail and the Return
    // shortcut use these numbers, so the order of the addWidget calls matters.
    m_detail->setMinimumWidth(340);
    m_detail->addWidget(new EmptyState(
        "doc.viewfinder",
        QStringLiteral("Släpp kvitton här"),
        QStringLiteral("PDF:er och bilder sparas oförändrade, så pappersoriginalet kan slängas när "
                       "det fotats eller skannats."),
        m_detail));
    auto* page = new QWidget(m_detail);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    m_preview = new QuickLookPreview(page);
    pageLayout->addWidget(m_preview, 1);
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    pageLayout->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(8);
    m_linkIcon = textLabel(page);
    m_linkIcon->setPixmap(symbolIcon("link").pixmap(16, 16));
    bar->addWidget(m_linkIcon);
    // Whole where the bar has room, else shortened with "…" and whole in its tooltip; the
    // stretch after it takes only the room it leaves.
    m_link = new ElidedLabel(QString(), page);
    setSecondary(m_link);
    m_link->setMinimumWidth(40);
    m_link->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar->addWidget(m_link);
    m_book = symbolButton(QStringLiteral("Bokför…"), "square.and.pencil", page);
    m_book->setToolTip(QStringLiteral("Bokför (Retur)"));
    bar->addWidget(m_book);
    bar->addStretch(1);
    m_open = symbolButton(QStringLiteral("Öppna"), "arrow.up.forward.app", page);
    bar->addWidget(m_open);
    m_reveal = symbolButton(QStringLiteral("Visa i filhanteraren"), "folder", page);
    bar->addWidget(m_reveal);
    m_delete = symbolButton(QStringLiteral("Ta bort"), "trash", page);
    bar->addWidget(m_delete);
    pageLayout->addLayout(bar);
    m_detail->addWidget(page);
    // The selection is read at the moment of the click, and a document that has been booked since
    // then is passed by.
    connect(m_book, &QPushButton::clicked, this, [this] {
        if (auto item = m_model.selected(); item && item->isUnbooked())
            book(item->attachment);
    });
    // Return works only when the button itself could be clicked: a document is on show, it has no
    // link text and the year is open. It then goes through click(), so both ways run the same
    // handler.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    returnKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, m_book, [this] {
        if (m_detail->currentIndex() == 1 && m_book->isVisible() && m_book->isEnabled())
            m_book->click();
    });
    connect(m_open, &QPushButton::clicked, this, &AttachmentsView::openSelected);
    connect(m_reveal, &QPushButton::clicked, this, &AttachmentsView::revealSelected);
    connect(m_delete, &QPushButton::clicked, this, &AttachmentsView::confirmDelete);

    split->addWidget(left);
    split->addWidget(m_detail);
    // Extra width goes to the detail side when the window grows; the list keeps its own.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 600});
    bodyLayout->addWidget(split, 1);
    m_toast = new StatusToast(body);
    bodyLayout->addWidget(m_toast);
    setContent(body);

    // The query captures a copy of the database handle rather than the screen. A failure is
    // reported through the loading state together with the alert, since there may be no list to
    // show.
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeAttachments(); },
        m_loading->failureSink(m_error, QStringLiteral("Underlagen kan inte visas")),
        [this](Listed<AttachmentListItem> items) { delivered(std::move(items)); });
    // The latest accounts are kept for book(), which hands them to the voucher editor.
    ObservationRunner::observe(
        this,
        [database = m_context.database] { return database.observeAccounts(); },
        m_error->sink(),
        [this](std::vector<Account> accounts) { m_accounts = std::move(accounts); });

    // Puts the button text, placeholders and detail page in a defined state without waiting for
    // the first delivery.
    refreshList();
}

AttachmentsView::~AttachmentsView() = default;

EmptyState* AttachmentsView::listEmptyState() const
{
    return m_model.filter == AttachmentFilter::unbooked ? m_emptyUnbooked : m_emptyAll;
}

bool AttachmentsView::showsLoading() const
{
    // Asks isHidden, not isVisible: the latter is also false while the screen itself is not on
    // show, which would look as if loading were done.
    return !m_loading->isHidden();
}

int AttachmentsView::detailPage() const
{
    return m_detail->currentIndex();
}

std::filesystem::path AttachmentsView::fileOf(const Attachment& attachment) const
{
    return m_context.database.fileURL(attachment);
}

// The notice is read before the items are moved away. The loading state and the line of passed
// over documents must be settled before refreshList, which looks at both to decide whether the
// list may be called empty.
void AttachmentsView::delivered(Listed<AttachmentListItem> items)
{
    m_passedOver->setNotice(items.notice());
    m_model.items = std::move(items);
    m_loading->hide();
    refreshList();
}

// Also checks the matching button, for callers that change the filter without a click.
void AttachmentsView::setFilter(AttachmentFilter filter)
{
    m_model.filter = filter;
    (filter == AttachmentFilter::unbooked ? m_unbookedButton : m_allButton)->setChecked(true);
    refreshList();
}

void AttachmentsView::select(const std::optional<Uuid>& id)
{
    m_model.selection = id;
    refreshList();
}

// Brings everything on screen in line with m_model and can be called at any time. Handlers change
// the model first and then call this, rather than touching the widgets one by one.
void AttachmentsView::refreshList()
{
    // While loading, the button has a plain title, because a title built from the still empty
    // model would describe documents not yet read.
    m_unbookedButton->setText(showsLoading() ? QStringLiteral("Att bokföra")
                                             : QString::fromStdString(m_model.unbookedTitle()));
    std::vector<AttachmentListItem> shown = m_model.filtered();
    m_applyingSelection = true;
    // Each click in the list ends up here through select(). Resetting the model with unchanged
    // rows would throw away the view's state each time, so equal rows are left alone.
    if (shown != m_listModel->items())
        m_listModel->setItems(shown);
    const int row = m_model.selection ? m_listModel->rowOf(*m_model.selection) : -1;
    if (row >= 0) {
        m_list->selectionModel()->setCurrentIndex(m_listModel->index(row),
                                                  QItemSelectionModel::ClearAndSelect);
    } else {
        // The selection stays in the model: it shows again when its document comes back.
        m_list->selectionModel()->clear();
    }
    m_applyingSelection = false;
    // "None" is not known while the documents are read or some are passed over.
    const bool none = shown.empty() && !showsLoading() && m_passedOver->isHidden();
    // At most one placeholder shows. During loading, none is false even though the list is empty,
    // so both stay hidden and only the loading state is seen.
    m_emptyUnbooked->setVisible(none && m_model.filter == AttachmentFilter::unbooked);
    m_emptyAll->setVisible(none && m_model.filter == AttachmentFilter::all);
    refreshDetail();
}

// Without a selected document the preview's path is cleared too, so the hidden page does not hold
// on to the last file.
void AttachmentsView::refreshDetail()
{
    const std::optional<AttachmentListItem> item = m_model.selected();
    if (!item) {
        m_detail->setCurrentIndex(0);
        m_preview->setPath(QString());
        return;
    }
    m_detail->setCurrentIndex(1);
    m_preview->setPath(QString::fromStdString(fileOf(item->attachment).string()));
    const std::optional<std::string> link = linkText(*item);
    m_linkIcon->setVisible(link.has_value());
    m_link->setVisible(link.has_value());
    m_link->setFullText(QString::fromStdString(link.value_or(std::string())));
    // The link text and the booking button exclude each other: a document either shows what it
    // belongs to or offers to be booked.
    m_book->setVisible(!link);
    // In a closed fiscal year the button remains visible but cannot be used.
    m_book->setEnabled(m_year.status != FiscalYearStatus::closed);
    // Two separate rules: the document decides whether deletion is offered at all, and running
    // work decides whether it can be used right now.
    m_delete->setVisible(canDelete(*item));
    m_delete->setEnabled(!m_working);
}

void AttachmentsView::setWorking(bool working, const QString& text)
{
    // The flag is what stops a second write: importFiles, paste, deleteSelected and the drag
    // handlers read it. The paste shortcut stays enabled while work runs and depends on that check
    // alone.
    m_working = working;
    // A write behind another program's lock can wait long: the greyed button alone said nothing.
    delete std::exchange(m_workingState, nullptr);
    // Any earlier progress text is gone by now, so two calls with true in a row still leave just
    // one in the row.
    if (working) {
        m_workingState = new LoadingState(text, m_workingRow);
        m_workingRow->layout()->addWidget(m_workingState);
    }
    m_workingRow->setVisible(working);
    m_importAction->setEnabled(!working);
    setAcceptDrops(!working);
    m_delete->setEnabled(!working);
}

// The importer and the paths are copied into the job, so it does not depend on the caller's list.
// Both outcomes lift the working state first; if one of them did not, imports, pasting and
// deletion would stay blocked.
void AttachmentsView::importFiles(const std::vector<std::filesystem::path>& files)
{
    if (m_working || files.empty())
        return;
    setWorking(true, QStringLiteral("Importerar underlag…"));
    m_background.write([importer = AttachmentImporter(m_context.database),
                        files] { return importer.importFiles(files); },
                       [this](const AttachmentImportResult& result) {
                           setWorking(false);
                           imported(result.summary, result.attachments);
                       },
                       [this](std::exception_ptr error) {
                           setWorking(false);
                           m_error->setError(error,
                                             QStringLiteral("Kan inte lägga till underlaget"));
                       });
}

void AttachmentsView::paste()
{
    if (m_working)
        return;
    // The clipboard's data is read into a value here, before the background work starts, because
    // the pointer belongs to the clipboard and may not outlast its next change. Without a
    // clipboard or data, empty content still goes to the importer, and its summary or error tells
    // the user the result.
    const QMimeData* mime = m_desktop.clipboard ? m_desktop.clipboard() : nullptr;
    PasteboardContent content = mime ? PasteboardContent::read(*mime) : PasteboardContent{};
    setWorking(true, QStringLiteral("Importerar underlag…"));
    m_background.write(
        [importer = AttachmentImporter(m_context.database), content = std::move(content)] {
            return importer.importPasteboard(content);
        },
        [this](const AttachmentImportResult& result) {
            setWorking(false);
            imported(result.summary, result.attachments);
        },
        [this](std::exception_ptr error) {
            setWorking(false);
            m_error->setError(error, QStringLiteral("Kan inte lägga till underlaget"));
        });
}

// Selects the last document of the batch: after three new files, the third. Its row may not have
// been delivered yet; the id then waits in the model, and the refreshList after the delivery finds
// it. An empty batch leaves the selection as it was.
void AttachmentsView::imported(const std::string& summary,
                               const std::vector<Attachment>& attachments)
{
    // What was skipped as already stored is read at the user's pace, not in four seconds.
    m_toast->setMessage(QString::fromStdString(summary), StatusToast::Keep::untilDismissed);
    if (!attachments.empty())
        select(attachments.back().id);
}

// Opens the voucher editor with the document already attached, for the year of this screen, and
// returns what openVoucherEditor gives.
QDialog* AttachmentsView::book(const Attachment& attachment)
{
    VoucherEditorRequest request;
    request.year = m_year;
    request.accounts = m_accounts;
    request.attachments = {attachment};
    request.allowsDraft = true;
    // The editor reports whether to post or just save a draft. The handler holds its own copy of
    // the database handle and uses nothing else from the screen.
    request.onSave = [database = m_context.database](const VoucherDetail& detail, bool post) {
        if (post)
            (void)database.post(detail);
        else
            database.saveDraft(detail);
    };
    return openVoucherEditor(m_context, std::move(request), this);
}

// Returns null when the model finds no booking target among the ids, and then there is no menu to
// show.
QMenu* AttachmentsView::contextMenuFor(const std::set<Uuid>& ids)
{
    const std::optional<Attachment> target = m_model.bookingTarget(ids);
    if (!target)
        return nullptr;
    auto* menu = new QMenu(this);
    QAction* bookAction =
        menu->addAction(symbolIcon("square.and.pencil"), QStringLiteral("Bokför…"));
    // The attachment is copied into the handler, so a delivery that replaces the model's items
    // while the menu is open does not affect it.
    connect(
        bookAction, &QAction::triggered, this, [this, attachment = *target] { book(attachment); });
    return menu;
}

// Double-clicking a document that has no booking target does nothing.
void AttachmentsView::activate(const std::set<Uuid>& ids)
{
    if (const std::optional<Attachment> target = m_model.bookingTarget(ids))
        book(*target);
}

// open() returns at once, so the answer comes later through buttonClicked and not from this
// method. Only the destructive button leads on to deleteSelected, which checks the selection and
// the working state again at that point.
MessageBox* AttachmentsView::confirmDelete()
{
    MessageBox* box = messageBox(
        this,
        MessageBox::Warning,
        QStringLiteral("Ta bort underlaget?"),
        QStringLiteral("Ta bort underlaget?"),
        QStringLiteral("Filen tas bort från Varnolt. Bokförda underlag kan inte tas bort."),
        Confirmation::destructive);
    auto* remove = box->addButton(QStringLiteral("Ta bort"), MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    connect(box, &MessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove)
            deleteSelected();
    });
    box->open();
    return box;
}

void AttachmentsView::deleteSelected()
{
    if (!m_model.selection || m_working)
        return;
    setWorking(true, QStringLiteral("Tar bort underlaget…"));
    // The job returns true only to give the success handler a value. Success just lifts the
    // working state; the row leaves the list when the observation delivers the documents without
    // it.
    m_background.write(
        [database = m_context.database, id = *m_model.selection] {
            database.deleteAttachment(id);
            return true;
        },
        [this](bool) { setWorking(false); },
        [this](std::exception_ptr error) {
            setWorking(false);
            m_error->setError(error, QStringLiteral("Kan inte ta bort underlaget"));
        });
}

void AttachmentsView::openSelected()
{
    const std::optional<AttachmentListItem> item = m_model.selected();
    if (!item)
        return;
    const QString path = QString::fromStdString(fileOf(item->attachment).string());
    // These documents are handed to the system's viewer and never fall through to the window
    // below, even when no openUrl is bound.
    if (opensInSystemViewer(item->attachment)) {
        if (m_desktop.openUrl)
            m_desktop.openUrl(QUrl::fromLocalFile(path),
                              m_error->sink(QStringLiteral("Kan inte öppna underlaget")));
        return;
    }
    auto* window = new QDialog(this);
    // Each call makes a window of its own, and several can be open side by side. It deletes itself
    // when closed; otherwise it would stay in memory as long as this screen.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("documentPreview"));
    window->setWindowTitle(QString::fromStdString(item->attachment.originalFilename));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* preview = new QuickLookPreview(window);
    preview->setPath(path);
    layout->addWidget(preview);
    window->resize(640, 720);
    window->show();
}

// Does nothing without a selected document or a bound file manager; a failure comes back through
// the alert.
void AttachmentsView::revealSelected()
{
    if (const std::optional<AttachmentListItem> item = m_model.selected(); item && m_desktop.reveal)
        m_desktop.reveal(fileOf(item->attachment),
                         m_error->sink(QStringLiteral("Kan inte visa underlaget")));
}

// Only the presence of URLs is checked here, so a web link is accepted as well and sorted out
// later by localFiles.
void AttachmentsView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_working && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Repeats the test from the drag's start, because work can begin while something is being dragged
// over the screen.
void AttachmentsView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_working && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Makes no checks of its own: importFiles turns down an empty list and a drop that arrives while
// work is running.
void AttachmentsView::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    importFiles(localFiles(event->mimeData()->urls()));
}

} // namespace varnolt
