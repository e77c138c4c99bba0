/*
 * Shows the documents in the editor's model as a row of chips above a preview, and turns clicks,
 * picks and drops into changes of that model. The model is the one source of truth: a handler
 * changes it first, then refresh() rebuilds chips, preview and menu from it, then edited() tells
 * the listeners. New files take a longer path: attach() queues a batch, importWaiting() hands it
 * to the background work, and the callbacks store the result or the error before starting the next
 * batch. The constructor builds only the fixed frame, so refresh() has to run once before existing
 * documents appear.
 */
#include "features/Vouchers/VoucherDocumentsPane.h"

#include <exception>
#include <functional>
#include <utility>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/Vouchers/VoucherEditorModel.h"
#include "ui/AttachmentImporter.h"
#include "ui/Background.h"
#include "ui/ElidedLabel.h"
#include "ui/FileThumbnail.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/QuickLookPreview.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// A document of the voucher: its picture and name on a capsule, tinted in the accent tone while
// it is the one previewed, clicked or pressed to preview it.
class DocumentChip : public QFrame
{
public:
    // The selected state is given once and not changed later: refresh() replaces the chips instead
    // of updating them.
    DocumentChip(const QString& filename,
                 bool selected,
                 std::function<void()> chosen,
                 QWidget* parent)
        : QFrame(parent)
        , m_selected(selected)
        , m_chosen(std::move(chosen))
    {
        // Tab reaches the chip but a click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(filename);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QColor fill = m_selected ? toneColor(Tone::accent, palette()) : secondaryColor(palette());
        fill.setAlphaF(m_selected ? 0.18F : 0.12F);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // The painter must end before the base class paints its frame, since Qt allows one active
        // painter on a widget at a time.
        painter.end();
        QFrame::paintEvent(event);
    }

    // The release must still lie within the chip, so pressing and then dragging off it cancels the
    // choice. The chosen callback rebuilds the row, and the base call below it is valid only
    // because refresh() defers the deletion of this chip.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_chosen();
        QFrame::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Qt reports the main key as Return and the keypad's as Enter. A handled key returns at
        // once and does not reach the base class.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter) {
            m_chosen();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    bool m_selected;
    std::function<void()> m_chosen;
};

} // namespace

// The model and the background work are held by reference, so both must outlive the pane's use of
// them, while the database is a member of its own. The system's file picker serves until
// setFilePicker() replaces it.
VoucherDocumentsPane::VoucherDocumentsPane(VoucherEditorModel& model,
                                           AppDatabase database,
                                           BackgroundWork& background,
                                           QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_database(std::move(database))
    , m_background(background)
    , m_filePicker(systemFilePicker())
{
    setMinimumWidth(280);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    auto* title = textLabel(QStringLiteral("Underlag"), this);
    setTextStyle(title, TextStyle::headline);
    header->addWidget(title);
    header->addStretch(1);
    m_add = new QToolButton(this);
    m_add->setText(QStringLiteral("Lägg till underlag"));
    m_add->setIcon(symbolIcon("plus"));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setAutoRaise(true);
    m_add->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty and is owned by the button; refresh() fills it and relies on it being
    // there.
    m_add->setMenu(new QMenu(m_add));
    header->addWidget(m_add);
    layout->addLayout(header);
    // While files are imported the add button gives way to a line that says so, on a row of its
    // own: beside the title the narrow pane has no room for the busy bar and the text.
    m_importingState = new LoadingState(QStringLiteral("Importerar underlag…"), this);
    m_importingState->setContentsMargins(14, 0, 14, 10);
    m_importingState->hide();
    layout->addWidget(m_importingState);

    m_chipRow = new QWidget(this);
    m_chips = new QHBoxLayout(m_chipRow);
    m_chips->setContentsMargins(14, 0, 14, 10);
    m_chips->setSpacing(6);
    auto* chipScroll = new QScrollArea(this);
    m_chipScroll = chipScroll;
    chipScroll->setWidget(m_chipRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    // With both bars off and a fixed height the chips stay on one line, however many there are.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(44);
    layout->addWidget(chipScroll);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    m_previewStack = new QStackedWidget(this);
    auto* dropZone = new QFrame(m_previewStack);
    dropZone->setObjectName(QStringLiteral("dropZone"));
    dropZone->setStyleSheet(QStringLiteral(
        "#dropZone { border: 1.5px dashed palette(mid); border-radius: 12px; margin: 14px; }"));
    auto* zone = new QVBoxLayout(dropZone);
    zone->addStretch(1);
    auto* icon = textLabel(dropZone);
    icon->setPixmap(symbolIcon("doc.badge.plus").pixmap(34, 34));
    icon->setAlignment(Qt::AlignCenter);
    zone->addWidget(icon);
    auto* hint = textLabel(QStringLiteral("Släpp kvitto eller faktura här"), dropZone);
    setSecondary(hint);
    hint->setAlignment(Qt::AlignCenter);
    zone->addWidget(hint);
    auto* pick = new QPushButton(QStringLiteral("Välj fil…"), dropZone);
    // In a dialog a push button is otherwise auto-default, and Enter could open the file picker.
    pick->setAutoDefault(false);
    zone->addWidget(pick, 0, Qt::AlignCenter);
    zone->addStretch(1);
    connect(pick, &QPushButton::clicked, this, [this] { pickFiles(); });
    // The drop zone must be added first: refresh() returns to it by index 0 when nothing is
    // previewed.
    m_previewStack->addWidget(dropZone);
    m_preview = new QuickLookPreview(m_previewStack);
    m_previewStack->addWidget(m_preview);
    layout->addWidget(m_previewStack, 1);
}

void VoucherDocumentsPane::refresh()
{
    // Taking an item from the layout leaves its widget alive, so both are disposed of here. The
    // loop ends when takeAt() returns null. Deletion of the widget waits for the event loop
    // because refresh() often runs inside a click on one of these chips; hiding it keeps the old
    // chip from showing until then.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    const auto previewed = m_model.previewed();
    for (const Attachment& attachment : m_model.attachments()) {
        // The handlers run after this loop has ended, so they carry their own copy of the id.
        const Uuid id = attachment.id;
        const QString filename = QString::fromStdString(attachment.originalFilename);
        const bool selected = previewed && previewed->id == attachment.id;
        auto* chip = new DocumentChip(
            filename, selected, [this, id] { preview(id); }, m_chipRow);
        chip->setObjectName(QStringLiteral("chip"));
        auto* chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(6, 3, 4, 3);
        chipLayout->setSpacing(4);
        auto* thumbnail = new FileThumbnail(18, chip);
        thumbnail->setPath(QString::fromStdString(m_database.fileURL(attachment).string()));
        chipLayout->addWidget(thumbnail);
        // A long name keeps its start and its extension.
        auto* name = new ElidedLabel(filename, chip, Qt::ElideMiddle);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        name->setMaximumWidth(150);
        chipLayout->addWidget(name);
        auto* remove = new QToolButton(chip);
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Koppla bort underlaget"));
        remove->setAccessibleName(QStringLiteral("Koppla bort underlaget"));
        remove->setIcon(symbolIcon("xmark.circle.fill"));
        chipLayout->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, id] {
            m_model.removeAttachment(id);
            refresh();
            emit edited();
        });
        m_chips->addWidget(chip);
    }
    // The stretch keeps the chips to the left. It is a layout item without a widget, which is why
    // the clearing loop checks for one.
    m_chips->addStretch(1);
    m_chipScroll->setVisible(!m_model.attachments().empty());

    if (previewed) {
        m_preview->setPath(QString::fromStdString(m_database.fileURL(*previewed).string()));
        m_previewStack->setCurrentWidget(m_preview);
    } else {
        m_previewStack->setCurrentIndex(0);
    }

    // The menu is rebuilt each time, so a document just attached or detached is reflected in what
    // the model offers from the inbox. Without offers the section heading is left out too.
    QMenu* menu = m_add->menu();
    menu->clear();
    menu->addAction(QStringLiteral("Välj fil…"), this, [this] { pickFiles(); });
    const auto offers = m_model.inboxOffers();
    if (!offers.empty()) {
        menu->addSection(QStringLiteral("Från inkorgen"));
        for (const Attachment& offer : offers) {
            // Qt reads an ampersand in a menu text as the mark of a shortcut letter, so the file
            // name passes through literalMnemonic() first.
            menu->addAction(literalMnemonic(QString::fromStdString(offer.originalFilename)),
                            this,
                            [this, offer] {
                                m_model.addFromInbox(offer);
                                refresh();
                                emit edited();
                            });
        }
    }
}

void VoucherDocumentsPane::preview(const Uuid& attachment)
{
    m_model.preview(attachment);
    refresh();
    emit edited();
}

void VoucherDocumentsPane::pickFiles()
{
    // An empty list, as when nothing was picked, changes nothing.
    const QStringList paths = m_filePicker(this);
    if (!paths.isEmpty())
        attach(paths);
}

void VoucherDocumentsPane::attach(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // A batch is always queued, even when it can start at once, because importWaiting() takes its
    // work from the queue. If two files are picked and three dropped during their import, the
    // three wait as one entry until the first batch ends.
    m_waiting.push_back(paths);
    if (!m_importing)
        importWaiting();
}

// Takes the oldest batch, or ends the run when none is left. It is called by attach() when idle
// and by both callbacks after each batch, so batches run one at a time and in the order given.
void VoucherDocumentsPane::importWaiting()
{
    if (m_waiting.empty()) {
        setImporting(false);
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const QString& path : m_waiting.front())
        files.emplace_back(path.toStdString());
    m_waiting.pop_front();
    setImporting(true);
    // The work holds only the database and the paths: a sheet closed meanwhile loses nothing, as
    // the stored files stay in the inbox. Each batch fails or succeeds alone, as dropped.
    m_background.write(
        [database = m_database, files = std::move(files)] {
            return AttachmentImporter(database).importFiles(files);
        },
        [this](const AttachmentImportResult& imported) {
            // The model must hold the new documents before refresh() draws them and the listeners
            // read them.
            m_model.attachImported(imported.attachments);
            refresh();
            emit edited();
            // Files that could not be added leave their reason in the model.
            emit refused();
            // This comes last: during the signals above the pane still counts as importing, so an
            // attach() made by a listener only queues its files.
            importWaiting();
        },
        [this](std::exception_ptr error) {
            // The error is stored before the signal, so a listener finds it in the model. A failed
            // batch does not stop those behind it.
            m_model.setError(std::move(error));
            emit refused();
            importWaiting();
        });
}

void VoucherDocumentsPane::setImporting(bool importing)
{
    // Each further batch of a run sets true again and stops here, so three batches in a row give
    // importingChanged(true) once and importingChanged(false) once.
    if (m_importing == importing)
        return;
    // The flag is set before the signal, so isImporting() already agrees with what the listeners
    // are told.
    m_importing = importing;
    m_add->setVisible(!importing);
    m_importingState->setVisible(importing);
    emit importingChanged(importing);
}

void VoucherDocumentsPane::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the drop only if the enter was accepted. The check here is for URLs of any kind;
    // dropEvent() sorts out the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void VoucherDocumentsPane::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Other URLs are passed over: a drop of one local file and one web link attaches just the
        // file. All files of one drop form a single batch.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (!paths.isEmpty())
        attach(paths);
}

} // namespace varnolt
