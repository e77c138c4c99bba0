#pragma once

#include <set>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

#include "core/books/Voucher.h"
#include "database/AppDatabase.h"
#include "ui/Background.h"
#include "ui/FileThumbnail.h"

namespace varnolt {

// The inbox list's rows: the listed documents with a picture of each, made off the main thread
// once per stored file (the file's icon until then).
class AttachmentListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The import day and the size.
        DetailRole,
        // The reference, "Utkast" or the owner; empty for an unbooked document.
        StateRole,
        UnbookedRole,
        PathRole,
    };

    static constexpr int thumbnailSide = 44;

    AttachmentListModel(AppDatabase database,
                        ThumbnailMaker maker = contentThumbnailMaker(),
                        QObject* parent = nullptr);

    void setItems(std::vector<AttachmentListItem> items);

    const std::vector<AttachmentListItem>& items() const { return m_items; }

    // The row of a document; -1 when it is not listed.
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void thumbnailArrived();

private:
    QString pathOf(const Attachment& attachment) const;
    void requestThumbnail(const QString& path) const;

    AppDatabase m_database;
    ThumbnailMaker m_maker;
    std::vector<AttachmentListItem> m_items;
    mutable QHash<QString, QImage> m_thumbnails;
    mutable std::set<QString> m_requested;
    // The thumbnails, one per document on show.
    BackgroundWork m_background{BackgroundWork::Lane::documents};
};

// Draws a row: the picture, the name over the day and size, and the booking state at the end
// (an orange dot while the document waits to be booked).
class AttachmentRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event,
                   QAbstractItemView* view,
                   const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace varnolt
