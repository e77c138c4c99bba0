/*
 * Feeds a list view with documents and draws each row by hand. A row's data starts in setItems, is
 * handed out through data() by role, and is read back by the delegate's paint. When paint asks for
 * a picture not yet made, data() answers with a file icon and starts the work; the finished image
 * goes into a cache keyed by file path, and dataChanged makes the view ask again. The delegate's
 * paint and helpEvent share one dot rectangle, so the tooltip sits where the dot is drawn.
 */
#include "features/Attachments/AttachmentListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "features/Attachments/InboxModel.h"
#include "ui/AttachmentImporter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Pixels taken off the row's top and bottom in paint; sizeHint adds the same amount back twice, so
// the two must change together.
constexpr int rowPadding = 2;
constexpr int spacing = 10;
constexpr int dotSize = 7;

// Takes the full item rectangle, not the inset one paint uses for text. In a row 320 wide and 56
// high at the origin, right() is 319 and center().y() is 27, so the dot starts at x 304, y 24.
QRect dotRect(const QRect& row)
{
    return QRect(row.right() - 8 - dotSize, row.center().y() - dotSize / 2, dotSize, dotSize);
}

} // namespace

AttachmentListModel::AttachmentListModel(AppDatabase database,
                                         ThumbnailMaker maker,
                                         QObject* parent)
    : QAbstractListModel(parent)
    , m_database(std::move(database))
    , m_maker(std::move(maker))
{}

// The reset makes an attached view drop its current row and selection, so a caller that wants them
// kept must set them again. The thumbnails survive because they are keyed by path, not by row.
void AttachmentListModel::setItems(std::vector<AttachmentListItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int AttachmentListModel::rowOf(const Uuid& id) const
{
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        if (m_items[row].id() == id)
            return static_cast<int>(row);
    }
    return -1;
}

int AttachmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QString AttachmentListModel::pathOf(const Attachment& attachment) const
{
    return QString::fromStdString(m_database.fileURL(attachment).string());
}

// Called from data(), and so possibly at each repaint. The path is noted before the work starts,
// which keeps later repaints from queuing it again; it is never taken out, so a file that yields
// no picture keeps its icon as long as this model lives.
void AttachmentListModel::requestThumbnail(const QString& path) const
{
    if (!m_maker || m_requested.contains(path))
        return;
    m_requested.insert(path);
    const qreal scale = FileThumbnail::scale();
    // The picture is made in device pixels: at scale 1.5 the side is 66. Setting the same ratio on
    // the result makes it count as 44 again when drawn.
    const int side = qRound(thumbnailSide * scale);
    // data() is const, but the finished work has to emit signals and m_background is not mutable.
    auto* self = const_cast<AttachmentListModel*>(this);
    self->m_background.run([maker = m_maker, path, side] { return maker(path, QSize(side, side)); },
                           [self, path, scale](std::optional<QImage> image) {
                               if (!image)
                                   return;
                               image->setDevicePixelRatio(scale);
                               self->m_thumbnails.insert(path, *image);
                               // The row is looked up by path when the picture arrives, since
                               // setItems may have replaced or reordered the rows meanwhile. If
                               // the document is no longer listed, the picture just stays in the
                               // cache.
                               for (std::size_t row = 0; row < self->m_items.size(); ++row) {
                                   if (self->pathOf(self->m_items[row].attachment) == path) {
                                       const QModelIndex at = self->index(static_cast<int>(row));
                                       emit self->dataChanged(at, at, {Qt::DecorationRole});
                                   }
                               }
                               emit self->thumbnailArrived();
                           },
                           [](std::exception_ptr) {});
}

QVariant AttachmentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const AttachmentListItem& item = m_items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(item.attachment.originalFilename);
    case IdRole:
        return QString::fromStdString(item.id().text());
    case DetailRole:
        return QString::fromStdString(importDay(item.attachment)) + QStringLiteral("   ")
               + QString::fromStdString(formattedSize(item.attachment));
    case StateRole:
        return QString::fromStdString(rowState(item).value_or(std::string()));
    case UnbookedRole:
        return item.isUnbooked();
    case PathRole:
        return pathOf(item.attachment);
    // Gives a QImage once the thumbnail is cached and a QIcon before that; paint tells the two
    // apart by the variant's type.
    case Qt::DecorationRole: {
        const QString path = pathOf(item.attachment);
        if (auto found = m_thumbnails.find(path); found != m_thumbnails.end())
            return *found;
        requestThumbnail(path);
        static QFileIconProvider icons;
        return icons.icon(QFileInfo(path));
    }
    default:
        return {};
    }
}

void AttachmentRowDelegate::paint(QPainter* painter,
                                  const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // initStyleOption fills in text and icon from the model, so they are cleared after it. The
    // style then draws just the background, with selection and hover, and the content is painted
    // on top.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    painter->save();
    const QRect row = option.rect.adjusted(8, rowPadding, -8, -rowPadding);
    const int side = AttachmentListModel::thumbnailSide;
    const QRect picture(row.left(), row.center().y() - side / 2, side, side);
    const QVariant decoration = index.data(Qt::DecorationRole);
    // The exact type is checked as well, so that only a real thumbnail takes this branch and an
    // icon goes to the other.
    if (decoration.canConvert<QImage>() && decoration.typeId() == QMetaType::QImage) {
        const QImage image = decoration.value<QImage>();
        // Fits the picture by its logical size. A 62 by 88 pixel image at ratio 2 counts as 31 by
        // 44, fills the height of the square and is centred with 6.5 free on each side.
        const QSizeF size =
            image.deviceIndependentSize().scaled(picture.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(picture).center());
        painter->drawImage(target, image);
        // A white page on a white row needs its edge.
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawRect(target.adjusted(0, 0, -1, -1));
    } else {
        decoration.value<QIcon>().paint(painter, picture);
    }

    // Text follows the highlight colour on a selected row, and the colour group follows the
    // window's active state, so it stays readable against the background the style drew.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor primary =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);

    const QString state = index.data(AttachmentListModel::StateRole).toString();
    const bool unbooked = index.data(AttachmentListModel::UnbookedRole).toBool();
    const QFont caption = textFont(TextStyle::caption, option.font);
    const QFontMetrics captionMetrics(caption);
    // Room kept free at the row's end: 15 for the dot, the text's width plus 4 for a state, or 0
    // when there is neither.
    int stateWidth = 0;
    if (unbooked) {
        stateWidth = dotSize + 8;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(toneColor(Tone::waiting, option.palette));
        painter->drawEllipse(dotRect(option.rect));
    } else if (!state.isEmpty()) {
        stateWidth = captionMetrics.horizontalAdvance(state) + 4;
    }

    const int textLeft = picture.right() + spacing;
    // In a 320 wide item with a dot, the inset row ends at 311 and the text starts at 61, which
    // leaves 311 - 61 - 15 - 10 = 225. A very narrow list would give a negative width, hence the
    // floor at 0.
    const int textWidth = std::max(0, row.right() - textLeft - stateWidth - spacing);
    const QFontMetrics nameMetrics(option.font);
    const int blockHeight = nameMetrics.height() + 2 + captionMetrics.height();
    const int top = row.center().y() - blockHeight / 2;
    painter->setFont(option.font);
    painter->setPen(primary);
    painter->drawText(
        QRect(textLeft, top, textWidth, nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textWidth));
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(
        QRect(textLeft, top + nameMetrics.height() + 2, textWidth, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        index.data(AttachmentListModel::DetailRole).toString());
    // Relies on the caption font and secondary colour still set from the detail line above.
    if (!unbooked && !state.isEmpty()) {
        painter->drawText(QRect(row.right() - stateWidth, row.top(), stateWidth, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter,
                          state);
    }
    painter->restore();
}

// Independent of the index, which lets the view use uniform item sizes. With a font height of 17
// the text needs 38, so the picture's 44 decides and the row is 44 + 4 + 8 = 56; at 24 the text
// needs 52 and the row grows to 64.
QSize AttachmentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    const int text = metrics.height() * 2 + 4;
    return {240, std::max(AttachmentListModel::thumbnailSide, text) + 2 * rowPadding + 8};
}

bool AttachmentRowDelegate::helpEvent(QHelpEvent* event,
                                      QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    // The hit area is 4 pixels larger on each side, 15 by 15 instead of 7 by 7, because the dot
    // alone is hard to point at. Returning true ends the event here; everything else goes to the
    // base class.
    if (event->type() == QEvent::ToolTip && index.data(AttachmentListModel::UnbookedRole).toBool()
        && dotRect(option.rect).adjusted(-4, -4, 4, 4).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Att bokföra"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace varnolt
