#include "ui/ItemViews.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableView>

namespace varnolt {

namespace {

// Keeps an overlay the size of the widget it lies on; it lives as long as the overlay.
class OverlayFitter : public QObject
{
public:
    OverlayFitter(QWidget* base, QWidget* overlay)
        : QObject(overlay)
        , m_overlay(overlay)
    {
        base->installEventFilter(this);
        overlay->setGeometry(base->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* m_overlay;
};

// Cells ask for the column spacing beyond their text; the extra room stands on the side away
// from their alignment, between them and the column before a right-aligned figure.
class SpacedDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += columnSpacing;
        return size;
    }
};

// Titles likewise, so a column whose title is its widest text keeps its distance too.
class SpacedHeader : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        if (orientation() == Qt::Horizontal)
            size.rwidth() += columnSpacing;
        return size;
    }
};

} // namespace

void spaceColumns(QTableView* table)
{
    QHeaderView* old = table->horizontalHeader();
    auto* header = new SpacedHeader(Qt::Horizontal, table);
    header->setSectionsClickable(old->sectionsClickable());
    header->setHighlightSections(old->highlightSections());
    header->setStretchLastSection(old->stretchLastSection());
    table->setHorizontalHeader(header);
    table->setItemDelegate(new SpacedDelegate(table));
}

void setUpListTable(QTableView* table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
}

void selectRow(QTableView* table, int row)
{
    table->clearSelection();
    if (row < 0)
        return;
    table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect
                                                 | QItemSelectionModel::Rows);
}

void showContextMenus(QAbstractItemView* view, std::function<QMenu*(const QModelIndex&)> menuFor)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view,
                     &QWidget::customContextMenuRequested,
                     view,
                     [view, menuFor = std::move(menuFor)](const QPoint& at) {
                         QMenu* menu = menuFor(view->indexAt(at));
                         if (!menu)
                             return;
                         if (menu->actions().isEmpty()) {
                             delete menu;
                             return;
                         }
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(view->viewport()->mapToGlobal(at));
                     });
}

void layOver(QWidget* base, QWidget* overlay)
{
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    new OverlayFitter(base, overlay);
}

} // namespace varnolt
