/*
 * Sets up item views: column spacing, list behaviour, row selection, context menus and overlays.
 * For the spacing, spaceColumns gives a table its own header and delegate, which both widen their
 * size hints and shift their texts by what leadingRoom and trailingRoom return. Those two work
 * from the titles' alignment and the columns' order on screen, so titles and cells always move by
 * the same amount. They return 0 for a table that has not been through spaceColumns.
 */
#include "ui/ItemViews.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeaderV2>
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
        // The filter needs no removal: Qt drops it when this object goes, which happens with the
        // overlay, its parent. The rectangle is in the base's own coordinates, so it fits an
        // overlay that is a child of the base.
        base->installEventFilter(this);
        overlay->setGeometry(base->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_overlay->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is only watched; returning false lets the base handle its own resize.
        return false;
    }

private:
    QWidget* m_overlay;
};

// Cells ask for the column spacing beyond their text; the extra room stands on the side away
// from their alignment, between them and the column before a right-aligned figure. A text after a
// figure stands past its leading room, the row's background and selection still across the cell.
class SpacedDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A text column right after a figure column asks for its text plus twice columnSpacing, a
        // figure column at the end for its text plus one and a half. Without the extra room here,
        // the shift in paint would cut into the text.
        size.rwidth() +=
            columnSpacing + leadingRoomOf(option, index) + trailingRoomOf(option, index);
        return size;
    }

    void paint(QPainter* painter,
               const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const int lead = leadingRoomOf(option, index);
        const int trail = trailingRoomOf(option, index);
        if (lead == 0 && trail == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Room other than 0 proves that option.widget is a table view, so the widget is used below
        // without a null test.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        QStyle* style = item.widget->style();
        // Two passes: first the whole cell without text or icon, so that background and selection
        // reach both edges, then the content in a narrowed rectangle. Narrowing a single pass
        // would leave the room unpainted.
        QStyleOptionViewItem background = item;
        background.text.clear();
        background.icon = QIcon();
        background.features &=
            ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, item.widget);
        item.rect.setLeft(item.rect.left() + lead);
        item.rect.setRight(item.rect.right() - trail);
        // The first pass has drawn the focus frame around the whole cell; a second one would stand
        // inside it.
        item.state &= ~QStyle::State_HasFocus;
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    }

private:
    static int leadingRoomOf(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        const auto* table = qobject_cast<const QTableView*>(option.widget);
        return table ? leadingRoom(table, index.column()) : 0;
    }

    static int trailingRoomOf(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        const auto* table = qobject_cast<const QTableView*>(option.widget);
        return table ? trailingRoom(table, index.column()) : 0;
    }
};

// Titles likewise, so a column whose title is its widest text keeps its distance too, and a
// title after a figure's stands past its leading room as the column's texts do.
class SpacedHeader : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        if (orientation() == Qt::Horizontal)
            size.rwidth() +=
                columnSpacing + leadingRoomOf(logicalIndex) + trailingRoomOf(logicalIndex);
        return size;
    }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        const int lead = leadingRoomOf(logicalIndex);
        const int trail = trailingRoomOf(logicalIndex);
        if ((lead == 0 && trail == 0) || !rect.isValid()) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        // The lists that space their columns do not sort, so a section is its panel and its label.
        QStyleOptionHeaderV2 section;
        // The general options come first, then those of the section, which add its title and
        // alignment.
        initStyleOption(&section);
        initStyleOptionForIndex(&section, logicalIndex);
        section.rect = rect;
        style()->drawControl(QStyle::CE_HeaderSection, &section, painter, this);
        QStyleOptionHeaderV2 label = section;
        // The label's place is taken from the full section and only then narrowed, so the panel
        // keeps its width while the title moves with the cells.
        label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this);
        label.rect.setLeft(label.rect.left() + lead);
        label.rect.setRight(label.rect.right() - trail);
        style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    }

private:
    int leadingRoomOf(int logicalIndex) const
    {
        const auto* table = qobject_cast<const QTableView*>(parentWidget());
        return table && orientation() == Qt::Horizontal ? leadingRoom(table, logicalIndex) : 0;
    }

    int trailingRoomOf(int logicalIndex) const
    {
        const auto* table = qobject_cast<const QTableView*>(parentWidget());
        return table && orientation() == Qt::Horizontal ? trailingRoom(table, logicalIndex) : 0;
    }
};

bool titleStandsRight(const QAbstractItemModel* model, int column)
{
    // The title alone decides whether a column counts as figures; the cells' alignment is not
    // asked. A model that gives no alignment counts as not right-aligned.
    const QVariant alignment = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    return alignment.isValid() && (alignment.value<Qt::Alignment>() & Qt::AlignRight);
}

} // namespace

void spaceColumns(QTableView* table)
{
    QHeaderView* old = table->horizontalHeader();
    auto* header = new SpacedHeader(Qt::Horizontal, table);
    // Read from the old header before setHorizontalHeader replaces it. Only these three settings
    // carry over: resize modes, section sizes and connections made on the old header are lost, so
    // call spaceColumns before setting those.
    header->setSectionsClickable(old->sectionsClickable());
    header->setHighlightSections(old->highlightSections());
    header->setStretchLastSection(old->stretchLastSection());
    table->setHorizontalHeader(header);
    // The table is the delegate's parent because setItemDelegate does not take ownership.
    table->setItemDelegate(new SpacedDelegate(table));
}

int leadingRoom(const QTableView* table, int column)
{
    // A dynamic_cast, since SpacedHeader has no Q_OBJECT for qobject_cast to go by.
    const auto* header = dynamic_cast<const SpacedHeader*>(table->horizontalHeader());
    const QAbstractItemModel* model = table->model();
    if (!header || !model || titleStandsRight(model, column))
        return 0;
    // Walks left in the order on screen, past hidden columns, to the nearest visible one, and lets
    // that one decide. With a figure column, a hidden column and a text column in that order, the
    // text column gets columnSpacing. The first column has nothing before it and gets 0.
    for (int visual = header->visualIndex(column) - 1; visual >= 0; --visual) {
        const int before = header->logicalIndex(visual);
        if (!header->isSectionHidden(before))
            return titleStandsRight(model, before) ? columnSpacing : 0;
    }
    return 0;
}

int trailingRoom(const QTableView* table, int column)
{
    const auto* header = dynamic_cast<const SpacedHeader*>(table->horizontalHeader());
    const QAbstractItemModel* model = table->model();
    if (!header || !model || !titleStandsRight(model, column))
        return 0;
    // Any visible column further right means no room, so only the last visible column gets it, and
    // only with a right-aligned title. As leadingRoom refuses such titles, a column never has both
    // kinds of room.
    for (int visual = header->visualIndex(column) + 1; visual < header->count(); ++visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return 0;
    return columnSpacing / 2;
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
    // Clears the selection but not the current index; a negative row stops here. Any other row
    // needs a model on the table, as both the index and the selection model come from it.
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
                         // The index is invalid when the click falls beside the items, so menuFor
                         // must accept that. It must also return a new menu each time, or null for
                         // none, since the menu is deleted here or when it closes.
                         QMenu* menu = menuFor(view->indexAt(at));
                         if (!menu)
                             return;
                         if (menu->actions().isEmpty()) {
                             delete menu;
                             return;
                         }
                         // popup returns while the menu is still open, so the menu has to delete
                         // itself on closing.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(view->viewport()->mapToGlobal(at));
                     });
}

void layOver(QWidget* base, QWidget* overlay)
{
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Not leaked: the overlay becomes its parent and deletes it.
    new OverlayFitter(base, overlay);
}

} // namespace varnolt
